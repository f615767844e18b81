#include "terrain/files/file_util.h"

#include "terrain/files/path_text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvanta {

namespace {

FileStepHook &stepHook() {
    static FileStepHook hook;
    return hook;
}

void step(FileStep which, const std::string &path) {
    if (const FileStepHook &hook = stepHook())
        hook(which, path);
}

std::string systemReason(int err) { return std::strerror(err); }

std::string quoted(const std::string &path) { return quotedPath(path); }

// The folder of a path as the system splits it: at the last "/" only.
std::string systemFolder(const std::string &path) {
    const std::size_t sep = path.rfind('/');
    if (sep == std::string::npos)
        return ".";
    return sep == 0 ? std::string("/") : path.substr(0, sep);
}

std::string systemName(const std::string &path) {
    const std::size_t sep = path.rfind('/');
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Creates "TARGET.partPID-XXXXXX" with O_EXCL (no planted link is followed)
// and gives it the target's mode, owner and group where it has them, else
// the permissions a plain fopen would give. The descriptor, or -1 with errno
// set.
int createTemporary(const std::string &target, const struct stat *old, std::string &name) {
    std::string pattern = target + ".part" + std::to_string(::getpid()) + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    name = buf.data();
    if (old) {
        // The owner first: changing it clears the set-id bits a mode holds.
        if (::fchown(fd, old->st_uid, old->st_gid) != 0)
            (void)!::fchown(fd, static_cast<uid_t>(-1), old->st_gid);
        ::fchmod(fd, old->st_mode & 07777);
    } else {
        ::fchmod(fd, 0666 & ~currentUmask());
    }
    return fd;
}

bool syncFolder(const std::string &folder, std::string *error) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (error)
            *error = "cannot open the folder " + quoted(folder) + ": " + systemReason(err);
        errno = err;
        return false;
    }
    // Some file systems cannot sync a folder (EINVAL): nothing more to do.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    const int err = errno;
    ::close(fd);
    if (!ok && error)
        *error = "cannot sync the folder " + quoted(folder) + ": " + systemReason(err);
    if (!ok)
        errno = err;
    return ok;
}

// The temporary files being written now, for a signal handler to remove:
// fixed slots, each path copied in before its slot is marked used.
// A slot marked 2 holds a file in a private folder of its own (a
// StagedOutput's), which goes with the file.
constexpr int kLiveSlots = 64;
char livePaths[kLiveSlots][PATH_MAX];
volatile std::sig_atomic_t liveUsed[kLiveSlots];

int registerLive(const std::string &path, std::sig_atomic_t mark = 1) {
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kLiveSlots; ++i)
        if (!liveUsed[i]) {
            std::memcpy(livePaths[i], path.c_str(), path.size() + 1);
            liveUsed[i] = mark;
            return i;
        }
    return -1;
}

void unregisterLive(int &slot) {
    if (slot >= 0)
        liveUsed[slot] = 0;
    slot = -1;
}

// The descriptors of the files being written that are synced once written,
// whose writing startWriteBack starts early.
std::mutex writeBackMutex;
std::vector<int> writeBackFds;

void watchFd(int fd) {
    const std::lock_guard<std::mutex> lock(writeBackMutex);
    writeBackFds.push_back(fd);
}

void unwatchFd(int &fd) {
    if (fd < 0)
        return;
    const std::lock_guard<std::mutex> lock(writeBackMutex);
    writeBackFds.erase(std::remove(writeBackFds.begin(), writeBackFds.end(), fd), writeBackFds.end());
    fd = -1;
}

} // namespace

bool writesBack(int fd) {
    const std::lock_guard<std::mutex> lock(writeBackMutex);
    return fd >= 0 && std::find(writeBackFds.begin(), writeBackFds.end(), fd) != writeBackFds.end();
}

