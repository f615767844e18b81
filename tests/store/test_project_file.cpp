// The project file: its text to the byte, the reading rules, the companion
// name, and the two-file save that never destroys the pair already there.
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "store/project_file.h"
#include "tests/support/file_bytes.h"
#include "tests/support/locale_guard.h"
#include "tests/support/temp_dir.h"

using namespace orvanta;
namespace fs = std::filesystem;

namespace {

// The 60 x 60 minute area at 51 30' N, 0 15' W, "Auto", compression on,
// base elevation 0.
ProjectValues exampleProject() {
    ProjectValues v;
    v.latitudeHemisphere = 0;
    v.longitudeHemisphere = 1;
    v.levelOfDetail = 0;
    v.latitudeDegrees = 51;
    v.latitudeMinutes = 30;
    v.longitudeDegrees = 0;
    v.longitudeMinutes = 15;
    v.widthMinutes = 60;
    v.heightMinutes = 60;
    v.rows = 120;
    v.cols = 120;
    v.minAlt = 12;
    v.maxAlt = 1034;
    v.altBand = 3;
    v.cellSize = 30;
    v.compression = 1;
    v.baseElevation = 0;
    return v;
}

const char *const kExampleText = "0\r\n1\r\n0\r\n51.000000\r\n30.000000\r\n0.000000\r\n15.000000\r\n"
                                 "60.000000\r\n60.000000\r\n120\r\n120\r\n12\r\n1034\r\n3\r\n30.000000\r\n"
                                 "1\r\n0.000000\r\n";

using orvanta::test::LocaleGuard;
using orvanta::test::readText;
using orvanta::test::writeText;

// Lowers the largest file this process may write, for the test's lifetime.
// Writes beyond it fail with EFBIG (the signal it would raise is ignored),
// even for root, so it stands in for a disk that fills up mid-save.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

class ProjectFolder : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "work");
        raster = (dir / "work" / "temp.bmp").string();
        project = (dir / "area.tpr").string();
        companion = (dir / "area.bmp").string();
    }

    // A working raster of n bytes that differ from the old companion's.
    void writeRasterBytes(std::size_t n) {
        std::string bytes(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<char>('A' + i % 26);
        writeText(raster, bytes);
    }

    // A pair saved before: its text and its bitmap.
    void writeOldPair() {
        writeText(project, "old project\r\n");
        writeText(companion, "old bitmap");
    }
    void expectOldPairIntact() {
        EXPECT_EQ(readText(project), "old project\r\n");
        EXPECT_EQ(readText(companion), "old bitmap");
    }

    // The names in the project folder, leaving out the working folder.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto &e : fs::directory_iterator(dir))
            if (e.path().filename() != "work")
                out.insert(e.path().filename().string());
        return out;
    }

private:
    test::TempDir temp_;

public:
    const fs::path dir = temp_.dir();
    std::string raster, project, companion;
};

} // namespace

TEST(ProjectText, TheExampleProjectToTheByte) {
    EXPECT_EQ(projectText(exampleProject()), kExampleText);
    EXPECT_EQ(parseProjectText(kExampleText), exampleProject());
}

TEST(ProjectText, FixedLinesMatchTheCFormat) {
    // With the "C" locale in force, "%f" is the reference.
    const double cases[] = {
        0.0,       -0.0,   3.75,       30.5,    -0.5,     59.9999996, 0.0000005,
        0.0000015, 1e-300, 123456.789, -1000.4, 1e15 + 1, 1.5e300,    std::numeric_limits<double>::max()};
    for (double x : cases) {
        char expected[400];
        std::snprintf(expected, sizeof expected, "%f", x);
        EXPECT_EQ(formatFixed6(x), expected) << x;
    }
}

TEST(ProjectText, ACommaDecimalLocaleChangesNothing) {
    LocaleGuard guard;
    ASSERT_NE(orvanta::test::useCommaDecimalLocale(), nullptr) << "the build makes this locale";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%f", 3.75);
    ASSERT_STREQ(probe, "3,750000"); // the locale is really in force

    ProjectValues v = exampleProject();
    v.cellSize = 3.75;
    v.latitudeMinutes = 30.5;
    const std::string text = projectText(v);
    EXPECT_NE(text.find("\r\n30.500000\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n3.750000\r\n"), std::string::npos);
    EXPECT_EQ(text.find(','), std::string::npos);
    EXPECT_EQ(parseProjectText(text), v);
}

