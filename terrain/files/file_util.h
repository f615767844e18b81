// Small file helpers shared by the writers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct stat;

namespace orvanta {

// --- Writing a file the user keeps ------------------------------------------
//
// Every file is written the same way: under a unique temporary name beside
// its target, written in full, synced to the disk, renamed over the target,
// and the folder synced so that the rename itself survives a crash. A
// target that is a symbolic link is resolved and the file beside the link's
// final target is replaced, so the link stays a link. The new file takes the
// old file's mode, and its owner and group where the process may set them.
//
// Where replacing would break what the user has, the file is written in
// place instead: a target that is not a regular file (a device, a pipe), a
// file with several hard links, or a file whose folder takes no new file.
// Files in the program's private working folder skip the syncs: they never
// outlive the run.

// The steps a ReplacingFile takes after writing, in order; see
// setFileStepHook.
enum class FileStep {
    SyncFile,   // fsync of the written file (path: the temporary name)
    Rename,     // the temporary name renamed over the target (path: the target)
    SyncFolder, // fsync of the target's folder (path: the folder)
};

// Called just before each step of every file put in place, with the path
// the step works on. For tests, which watch or interrupt the steps; empty
// (the default) calls nothing.
using FileStepHook = std::function<void(FileStep step, const std::string &path)>;
void setFileStepHook(FileStepHook hook);

// Whether a target may be written in place when it cannot be replaced.
enum class WriteMode {
    ReplaceOrInPlace, // every output the user names
    ReplaceOnly,      // a project's files: refused rather than written in place
};

// The path a write of `path` lands on: symbolic links followed to their
// final target (a dangling link gives the path it points to). A path that is
// no link is returned as it is.
std::string resolveLinks(const std::string &path);

// --- Where an output goes ---------------------------------------------------
//
// The one decision every output takes (ReplacingFile, StagedOutput): how the
// name the user gave is written.

// The name that stands for the process's standard output: "-".
inline constexpr std::string_view kStandardOutputName = "-";

enum class OutputKind {
    // A regular file, or no file yet: a new file is written beside `path`
    // (links resolved) and renamed over it.
    Replace,
    // Written in place, opened by the name given: a character or block
    // device, a FIFO, a link to one, anything reached through a link into
    // /proc (/dev/stdout: the kernel's own link is opened, never the
    // pseudo-name it reads as), a file of several hard links, a file whose
    // folder takes no new file.
    InPlace,
    // "-": standard output, at its position, neither truncated nor synced.
    StandardOutput,
    // A folder, a socket, a name the system cannot look up: `why`.
    Refused,
};

struct OutputTarget {
    OutputKind kind = OutputKind::Refused;
    // Replace: the file replaced (links resolved); InPlace: the name given;
    // StandardOutput: "-".
    std::string path;
    // What is there is a regular file that this program may open again by
    // `path` and edit where it stands (not standard output, not a file
    // reached through /proc).
    bool regularFile = false;
    // A regular file reached through a link into /proc (/dev/stdout into a
    // file): written after what it holds, as the shell's redirection left it.
    bool appends = false;
    bool exists = false;
    // Why it is refused: "cannot write 'PATH': it is a folder", or the
    // system's reason.
    std::string why;
};

// Decides how `path` is written. ReplaceOnly refuses every kind but Replace
// (a project's files are never written in place).
OutputTarget outputTarget(const std::string &path, WriteMode mode = WriteMode::ReplaceOrInPlace);

// Whether path names a file of a private working folder (a folder
// "orvanta-PID-XXXXXX" of mode 0700 owned by this user), whose files skip the syncs.
bool inPrivateWorkingFolder(const std::string &path);

// The process id in the name of a private working folder
// ("orvanta-PID-XXXXXX"), -1 for any other name.
long workingFolderPid(const std::string &folderName);

// Syncs the folder holding path (a SyncFolder step); false with the reason
// in *error and the system's error number left in errno.
bool syncFolderOf(const std::string &path, std::string *error = nullptr);

// Creates an empty file under a fresh name beside target, of the form
// "TARGET.partPID-XXXXXX", for a writer that takes a path rather than a
// stream (an outside tool, the graphics library). Empty when none can be
// made, with the reason in *error.
std::string temporaryNameBeside(const std::string &target, std::string *error = nullptr);

// Puts a complete file written under `temporary` over target the way
// ReplacingFile::commit does: sync, rename, sync the folder (no syncs in a
// private working folder). False with the reason in *error; the temporary
// file then stays. Given warning, a folder sync that fails once the file is
// renamed into place is no failure but *warning, as ReplacingFile::commit
// gives it.
bool replaceWithFile(const std::string &temporary, const std::string &target, std::string *error = nullptr,
                     std::string *warning = nullptr);

// Which bytes go where: length bytes of the open file `from`, from offset,
// to the open file `to` at its position. An offset of -1 reads on from
// from's position and a length of -1 copies to the end.
struct ByteCopy {
    int from = -1;
    std::int64_t offset = -1;
    std::int64_t length = -1;
    int to = -1;
};

// Copies them. The kernel copies where it can (copy_file_range: the bytes
// never pass through this process, and file systems that share blocks clone
// them); between two file systems, or to a pipe, it goes through a block of
// 1 MiB. False, with the reason in *error ("cut short" when the file ends
// before length bytes).
bool copyBytes(const ByteCopy &copy, std::string *error = nullptr);

// Starts the disk writing length bytes just written to fd from offset,
// when fd is a file a ReplacingFile is writing and syncs once it is written
// (a user's file, not a private working file): the writing then runs beside
// the work that follows, and the sync at the end waits only for what is
// left. Any other descriptor is left to the kernel. It only starts the
// writing, it waits for nothing and reports nothing: the file is durable at
// its sync, as before.
void startWriteBack(int fd, std::int64_t offset, std::int64_t length);

// Whether startWriteBack starts writing fd (see there).
bool writesBack(int fd);

// Removes "*.partPID-XXXXXX" files beside path left by runs whose process
// is gone (pid no longer alive), and such private folders of a StagedOutput
// with what they hold; nothing else.
void removeStaleTemporaries(const std::string &path);

// A file written through a temporary name beside its target (see above).
// Until commit() the target is untouched; destroying the object before then
// removes the temporary file. A failure's reason (with the system's words)
// is in error().
//
//     ReplacingFile out(path);
//     if (!out.open()) return fail(out.error());
//     std::fwrite(..., out.file());
//     if (!out.commit()) return fail(out.error());
class ReplacingFile {
public:
    explicit ReplacingFile(std::string destination, WriteMode mode = WriteMode::ReplaceOrInPlace);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    bool open();
    std::FILE *file() const { return file_; }
    // Flushes, syncs, closes, renames over the target and syncs the folder;
    // false if any step fails (the target then stays as it was, unless the
    // file is written in place).
    bool commit();
    // The same for a file that is the whole output: once the rename has put
    // it in place it is written, and a folder sync that fails after it is
    // no failure but *warning ("syncing its folder failed: REASON; a crash
    // now may lose it"), left empty when nothing failed.
    bool commit(std::string *warning);