void startWriteBack(int fd, std::int64_t offset, std::int64_t length) {
    if (length > 0 && offset >= 0 && writesBack(fd))
        (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

void removeLiveTemporaries() {
    for (int i = 0; i < kLiveSlots; ++i) {
        const std::sig_atomic_t mark = liveUsed[i];
        if (!mark)
            continue;
        ::unlink(livePaths[i]);
        if (mark != 2)
            continue;
        // The folder: the path up to its last separator, cut in a copy.
        char folder[PATH_MAX];
        std::size_t n = 0, cut = 0;
        for (; livePaths[i][n] != '\0' && n + 1 < sizeof folder; ++n) {
            folder[n] = livePaths[i][n];
            if (folder[n] == '/')
                cut = n;
        }
        if (cut > 0) {
            folder[cut] = '\0';
            ::rmdir(folder);
        }
    }
}

long workingFolderPid(const std::string &name) {
    // "orvanta-PID-XXXXXX"
    const std::string prefix = "orvanta-";
    if (name.rfind(prefix, 0) != 0)
        return -1;
    const std::size_t dash = name.find('-', prefix.size());
    if (dash == std::string::npos || dash == prefix.size() || name.size() != dash + 7 ||
        name.find_first_not_of("0123456789", prefix.size()) != dash)
        return -1;
    return std::strtol(name.c_str() + prefix.size(), nullptr, 10);
}

void setFileStepHook(FileStepHook hook) { stepHook() = std::move(hook); }

namespace {

// As many links as the system itself follows before it gives up.
constexpr int kLinkHops = 40;

// Where the link at path points, as a path usable from here (a relative
// target is taken from the link's own folder); false when path is no link.
bool followLink(const std::string &path, std::string &next) {
    std::vector<char> buf(PATH_MAX + 1);
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0 || n >= static_cast<ssize_t>(buf.size()))
        return false;
    const std::string to(buf.data(), static_cast<std::size_t>(n));
    if ((!to.empty() && to.front() == '/') || path.find('/') == std::string::npos)
        next = to;
    else
        next = path.substr(0, path.rfind('/') + 1) + to;
    return true;
}

} // namespace

std::string resolveLinks(const std::string &path) {
    std::string current = path;
    for (int hops = 0; hops < kLinkHops; ++hops)
        if (!followLink(current, current))
            return current;
    return current;
}

namespace {

// Whether a folder holds something under /proc, by its canonical name.
bool folderInProc(const std::string &folder) {
    char canonical[PATH_MAX];
    if (!::realpath(folder.c_str(), canonical))
        return false;
    const std::string_view c(canonical);
    return c == "/proc" || c.rfind("/proc/", 0) == 0;
}

// Whether path, or a link on the way to its final target, is under /proc,
// where a link (a descriptor's /proc/self/fd/N, which /dev/stdout names)
// reads as a pseudo-name such as "pipe:[N]" that names no file.
bool reachesProc(const std::string &path) {
    std::string current = path;
    for (int hops = 0; hops < kLinkHops; ++hops) {
        if (folderInProc(systemFolder(current)) || folderInProc(current))
            return true;
        if (!followLink(current, current))
            return false;
    }
    return false;
}

// Whether the folder of path takes a new file, as far as the system says
// before one is made (permissions, a read-only mount).
bool folderTakesNewFile(const std::string &path) {
    if (::faccessat(AT_FDCWD, systemFolder(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return true;
    return errno != EACCES && errno != EPERM && errno != EROFS;
}

} // namespace

OutputTarget outputTarget(const std::string &path, WriteMode mode) {
    OutputTarget t;
    const bool replaceOnly = mode == WriteMode::ReplaceOnly;
    auto refuse = [&](const std::string &why) {
        t.kind = OutputKind::Refused;
        t.why = "cannot write " + quoted(path) + ": " + why;
        return t;
    };
    if (path == kStandardOutputName) {
        t.exists = true;
        if (replaceOnly)
            return refuse("standard output cannot hold it");
        t.kind = OutputKind::StandardOutput;
        t.path = path;
        return t;
    }
    if (path.empty())
        return refuse(systemReason(ENOENT));
    const bool throughProc = reachesProc(path);
    struct stat st {};
    t.exists = ::stat(path.c_str(), &st) == 0;
    if (!t.exists && (errno != ENOENT || throughProc))
        return refuse(systemReason(errno));
    if (!t.exists) {
        t.kind = OutputKind::Replace;
        t.path = resolveLinks(path);
        t.regularFile = true;
        return t;
    }
    if (S_ISDIR(st.st_mode))
        return refuse("it is a folder");
    // What opening it would say: a socket takes no open().
    if (S_ISSOCK(st.st_mode))
        return refuse(systemReason(ENXIO));
    const bool regular = S_ISREG(st.st_mode);
    t.regularFile = regular && !throughProc;
    t.appends = regular && throughProc;
    t.path = path;
    if (!regular) {
        if (replaceOnly)
            return refuse("it is not a regular file");
        t.kind = OutputKind::InPlace;
        return t;
    }
    if (throughProc) {
        if (replaceOnly)
            return refuse("it is reached through /proc and can only be written in place");
        t.kind = OutputKind::InPlace;
        return t;
    }
    if (st.st_nlink > 1) {
        if (replaceOnly)
            return refuse("it has " + std::to_string(st.st_nlink) + " hard links, and replacing it would split them");
        t.kind = OutputKind::InPlace;
        return t;
    }
    const std::string resolved = resolveLinks(path);
    if (!replaceOnly && !folderTakesNewFile(resolved)) {
        t.kind = OutputKind::InPlace;
        return t;
    }
    t.kind = OutputKind::Replace;
    t.path = resolved;
    return t;
}

bool inPrivateWorkingFolder(const std::string &path) {
    const std::string folder = systemFolder(path);
    if (workingFolderPid(systemName(folder)) <= 0)
        return false;
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 0777) == 0700 &&
           st.st_uid == ::geteuid();
}

bool syncFolderOf(const std::string &path, std::string *error) {
    const std::string folder = systemFolder(path);
    step(FileStep::SyncFolder, folder);
    return syncFolder(folder, error);
}

std::string temporaryNameBeside(const std::string &target, std::string *error) {
    const std::string resolved = resolveLinks(target);
    struct stat st {};
    const bool exists = ::stat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    std::string name;
    const int fd = createTemporary(resolved, exists ? &st : nullptr, name);
    if (fd < 0) {
        if (error)
            *error = "cannot create a file beside " + quoted(resolved) + ": " + systemReason(errno);
        return {};
    }
    ::close(fd);
    return name;
}

bool replaceWithFile(const std::string &temporary, const std::string &target, std::string *error,
                     std::string *warning) {
    const std::string resolved = resolveLinks(target);
    const bool sync = !inPrivateWorkingFolder(resolved);
    if (sync) {
        const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
        step(FileStep::SyncFile, temporary);
        const bool ok = fd >= 0 && ::fsync(fd) == 0;
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        if (!ok) {
            if (error)
                *error = "cannot write " + quoted(resolved) + ": " + systemReason(err);
            return false;
        }
    }
    step(FileStep::Rename, resolved);
    if (::rename(temporary.c_str(), resolved.c_str()) != 0) {
        if (error)
            *error = "cannot replace " + quoted(resolved) + ": " + systemReason(errno);
        return false;
    }
    if (!sync)
        return true;
    step(FileStep::SyncFolder, systemFolder(resolved));
    if (!warning)
        return syncFolder(systemFolder(resolved), error);
    if (!syncFolder(systemFolder(resolved), nullptr))
        *warning = "syncing its folder failed: " + systemReason(errno) + "; a crash now may lose it";
    return true;
}

bool copyBytes(const ByteCopy &copy, std::string *error) {
    const int from = copy.from, to = copy.to;
    const std::int64_t offset = copy.offset, length = copy.length;
    // A file that is synced once written takes the bytes 8 MiB a step, each
    // step's writing to the disk started at once (startWriteBack).
    const bool behind = writesBack(to);
    const std::int64_t kStep = behind ? std::int64_t{8} << 20 : std::int64_t{1} << 30;
    off_t written = behind ? ::lseek(to, 0, SEEK_CUR) : -1;
    off_t position = static_cast<off_t>(offset);
    off_t *at = offset >= 0 ? &position : nullptr;
    std::int64_t left = length;
    bool byKernel = true;
    std::vector<char> block;
    auto failed = [&](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    while (length < 0 || left > 0) {
        const std::int64_t want = length < 0 ? kStep : std::min(left, kStep);
        ssize_t n;
        if (byKernel) {
            n = ::copy_file_range(from, at, to, nullptr, static_cast<std::size_t>(want), 0);
            // EBADF: the target appends (O_APPEND), which the kernel's copy
            // does not take.
            if (n < 0 &&
                (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
                byKernel = false;
                continue;
            }
        } else {
            block.resize(std::size_t{1} << 20);
            const auto size =
                static_cast<std::size_t>(std::min<std::int64_t>(want, static_cast<std::int64_t>(block.size())));
            n = at ? ::pread(from, block.data(), size, *at) : ::read(from, block.data(), size);
            if (n > 0 && !writeAll(to, block.data(), n))
                return failed(systemReason(errno));
            if (n > 0 && at)
                *at += n;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed(systemReason(errno)); // a folder opens, but reads nothing
        if (n == 0) {
            if (length < 0)
                break;
            return failed("cut short");
        }
        if (length >= 0)
            left -= n;
        if (written >= 0) {
            startWriteBack(to, written, n);
            written += n;
        }
    }
    return true;
}

namespace {

// A StagedOutput's folder with the files in it (never followed: a link in
// it is removed as a link). What is not a file stays, and so does the folder.
void removeFolderOf(const std::string &folder) {
    DIR *dir = ::opendir(folder.c_str());
    if (dir) {
        while (const dirent *e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                ::unlinkat(::dirfd(dir), name.c_str(), 0);
        }
        ::closedir(dir);
    }
    ::rmdir(folder.c_str());
}

} // namespace

void removeStaleTemporaries(const std::string &path) {
    const std::string prefix = systemName(path) + ".part";
    DIR *dir = ::opendir(systemFolder(path).c_str());
    if (!dir)
        return;
    const std::string folder = systemFolder(path) + "/";
    while (const dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.rfind(prefix, 0) != 0)
            continue;
        // ".partPID-XXXXXX": ours only when the process id is there.
        const std::size_t digits = prefix.size();
        const std::size_t dash = name.find('-', digits);
        if (dash == std::string::npos || dash == digits || name.size() != dash + 7)
            continue;
        if (name.find_first_not_of("0123456789", digits) != dash)
            continue;
        const long pid = std::strtol(name.c_str() + digits, nullptr, 10);
        if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        const std::string stale = folder + name;
        struct stat st {};
        if (::lstat(stale.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            removeFolderOf(stale);
        else
            ::unlink(stale.c_str());
    }
    ::closedir(dir);
}

ReplacingFile::ReplacingFile(std::string destination, WriteMode mode)
    : destination_(std::move(destination)), mode_(mode) {}

ReplacingFile::~ReplacingFile() { abandon(); }

bool ReplacingFile::fail(std::string why, int err) {
    error_ = std::move(why);
    errorNumber_ = err;
    abandon();
    return false;
}

void ReplacingFile::watchWriteBack() {
    if (sync_ && regular_ && file_) {
        writeBackFd_ = ::fileno(file_);
        watchFd(writeBackFd_);
    }
}

void ReplacingFile::closeFile() {
    // Forgotten before the descriptor can be another file's.
    unwatchFd(writeBackFd_);
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

void ReplacingFile::abandon() {
    unregisterLive(liveSlot_);
    closeFile();
    finished_ = false;
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}

bool ReplacingFile::openInPlace(const OutputTarget &where) {
    inPlace_ = true;
    regular_ = where.regularFile || where.appends;
    appends_ = where.appends;
    standardOutput_ = where.kind == OutputKind::StandardOutput;
    // Never truncated on opening: a regular file is cut to what was written
    // once everything is written, a device or a pipe takes the bytes as
    // they come. Opened by the name given, so that a link into /proc opens
    // the descriptor it stands for; standard output is our own descriptor,
    // at the position it has.
    const int fd = standardOutput_ ? ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3)
                                   : ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | (appends_ ? O_APPEND : 0));
    if (fd < 0) {
        const int err = errno;
        return fail("cannot write " + quoted(destination_) + ": " + systemReason(err), err);
    }
    if (standardOutput_) {
        struct stat st {};
        regular_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int err = errno;
        ::close(fd);
        return fail("cannot write " + quoted(destination_) + ": " + systemReason(err), err);
    }
    watchWriteBack();
    return true;
}

bool ReplacingFile::open() {
    abandon();
    error_.clear();
    errorNumber_ = 0;
    inPlace_ = false;
    regular_ = true;
    appends_ = false;
    standardOutput_ = false;
    const OutputTarget where = outputTarget(destination_, mode_);
    if (where.kind == OutputKind::Refused)
        return fail(where.why);
    target_ = where.path;
    sync_ = where.kind != OutputKind::StandardOutput && !inPrivateWorkingFolder(target_);
    if (where.kind != OutputKind::Replace)
        return openInPlace(where);
    // What a killed run left beside a file the user keeps goes now.
    if (sync_)
        removeStaleTemporaries(target_);
    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    const int fd = createTemporary(target_, exists ? &st : nullptr, temporary_);
    if (fd >= 0)
        liveSlot_ = registerLive(temporary_);
    if (fd < 0) {
        const int err = errno;
        if (exists && (err == EACCES || err == EPERM) && mode_ != WriteMode::ReplaceOnly) {
            target_ = destination_;
            return openInPlace(where);
        }
        return fail("cannot create a file beside " + quoted(target_) + ": " + systemReason(err), err);
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        const int err = errno;
        ::close(fd);
        return fail("cannot write " + quoted(destination_) + ": " + systemReason(err), err);
    }
    watchWriteBack();
    return true;
}

bool ReplacingFile::finish() {
    if (!file_)
        return fail("cannot write " + quoted(destination_) + ": it is not open");
    errno = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_)) {
        const int err = errno ? errno : EIO;
        return fail("cannot write " + quoted(destination_) + ": " + systemReason(err), err);
    }
    const int fd = ::fileno(file_);
    if (inPlace_ && regular_ && !appends_ && !standardOutput_) {
        const off_t written = ::ftello(file_);
        if (written < 0 || ::ftruncate(fd, written) != 0) {
            const int err = errno;
            return fail("cannot write " + quoted(destination_) + ": " + systemReason(err), err);
        }
    }
    if (sync_ && regular_) {
        step(FileStep::SyncFile, inPlace_ ? target_ : temporary_);
        if (::fsync(fd) != 0) {
            const int err = errno;
            return fail("cannot write " + quoted(destination_) + ": " + systemReason(err), err);
        }
    }
    unwatchFd(writeBackFd_);
    const int closed = std::fclose(file_);
    const int err = errno;
    file_ = nullptr;
    // A pipe whose reader left, a device that reports a late error.
    if (closed != 0)
        return fail("cannot write " + quoted(destination_) + ": " + systemReason(err), err);
    finished_ = true;
    return true;
}

bool ReplacingFile::publish(bool syncFolderNow) {
    if (!finished_)
        return fail("cannot write " + quoted(destination_) + ": it is not written");
    if (inPlace_)
        return true;
    step(FileStep::Rename, target_);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        // The written file stays until abandon() or the end of the object,
        // so a caller may keep it (keepTemporary) for a later rename.
        errorNumber_ = errno;
        error_ = "cannot replace " + quoted(destination_) + ": " + systemReason(errorNumber_);
        return false;
    }
    unregisterLive(liveSlot_);
    temporary_.clear();
    finished_ = false;
    if (!sync_ || !syncFolderNow)
        return true;
    step(FileStep::SyncFolder, systemFolder(target_));
    std::string why;
    if (!syncFolder(systemFolder(target_), &why))
        return fail(why, errno);
    return true;
}

void ReplacingFile::unregisterLiveSlot() { unregisterLive(liveSlot_); }

void ReplacingFile::keepTemporary() {
    unregisterLive(liveSlot_);
    temporary_.clear();
    finished_ = false;
}

bool ReplacingFile::commit() { return finish() && publish(); }

bool ReplacingFile::commit(std::string *warning) {
    warning->clear();
    if (!finish() || !publish(false))
        return false;
    if (inPlace_ || !sync_)
        return true;
    step(FileStep::SyncFolder, systemFolder(target_));
    if (!syncFolder(systemFolder(target_), nullptr))
        *warning = "syncing its folder failed: " + systemReason(errno) + "; a crash now may lose it";
    return true;
}

std::string folderOf(std::string_view path) {
    const std::size_t sep = path.find_last_of("/\\");
    return sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep + 1));
}

std::string fileNameOf(std::string_view path) { return std::string(path.substr(folderOf(path).size())); }

std::string readProblem(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "it is a folder";
    if (::access(path.c_str(), R_OK) != 0)
        return std::strerror(errno);
    return "it cannot be read";
}

std::string withoutTrailingSeparator(std::string_view folder) {
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.remove_suffix(1);
    return std::string(folder);
}

bool readPadded(std::FILE *f, std::uint8_t *buf, std::size_t n) {
    const std::size_t got = std::fread(buf, 1, n, f);
    for (std::size_t i = got; i < n; ++i)
        buf[i] = 0;
    return got == n || std::ferror(f) == 0;
}

std::int64_t readUpTo(int fd, std::int64_t offset, std::uint8_t *to, std::int64_t n) {
    std::int64_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, to + got, static_cast<std::size_t>(n - got), static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += r;
    }
    return got;
}

