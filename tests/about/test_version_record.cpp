// Version records: the text made of a version, records read back from ELF
// files written here and from our own built files, and the loader's search
// for the maker's libraries by their Windows names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "about/library_search.h"
#include "about/version_record.h"
#include "tests/support/temp_dir.h"

using namespace orvanta;
namespace fs = std::filesystem;

namespace {

// --- A small ELF writer: a header, optionally one note segment, the notes,
// and optionally a section table holding one note section. -----------------

struct Note {
    std::string owner; // written with its NUL
    std::uint32_t type;
    std::vector<unsigned char> desc;
};

// What writeElf is to write. The default is a 64-bit little-endian file for x86-64 with a note
// section and no segment, so a test sets only the fields in which it differs.
struct ElfLayout {
    bool is64 = true;
    bool bigEndian = false;
    bool sections = true;
    bool segment = false;
    std::uint32_t align = 4;
    std::uint16_t machine = 62; // x86-64
    std::vector<Note> notes;
    std::size_t truncateTo = 0; // 0: whole file
};

class Bytes {
public:
    explicit Bytes(bool bigEndian) : big_(bigEndian) {}
    // Writes the low n bytes of v: 258 in two bytes is 1, 2 in big-endian order and 2, 1 in
    // little-endian.
    void put(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            data.push_back(static_cast<unsigned char>(v >> (8 * (big_ ? n - 1 - i : i))));
    }
    void pad(std::size_t to) { data.resize(std::max(data.size(), to), 0); }
    // Rounds the length up to a multiple of a: 13 becomes 16 for 4, and 16 stays.
    void align(std::size_t a) { pad((data.size() + a - 1) / a * a); }
    std::vector<unsigned char> data;

private:
    bool big_;
};

// The descriptor is the two halves of the version, ms before ls, each in the byte order of the
// file: eight bytes.
std::vector<unsigned char> descOf(ProductVersion v, bool bigEndian) {
    Bytes b(bigEndian);
    b.put(v.ms, 4);
    b.put(v.ls, 4);
    return b.data;
}

// The note that the reader is expected to find: owner "Orvanta" and type 1. The byte order has to
// match that of the layout it goes into.
Note versionNote(ProductVersion v, bool bigEndian = false) { return {"Orvanta", 1, descOf(v, bigEndian)}; }

// Builds the notes first, as the headers need their length, then the file in its final order: ELF
// header, optional program header, notes, optional section table. The fields of the ELF header
// come to 64 bytes, or 52 in a 32-bit file, which is what ehsize says and where the program header
// starts.
void writeElf(const fs::path &path, const ElfLayout &layout) {
    const bool w = layout.is64;
    const std::size_t ehsize = w ? 64 : 52, phentsize = w ? 56 : 32, shentsize = w ? 64 : 40;
    // The headers end by byte 120 at the latest, 64 + 56, so the notes do not run into them. 256
    // is a multiple of 8, so padding worked out inside the notes alone also holds in the file.
    const std::size_t notesAt = 0x100;

    Bytes notes(layout.bigEndian);
    for (const auto &n : layout.notes) {
        notes.put(n.owner.size() + 1, 4);
        notes.put(n.desc.size(), 4);
        notes.put(n.type, 4);
        for (char c : n.owner)
            notes.data.push_back(static_cast<unsigned char>(c));
        notes.data.push_back(0);
        // The descriptor starts at an aligned place: after 12 bytes of lengths and type and 8 of
        // owner that is byte 20 with an alignment of 4, and byte 24 with 8.
        notes.align(layout.align);
        notes.data.insert(notes.data.end(), n.desc.begin(), n.desc.end());
        notes.align(layout.align);
    }
    // The section table starts at the next multiple of 8. A single version note with an alignment
    // of 4 takes 28 bytes and ends at 284, so the table goes to 288.
    const std::size_t shoff = (notesAt + notes.data.size() + 7) / 8 * 8;

    Bytes f(layout.bigEndian);
    const unsigned char ident[16] = {0x7f,
                                     'E',
                                     'L',
                                     'F',
                                     static_cast<unsigned char>(w ? 2 : 1),
                                     static_cast<unsigned char>(layout.bigEndian ? 2 : 1),
                                     1};
    f.data.assign(ident, ident + 16);
    f.put(3, 2);                                   // e_type: shared object
    f.put(layout.machine, 2);                      // e_machine
    f.put(1, 4);                                   // e_version
    f.put(0, w ? 8 : 4);                           // e_entry
    f.put(layout.segment ? ehsize : 0, w ? 8 : 4); // e_phoff
    f.put(layout.sections ? shoff : 0, w ? 8 : 4); // e_shoff
    f.put(0, 4);                                   // e_flags
    f.put(ehsize, 2);
    f.put(phentsize, 2);
    f.put(layout.segment ? 1 : 0, 2);
    f.put(shentsize, 2);
    f.put(layout.sections ? 2 : 0, 2);
    f.put(0, 2); // e_shstrndx
    if (layout.segment) {
        f.put(4, 4); // PT_NOTE
        if (w) {
            // The flags are the second field of a 64-bit program header, but the last but one in a
            // 32-bit header.
            f.put(4, 4); // flags
            f.put(notesAt, 8);
            f.put(notesAt, 8);
            f.put(notesAt, 8);
            f.put(notes.data.size(), 8);
            f.put(notes.data.size(), 8);
            f.put(layout.align, 8);
        } else {
            f.put(notesAt, 4);
            f.put(notesAt, 4);
            f.put(notesAt, 4);
            f.put(notes.data.size(), 4);
            f.put(notes.data.size(), 4);
            f.put(4, 4); // flags
            f.put(layout.align, 4);
        }
    }
    f.pad(notesAt);
    f.data.insert(f.data.end(), notes.data.begin(), notes.data.end());
    if (layout.sections) {
        // The first entry of a section table is reserved and all zeros, so the note section is
        // entry 1 and the count above is 2.
        f.pad(shoff + shentsize); // section 0, empty
        const int n = w ? 8 : 4;
        f.put(0, 4); // sh_name
        f.put(7, 4); // SHT_NOTE
        f.put(2, n); // SHF_ALLOC
        f.put(notesAt, n);
        f.put(notesAt, n);
        f.put(notes.data.size(), n);
        f.put(0, 4);
        f.put(0, 4);
        f.put(layout.align, n);
        f.put(0, n);
    }
    // Cut only after the headers are written, so they still promise the full length.
    if (layout.truncateTo)
        f.data.resize(layout.truncateTo);
    // The stream is a temporary that is flushed and closed at the end of the statement, before a
    // reader opens the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(f.data.data()), static_cast<std::streamsize>(f.data.size()));
}

// Each test's files in a folder of its own.
class InFolder : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.made()); }

