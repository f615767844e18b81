// The file toolkit every writer goes through: what a replaced file keeps
// (links, mode, owner, hard links), where it is written in place, the
// steps it takes, and what it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/support/file_bytes.h"
#include "terrain/files/file_util.h"
#include "terrain/files/path_text.h"
#include "terrain/files/working_folder.h"

using namespace orvanta;
using orvanta::test::TempDir;

namespace {

std::string text(const std::string &path) {
    const std::vector<std::uint8_t> b = orvanta::test::readAll(path);
    return std::string(b.begin(), b.end());
}

void put(const std::string &path, const std::string &content) {
    orvanta::test::writeFile(path, std::vector<std::uint8_t>(content.begin(), content.end()));
}

bool write(const std::string &path, const std::string &content, WriteMode mode = WriteMode::ReplaceOrInPlace,
           std::string *error = nullptr) {
    ReplacingFile out(path, mode);
    const bool ok =
        out.open() && std::fwrite(content.data(), 1, content.size(), out.file()) == content.size() && out.commit();
    if (error)
        *error = out.error();
    return ok;
}

struct stat statOf(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Records the steps of every file put in place while it lives.
struct StepLog {
    std::vector<std::pair<FileStep, std::string>> steps;
    StepLog() {
        setFileStepHook([this](FileStep s, const std::string &p) { steps.emplace_back(s, p); });
    }
    ~StepLog() { setFileStepHook({}); }
};

// Runs body in a child process as the unprivileged user "nobody" (the
// tests run as root, whom no permission stops); the child's exit status.
template <class Body> int asNobody(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

} // namespace

TEST(FileToolkit, ReplacesThroughATemporaryNameWithSyncsInOrder) {
    TempDir dir;
    const std::string path = dir.file("out.inf");
    put(path, "old");
    StepLog log;
    {
        ReplacingFile out(path);
        ASSERT_TRUE(out.open()) << out.error();
        const std::string temporary = out.temporary();
        EXPECT_EQ(temporary.rfind(path + ".part" + std::to_string(::getpid()) + "-", 0), 0u) << temporary;
        std::fputs("new", out.file());
        EXPECT_EQ(text(path), "old") << "the target is untouched until commit";
        ASSERT_TRUE(out.commit()) << out.error();
        ASSERT_EQ(log.steps.size(), 3u);
        EXPECT_EQ(log.steps[0], std::make_pair(FileStep::SyncFile, temporary));
        EXPECT_EQ(log.steps[1], std::make_pair(FileStep::Rename, path));
        EXPECT_EQ(log.steps[2].first, FileStep::SyncFolder);
        EXPECT_TRUE(std::filesystem::equivalent(log.steps[2].second, dir.file("")));
    }
    EXPECT_EQ(text(path), "new");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.inf"});
}

TEST(FileToolkit, AbandonedOrFailedWriteLeavesTheTargetAndNoTemporary) {
    TempDir dir;
    const std::string path = dir.file("out.dem");
    put(path, "old");
    {
        ReplacingFile out(path);
        ASSERT_TRUE(out.open());
        std::fputs("half", out.file());
    }
    EXPECT_EQ(text(path), "old");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.dem"});

    // A missing folder: the system's reason is in the message.
    std::string error;
    EXPECT_FALSE(write(dir.file("no/such/x.inf"), "x", WriteMode::ReplaceOrInPlace, &error));
    EXPECT_NE(error.find(std::strerror(ENOENT)), std::string::npos) << error;
    EXPECT_FALSE(write(dir.file(""), "x", WriteMode::ReplaceOrInPlace, &error));
    EXPECT_NE(error.find("folder"), std::string::npos) << error;
}

TEST(FileToolkit, WhatAReplacedFileKeeps) {
    struct Case {
        const char *name;
        mode_t mode;
        bool otherOwner;
    };
    const Case cases[] = {{"mode 0600", 0600, false},
                          {"mode 0640", 0640, false},
                          {"mode 0755", 0755, false},
                          {"another owner", 0644, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("p.tpr");
        put(path, "old");
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        if (c.otherOwner && (::geteuid() != 0 || ::chown(path.c_str(), 65534, 65534) != 0))
            continue; // only root may give a file away
        ASSERT_TRUE(write(path, "new"));
        const struct stat st = statOf(path);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(text(path), "new");
        if (c.otherOwner) {
            EXPECT_EQ(st.st_uid, 65534u);
            EXPECT_EQ(st.st_gid, 65534u);
        }
    }
}

TEST(FileToolkit, ANewFileTakesThePermissionsOfAPlainCreate) {
    TempDir dir;
    const mode_t old = ::umask(022);
    ASSERT_TRUE(write(dir.file("new.hdr"), "x"));
    ::umask(old);
    EXPECT_EQ(statOf(dir.file("new.hdr")).st_mode & 0777, 0644u);
}

TEST(FileToolkit, ALinkStaysALinkAndItsTargetGetsTheContent) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("real"));
    put(dir.file("real/p.bmp"), "old");
    ASSERT_EQ(::chmod(dir.file("real/p.bmp").c_str(), 0600), 0);
    // A relative link to a relative link in another folder.
    ASSERT_EQ(::symlink("real/p.bmp", dir.file("hop").c_str()), 0);
    ASSERT_EQ(::symlink("hop", dir.file("p.bmp").c_str()), 0);
    ASSERT_TRUE(write(dir.file("p.bmp"), "new"));
    EXPECT_TRUE(S_ISLNK(statOf(dir.file("p.bmp")).st_mode));
    EXPECT_TRUE(S_ISLNK(statOf(dir.file("hop")).st_mode));
    EXPECT_EQ(text(dir.file("real/p.bmp")), "new");
    EXPECT_EQ(statOf(dir.file("real/p.bmp")).st_mode & 0777, 0600u);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"hop", "p.bmp", "real"}));

    // A dangling link: the file is made where it points.
    ASSERT_EQ(::symlink("real/later.inf", dir.file("later.inf").c_str()), 0);
    ASSERT_TRUE(write(dir.file("later.inf"), "made"));
    EXPECT_TRUE(S_ISLNK(statOf(dir.file("later.inf")).st_mode));
    EXPECT_EQ(text(dir.file("real/later.inf")), "made");
}

