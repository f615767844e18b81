// Reading the version record (version_note.h) back from a file, and the text
// the About box makes of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "about/version_note.h"

namespace orvanta {

// A product version as its two 32-bit halves.
struct ProductVersion {
    std::uint32_t ms = 0; // major << 16 | minor
    std::uint32_t ls = 0; // build << 16 | revision
    friend bool operator==(const ProductVersion &, const ProductVersion &) = default;
};

constexpr ProductVersion productVersion(VersionNumbers v) {
    return {std::uint32_t{v.major} << 16 | v.minor, std::uint32_t{v.build} << 16 | v.revision};
}

// The version as the About box shows it: the major number (the upper 16 bits
// of the most significant half), ".00.", and the whole least significant half
// in decimal. The minor number is never shown: 4.0.0.29 gives "4.00.29",
// 1.0.1.0 gives "1.00.65536".
std::string versionText(ProductVersion version);

// The version record of an ELF file: the first note of owner "Orvanta" and
// type 1 with a descriptor of at least 8 bytes, looked for in the note
// sections and, for a file without section headers, in the note segments.
// Nothing when the path is no regular file, no ELF file, damaged, or holds
// no record. Only headers and the 8 bytes of the version are read.
std::optional<ProductVersion> readVersionRecord(const std::string &path);

// What the dynamic loader matches before it takes a file as a library: the
// ELF class (32 or 64 bits), byte order and machine.
struct ElfIdentity {
    std::uint8_t elfClass = 0;
    std::uint8_t byteOrder = 0;
    std::uint16_t machine = 0;
    friend bool operator==(const ElfIdentity &, const ElfIdentity &) = default;
};

// Nothing when the path is no regular ELF file.
std::optional<ElfIdentity> readElfIdentity(const std::string &path);

} // namespace orvanta
