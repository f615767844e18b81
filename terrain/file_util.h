// Small file helpers shared by the writers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace orvanta {

// A file written beside its destination under a unique name and renamed over
// the destination only by commit(), so a failed or abandoned write never
// leaves a half-written destination behind. The unique name is created with
// O_EXCL (mkstemp), so no link planted in the folder is followed.
class ReplacingFile {
public:
    explicit ReplacingFile(std::string destination);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    bool open();
    std::FILE *file() const { return file_; }
    // Flushes, closes and renames over the destination; false if any step fails.
    bool commit();

private:
    std::string destination_;
    std::string temporary_;
    std::FILE *file_ = nullptr;
};

// The folder of a path with its trailing separator, "" when it has none.
// Both "/" and "\\" separate, since paths also come from Windows files;
// ":" does not, being an ordinary character in a name here.
std::string folderOf(std::string_view path);
// The part of a path after its folder.
std::string fileNameOf(std::string_view path);

// A file opened with fopen, closed when it goes out of scope.
struct FileCloser {
    void operator()(std::FILE *f) const {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads up to n bytes; what the file does not hold reads as 0.
void readPadded(std::FILE *f, std::uint8_t *buf, std::size_t n);

// Size of a regular file, or -1.
long long fileSize(const std::string &path);

// Deletes a file, ignoring every failure (a missing file is no failure).
void removeQuietly(const std::string &path);

} // namespace orvanta