public:
    std::string file(const std::string &name) const { return folder.file(name); }

    orvanta::test::TempDir folder;
    const fs::path root = folder.dir();
};

// The version the build gives our own files: the project's, four parts.
ProductVersion projectVersion() {
    unsigned p[4] = {0, 0, 0, 0};
    std::sscanf(ORVANTA_VERSION, "%u.%u.%u.%u", &p[0], &p[1], &p[2], &p[3]);
    return productVersion({.major = static_cast<std::uint16_t>(p[0]),
                           .minor = static_cast<std::uint16_t>(p[1]),
                           .build = static_cast<std::uint16_t>(p[2]),
                           .revision = static_cast<std::uint16_t>(p[3])});
}

} // namespace

// --- The version text -------------------------------------------------------

using VersionRecord = InFolder;

TEST_F(VersionRecord, TextIsMajorThenDotZeroZeroThenTheWholeLowHalf) {
    struct Case {
        std::uint16_t a, b, c, d;
        const char *text;
    };
    // In the last case the low half is 65535 * 65536 + 65535 = 4294967295, which needs all 32 bits
    // without a sign.
    const Case cases[] = {
        {4, 0, 0, 29, "4.00.29"},   {2, 1, 0, 7, "2.00.7"}, // the minor number is never shown
        {1, 0, 1, 0, "1.00.65536"},                         // the low half taken whole
        {0, 1, 0, 0, "0.00.0"},     {65535, 65535, 65535, 65535, "65535.00.4294967295"},
    };
    for (const auto &c : cases) {
        const ProductVersion v = productVersion({.major = c.a, .minor = c.b, .build = c.c, .revision = c.d});
        // On a record written into a file of each kind and read back.
        for (const bool is64 : {true, false})
            for (const bool big : {false, true}) {
                ElfLayout layout;
                layout.is64 = is64;
                layout.bigEndian = big;
                layout.notes = {versionNote(v, big)};
                writeElf(root / "lib.so", layout);
                const auto read = readVersionRecord(file("lib.so"));
                ASSERT_TRUE(read) << c.text << (is64 ? " 64" : " 32") << (big ? " big" : " little");
                EXPECT_EQ(versionText(*read), c.text);
            }
    }
}

