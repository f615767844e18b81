// The tests' temporary folder.
#pragma once

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <system_error>
#include <vector>

namespace orvanta::test {

// A folder of its own, "orvanta-test-XXXXXX" under root (the temporary
// folder unless given), removed with its files. The name is no working
// folder's, so the file code treats it as any folder of the user's.
class TempDir {
public:
    explicit TempDir(const std::filesystem::path &root = std::filesystem::temp_directory_path()) {
        std::string pattern = (root / "orvanta-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    // False when the folder could not be made (root missing or read-only).
    bool made() const { return !path_.empty(); }
    const std::filesystem::path &dir() const { return path_; }
    std::string file(const std::string &name) const {
        if (path_.empty())
            throw std::logic_error("no temporary folder was made");
        return (path_ / name).string();
    }
    // The names of the files in it, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto &e : std::filesystem::directory_iterator(path_))
            n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    }

private:
    std::filesystem::path path_;
};

} // namespace orvanta::test
