#include "store/project_file.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "terrain/number_text.h"

namespace orvanta {

namespace {

// fgets with a 255-byte buffer: at most 254 characters a read.
constexpr std::size_t kLineLimit = 254;
// One read consumes at most 255 bytes (253 characters and a CR LF), and
// telling a CR LF from a lone CR looks one byte further.
constexpr std::size_t kProjectReadLimit = kProjectLines * (kLineLimit + 2);

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The successive reads of fgets over a file opened in text mode, where a
// CR LF reaches the program as LF. At the end of the text the last line is
// kept and handed out again, as fgets leaves its buffer untouched there.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    // No new line is left: next() hands out the last one again.
    bool atEnd() const { return pos_ >= text_.size(); }

    std::string_view next() {
        if (pos_ >= text_.size())
            return line_;
        line_.clear();
        while (line_.size() < kLineLimit && pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
                pos_ += 2;
                line_ += '\n';
                break;
            }
            ++pos_;
            line_ += c;
            if (c == '\n')
                break;
        }
        // The C conversions see the line only up to a NUL byte.
        return std::string_view(line_).substr(0, line_.find('\0'));
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::string line_;
};

std::string formatInteger(std::int32_t value) {
    std::array<char, 16> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    return std::string(buf.data(), r.ptr);
}

// Start of the file's own name: just past the last "/" or "\".
std::size_t nameStart(std::string_view path) {
    const std::size_t sep = path.find_last_of("/\\");
    return sep == std::string_view::npos ? 0 : sep + 1;
}

// Whether a file may be put at path the way fopen(path, "w") could open it:
// no directory stands there, and an existing file is not write-protected.
bool mayReplace(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return false;
    return ::access(path.c_str(), W_OK) == 0;
}

// Copies the file at from into an opened replacement; nothing is sized by
// what the file claims to hold. The kernel copies it where it can
// (copy_file_range: the bytes never pass through this process, and file
// systems that share blocks clone them); where it cannot, as between two
// file systems, it goes through a block of 1 MiB.
bool copyInto(const std::string &from, ReplacingFile &to) {
    struct Source {
        int fd;
        ~Source() {
            if (fd >= 0)
                ::close(fd);
        }
    } source{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    const int in = source.fd;
    if (in < 0)
        return false;
    std::FILE *out = to.file();
    if (std::fflush(out) != 0)
        return false;
    const int fd = fileno(out);
    bool byKernel = true;
    std::vector<char> block;
    for (;;) {
        ssize_t n;
        if (byKernel) {
            n = ::copy_file_range(in, nullptr, fd, nullptr, std::size_t{1} << 30, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                byKernel = false;
                continue;
            }
        } else {
            block.resize(std::size_t{1} << 20);
            n = ::read(in, block.data(), block.size());
            for (ssize_t put = 0; n > 0 && put < n;) {
                const ssize_t k = ::write(fd, block.data() + put, static_cast<std::size_t>(n - put));
                if (k < 0 && errno == EINTR)
                    continue;
                if (k <= 0)
                    return false;
                put += k;
            }
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false; // a folder opens, but reads nothing
        if (n == 0)
            break;
    }
    // The bytes went past the stream: bring its position up to the end.
    return fseeko(out, 0, SEEK_END) == 0;
}

// Opens the source first, so that a missing one never creates a temporary.
bool copyFileReplacing(const std::string &from, const std::string &to) {
    if (fileSize(from) < 0)
        return false;
    ReplacingFile out(to);
    return out.open() && copyInto(from, out) && out.commit();
}

} // namespace

std::string formatFixed6(double value) {
    // The largest double takes 309 digits before the point.
    std::array<char, 400> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 6);
    return std::string(buf.data(), r.ptr);
}

std::int32_t parseLeadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate the magnitude, saturating once it is past the range.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (magnitude <= limit)
            magnitude = magnitude * 10 + (text[i] - '0');
    if (negative)
        return magnitude >= limit ? std::numeric_limits<std::int32_t>::min() : static_cast<std::int32_t>(-magnitude);
    return magnitude >= limit ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(magnitude);
}

std::string projectText(const ProjectValues &v) {
    std::string out;
    auto integer = [&](std::int32_t x) { out += formatInteger(x) + "\r\n"; };
    auto real = [&](double x) { out += formatFixed6(x) + "\r\n"; };
    integer(v.latitudeHemisphere);
    integer(v.longitudeHemisphere);
    integer(v.levelOfDetail);
    real(v.latitudeDegrees);
    real(v.latitudeMinutes);
    real(v.longitudeDegrees);
    real(v.longitudeMinutes);
    real(v.widthMinutes);
    real(v.heightMinutes);
    integer(v.rows);
    integer(v.cols);
    integer(v.minAlt);
    integer(v.maxAlt);
    integer(v.altBand);
    real(v.cellSize);
    integer(v.compression);
    real(v.baseElevation);
    return out;
}