TEST_F(VersionRecord, FoundAmongOtherNotesInSectionsOrSegments) {
    const ProductVersion v = productVersion({.major = 3, .minor = 2, .build = 1, .revision = 0});
    // Stands first in the file with a 20-byte descriptor, so the reader has to step over it by its
    // lengths.
    const Note buildId{"GNU", 3, std::vector<unsigned char>(20, 0xab)};
    // The right owner with the wrong type: a reader that looked at the owner alone would return
    // 9.9.9.9.
    const Note otherType{"Orvanta", 2,
                         descOf(productVersion({.major = 9, .minor = 9, .build = 9, .revision = 9}), false)};
    struct Case {
        const char *what;
        bool is64, sections, segment;
        // The alignment moves the notes that follow: the GNU note ends at byte 36 with 4 and is
        // padded to 40 with 8.
        std::uint32_t align;
    };
    for (const Case c :
         {Case{"section, 4-aligned", true, true, false, 4}, Case{"section, 8-aligned", true, true, false, 8},
          Case{"segment only", true, false, true, 4}, Case{"segment only, 32-bit", false, false, true, 4}}) {
        ElfLayout layout;
        layout.is64 = c.is64;
        layout.sections = c.sections;
        layout.segment = c.segment;
        layout.align = c.align;
        layout.notes = {buildId, otherType, versionNote(v)};
        writeElf(root / "lib.so", layout);
        EXPECT_EQ(readVersionRecord(file("lib.so")), v) << c.what;
    }
}