TEST(ProjectText, LineEndsWithAndWithoutCarriageReturn) {
    std::string lfOnly;
    for (const char *p = kExampleText; *p; ++p)
        if (*p != '\r')
            lfOnly += *p;
    EXPECT_EQ(parseProjectText(lfOnly), exampleProject());

    // Both kinds in one file, and a last line without its line end.
    const std::string mixed = "1\n0\r\n5\n10\r\n20.5\n30\n40\n50\n60\n7\r\n8\n9\n10\n11\n3.75\n0\n-20";
    const ProjectValues v = parseProjectText(mixed);
    EXPECT_EQ(v.latitudeHemisphere, 1);
    EXPECT_EQ(v.levelOfDetail, 5);
    EXPECT_EQ(v.latitudeMinutes, 20.5);
    EXPECT_EQ(v.rows, 7);
    EXPECT_EQ(v.cellSize, 3.75);
    EXPECT_EQ(v.compression, 0);
    EXPECT_EQ(v.baseElevation, -20);
}

TEST(ProjectText, AShortFileRepeatsItsLastLine) {
    // Four lines: lines 5 to 17 all read "45.5" again.
    ProjectValues v = parseProjectText("1\r\n0\r\n3\r\n45.5\r\n");
    EXPECT_EQ(v.latitudeDegrees, 45.5);
    EXPECT_EQ(v.latitudeMinutes, 45.5);
    EXPECT_EQ(v.heightMinutes, 45.5);
    EXPECT_EQ(v.rows, 45); // an integer read of the same text
    EXPECT_EQ(v.altBand, 45);
    EXPECT_EQ(v.compression, 45);
    EXPECT_EQ(v.baseElevation, 45.5);

    v = parseProjectText("1\n2");
    EXPECT_EQ(v.longitudeHemisphere, 2);
    EXPECT_EQ(v.widthMinutes, 2);
    EXPECT_EQ(v.baseElevation, 2);

    EXPECT_EQ(parseProjectText(""), ProjectValues{}); // nothing was ever read
}

TEST(ProjectText, LinesWithoutANumberReadZero) {
    const std::string text = "abc\r\n\r\n  \r\n-\r\n.\r\nx12\r\n 7.5kg\r\n+\r\n1e\r\n12abc\r\n\t-3\r\n"
                             "3.9\r\nN\r\n--4\r\ninf\r\n0x10\r\nnan\r\n";
    const ProjectValues v = parseProjectText(text);
    EXPECT_EQ(v.latitudeHemisphere, 0);
    EXPECT_EQ(v.longitudeHemisphere, 0);
    EXPECT_EQ(v.levelOfDetail, 0);
    EXPECT_EQ(v.latitudeDegrees, 0);
    EXPECT_EQ(v.latitudeMinutes, 0);
    EXPECT_EQ(v.longitudeDegrees, 0);
    EXPECT_EQ(v.longitudeMinutes, 7.5);
    EXPECT_EQ(v.widthMinutes, 0);
    EXPECT_EQ(v.heightMinutes, 1); // "1e": the exponent needs a digit
    EXPECT_EQ(v.rows, 12);
    EXPECT_EQ(v.cols, -3);
    EXPECT_EQ(v.minAlt, 3);
    EXPECT_EQ(v.maxAlt, 0);
    EXPECT_EQ(v.altBand, 0);
    EXPECT_EQ(v.cellSize, 0); // no infinity from a text
    EXPECT_EQ(v.compression, 0);
    EXPECT_EQ(v.baseElevation, 0);
}

