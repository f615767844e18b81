// A stand-in for one of the maker's graphics libraries: a shared library
// with nothing in it but, when the build gives it one, a version record.
extern "C" __attribute__((visibility("default"))) int orvantaStandinLibrary() { return 1; }