TEST_F(VersionRecord, NoRecordInFilesThatHoldNone) {
    const ProductVersion v = productVersion({.major = 1, .minor = 2, .build = 3, .revision = 4});
    std::vector<std::pair<std::string, ElfLayout>> elves;
    ElfLayout base;
    base.notes = {versionNote(v)};
    // Each variant starts from a fresh copy of a layout that does hold a record, so its own change
    // accounts for the missing result.
    auto add = [&](const std::string &what, auto change) {
        ElfLayout s = base;
        change(s);
        elves.emplace_back(what, s);
    };
    add("no notes", [](ElfLayout &s) { s.notes.clear(); });
    // Same length as the real owner, different in the last letter; the next one begins with the
    // whole real owner, so neither a length nor a prefix is enough.
    add("other owner", [](ElfLayout &s) { s.notes[0].owner = "Orvantb"; });
    add("longer owner", [](ElfLayout &s) { s.notes[0].owner = "Orvanta2"; });
    add("other type", [](ElfLayout &s) { s.notes[0].type = 2; });
    add("short descriptor", [](ElfLayout &s) { s.notes[0].desc.resize(4); });
    add("notes cut off by the end of the file", [](ElfLayout &s) {
        // The file ends where the descriptor of the note should begin, at 12 + 8 bytes into the
        // notes. The section table lies behind the notes and would be cut off as well, so the
        // segment has to lead to them.
        s.sections = false;
        s.segment = true;
        s.truncateTo = 0x100 + 20;
    });
    // The note is still in the file at byte 256, but both header offsets are 0; the reader must
    // not go looking for it.
    add("no headers that point to notes", [](ElfLayout &s) { s.sections = false; });
    for (const auto &[what, layout] : elves) {
        writeElf(root / "lib.so", layout);
        EXPECT_FALSE(readVersionRecord(file("lib.so"))) << what;
    }

    std::ofstream(root / "text.so") << "not an ELF file at all, though long enough to hold a header ......";
    std::ofstream(root / "empty.so");
    // The literal is split because the hexadecimal escape would take the E as one more digit.
    std::ofstream(root / "magic-only.so") << "\x7f"
                                             "ELF";
    for (const char *name : {"text.so", "empty.so", "magic-only.so", "missing.so", ""})
        EXPECT_FALSE(readVersionRecord(file(name))) << name; // "" names the folder itself
}

TEST_F(VersionRecord, OurBuiltProgramAndLibraryCarryTheProjectVersion) {
    // The stripped program shows that the record outlasts the removal of symbols.
    for (const char *path : {ORVANTA_PROGRAM, ZEVERUVEZE_LIBRARY, ORVANTA_PROGRAM_STRIPPED}) {
        const auto read = readVersionRecord(path);
        ASSERT_TRUE(read) << path;
        EXPECT_EQ(*read, projectVersion()) << path;
    }
    // The build embeds a version it is given as well as the project's.
    EXPECT_EQ(readVersionRecord(STANDIN_LIBRARY_2_1_0_7),
              productVersion({.major = 2, .minor = 1, .build = 0, .revision = 7}));
    EXPECT_FALSE(readVersionRecord(STANDIN_LIBRARY_WITHOUT_RECORD));
}

TEST(ElfIdentity, ClassByteOrderAndMachine) {
    const auto self = readElfIdentity("/proc/self/exe");
    ASSERT_TRUE(self);
    EXPECT_EQ(readElfIdentity(ZEVERUVEZE_LIBRARY), self);
    EXPECT_EQ(self->elfClass, sizeof(void *) == 8 ? 2 : 1);
    EXPECT_FALSE(readElfIdentity("/proc/self/status"));
}

// --- Library names and the loader's search ----------------------------------

TEST(LibraryNames, WindowsNamesBecomeSharedLibraryFiles) {
    // The extension is dropped in either case of letters, while the rest of the name keeps its
    // own. A name without it is only given the prefix and the suffix.
    const std::pair<const char *, const char *> cases[] = {
        {"zeveruveze.dll", "libzeveruveze.so"},
        {"zeveruveze24.dll", "libzeveruveze24.so"},
        {"brannocpng.dll", "libbrannocpng.so"},
        {"BRANNOCDDS.DLL", "libBRANNOCDDS.so"},
        {"plain", "libplain.so"},
        {".dll", "lib.so"},
    };
    for (const auto &[dll, so] : cases)
        EXPECT_EQ(sharedLibraryFileName(dll), so) << dll;
}

