#pragma once

#include <string>
#include <string_view>

namespace orvanta {

// Where the program's own files stand beside it. A build tree and an
// installed copy share one layout: the programs in bin/, our shared
// libraries and modules in lib/orvanta/ (the test programs of a build tree
// stand one folder below it too, in tests/).

// The folder of the running executable, with a trailing "/"; empty when the
// system cannot tell it.
std::string executableFolder();

// The absolute path of one of our libraries opened by name at run time:
// <folder of the running executable>/../lib/orvanta/<fileName>. Opening by
// this path rather than by a bare name makes the program, its tests and an
// installed copy find the same file, whatever the loader's search path holds
// and whether or not the linker kept a library nothing calls.
std::string privateLibraryPath(std::string_view fileName);

// The folder of the SDK tools, with a trailing "/": the one the environment
// variable ORVANTA_SDK names when it is set and not empty, else
// programFolder (which already ends in "/").
std::string sdkToolFolder(const std::string &programFolder);

} // namespace orvanta