    // commit() in two halves, for a save of several files: finish() writes
    // out, syncs and closes the file under its temporary name; publish()
    // renames it over the target and syncs the folder.
    // syncFolder false leaves the folder's sync to the caller, who puts
    // several files in place and syncs once.
    bool finish();
    bool publish(bool syncFolder = true);
    // Drops what was written; the target stays as it was.
    void abandon();
    // Leaves the file written under the temporary name where it is, for a
    // rename that someone else completes later (a save's journal).
    void keepTemporary();
    // The same, but the rename is still publish()'s to do: the file is no
    // longer removed by removeLiveTemporaries() once a journal names it.
    void protectTemporary() { unregisterLiveSlot(); }

    const std::string &destination() const { return destination_; }
    const std::string &target() const { return target_; } // links resolved
    const std::string &temporary() const { return temporary_; }
    bool writesInPlace() const { return inPlace_; }
    const std::string &error() const { return error_; }
    // The system's error number of the call that failed, taken where it
    // failed; 0 when no call of the system did (a target that is refused).
    int errorNumber() const { return errorNumber_; }

private:
    bool fail(std::string why, int err = 0);
    bool openInPlace(const OutputTarget &where);
    void unregisterLiveSlot();
    void watchWriteBack();
    void closeFile();

    std::string destination_;
    std::string target_;
    std::string temporary_;
    std::string error_;
    int errorNumber_ = 0;
    std::FILE *file_ = nullptr;
    WriteMode mode_;
    bool inPlace_ = false;
    bool regular_ = true;
    bool appends_ = false;        // after what the file holds (through /proc)
    bool standardOutput_ = false; // "-"
    bool finished_ = false;
    bool sync_ = true;
    int liveSlot_ = -1;
    int writeBackFd_ = -1;
};

// An output that another program writes by its name (the SDK's converter).
// The program is handed staged(): a file of the target's own name in a
// private folder "NAME.partPID-XXXXXX/" made beside the target, so on its
// file system; or, when outputTarget writes the target in place, the same
// folder in scratchDir. put() then renames the program's file over the
// target, or copies it into the target in place. The folder and what the
// program left in it go when the object ends, when a signal stops the run
// (removeLiveTemporaries) and, after a killed run, at the next run's
// removeStaleTemporaries.
class StagedOutput {
public:
    // standardOutputName: the file's name when the destination is "-".
    StagedOutput(std::string destination, std::string scratchDir, std::string standardOutputName = "stdout");
    ~StagedOutput();
    StagedOutput(const StagedOutput &) = delete;
    StagedOutput &operator=(const StagedOutput &) = delete;