namespace {

// A loader cache in the glibc format, with the old format before it when
// asked: each entry a name and a path.
void writeLoaderCache(const fs::path &path, const std::vector<std::pair<std::string, std::string>> &entries,
                      bool oldFormatFirst) {
    std::vector<unsigned char> out;
    const auto put32 = [&](std::uint32_t v) {
        unsigned char b[4];
        std::memcpy(b, &v, 4);
        out.insert(out.end(), b, b + 4);
    };
    if (oldFormatFirst) {
        const char magic[12] = "ld.so-1.7.0";
        out.insert(out.end(), magic, magic + 12);
        put32(1);
        for (int i = 0; i < 3; ++i)
            put32(0); // one old entry, never read
        // 12 bytes of magic, the count and an entry of 12 bytes make 28, so four zeros bring the
        // new format to byte 32.
        while (out.size() % 8)
            out.push_back(0);
    }
    const std::size_t header = out.size();
    const std::string magic = "glibc-ld.so.cache1.1";
    out.insert(out.end(), magic.begin(), magic.end());
    put32(static_cast<std::uint32_t>(entries.size()));
    put32(0); // string length, unused by the reader
    put32(2); // byte order flag and padding
    for (int i = 0; i < 4; ++i)
        put32(0); // extension offset, unused
    std::string strings;
    // Offsets of strings count from the start of the new format, not of the file: they begin
    // behind a header of 48 bytes and 24 for each entry, so at 120 for three entries.
    const std::size_t stringsAt = 48 + entries.size() * 24;
    for (const auto &[name, target] : entries) {
        put32(0x0303);
        put32(static_cast<std::uint32_t>(stringsAt + strings.size()));
        // Adding the character appends a real NUL; a string literal holding just a NUL would
        // append nothing.
        strings += name + '\0';
        put32(static_cast<std::uint32_t>(stringsAt + strings.size()));
        strings += target + '\0';
        put32(0);
        put32(0);
        put32(0); // hwcap, 64 bits
    }
    out.insert(out.end(), strings.begin(), strings.end());
    // Checks that the header and the entries written came to the 48 and 24 bytes on which the
    // offsets rest.
    ASSERT_EQ(out.size(), header + stringsAt + strings.size());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(out.data()), static_cast<std::streamsize>(out.size()));
}

} // namespace

using LoaderSearch = InFolder;

TEST_F(LoaderSearch, CacheGivesEveryPathOfANameInOrder) {
    // One name twice, as on a system with libraries for two machines; the lookup returns both in
    // the order of the cache and leaves the choice to its caller.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"libbrannocpng.so", "/lib32/libbrannocpng.so"},
        {"libother.so", "/usr/lib/libother.so"},
        {"libbrannocpng.so", "/usr/lib/libbrannocpng.so"},
    };
    for (const bool old : {false, true}) {
        writeLoaderCache(root / "ld.so.cache", entries, old);
        EXPECT_EQ(loaderCacheLookup(file("ld.so.cache"), "libbrannocpng.so"),
                  (std::vector<std::string>{"/lib32/libbrannocpng.so", "/usr/lib/libbrannocpng.so"}));
        EXPECT_EQ(loaderCacheLookup(file("ld.so.cache"), "libother.so"),
                  std::vector<std::string>{"/usr/lib/libother.so"});
        EXPECT_TRUE(loaderCacheLookup(file("ld.so.cache"), "libbrannoc").empty()); // whole names only
    }

    // A cache cut anywhere never reads past its end.
    writeLoaderCache(root / "whole", entries, false);
    const auto whole = fs::file_size(root / "whole");
    // The cuts leave nothing, part of the header, part of the first entry, part of the last
    // entry's strings, and all but the final NUL. The strings of libother.so come before those of
    // the last entry, so finding it is as good an answer as finding nothing, but a garbled path is
    // not.
    for (std::uintmax_t size : {std::uintmax_t{0}, std::uintmax_t{30}, std::uintmax_t{60}, whole - 40, whole - 1}) {
        fs::copy_file(root / "whole", root / "cut", fs::copy_options::overwrite_existing);
        fs::resize_file(root / "cut", size);
        const auto found = loaderCacheLookup(file("cut"), "libother.so");
        EXPECT_TRUE(found.empty() || found == std::vector<std::string>{"/usr/lib/libother.so"}) << size;
    }
    EXPECT_TRUE(loaderCacheLookup(file("missing"), "libother.so").empty());
}

