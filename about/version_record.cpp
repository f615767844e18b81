/*
 * Turns an ELF file on disk into a version or an identity. Both entry points build a short-lived
 * ElfFile and open it, which checks the header and keeps the class, byte order and table positions
 * for later decoding. For a version, the header tables then give the areas that hold notes, and
 * these are walked in table order until one yields a matching record. Damaged input ends a search
 * early with whatever was found so far, or with nothing.
 */
#include "about/version_record.h"

#include "about/version_note.h"
#include "terrain/files/file_util.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace orvanta {

// Build and revision are not split: major 3, build 2, revision 3 has ls = 2 * 65536 + 3 and prints
// as "3.00.131075".
std::string versionText(ProductVersion version) {
    return std::to_string(version.ms >> 16) + ".00." + std::to_string(version.ls);
}

namespace {

constexpr std::uint8_t kClass32 = 1, kClass64 = 2;
constexpr std::uint8_t kLittleEndian = 1, kBigEndian = 2;
constexpr std::uint32_t kSectionNote = 7; // SHT_NOTE
constexpr std::uint32_t kSegmentNote = 4; // PT_NOTE
// More headers than this mark a damaged file; real files have a few dozen.
constexpr std::uint64_t kMaxHeaders = 65535;

// An ELF file opened for reading its headers: every read is bounded by the
// file's size, and the numbers are taken in the file's byte order.
class ElfFile {
public:
    // Must have returned true before the other public methods are used, since they rely on the
    // class, byte order and offsets set here.
    bool open(const std::string &path) {
        const long long size = fileSize(path); // -1 for anything but a regular file
        if (size < 0)
            return false;
        // Set before the first read, which checks its range against this size.
        size_ = static_cast<std::uint64_t>(size);
        file_.reset(std::fopen(path.c_str(), "rb"));
        std::array<unsigned char, 64> header{};
        // 52 bytes is the whole 32-bit header and the smaller of the two; the class that decides
        // the real length is itself inside it.
        if (!file_ || !read(0, header.data(), 52))
            return false;
        // The literal is split because E is a hex digit and would otherwise be taken into the \x7f
        // escape.
        if (std::memcmp(header.data(),
                        "\x7f"
                        "ELF",
                        4) != 0)
            return false;
        // Single bytes, so they can be taken before the byte order is known; u16, u32 and u64
        // depend on it from here on.
        elfClass_ = header[4];
        byteOrder_ = header[5];
        if ((elfClass_ != kClass32 && elfClass_ != kClass64) ||
            (byteOrder_ != kLittleEndian && byteOrder_ != kBigEndian))
            return false;
        if (is64() && !read(0, header.data(), 64))
            return false;
        const unsigned char *h = header.data();
        machine_ = u16(h + 18);
        // Addresses and offsets take 8 bytes in the 64-bit header, so the fields after them lie
        // further on than in the 32-bit one.
        if (is64()) {
            phoff_ = u64(h + 32);
            shoff_ = u64(h + 40);
            phentsize_ = u16(h + 54);
            phnum_ = u16(h + 56);
            shentsize_ = u16(h + 58);
            shnum_ = u16(h + 60);
        } else {
            phoff_ = u32(h + 28);
            shoff_ = u32(h + 32);
            phentsize_ = u16(h + 42);
            phnum_ = u16(h + 44);
            shentsize_ = u16(h + 46);
            shnum_ = u16(h + 48);
        }
        return true;
    }

    ElfIdentity identity() const { return {elfClass_, byteOrder_, machine_}; }

    // The areas of the file that hold notes: offset, size and alignment.
    struct Area {
        std::uint64_t offset, size, align;
    };
    std::vector<Area> noteAreas() {
        std::vector<Area> areas;
        const std::uint64_t shMin = is64() ? 64 : 40;
        // An offset of 0 means no table. The file's own entry size is the stride below, so it may
        // be larger than the known header but not smaller.
        if (shoff_ != 0 && shentsize_ >= shMin) {
            for (std::uint64_t i = 0; i < shnum_ && i < kMaxHeaders; ++i) {
                unsigned char s[64];
                // A table running past the end of the file stops the scan but keeps the areas
                // already found.
                if (!read(shoff_ + i * shentsize_, s, shMin))
                    break;
                if (u32(s + 4) != kSectionNote)
                    continue;
                if (is64())
                    areas.push_back({u64(s + 24), u64(s + 32), u64(s + 48)});
                else
                    areas.push_back({u32(s + 16), u32(s + 20), u32(s + 32)});
            }
        }
        // Without section headers (a file stripped of them), the note segments.
        const std::uint64_t phMin = is64() ? 56 : 32;
        // Segments are consulted whenever no note section was found, even if other sections exist;
        // otherwise the same notes could be listed twice.
        if (areas.empty() && phoff_ != 0 && phentsize_ >= phMin) {
            for (std::uint64_t i = 0; i < phnum_ && i < kMaxHeaders; ++i) {
                unsigned char p[56];
                if (!read(phoff_ + i * phentsize_, p, phMin))
                    break;
                if (u32(p) != kSegmentNote)
                    continue;
                // The 64-bit entry has its flags right after the type, which moves the offset from
                // byte 4 to byte 8. The size taken is the one in the file, not in memory.
                if (is64())
                    areas.push_back({u64(p + 8), u64(p + 32), u64(p + 48)});
                else
                    areas.push_back({u32(p + 4), u32(p + 16), u32(p + 28)});
            }
        }
        return areas;
    }