TEST(ProjectText, LeadingIntegers) {
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
    struct Case {
        const char *text;
        std::int32_t value;
    } cases[] = {{"12abc", 12},
                 {"abc", 0},
                 {"", 0},
                 {"  -7", -7},
                 {"+5", 5},
                 {"- 5", 0},
                 {"\v\f\t 8\r", 8},
                 {"007", 7},
                 {"2147483647", max},
                 {"2147483648", max},
                 {"-2147483648", min},
                 {"-2147483649", min},
                 {"99999999999999999999999", max},
                 {"-99999999999999999999999", min}};
    for (const Case &c : cases)
        EXPECT_EQ(parseLeadingInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(ProjectText, ALongLineIsReadInPiecesOf254Characters) {
    // Line 1 holds 254 blanks and then "12": the first read takes the
    // blanks only, the second the "12"; the third read is line 2.
    const std::string text = std::string(254, ' ') + "12\r\n3\r\n";
    const ProjectValues v = parseProjectText(text);
    EXPECT_EQ(v.latitudeHemisphere, 0);
    EXPECT_EQ(v.longitudeHemisphere, 12);
    EXPECT_EQ(v.levelOfDetail, 3);

    // A line of exactly 254 characters leaves its line end to the next read.
    const std::string exact = std::string(253, ' ') + "9\r\n4\r\n";
    const ProjectValues w = parseProjectText(exact);
    EXPECT_EQ(w.latitudeHemisphere, 9);
    EXPECT_EQ(w.longitudeHemisphere, 0);
    EXPECT_EQ(w.levelOfDetail, 4);
}

TEST(ProjectText, ALineEndsForTheConversionsAtANulByte) {
    const ProjectValues v = parseProjectText(std::string("12\0"
                                                         "34\r\n\0"
                                                         "5\r\n",
                                                         10));
    EXPECT_EQ(v.latitudeHemisphere, 12);
    EXPECT_EQ(v.longitudeHemisphere, 0);
}

TEST(ProjectNames, CompanionBitmap) {
    struct Case {
        const char *project, *companion;
    } cases[] = {
        {"x.tpr", "x.bmp"},
        {"/home/u/projects/area.tpr", "/home/u/projects/area.bmp"},
        {"/p/area.dat", "/p/area.bmp"}, // a typed name keeps the rule
        {"/p/area.TPR", "/p/area.bmp"},
        {"/p/area", "/p/abmp"},
        {"/p/ab", "/p/bmp"}, // a short name: the bitmap stays in the folder
        {"/p/", "/p/bmp"},
        {"ab", "bmp"},
        {"C:\\terrain\\x.tpr", "C:\\terrain\\x.bmp"},
        {"C:x", "bmp"},                                            // a colon is part of the name here
        {"/p/gel\xC3\xA4nde.t\xC3\xA9r", "/p/gel\xC3\xA4nde.bmp"}, // three characters, not three bytes
        {"/p/\xC3\xA9.x", "/p/bmp"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(companionBitmapName(c.project), c.companion) << c.project;
}

TEST(ProjectNames, FolderOfAPath) {
    EXPECT_EQ(folderOf("/home/u/projects/area.tpr"), "/home/u/projects/");
    EXPECT_EQ(folderOf("C:\\terrain\\x.tpr"), "C:\\terrain\\");
    EXPECT_EQ(folderOf("C:x.tpr"), ""); // a colon is part of the name here
    EXPECT_EQ(folderOf("x.tpr"), "");
}

TEST_F(ProjectFolder, SaveWritesThePairAndLeavesNoTemporaryFile) {
    writeRasterBytes(100000); // more than one copy block
    bool called = false;
    const ProjectSaveResult r = saveProject(project, exampleProject(), raster, [&] {
        called = true;
        // Mid-save, the raster may still change: it is copied after this.
        writeRasterBytes(70001);
    });
    EXPECT_TRUE(called);
    EXPECT_TRUE(r.ok()) << r.reason;
    EXPECT_TRUE(r.projectWritten);
    EXPECT_TRUE(r.companionWritten);
    EXPECT_EQ(readText(project), kExampleText);
    EXPECT_EQ(test::readAll(companion), test::readAll(raster));
    EXPECT_EQ(fs::file_size(companion), 70001u);
    EXPECT_EQ(names(), (std::set<std::string>{"area.tpr", "area.bmp"}));
}

// The save both front ends run, with orvanta-batch's kind of target: its
// writer makes the companion, and a companion it cannot write, or a writer
// that leaves by an exception, replaces nothing; a text that cannot be
// staged is refused before the writer is asked.
TEST_F(ProjectFolder, ATargetThatNeedsItsCompanionReplacesNothingWithoutIt) {
    struct Writer final : ProjectSaveTarget {
        std::function<Outcome(std::FILE *)> write;
        int calls = 0;
        bool writeCompanion(ProjectSave &save) override {
            ++calls;
            return save.writeCompanionWith(write);
        }
    } target;

    writeOldPair();
    target.write = [](std::FILE *into) {
        return std::fputs("new bitmap", into) >= 0 ? Outcome::success() : Outcome::fileFailure("cannot write");
    };
    const ProjectSaveResult done = saveProject(project, exampleProject(), target);
    EXPECT_TRUE(done.ok()) << done.reason;
    EXPECT_EQ(done.failed, ProjectSaveStep::None);
    EXPECT_TRUE(done.projectWritten && done.companionWritten);
    EXPECT_EQ(done.companion, companion);
    EXPECT_EQ(readText(project), kExampleText);
    EXPECT_EQ(readText(companion), "new bitmap");

    // The writer refuses, or the companion cannot be written: the old pair
    // stays, with the companion's reason.
    writeOldPair();
    target.write = [](std::FILE *) { return Outcome::refused("the writer refuses"); };
    const ProjectSaveResult refused = saveProject(project, exampleProject(), target);
    EXPECT_EQ(refused.failed, ProjectSaveStep::Companion);
    EXPECT_EQ(refused.reason, "cannot write " + companion + ": the writer refuses");
    EXPECT_FALSE(refused.projectWritten);
    expectOldPairIntact();
    {
        FileSizeLimit limit(1000);
        target.write = [](std::FILE *into) {
            const std::string bytes(5000, 'b');
            if (std::fwrite(bytes.data(), 1, bytes.size(), into) != bytes.size() || std::fflush(into) != 0)
                return Outcome::fileFailure(std::strerror(errno));
            return Outcome::success();
        };
        const ProjectSaveResult full = saveProject(project, exampleProject(), target);
        EXPECT_EQ(full.kind, OutcomeKind::FileFailure);
        EXPECT_EQ(full.failed, ProjectSaveStep::Companion);
        EXPECT_NE(full.reason.find("File too large"), std::string::npos) << full.reason;
    }
    expectOldPairIntact();
    target.write = [](std::FILE *) -> Outcome { throw std::runtime_error("the writer's own failure"); };
    EXPECT_THROW(saveProject(project, exampleProject(), target), std::runtime_error);
    expectOldPairIntact();
    EXPECT_EQ(names(), (std::set<std::string>{"area.tpr", "area.bmp"}));

    // A folder at the project's name: the text cannot be staged, and the
    // writer is not asked.
    fs::remove(project);
    fs::create_directory(project);
    target.calls = 0;
    const ProjectSaveResult text = saveProject(project, exampleProject(), target);
    EXPECT_EQ(text.failed, ProjectSaveStep::Text);
    EXPECT_EQ(target.calls, 0);
    EXPECT_EQ(readText(companion), "old bitmap");

    // The window's target keeps the text without its companion.
    fs::remove(project);
    const ProjectSaveResult window = saveProject(project, exampleProject(), raster);
    EXPECT_EQ(window.failed, ProjectSaveStep::Companion);
    EXPECT_TRUE(window.projectWritten);
    EXPECT_EQ(readText(project), kExampleText);
}

// An import's kind of target: its companion decides the text, so the
// companion is written first and the text staged from what it made; a
// companion it cannot write, or that it refuses by an exception, leaves the
// old pair with no text staged.
TEST_F(ProjectFolder, ATargetWhoseCompanionDecidesTheTextWritesItFirst) {
    struct Import final : ProjectSaveTarget {
        std::function<Outcome(std::FILE *)> write;
        std::int32_t rows = 0;
        std::set<std::string> seenWhileWriting;
        std::function<std::set<std::string>()> list;
        bool writeCompanion(ProjectSave &save) override {
            seenWhileWriting = list();
            return save.writeCompanionWith(write);
        }
        bool companionDecidesText() const override { return true; }
        void completeValues(ProjectValues &values) override { values.rows = rows; }
    } target;
    target.list = [&] { return names(); };

    writeOldPair();
    target.write = [&](std::FILE *into) {
        target.rows = 77;
        return std::fputs("imported", into) >= 0 ? Outcome::success() : Outcome::fileFailure("cannot write");
    };
    const ProjectSaveResult done = saveProject(project, exampleProject(), target);
    EXPECT_TRUE(done.ok()) << done.reason;
    EXPECT_EQ(target.seenWhileWriting, (std::set<std::string>{"area.tpr", "area.bmp"})); // no text staged yet
    ProjectValues expected = exampleProject();
    expected.rows = 77;
    EXPECT_EQ(readText(project), projectText(expected));
    EXPECT_EQ(readText(companion), "imported");

    writeOldPair();
    target.write = [](std::FILE *) { return Outcome::refused("the import refuses"); };
    const ProjectSaveResult refused = saveProject(project, exampleProject(), target);
    EXPECT_EQ(refused.failed, ProjectSaveStep::Companion);
    EXPECT_FALSE(refused.projectWritten);
    expectOldPairIntact();
    target.write = [](std::FILE *) -> Outcome { throw std::runtime_error("the import's own failure"); };
    EXPECT_THROW(saveProject(project, exampleProject(), target), std::runtime_error);
    expectOldPairIntact();
    EXPECT_EQ(names(), (std::set<std::string>{"area.tpr", "area.bmp"}));
}

TEST_F(ProjectFolder, NothingIsReplacedBeforeBothFilesAreReady) {
    writeOldPair();
    writeRasterBytes(5000);
    saveProject(project, exampleProject(), raster, [&] { expectOldPairIntact(); });
    EXPECT_EQ(readText(project), kExampleText);

    // A save abandoned after staging the text, or after the copy, leaves
    // the old pair and no temporary file: nothing is renamed before both
    // files are written.
    writeOldPair();
    {
        ProjectSave save(project);
        ASSERT_TRUE(save.stageText(exampleProject()));
    }
    expectOldPairIntact();
    EXPECT_EQ(names(), (std::set<std::string>{"area.tpr", "area.bmp"}));
    {
        ProjectSave save(project);
        ASSERT_TRUE(save.stageText(exampleProject()));
        ASSERT_TRUE(save.writeCompanion(raster));
    }
    expectOldPairIntact();
    EXPECT_EQ(names(), (std::set<std::string>{"area.tpr", "area.bmp"}));
}

TEST_F(ProjectFolder, AFullDiskKeepsTheOldPair) {
    writeRasterBytes(5000);
    {
        // The text itself does not fit: nothing is replaced, the raster
        // is not even committed.
        writeOldPair();
        FileSizeLimit limit(64);
        bool called = false;
        const ProjectSaveResult r = saveProject(project, exampleProject(), raster, [&] { called = true; });
        EXPECT_FALSE(r.projectWritten);
        EXPECT_FALSE(called);
    }
    expectOldPairIntact();
    EXPECT_EQ(names(), (std::set<std::string>{"area.tpr", "area.bmp"}));
    {
        // The text fits, the bitmap does not: the text is written in full
        // and the old bitmap stays whole.
        FileSizeLimit limit(1000);
        const ProjectSaveResult r = saveProject(project, exampleProject(), raster);
        EXPECT_TRUE(r.projectWritten);
        EXPECT_FALSE(r.companionWritten);
    }
    EXPECT_EQ(readText(project), kExampleText);
    EXPECT_EQ(readText(companion), "old bitmap");
    EXPECT_EQ(names(), (std::set<std::string>{"area.tpr", "area.bmp"}));
}

TEST_F(ProjectFolder, AMissingRasterStillWritesTheText) {
    writeOldPair();
    const ProjectSaveResult r = saveProject(project, exampleProject(), raster);
    EXPECT_TRUE(r.projectWritten);
    EXPECT_FALSE(r.companionWritten);
    // The companion's reason, taken where its copy failed, outlives the
    // commit of the text that follows it.
    EXPECT_EQ(r.kind, OutcomeKind::FileFailure);
    EXPECT_EQ(r.reason, "cannot read the working raster " + raster + ": No such file or directory");
    EXPECT_EQ(readText(project), kExampleText);
    EXPECT_EQ(readText(companion), "old bitmap");

    fs::remove(companion);
    saveProject(project, exampleProject(), raster);
    EXPECT_EQ(names(), (std::set<std::string>{"area.tpr"}));

    // A raster that is not a file cannot be copied either.
    fs::create_directory(raster);
    EXPECT_FALSE(saveProject(project, exampleProject(), raster).companionWritten);
    EXPECT_EQ(names(), (std::set<std::string>{"area.tpr"}));
}

TEST_F(ProjectFolder, ADirectoryInTheWay) {
    writeRasterBytes(300);
    // At the project's name: the file cannot be created, nothing is written.
    fs::create_directory(project);
    writeText(companion, "old bitmap");
    bool called = false;
    const ProjectSaveResult r = saveProject(project, exampleProject(), raster, [&] { called = true; });
    EXPECT_FALSE(r.projectWritten);
    EXPECT_EQ(r.kind, OutcomeKind::FileFailure);
    EXPECT_NE(r.reason.find(project), std::string::npos) << r.reason;
    EXPECT_FALSE(called);
    EXPECT_TRUE(fs::is_directory(project));
    EXPECT_TRUE(fs::is_empty(project));
    EXPECT_EQ(readText(companion), "old bitmap");
    EXPECT_EQ(names(), (std::set<std::string>{"area.tpr", "area.bmp"}));

    // At the companion's name: the text is written, the directory stays.
    fs::remove(project);
    fs::remove(companion);
    fs::create_directory(companion);
    const ProjectSaveResult s = saveProject(project, exampleProject(), raster);
    EXPECT_TRUE(s.projectWritten);
    EXPECT_FALSE(s.companionWritten);
    EXPECT_EQ(readText(project), kExampleText);
    EXPECT_TRUE(fs::is_directory(companion));
    EXPECT_EQ(names(), (std::set<std::string>{"area.tpr", "area.bmp"}));
}

// The check both front ends make before an export: the project's files are
// found under any name, a link or another path, and nothing else is.
TEST_F(ProjectFolder, AnExportTargetIsFoundAmongTheProjectsFilesByAnyName) {
    writeOldPair();
    fs::create_symlink(companion, dir / "link.bmp");
    const struct {
        std::string target;
        ProjectFile whose;
    } cases[] = {
        {project, ProjectFile::Project},     {(dir / "work" / ".." / "area.tpr").string(), ProjectFile::Project},
        {companion, ProjectFile::Companion}, {(dir / "link.bmp").string(), ProjectFile::Companion},
        {raster, ProjectFile::None},         {(dir / "new.dem").string(), ProjectFile::None},
    };
    for (const auto &k : cases)
        EXPECT_EQ(projectFileAt(k.target, project), k.whose) << k.target;
}

TEST_F(ProjectFolder, AProjectNamedLikeItsCompanionGetsNone) {
    writeRasterBytes(300);
    const std::string named = (dir / "area.bmp").string();
    const ProjectSaveResult r = saveProject(named, exampleProject(), raster);
    EXPECT_TRUE(r.projectWritten);
    EXPECT_FALSE(r.companionWritten);
    EXPECT_EQ(readText(named), kExampleText);

    // Loading it does not copy the project text over the raster.
    const auto before = test::readAll(raster);
    EXPECT_FALSE(restoreCompanion(named, raster));
    EXPECT_EQ(test::readAll(raster), before);
}

TEST_F(ProjectFolder, ReadingAProjectFile) {
    EXPECT_FALSE(readProjectFile(project)); // missing
    fs::create_directory(project);
    EXPECT_FALSE(readProjectFile(project)); // a folder does not read
    fs::remove(project);

    writeText(project, kExampleText);
    ASSERT_TRUE(readProjectFile(project));
    EXPECT_EQ(*readProjectFile(project), exampleProject());

    // Garbage: binary bytes and a great deal of them.
    std::string garbage(1 << 20, '\0');
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 7919) >> 3);
    writeText(project, garbage);
    EXPECT_EQ(readProjectFile(project), parseProjectText(garbage));
}

TEST_F(ProjectFolder, RestoringTheCompanion) {
    writeText(companion, "loaded terrain");
    EXPECT_TRUE(restoreCompanion(project, raster)); // no raster yet: it is created
    EXPECT_EQ(readText(raster), "loaded terrain");

    writeText(raster, "current terrain");
    fs::remove(companion);
    EXPECT_FALSE(restoreCompanion(project, raster));
    EXPECT_EQ(readText(raster), "current terrain");

    // A companion that cannot be read leaves the raster as it was and no
    // temporary file beside it.
    fs::create_directory(companion);
    EXPECT_FALSE(restoreCompanion(project, raster));
    EXPECT_EQ(readText(raster), "current terrain");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "work"), fs::directory_iterator()), 1);
}