TEST_F(LoaderSearch, FirstFolderWithAFileOfOurMachineThenTheCache) {
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    fs::create_directories(root / "c");
    const auto self = readElfIdentity("/proc/self/exe");
    ASSERT_TRUE(self);

    ElfLayout ours;
    ours.is64 = self->elfClass == 2;
    ours.bigEndian = self->byteOrder == 2;
    ours.machine = self->machine;
    ours.notes = {versionNote(productVersion({.major = 2, .minor = 1, .build = 0, .revision = 7}), ours.bigEndian)};
    ElfLayout foreign = ours;
    // Right class and byte order, wrong machine, so only the machine number can rule it out.
    foreign.machine = static_cast<std::uint16_t>(self->machine + 1);
    foreign.notes = {versionNote(productVersion({.major = 9, .minor = 0, .build = 0, .revision = 9}), ours.bigEndian)};

    // In a: a picture of the name, then a library for another machine; in b
    // ours. The loader passes over both, and so do we.
    std::ofstream(root / "a" / "libbrannocpng.so") << "not a library";
    writeElf(root / "a" / "libbrannocdds.so", foreign);
    writeElf(root / "b" / "libbrannocpng.so", ours);
    writeElf(root / "b" / "libbrannocdds.so", ours);
    // In c, a library that only the cache names.
    writeElf(root / "c" / "libbrannoctiff.so", ours);
    writeLoaderCache(root / "cache", {{"libbrannoctiff.so", file("c/libbrannoctiff.so")}}, false);

    // The slash after the second folder must not show up twice in the paths found.
    const LibrarySearch search{{file("a"), file("b") + "/", ""}, file("cache"), self};
    EXPECT_EQ(findLibrary("libbrannocpng.so", search), file("b/libbrannocpng.so"));
    EXPECT_EQ(findLibrary("libbrannocdds.so", search), file("b/libbrannocdds.so"));
    EXPECT_EQ(findLibrary("libbrannoctiff.so", search), file("c/libbrannoctiff.so"));
    EXPECT_FALSE(findLibrary("libzeveruveze24.so", search));
    // The file does exist below this folder, so it is the slash in the name that rules it out.
    EXPECT_FALSE(findLibrary("b/libbrannocpng.so", LibrarySearch{{file("")}, "", self})); // bare names only

    EXPECT_EQ(libraryVersionText("brannocpng.dll", search), "2.00.7");
    EXPECT_EQ(libraryVersionText("brannoctiff.dll", search), "2.00.7");
    EXPECT_EQ(libraryVersionText("zeveruveze24.dll", search), "Not Found");
    writeElf(root / "b" / "libzeveruveze24.so", [&] {
        ElfLayout none = ours;
        none.notes.clear();
        return none;
    }());
    EXPECT_EQ(libraryVersionText("zeveruveze24.dll", search), "Not Found"); // there, but without a record
}

TEST(ProcessLoaderSearch, FindsOurLibraryAndTheSystemsOwn) {
    // This test links libzeveruveze.so, so the loader's folders include the
    // one it lies in.
    const LibrarySearch search = loaderSearch();
    EXPECT_FALSE(search.folders.empty());
    const auto ours = findLibrary("libzeveruveze.so", search);
    ASSERT_TRUE(ours);
    // Compares the files themselves, since the loader may spell the path in another way than the
    // build.
    EXPECT_TRUE(fs::equivalent(*ours, ZEVERUVEZE_LIBRARY));
    EXPECT_EQ(libraryVersionText("zeveruveze.dll", search), versionText(projectVersion()));
    EXPECT_TRUE(findLibrary("libc.so.6", search));
    // Expects a machine on which none of these is installed where the loader looks.
    for (const char *absent : {"zeveruveze24.dll", "brannocpng.dll", "brannoctiff.dll", "brannocdds.dll"})
        EXPECT_EQ(libraryVersionText(absent, search), "Not Found") << absent;
}
