#include "store/project_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "terrain/files/file_util.h"
#include "terrain/files/path_text.h"

namespace orvanta {

std::string projectLockName(const std::string &projectPath) { return resolveLinks(projectPath) + "-lock"; }

std::optional<ProjectLock> ProjectLock::acquire(const std::string &projectPath, std::chrono::milliseconds wait,
                                                std::string *error) {
    const std::string path = projectLockName(projectPath);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ENOENT || errno == ENOTDIR))
            // A folder that takes no new file, or no folder at all: no save
            // can change a project there either, so there is nothing to
            // lock, and what comes next fails as it would.
            return ProjectLock(path, -1);
        if (fd < 0) {
            if (error)
                *error = "cannot lock the project " + pathText(projectPath) + ": " + std::strerror(errno);
            return std::nullopt;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The holder before removes the file as it lets go: a lock on a
            // file that is no longer at the name locks nothing, so take the
            // one that is there now.
            struct stat held {
            }, named{};
            if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino)
                return ProjectLock(path, fd);
            ::close(fd);
            continue;
        }
        const int err = errno;
        ::close(fd);
        if (err != EWOULDBLOCK && err != EINTR) {
            if (error)
                *error = "cannot lock the project " + pathText(projectPath) + ": " + std::strerror(err);
            return std::nullopt;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            if (error)
                *error = "the project " + pathText(projectPath) + " is in use by another program";
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ProjectLock::ProjectLock(ProjectLock &&other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) {
    other.fd_ = -1;
}

ProjectLock &ProjectLock::operator=(ProjectLock &&other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

ProjectLock::~ProjectLock() { release(); }

void ProjectLock::release() {
    if (fd_ < 0)
        return;
    // Removed while still held, so nobody takes a lock on it in between.
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

} // namespace orvanta