TEST(FileToolkit, HardLinksAreWrittenInPlaceAndAProjectRefusesThem) {
    TempDir dir;
    put(dir.file("a.bmp"), "old content");
    ASSERT_EQ(::link(dir.file("a.bmp").c_str(), dir.file("b.bmp").c_str()), 0);
    const ino_t inode = statOf(dir.file("a.bmp")).st_ino;
    ASSERT_TRUE(write(dir.file("a.bmp"), "new"));
    EXPECT_EQ(text(dir.file("b.bmp")), "new") << "shorter content cuts the file";
    EXPECT_EQ(statOf(dir.file("a.bmp")).st_ino, inode);
    EXPECT_EQ(statOf(dir.file("a.bmp")).st_nlink, 2u);

    std::string error;
    EXPECT_FALSE(write(dir.file("a.bmp"), "project", WriteMode::ReplaceOnly, &error));
    EXPECT_NE(error.find("hard links"), std::string::npos) << error;
    EXPECT_EQ(text(dir.file("a.bmp")), "new");
}

TEST(FileToolkit, TargetsThatAreNoRegularFileStayWhatTheyAre) {
    TempDir dir;
    // A pipe: the bytes reach its reader, the pipe stays a pipe.
    const std::string fifo = dir.file("out.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] { got = text(fifo); });
    EXPECT_TRUE(write(fifo, "through the pipe"));
    reader.join();
    EXPECT_EQ(got, "through the pipe");
    EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));

    // A null device of its own (root may make one), and a link to it.
    const std::string null = dir.file("null");
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        ASSERT_EQ(::symlink("null", dir.file("stdout").c_str()), 0);
        EXPECT_TRUE(write(null, "gone"));
        EXPECT_TRUE(write(dir.file("stdout"), "gone"));
        EXPECT_TRUE(S_ISCHR(statOf(null).st_mode));
        EXPECT_TRUE(S_ISLNK(statOf(dir.file("stdout")).st_mode));
        std::string error;
        EXPECT_FALSE(write(dir.file("stdout"), "p", WriteMode::ReplaceOnly, &error));
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    }
    EXPECT_EQ(dir.names().size(), S_ISCHR(statOf(null).st_mode) ? 3u : 1u) << "no temporary left";
}