    // Walks the notes of one area; the descriptor and the next note start at
    // offsets rounded up to the area's alignment (8 for some 64-bit notes,
    // otherwise 4).
    std::optional<ProductVersion> findRecord(const Area &area) {
        // Subtracting instead of adding offset and size keeps a huge value from wrapping round and
        // passing the check.
        if (area.offset > size_ || area.size > size_ - area.offset)
            return std::nullopt;
        const std::uint64_t align = area.align == 8 ? 8 : 4;
        const auto padded = [align](std::uint64_t n) { return (n + align - 1) / align * align; };
        const std::uint64_t end = area.offset + area.size;
        std::uint64_t pos = area.offset;
        while (end - pos >= 12) {
            unsigned char h[12];
            if (!read(pos, h, 12))
                break;
            const std::uint64_t ownerSize = u32(h), descSize = u32(h + 4), type = u32(h + 8);
            // The descriptor starts at the next aligned offset after the
            // header and the owner.
            const std::uint64_t ownerAt = pos + 12;
            // Rounding counts from the note's start: a 5-byte owner ends at 17, so the descriptor
            // starts at 20 with alignment 4 and at 24 with alignment 8.
            const std::uint64_t descAt = pos + padded(12 + ownerSize);
            // The padded descriptor must fit as well, so pos never passes end and the unsigned end
            // - pos in the loop condition cannot wrap.
            if (descAt > end || padded(descSize) > end - descAt)
                break;
            // The exact owner size is checked before the owner is read into its fixed buffer. A
            // longer descriptor is accepted and its first 8 bytes are used.
            if (ownerSize == sizeof kVersionNoteOwner && type == kVersionNoteType && descSize >= kVersionNoteDescSize) {
                char owner[sizeof kVersionNoteOwner];
                unsigned char desc[kVersionNoteDescSize];
                if (read(ownerAt, owner, sizeof owner) && std::memcmp(owner, kVersionNoteOwner, sizeof owner) == 0 &&
                    read(descAt, desc, sizeof desc))
                    return ProductVersion{u32(desc), u32(desc + 4)};
            }
            pos = descAt + padded(descSize);
        }
        return std::nullopt;
    }

private:
    bool is64() const { return elfClass_ == kClass64; }

    // Seeks every time, so calls may come in any order; a range not wholly inside the file fails
    // before the file is touched.
    bool read(std::uint64_t offset, void *to, std::uint64_t count) {
        if (offset > size_ || count > size_ - offset)
            return false;
        if (std::fseek(file_.get(), static_cast<long>(offset), SEEK_SET) != 0)
            return false;
        return std::fread(to, 1, count, file_.get()) == count;
    }

    // Takes the most significant byte first, whatever the machine's own order: bytes 1D 00 give 29
    // in a little-endian file and 7424 in a big-endian one.
    std::uint64_t number(const unsigned char *p, int bytes) const {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            const int at = byteOrder_ == kLittleEndian ? bytes - 1 - i : i;
            v = v << 8 | p[at];
        }
        return v;
    }
    std::uint16_t u16(const unsigned char *p) const { return static_cast<std::uint16_t>(number(p, 2)); }
    std::uint32_t u32(const unsigned char *p) const { return static_cast<std::uint32_t>(number(p, 4)); }
    std::uint64_t u64(const unsigned char *p) const { return number(p, 8); }

    File file_;
    std::uint64_t size_ = 0;
    std::uint8_t elfClass_ = 0, byteOrder_ = 0;
    std::uint16_t machine_ = 0;
    std::uint64_t phoff_ = 0, shoff_ = 0;
    // Kept in 64 bits, though the file stores 16, so that index times entry size is computed
    // without overflow.
    std::uint64_t phentsize_ = 0, phnum_ = 0, shentsize_ = 0, shnum_ = 0;
};

} // namespace

std::optional<ProductVersion> readVersionRecord(const std::string &path) {
    ElfFile elf;
    if (!elf.open(path))
        return std::nullopt;
    for (const auto &area : elf.noteAreas())
        if (auto version = elf.findRecord(area))
            return version;
    return std::nullopt;
}

// Needs just a valid header, so a library without a version record still has an identity.
std::optional<ElfIdentity> readElfIdentity(const std::string &path) {
    ElfFile elf;
    if (!elf.open(path))
        return std::nullopt;
    return elf.identity();
}

} // namespace orvanta
