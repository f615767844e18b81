// The version record that our build places in our own executables and
// libraries, so the About box can show their versions: one ELF note of owner
// "Orvanta" and type 1 whose 8-byte descriptor is the product version as two
// 32-bit halves, the most significant first, in the file's own byte order.
// The most significant half is major << 16 | minor, the least significant
// build << 16 | revision.
//
// This header is plain C++ on purpose: the source that the build generates
// for each target (version_record.cpp.in) includes it, and the reader
// (version_record.h) takes the owner and the type from it.
#pragma once

#include <cstdint>

namespace orvanta {

inline constexpr char kVersionNoteOwner[8] = {'O', 'r', 'v', 'a', 'n', 't', 'a', '\0'};
inline constexpr std::uint32_t kVersionNoteType = 1;
inline constexpr std::uint32_t kVersionNoteDescSize = 8;

// The note exactly as it lies in the file: header, owner and descriptor. The
// owner (8 bytes with its NUL) and the descriptor are whole multiples of 4
// and 8, so no padding is needed at either alignment.
struct VersionNote {
    std::uint32_t ownerSize;
    std::uint32_t descSize;
    std::uint32_t type;
    char owner[8];
    std::uint32_t productMs;
    std::uint32_t productLs;
};
static_assert(sizeof(VersionNote) == 28, "a note has no padding of its own");

// A version's four numbers, named: {.major = 4, .minor = 0, .build = 0, .revision = 29}.
struct VersionNumbers {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t build = 0;
    std::uint16_t revision = 0;
};

constexpr VersionNote versionNote(VersionNumbers v) {
    VersionNote note{sizeof kVersionNoteOwner, kVersionNoteDescSize, kVersionNoteType, {}, 0, 0};
    for (unsigned i = 0; i < sizeof kVersionNoteOwner; ++i)
        note.owner[i] = kVersionNoteOwner[i];
    note.productMs = std::uint32_t{v.major} << 16 | v.minor;
    note.productLs = std::uint32_t{v.build} << 16 | v.revision;
    return note;
}

} // namespace orvanta
