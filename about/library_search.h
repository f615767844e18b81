// The maker's graphics libraries that the About box lists, and how their
// files are found: by the platform's file name for each name shown
// ("zeveruveze.dll" is libzeveruveze.so here), through the folders the
// dynamic loader searches. Files are only read, never loaded, so no code of
// a library runs to show its version.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "about/version_record.h"

namespace orvanta {

// The rows of the About box's library page, top to bottom, by the names
// shown beside them.
inline constexpr std::array<std::string_view, 5> kGraphicsLibraries{
    "zeveruveze.dll", "zeveruveze24.dll", "brannocpng.dll", "brannoctiff.dll", "brannocdds.dll"};

// What a row shows for a library that is absent or carries no record.
inline constexpr std::string_view kNotFound = "Not Found";

// The shared-library file of a Windows library name: "lib", the name without
// its ".dll" (any letter case), ".so".
std::string sharedLibraryFileName(std::string_view dllName);

// Where to look for a library, in order: folders first, then the entries of
// the loader's cache. A file counts only when its ELF class, byte order and
// machine are the wanted ones, as the loader skips files built for another
// machine (the cache lists 32-bit libraries too).
struct LibrarySearch {
    std::vector<std::string> folders;
    std::string cacheFile;               // "" for none
    std::optional<ElfIdentity> identity; // none: any ELF file counts
};

// This process's own search: the folders the dynamic loader reports for the
// program (LD_LIBRARY_PATH, the program's run path, the system folders),
// then /etc/ld.so.cache; files must match the running program's identity.
// The real loader reads its cache before the system folders; as the cache
// lists those folders' libraries too, looking at them first only differs
// when one name lies in two folders.
LibrarySearch loaderSearch();

// The path of the first file named fileName that the search accepts.
std::optional<std::string> findLibrary(std::string_view fileName, const LibrarySearch &search);

// The paths that the loader's cache (the glibc "ld.so.cache" format, alone or
// after the old format) gives for a file name, in the cache's order; empty
// when the cache is missing, damaged or has no entry for it.
std::vector<std::string> loaderCacheLookup(const std::string &cacheFile, std::string_view fileName);

// What the library's row shows: the version text of its record, or
// "Not Found" when its file is absent or carries no record.
std::string libraryVersionText(std::string_view dllName, const LibrarySearch &search);

} // namespace orvanta