ProjectValues parseProjectText(std::string_view text) {
    LineReader lines(text);
    auto integer = [&] { return parseLeadingInteger(lines.next()); };
    auto real = [&] { return parseLeadingNumber(lines.next()); };
    // One read after the other, in file order: each statement reads its line.
    ProjectValues v;
    v.latitudeHemisphere = integer();
    v.longitudeHemisphere = integer();
    v.levelOfDetail = integer();
    v.latitudeDegrees = real();
    v.latitudeMinutes = real();
    v.longitudeDegrees = real();
    v.longitudeMinutes = real();
    v.widthMinutes = real();
    v.heightMinutes = real();
    v.rows = integer();
    v.cols = integer();
    v.minAlt = integer();
    v.maxAlt = integer();
    v.altBand = integer();
    v.cellSize = real();
    v.compression = integer();
    v.baseElevation = real();
    return v;
}

// The beginning of a project file, as much as the reader can take.
static std::optional<std::string> readProjectPrefix(const std::string &path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!in)
        return std::nullopt;
    std::string text(kProjectReadLimit, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), in.get()));
    if (std::ferror(in.get())) // a folder opens here but does not read
        return std::nullopt;
    return text;
}

std::optional<ProjectValues> readProjectFile(const std::string &path) {
    const std::optional<std::string> text = readProjectPrefix(path);
    if (!text)
        return std::nullopt;
    return parseProjectText(*text);
}

std::optional<std::string> projectTextProblem(std::string_view text) {
    constexpr int kRequiredLines = 16;
    LineReader lines(text);
    for (int n = 1; n <= kRequiredLines; ++n) {
        if (lines.atEnd())
            return n == 1 ? std::string("it is empty")
                          : "it has only " + std::to_string(n - 1) + (n == 2 ? " line" : " lines");
        double ignored = 0;
        if (scanLeadingNumber(lines.next(), ignored) == 0)
            return "line " + std::to_string(n) + " does not begin with a number";
    }
    const ProjectValues v = parseProjectText(text);
    if (v.rows <= 0)
        return "its rows (line 10) are not positive";
    if (v.cols <= 0)
        return "its columns (line 11) are not positive";
    return std::nullopt;
}

CheckedProjectRead readProjectFileChecked(const std::string &path) {
    CheckedProjectRead r;
    const std::optional<std::string> text = readProjectPrefix(path);
    if (!text)
        return r;
    if (std::optional<std::string> problem = projectTextProblem(*text)) {
        r.status = CheckedProjectRead::Status::NotAProject;
        r.problem = std::move(*problem);
        return r;
    }
    r.status = CheckedProjectRead::Status::Read;
    r.values = parseProjectText(*text);
    return r;
}

std::string companionBitmapName(std::string_view projectPath) {
    const std::size_t start = nameStart(projectPath);
    std::size_t cut = projectPath.size();
    // Step back over three characters, a UTF-8 character being its lead
    // byte and the continuation bytes after it.
    for (int n = 0; n < 3 && cut > start; ++n) {
        do
            --cut;
        while (cut > start && (static_cast<unsigned char>(projectPath[cut]) & 0xC0) == 0x80);
    }
    return std::string(projectPath.substr(0, cut)) + "bmp";
}


ProjectSave::ProjectSave(std::string projectPath)
    : projectPath_(std::move(projectPath)), companionPath_(companionBitmapName(projectPath_)), text_(projectPath_) {}

bool ProjectSave::stageText(const ProjectValues &values) {
    staged_ = false;
    if (!mayReplace(projectPath_) || !text_.open())
        return false;
    const std::string text = projectText(values);
    // Flushed here, so that a text that cannot be written stops the save
    // before the companion replaces anything.
    if (std::fwrite(text.data(), 1, text.size(), text_.file()) != text.size() || std::fflush(text_.file()) != 0)
        return false;
    staged_ = true;
    return true;
}

bool ProjectSave::writeCompanion(const std::string &workingRaster) {
    if (companionPath_ == projectPath_ || !mayReplace(companionPath_))
        return false;
    return copyFileReplacing(workingRaster, companionPath_);
}

bool ProjectSave::writeCompanionWith(const std::function<bool(std::FILE *)> &write) {
    if (companionPath_ == projectPath_ || !mayReplace(companionPath_))
        return false;
    ReplacingFile companion(companionPath_);
    return companion.open() && write(companion.file()) && companion.commit();
}

bool ProjectSave::commit() { return staged_ && text_.commit(); }

ProjectSaveResult saveProject(const std::string &projectPath, const ProjectValues &values,
                              const std::string &workingRaster, const std::function<void()> &beforeCopy) {
    ProjectSaveResult result;
    ProjectSave save(projectPath);
    if (!save.stageText(values))
        return result;
    if (beforeCopy)
        beforeCopy();
    result.companionWritten = save.writeCompanion(workingRaster);
    result.projectWritten = save.commit();
    return result;
}

bool restoreCompanion(const std::string &projectPath, const std::string &workingRaster) {
    const std::string companion = companionBitmapName(projectPath);
    if (companion == projectPath)
        return false;
    return copyFileReplacing(companion, workingRaster);
}

} // namespace orvanta