// The one decision every output takes, for each kind of target.
TEST(FileToolkit, OneDecisionForEveryKindOfTarget) {
    TempDir dir;
    put(dir.file("file"), "x");
    put(dir.file("store"), "x");
    ASSERT_EQ(::symlink("store", dir.file("to-file").c_str()), 0);
    put(dir.file("linked"), "x");
    ASSERT_EQ(::link(dir.file("linked").c_str(), dir.file("hard").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("fifo", dir.file("to-fifo").c_str()), 0);
    std::filesystem::create_directory(dir.file("folder"));
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", dir.file("socket").c_str());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // A descriptor of this process reached through /proc, as /dev/stdout
    // is: a pipe's link reads as "pipe:[N]", which names no file.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const std::string procPipe = "/proc/self/fd/" + std::to_string(ends[1]);
    const int regular = ::open(dir.file("file").c_str(), O_WRONLY | O_CLOEXEC);
    const std::string procFile = "/dev/fd/" + std::to_string(regular);

    struct Case {
        std::string path;
        OutputKind kind;
        std::string path_; // the path the write opens or replaces
        bool regularFile;
        OutputKind projectKind; // with ReplaceOnly
    };
    const Case cases[] = {
        {dir.file("new"), OutputKind::Replace, dir.file("new"), true, OutputKind::Replace},
        {dir.file("file"), OutputKind::Replace, dir.file("file"), true, OutputKind::Replace},
        {dir.file("to-file"), OutputKind::Replace, dir.file("store"), true, OutputKind::Replace},
        {dir.file("hard"), OutputKind::InPlace, dir.file("hard"), true, OutputKind::Refused},
        {dir.file("fifo"), OutputKind::InPlace, dir.file("fifo"), false, OutputKind::Refused},
        {dir.file("to-fifo"), OutputKind::InPlace, dir.file("to-fifo"), false, OutputKind::Refused},
        {procPipe, OutputKind::InPlace, procPipe, false, OutputKind::Refused},
        {procFile, OutputKind::InPlace, procFile, false, OutputKind::Refused},
        {"-", OutputKind::StandardOutput, "-", false, OutputKind::Refused},
        {dir.file("folder"), OutputKind::Refused, "", false, OutputKind::Refused},
        {dir.file("socket"), OutputKind::Refused, "", false, OutputKind::Refused},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const OutputTarget t = outputTarget(c.path);
        EXPECT_EQ(t.kind, c.kind);
        if (c.kind != OutputKind::Refused) {
            EXPECT_EQ(t.path, c.path_);
            EXPECT_TRUE(t.why.empty());
        } else {
            EXPECT_EQ(t.why.rfind("cannot write '" + c.path + "': ", 0), 0u) << t.why;
        }
        EXPECT_EQ(t.regularFile, c.regularFile);
        EXPECT_EQ(outputTarget(c.path, WriteMode::ReplaceOnly).kind, c.projectKind);
    }
    EXPECT_NE(outputTarget(dir.file("socket")).why.find(std::strerror(ENXIO)), std::string::npos);
    EXPECT_TRUE(outputTarget(procFile).appends) << "a file through /proc is written after what it holds";
    ::close(regular);
    ::close(ends[0]);
    ::close(ends[1]);
    ::close(s);
}

TEST(FileToolkit, CopiesAFileIntoAReplacementOrOverAnother) {
    TempDir dir;
    const std::string source = dir.file("source.bmp");
    put(source, "cells");

    // Into a replacement already written to: after its bytes, and the
    // stream left at the end for what follows.
    const std::string joined = dir.file("joined");
    {
        ReplacingFile out(joined);
        ASSERT_TRUE(out.open());
        std::fputs("head ", out.file());
        ASSERT_TRUE(copyFileInto(source, out));
        std::fputs(" tail", out.file());
        ASSERT_TRUE(out.commit()) << out.error();
    }
    EXPECT_EQ(text(joined), "head cells tail");

    const std::string target = dir.file("target.bmp");
    put(target, "old");
    StepLog log;
    ASSERT_TRUE(copyFileOver(source, target));
    EXPECT_EQ(text(target), "cells");
    ASSERT_EQ(log.steps.size(), 3u);
    EXPECT_EQ(log.steps[1], std::make_pair(FileStep::Rename, target));

    // Sources that are no regular file: refused before anything is made (a
    // pipe with no writer would hang the open), the target untouched.
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder"));
    put(target, "old");
    log.steps.clear();
    for (const char *name : {"missing", "pipe", "folder"}) {
        EXPECT_FALSE(copyFileOver(dir.file(name), target)) << name;
        EXPECT_EQ(text(target), "old") << name;
    }
    EXPECT_TRUE(log.steps.empty());
    std::vector<std::string> expected{"folder", "joined", "pipe", "source.bmp", "target.bmp"};
    EXPECT_EQ(dir.names(), expected) << "no temporary left";
}

TEST(FileToolkit, AFolderThatTakesNoNewFile) {
    TempDir dir;
    const std::string folder = dir.file("shut");
    std::filesystem::create_directory(folder);
    put(folder + "/x.inf", "old");
    ASSERT_EQ(::chmod((folder + "/x.inf").c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(dir.file("").c_str(), 0755), 0);
    // Codes: 0 all as expected; others name the failing check.
    const int status = asNobody([&] {
        if (!write(folder + "/x.inf", "new"))
            return 1; // an existing file is written in place
        std::string error;
        if (write(folder + "/x.inf", "p", WriteMode::ReplaceOnly, &error))
            return 2; // a project never is
        if (error.find(std::strerror(EACCES)) == std::string::npos)
            return 3;
        if (write(folder + "/y.inf", "new"))
            return 4; // a new file cannot be made at all
        return 0;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text(folder + "/x.inf"), "new");
    ::chmod(folder.c_str(), 0755);
}

TEST(FileToolkit, PrivateWorkingFilesSkipTheSyncs) {
    std::optional<WorkingFolder> folder = WorkingFolder::create();
    ASSERT_TRUE(folder);
    const std::string raster = folder->path(WorkingFile::Raster);
    EXPECT_TRUE(inPrivateWorkingFolder(raster));
    {
        StepLog log;
        ASSERT_TRUE(write(raster, "cells"));
        ASSERT_EQ(log.steps.size(), 1u);
        EXPECT_EQ(log.steps[0].first, FileStep::Rename);
    }
    EXPECT_EQ(text(raster), "cells");
    folder->removeAll();

    TempDir dir; // "orvanta-test-...": not a working folder
    EXPECT_FALSE(inPrivateWorkingFolder(dir.file("x")));
}

// Early writing to the disk is for the files that are synced once written:
// never a private working file, and never a descriptor after its file is
// closed (the same number then names another file).
TEST(FileToolkit, OnlyFilesSyncedOnceWrittenAreWrittenBackEarly) {
    TempDir dir;
    std::optional<WorkingFolder> folder = WorkingFolder::create();
    ASSERT_TRUE(folder);
    put(dir.file("linked"), "old");
    ASSERT_EQ(::link(dir.file("linked").c_str(), dir.file("link2").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const int reader = ::open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const struct {
        std::string path;
        bool behind;
    } cases[] = {
        {dir.file("new.dem"), true},                // a new file beside its target
        {dir.file("linked"), true},                 // written in place, synced all the same
        {dir.file("fifo"), false},                  // a pipe is never synced
        {folder->path(WorkingFile::Raster), false}, // a working file skips the syncs
    };
    for (const auto &c : cases) {
        ReplacingFile out(c.path);
        ASSERT_TRUE(out.open()) << c.path << ": " << out.error();
        const int fd = ::fileno(out.file());
        EXPECT_EQ(writesBack(fd), c.behind) << c.path;
        ASSERT_EQ(std::fwrite("bytes", 1, 5, out.file()), 5u);
        ASSERT_EQ(std::fflush(out.file()), 0);
        startWriteBack(fd, 0, 5);
        ASSERT_TRUE(out.finish()) << c.path;
        EXPECT_FALSE(writesBack(fd)) << c.path;
        const int reused = ::open(dir.file("linked").c_str(), O_RDONLY);
        EXPECT_FALSE(writesBack(reused));
        ::close(reused);
    }
    ::close(reader);
    ReplacingFile dropped(dir.file("dropped"));
    ASSERT_TRUE(dropped.open());
    const int fd = ::fileno(dropped.file());
    EXPECT_TRUE(writesBack(fd));
    dropped.abandon();
    EXPECT_FALSE(writesBack(fd));
    EXPECT_EQ(text(dir.file("link2")), "bytes");
    folder->removeAll();
}

TEST(FileToolkit, APathWrittenByAnotherWriterIsPutInPlaceTheSameWay) {
    TempDir dir;
    const std::string target = dir.file("t.bgl");
    put(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string temporary = temporaryNameBeside(target);
    ASSERT_FALSE(temporary.empty());
    EXPECT_EQ(statOf(temporary).st_mode & 0777, 0640u);
    put(temporary, "new");
    StepLog log;
    ASSERT_TRUE(replaceWithFile(temporary, target));
    EXPECT_EQ(log.steps.size(), 3u);
    EXPECT_EQ(text(target), "new");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"t.bgl"});
}

TEST(FileToolkit, LeftoversOfDeadRunsAreRemovedAndNothingElse) {
    TempDir dir;
    const std::string p = dir.file("p.tpr");
    // A process id that is surely gone: a child that has been reaped.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string mine = ".part" + std::to_string(::getpid()) + "-abcdef";
    const std::string stale = ".part" + std::to_string(dead) + "-abcdef";
    for (const std::string &name : {std::string("p.tpr"), "p.tpr" + mine, "p.tpr" + stale, "p.tprx" + stale,
                                    std::string("p.tpr.partABCDEF"), std::string("p.tpr.part1-abc")})
        put(dir.file(name), "x");
    removeStaleTemporaries(p);
    std::vector<std::string> kept{"p.tpr", "p.tpr" + mine, "p.tpr.part1-abc", "p.tpr.partABCDEF", "p.tprx" + stale};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(dir.names(), kept);

    // Working folders of dead runs under a root of their own.
    const std::string root = dir.file("root");
    std::filesystem::create_directory(root);
    for (const std::string &name :
         {"orvanta-" + std::to_string(dead) + "-abcdef", "orvanta-" + std::to_string(::getpid()) + "-abcdef",
          std::string("orvanta-test-abcdef")}) {
        std::filesystem::create_directory(root + "/" + name);
        ::chmod((root + "/" + name).c_str(), 0700);
        put(root + "/" + name + "/temp.bmp", "x");
    }
    removeStaleWorkingFolders(root);
    std::vector<std::string> left;
    for (const auto &e : std::filesystem::directory_iterator(root))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"orvanta-" + std::to_string(::getpid()) + "-abcdef", "orvanta-test-abcdef"}));
}

// A path in a message: its text as it is, everything that would break the
// line or is no text escaped, and no two paths shown alike.
TEST(FileToolkit, PathsInMessagesStayOnOneLineAndKeepTheirBytes) {
    const struct {
        std::string path, shown;
    } cases[] = {
        {"/data/terrain/My Area.tpr", "/data/terrain/My Area.tpr"},
        {"caf\xc3\xa9/\xe5\x9c\xb0\xe5\x9b\xb3.tpr", "caf\xc3\xa9/\xe5\x9c\xb0\xe5\x9b\xb3.tpr"}, // UTF-8 text stays
        {"g\xe9.png", "g\\xe9.png"},                                                              // Latin-1
        {"d\xff/p.png", "d\\xff/p.png"},               // a byte that is never UTF-8
        {"a\nb\tc\\d", "a\\nb\\tc\\\\d"},              // line break, tab, backslash
        {"r\re\x1b[31m\x7f", "r\\x0de\\x1b[31m\\x7f"}, // other controls, DEL
        {"c1\xc2\x85x", "c1\\xc2\\x85x"},              // U+0085, a C1 control
        {"cut\xc3", "cut\\xc3"},                       // a sequence cut short
        {"long\xc0\xaf", "long\\xc0\\xaf"},            // an overlong "/"
        {"sur\xed\xa0\x80", "sur\\xed\\xa0\\x80"},     // a surrogate
        {"x\\xe9", "x\\\\xe9"},                        // the text "\xe9" differs from the byte
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(pathText(c.path), c.shown);
        EXPECT_EQ(quotedPath(c.path), "'" + c.shown + "'");
    }
}