    // Decides (outputTarget) and makes the folder; false with error().
    bool open();
    const std::string &staged() const { return staged_; }
    const OutputTarget &target() const { return target_; }
    bool writesInPlace() const { return target_.kind != OutputKind::Replace; }
    // The size of what the program left at staged(); -1 for none.
    long long stagedSize() const;
    // The program's file over the target (it takes the old file's mode,
    // owner and group where it may), or into it; false with error(). Given
    // warning, a folder sync that fails once the file is in place is
    // *warning (ReplacingFile::commit), not a failure.
    bool put(std::string *warning = nullptr);
    void discard();
    const std::string &error() const { return error_; }

private:
    std::string destination_;
    std::string scratchDir_;
    std::string standardOutputName_;
    OutputTarget target_;
    std::string folder_;
    std::string staged_;
    std::string error_;
    int liveSlot_ = -1;
};

// Copies the whole file at `from` into the opened `to`, after what it
// holds, leaving to's stream at the end; nothing is sized by what the file
// claims to hold. False when from cannot be opened or the copy fails, with
// errno telling why.
bool copyFileInto(const std::string &from, ReplacingFile &to);

// Copies the regular file `from` over `to` through a ReplacingFile: `to`
// is untouched unless the whole copy lands. A source that is no regular
// file is refused before anything is created.
bool copyFileOver(const std::string &from, const std::string &to);

// Removes the temporary files of every ReplacingFile now being written
// (not those a journal keeps), and the folders of every StagedOutput. Only
// system calls: for a signal handler.
void removeLiveTemporaries();

// The folder of a path with its trailing separator, "" when it has none.
// Both "/" and "\\" separate, since paths also come from Windows files;
// ":" does not, being an ordinary character in a name here.
std::string folderOf(std::string_view path);
// The part of a path after its folder.
std::string fileNameOf(std::string_view path);
// Why the file at path cannot be read, in the system's words ("No such file
// or directory", "it is a folder").
std::string readProblem(const std::string &path);

// A folder as a file dialog holds its start folder: without a trailing "/"
// or "\\" unless the folder is the root itself ("/data/tmf/" gives
// "/data/tmf", "/" stays "/").
std::string withoutTrailingSeparator(std::string_view folder);

// A file opened with fopen, closed when it goes out of scope.
struct FileCloser {
    void operator()(std::FILE *f) const {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A file descriptor, closed when it goes out of scope; -1 holds none.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes the descriptor held, if any, and holds fd instead.
    void reset(int fd = -1);

private:
    int fd_;
};

// Reads up to n bytes; what the file does not hold reads as 0. False when
// the system fails the read (errno says why): nothing read then counts.
bool readPadded(std::FILE *f, std::uint8_t *buf, std::size_t n);

// Reads up to n bytes of fd at offset, through interrupted and partial
// reads: how many were read (fewer only where the file ends), or -1 when a
// read fails.
std::int64_t readUpTo(int fd, std::int64_t offset, std::uint8_t *to, std::int64_t n);
// The same, with what the file does not hold read as 0; false when a read
// fails.
bool readZeroFilled(int fd, std::int64_t offset, std::uint8_t *to, std::int64_t n);

// Writes all n bytes to fd at offset, through interrupted and partial
// writes; with kAtPosition, where the descriptor stands (a pipe, a
// terminal), moving it on. False when a write fails, errno saying why
// (ENOSPC for a write that takes nothing).
inline constexpr std::int64_t kAtPosition = -1;
bool writeAll(int fd, const void *bytes, std::int64_t n, std::int64_t offset = kAtPosition);

// Size of a regular file, or -1.
long long fileSize(const std::string &path);

// Deletes a file, ignoring every failure (a missing file is no failure).
void removeQuietly(const std::string &path);

} // namespace orvanta