bool readZeroFilled(int fd, std::int64_t offset, std::uint8_t *to, std::int64_t n) {
    const std::int64_t got = readUpTo(fd, offset, to, n);
    if (got < 0)
        return false;
    std::fill(to + got, to + n, std::uint8_t{0});
    return true;
}

bool writeAll(int fd, const void *bytes, std::int64_t n, std::int64_t offset) {
    const auto *from = static_cast<const std::uint8_t *>(bytes);
    for (std::int64_t done = 0; done < n;) {
        const auto size = static_cast<std::size_t>(n - done);
        const ssize_t w = offset == kAtPosition ? ::write(fd, from + done, size)
                                                : ::pwrite(fd, from + done, size, static_cast<off_t>(offset + done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = ENOSPC;
            return false;
        }
        done += w;
    }
    return true;
}

long long fileSize(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<long long>(st.st_size);
}

void removeQuietly(const std::string &path) { ::unlink(path.c_str()); }

void Fd::reset(int fd) {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

StagedOutput::StagedOutput(std::string destination, std::string scratchDir, std::string standardOutputName)
    : destination_(std::move(destination)), scratchDir_(std::move(scratchDir)),
      standardOutputName_(std::move(standardOutputName)) {}

StagedOutput::~StagedOutput() { discard(); }

void StagedOutput::discard() {
    unregisterLive(liveSlot_);
    if (!folder_.empty())
        removeFolderOf(folder_);
    folder_.clear();
    staged_.clear();
}

bool StagedOutput::open() {
    discard();
    error_.clear();
    target_ = outputTarget(destination_);
    if (target_.kind == OutputKind::Refused) {
        error_ = target_.why;
        return false;
    }
    // The program writes a file of the name the user chose; standard output
    // has no name of its own, and no file is ever called "-".
    const std::string name =
        target_.kind == OutputKind::StandardOutput ? standardOutputName_ : systemName(destination_);
    auto makeFolder = [&](const std::string &besideOf) {
        std::string pattern = besideOf + ".part" + std::to_string(::getpid()) + "-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data()))
            return false;
        folder_ = buf.data();
        return true;
    };
    bool made = false;
    if (target_.kind == OutputKind::Replace) {
        if (!inPrivateWorkingFolder(target_.path))
            removeStaleTemporaries(target_.path);
        made = makeFolder(target_.path);
        if (!made && target_.exists && (errno == EACCES || errno == EPERM)) {
            // A folder that takes no new file: the file is written in place.
            target_.kind = OutputKind::InPlace;
            target_.path = destination_;
        } else if (!made) {
            error_ = "cannot create a folder beside " + quoted(target_.path) + ": " + systemReason(errno);
            return false;
        }
    }
    if (!made && !makeFolder(scratchDir_ + "/" + name)) {
        error_ = "cannot create a folder in " + quoted(scratchDir_) + ": " + systemReason(errno);
        return false;
    }
    staged_ = folder_ + "/" + name;
    liveSlot_ = registerLive(staged_, 2);
    return true;
}

long long StagedOutput::stagedSize() const { return staged_.empty() ? -1 : fileSize(staged_); }

bool StagedOutput::put(std::string *warning) {
    if (fileSize(staged_) < 0) {
        error_ = "cannot write " + quoted(destination_) + ": nothing was written at " + quoted(staged_);
        return false;
    }
    if (target_.kind == OutputKind::Replace) {
        // The old file's mode, owner and group, as a replaced file keeps them.
        struct stat old {};
        if (::stat(target_.path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
            if (::chown(staged_.c_str(), old.st_uid, old.st_gid) != 0)
                (void)!::chown(staged_.c_str(), static_cast<uid_t>(-1), old.st_gid);
            ::chmod(staged_.c_str(), old.st_mode & 07777);
        }
        std::string why;
        if (!replaceWithFile(staged_, target_.path, &why, warning)) {
            error_ = why;
            return false;
        }
        discard();
        return true;
    }
    ReplacingFile out(destination_);
    if (!out.open() || !copyFileInto(staged_, out) || !out.commit()) {
        error_ =
            out.error().empty() ? "cannot write " + quoted(destination_) + ": " + systemReason(errno) : out.error();
        return false;
    }
    discard();
    return true;
}

bool copyFileInto(const std::string &from, ReplacingFile &to) {
    const Fd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source)
        return false;
    std::FILE *out = to.file();
    if (std::fflush(out) != 0 || !copyBytes({.from = source.get(), .to = ::fileno(out)}))
        return false;
    // The bytes went past the stream: its position follows them, so that a
    // file written in place is cut to what was written (a pipe or a
    // terminal has no position).
    const off_t end = ::lseek(::fileno(out), 0, SEEK_CUR);
    return end < 0 || ::fseeko(out, end, SEEK_SET) == 0;
}

bool copyFileOver(const std::string &from, const std::string &to) {
    // Only a regular file: a FIFO would hang the open, a folder reads
    // nothing; and a missing source never creates a temporary.
    if (fileSize(from) < 0)
        return false;
    ReplacingFile out(to);
    return out.open() && copyFileInto(from, out) && out.commit();
}

} // namespace orvanta
