/*
 * Makes, names and deletes the private folder that holds a run's working files. Creation picks a
 * root, has mkdtemp complete a name that carries the process id, and returns either the folder
 * object or a file failure with its reason. The sweep for stale folders uses the id in each name
 * to find those whose process has ended. The object holds just a path and its destructor leaves
 * the disk alone, so the folder stays until removeAll() is called.
 */
#include "terrain/files/working_folder.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "terrain/files/file_util.h"
#include "terrain/files/path_text.h"

namespace orvanta {

const char *workingFileName(WorkingFile f) {
    switch (f) {
    case WorkingFile::Raster:
        return "temp.bmp";
    case WorkingFile::ImportPicture:
        return "temp.ppm";
    case WorkingFile::EditScratch:
        return "temp.dat";
    case WorkingFile::ExchangeBitmap:
        return "temp1.bmp";
    case WorkingFile::Inf:
        return "temp.inf";
    case WorkingFile::Dem:
        return "temp.dem";
    case WorkingFile::Tmf:
        return "temp.tmf";
    case WorkingFile::CompressedTmf:
        return "temp1.tmf";
    }
    return "";
}

std::string temporaryRoot() {
    for (const char *var : {"TMPDIR", "TEMP", "TMP"}) {
        const char *v = std::getenv(var);
        if (v && *v)
            return v;
    }
#ifdef P_tmpdir
    return P_tmpdir;
#else
    return "/tmp";
#endif
}

std::optional<WorkingFolder> WorkingFolder::create(const std::string &root) { return std::move(make(root).folder); }

NewWorkingFolder WorkingFolder::make(const std::string &root) {
    const std::string in = root.empty() ? temporaryRoot() : root;
    std::string base = in;
    // "/data//" becomes "/data", while a root of "/" keeps its single character.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    // The process id in the name tells a later run whether its maker is gone.
    std::string pattern = base + "/orvanta-" + std::to_string(::getpid()) + "-XXXXXX";
    // mkdtemp writes the unique letters over the X's in place, so it needs a writable buffer with
    // a terminating null.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp creates the folder with mode 0700 under a name nobody could
    // have prepared.
    NewWorkingFolder made;
    if (!::mkdtemp(name.data())) {
        // Saved at once, because building the message can change errno.
        const int err = errno;
        made.kind = OutcomeKind::FileFailure;
        made.reason = "cannot make a working folder in " + quotedPath(in) + ": " + std::strerror(err);
        return made;
    }
    made.folder.emplace(WorkingFolder(std::string(name.data())));
    return made;
}

// A moved-from string has an unspecified value, so it is cleared: an empty dir_ is what makes
// removeAll() do nothing on the source.
WorkingFolder::WorkingFolder(WorkingFolder &&other) noexcept : dir_(std::move(other.dir_)) { other.dir_.clear(); }

WorkingFolder &WorkingFolder::operator=(WorkingFolder &&other) noexcept {
    dir_ = std::move(other.dir_);
    other.dir_.clear();
    return *this;
}

void removeStaleWorkingFolders(const std::string &root) {
    const std::string base = root.empty() ? temporaryRoot() : root;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const long pid = workingFolderPid(name);
        // Zero or a negative number would make kill() below address process groups instead of one
        // process.
        if (pid <= 0 || pid == ::getpid())
            continue;
        // lstat looks at a symbolic link itself, so a link with a matching name fails the
        // directory test.
        struct stat st {};
        // Only a folder of this user, made as a working folder is made.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
            (st.st_mode & 0777) != 0700)
            continue;
        // Signal 0 delivers nothing and just probes. Success or EPERM means that the process
        // exists; ESRCH alone lets the removal go on.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        // Kept apart from ec, which ends the loop, so that one folder that cannot be removed does
        // not stop the scan.
        std::error_code ignored;
        std::filesystem::remove_all(it->path(), ignored);
    }
}

std::string WorkingFolder::path(WorkingFile f) const { return dir_ + "/" + workingFileName(f); }

void WorkingFolder::removeAll() {
    // With an empty dir_ the paths below would start at the root, as in "/temp.bmp".
    if (dir_.empty())
        return;
    for (WorkingFile f : {WorkingFile::Raster, WorkingFile::Tmf, WorkingFile::CompressedTmf, WorkingFile::ImportPicture,
                          WorkingFile::Dem, WorkingFile::Inf, WorkingFile::EditScratch, WorkingFile::ExchangeBitmap})
        removeQuietly(path(f));
    std::error_code ec;
    // remove_all removes symbolic links themselves, never what they point to.
    std::filesystem::remove_all(dir_, ec);
}

} // namespace orvanta
