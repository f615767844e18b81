// The advisory lock that keeps two programs from changing one project at
// once: an exclusive flock on "NAME.tpr-lock" beside the project's file
// (links followed), held for the whole read-modify-write of a command or a
// Save or Load Project. The lock file is removed when the lock is let go.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace orvanta {

inline constexpr std::chrono::milliseconds kProjectLockWait{10000};

class ProjectLock {
public:
    // Takes the lock of the project at path, waiting up to wait for another
    // holder to let it go. Nothing when it could not be had, with the reason
    // in *error: "the project 'p.tpr' is in use by another program" after
    // the wait, or the system's words when the lock file cannot be made.
    static std::optional<ProjectLock> acquire(const std::string &projectPath,
                                              std::chrono::milliseconds wait = kProjectLockWait,
                                              std::string *error = nullptr);

    ProjectLock(ProjectLock &&other) noexcept;
    ProjectLock &operator=(ProjectLock &&other) noexcept;
    ProjectLock(const ProjectLock &) = delete;
    ProjectLock &operator=(const ProjectLock &) = delete;
    ~ProjectLock();

    const std::string &lockPath() const { return path_; }
    // False for the lock of a project in a folder that takes no new file,
    // which nobody can change there: it holds no lock file.
    bool holds() const { return fd_ >= 0; }

private:
    ProjectLock(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    void release();

    std::string path_;
    int fd_ = -1;
};

// "NAME.tpr-lock" beside the project's file, links followed.
std::string projectLockName(const std::string &projectPath);

} // namespace orvanta
