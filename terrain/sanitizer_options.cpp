// The sanitized build's defaults for AddressSanitizer, linked into every
// program of that build. GDAL asks for buffers of the size a file declares
// and takes a refusal (a null pointer) as "cannot allocate"; the sanitizer
// would instead abort the run on an allocation beyond its limit, leaving the
// lock and the working folder behind. Told that an allocator may return
// null, it refuses as the system's allocator does, so both builds end such
// a run alike. ASAN_OPTIONS still overrides each setting, and a test that
// wants a huge allocation to abort it defines its own.
extern "C" __attribute__((visibility("default"), used, weak)) const char *__asan_default_options() {
    return "allocator_may_return_null=1";
}
