/*
 * Writes a file under a temporary name and moves it into place, beside a few path and file
 * helpers. The caller runs open(), writes through file() and ends with commit(). As long as
 * temporary_ holds a name, the destructor deletes that file, so leaving early at any step needs no
 * other clean-up.
 */
#include "terrain/file_util.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvanta {

ReplacingFile::ReplacingFile(std::string destination) : destination_(std::move(destination)) {}

ReplacingFile::~ReplacingFile() {
    if (file_)
        std::fclose(file_);
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
}

bool ReplacingFile::open() {
    // In the destination's own folder, since a rename cannot cross file systems.
    std::string pattern = destination_ + ".partXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    // Noted before fdopen can fail, so that the destructor still removes the file.
    temporary_ = name.data();
    // mkstemp creates the file 0600; a raster or an export is an ordinary
    // file of the user, so give it the permissions a plain fopen would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        return false;
    }
    return true;
}

bool ReplacingFile::commit() {
    if (!file_)
        return false;
    // The error flag also reports a write that failed earlier, even when this flush succeeds.
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    const bool closed = std::fclose(file_) == 0;
    // fclose ends the stream even when it fails, so the destructor must not close it again.
    file_ = nullptr;
    if (!flushed || !closed)
        return false;
    if (std::rename(temporary_.c_str(), destination_.c_str()) != 0)
        return false;
    temporary_.clear();
    return true;
}

std::string folderOf(std::string_view path) {
    // The last separator of either kind wins: "a/b\c" splits into "a/b\" and "c".
    const std::size_t sep = path.find_last_of("/\\");
    return sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep + 1));
}

std::string fileNameOf(std::string_view path) { return std::string(path.substr(folderOf(path).size())); }

void readPadded(std::FILE *f, std::uint8_t *buf, std::size_t n) {
    const std::size_t got = std::fread(buf, 1, n, f);
    for (std::size_t i = got; i < n; ++i)
        buf[i] = 0;
}

long long fileSize(const std::string &path) {
    struct stat st {};
    // stat follows links, so a link to a regular file gives the size of that file.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<long long>(st.st_size);
}

void removeQuietly(const std::string &path) { ::unlink(path.c_str()); }

} // namespace orvanta
