#include "store/project_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <climits>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "terrain/text/number_text.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/files/path_text.h"

namespace orvanta {

namespace {

// fgets with a 255-byte buffer: at most 254 characters a read.
constexpr std::size_t kLineLimit = 254;
// One read consumes at most 255 bytes (253 characters and a CR LF), and
// telling a CR LF from a lone CR looks one byte further.
constexpr std::size_t kProjectReadLimit = kProjectLines * (kLineLimit + 2);

// Unlike isspace this does not depend on the locale, and a byte above 0x7F held in a signed char
// is simply not blank.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The successive reads of fgets over a file opened in text mode, where a
// CR LF reaches the program as LF. At the end of the text the last line is
// kept and handed out again, as fgets leaves its buffer untouched there.
class LineReader {
public:
    // Only a view is kept, so the text must outlive the reader.
    explicit LineReader(std::string_view text) : text_(text) {}

    // No new line is left: next() hands out the last one again.
    bool atEnd() const { return pos_ >= text_.size(); }

    // The result points into line_ and holds only until the following call rewrites it.
    std::string_view next() {
        if (pos_ >= text_.size())
            return line_;
        line_.clear();
        // The line feed counts towards the limit. A line of exactly 254 characters therefore fills
        // one read by itself, and its line end comes back from the next read as a line of its own,
        // which converts to 0.
        while (line_.size() < kLineLimit && pos_ < text_.size()) {
            const char c = text_[pos_];
            // Both bytes are taken at once and stored as one LF. A CR followed by anything else
            // stays in the line as an ordinary character and does not end it.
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
    // Index of the first byte not yet handed out.
    std::size_t pos_ = 0;
    // The last line read, kept because next() returns it again once the text is used up.
    std::string line_;
};

std::string formatInteger(std::int32_t value) {
    // The longest value, "-2147483648", takes 11 characters, so to_chars cannot run out of room
    // and its error code needs no check.
    std::array<char, 16> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    return std::string(buf.data(), r.ptr);
}

// Start of the file's own name: just past the last "/" or "\".
std::size_t nameStart(std::string_view path) {
    // For "/p/x.tpr" the last separator is at 2 and the name starts at 3; without a separator the
    // whole path is the name.
    const std::size_t sep = path.find_last_of("/\\");
    return sep == std::string_view::npos ? 0 : sep + 1;
}

// Whether a file may be put at path the way fopen(path, "w") could open it:
// no directory stands there, and an existing file is not write-protected.
bool mayReplace(const std::string &path) {
    struct stat st {};
    // Only a name that does not exist is free to use. Another failure, such as a folder that may
    // not be searched, refuses the save.
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return false;
    // A rename asks for write permission on the folder, not on the file it replaces, so without
    // this test a write-protected project would be overwritten.
    return ::access(path.c_str(), W_OK) == 0;
}

} // namespace

std::string formatFixed6(double value) {
    // The largest double takes 309 digits before the point.
    std::array<char, 400> buf{};
    // Sign, 309 digits, point and six decimals make 317 characters at most, so the conversion
    // fits. It ignores the locale: 1.5 gives "1.500000" everywhere.
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, 6);
    return std::string(buf.data(), r.ptr);
}

std::int32_t parseLeadingInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    // One sign at most is taken; in "--5" the second one stops the digit loop at once and the
    // result is 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate the magnitude, saturating once it is past the range.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    // Digits stop being added once this exceeds 2^31, so it never passes 21474836489 (2147483648 *
    // 10 + 9), however many digits follow. The 64-bit sum cannot overflow.
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (magnitude <= limit)
            magnitude = magnitude * 10 + (text[i] - '0');
    // Reaching the limit exactly is right for both signs: "-2147483648" is the minimum itself,
    // while "2147483648" is one past the maximum and becomes 2147483647.
    if (negative)
        return magnitude >= limit ? std::numeric_limits<std::int32_t>::min() : static_cast<std::int32_t>(-magnitude);
    return magnitude >= limit ? std::numeric_limits<std::int32_t>::max() : static_cast<std::int32_t>(magnitude);
}

std::string projectText(const ProjectValues &v) {
    std::string out;
    // Both helpers append a complete line, so the order of the calls below is the file format. It
    // has to match parseProjectText, and the line numbers 10 and 11 in projectTextProblem.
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
    // Both helpers advance this one reader. Nothing here reports a short text: given just "1", the
    // first read uses it up and each later field gets 1 again.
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
    File in(std::fopen(path.c_str(), "rb"));
    if (!in)
        return std::nullopt;
    // The buffer is 17 * 256 = 4352 bytes, and the resize then cuts it to what was really read, so
    // a short file leaves no NUL padding to be parsed.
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
        // This must be asked before next(), which would hand out the last line again and let a
        // short text pass. If three lines are present, the fourth round reports "it has only 3
        // lines".
        if (lines.atEnd())
            return n == 1 ? std::string("it is empty")
                          : "it has only " + std::to_string(n - 1) + (n == 2 ? " line" : " lines");
        double ignored = 0;
        if (scanLeadingNumber(lines.next(), ignored) == 0)
            return "line " + std::to_string(n) + " does not begin with a number";
    }
    // The text is parsed again from its start with a new reader, now that its first 16 lines are
    // known to hold numbers. A zero in rows or cols was thus written in the file and is not a
    // failed conversion.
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
    if (!text) {
        r.kind = OutcomeKind::FileFailure;
        r.reason = "cannot read the project " + quotedPath(path) + ": " + readProblem(path);
        return r;
    }
    if (std::optional<std::string> problem = projectTextProblem(*text)) {
        r.status = CheckedProjectRead::Status::NotAProject;
        r.kind = OutcomeKind::Refused;
        r.reason = quotedPath(path) + " is not a project file: " + *problem;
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
        // Each round drops at least one byte, then goes on to the lead byte of the character.
        // "x.tpr" is cut at 2 and gives "x.bmp"; so does "x.tpé", where the first round drops two
        // bytes. The bound at start keeps the folder part whole.
        do
            --cut;
        while (cut > start && (static_cast<unsigned char>(projectPath[cut]) & 0xC0) == 0x80);
    }
    return std::string(projectPath.substr(0, cut)) + "bmp";
}

std::optional<std::string> projectNameProblem(std::string_view projectPath) {
    const std::string path(projectPath);
    if (companionBitmapName(projectPath) == path)
        return quotedPath(path) + " ends in \"bmp\" and would be its own companion bitmap";
    const std::size_t start = nameStart(projectPath);
    std::size_t cut = projectPath.size();
    int characters = 0;
    for (; characters < 3 && cut > start; ++characters) {
        do
            --cut;
        while (cut > start && (static_cast<unsigned char>(projectPath[cut]) & 0xC0) == 0x80);
    }
    if (characters < 3 || cut < start + 2 || projectPath[cut - 1] != '.')
        return quotedPath(path) +
               " has no name with an extension of three characters (such as NAME.tpr) for its companion bitmap to "
               "stand beside";
    return std::nullopt;
}

bool sameFile(const std::string &a, const std::string &b) {
    struct stat sa {
    }, sb{};
    const bool hasA = ::stat(a.c_str(), &sa) == 0, hasB = ::stat(b.c_str(), &sb) == 0;
    if (hasA && hasB)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // One path leads to a file and the other does not, so they cannot be the same.
    if (hasA != hasB)
        return false;
    // With no inode to compare, the resolved names decide. The error codes keep the calls from
    // throwing on a file system error, and a path that cannot be resolved counts as different.
    std::error_code ea, eb;
    const std::filesystem::path pa = std::filesystem::weakly_canonical(resolveLinks(a), ea);
    const std::filesystem::path pb = std::filesystem::weakly_canonical(resolveLinks(b), eb);
    return !ea && !eb && pa == pb;
}

ProjectFile projectFileAt(const std::string &target, const std::string &projectPath) {
    if (sameFile(target, projectPath))
        return ProjectFile::Project;
    if (sameFile(target, companionBitmapName(projectPath)))
        return ProjectFile::Companion;
    return ProjectFile::None;
}

CompanionClaim companionClaim(const std::string &projectPath) {
    const std::string companion = companionBitmapName(projectPath);
    // The plain comparison settles the usual case; sameFile catches a companion name that is a
    // link to the project.
    if (companion == projectPath || sameFile(companion, projectPath))
        return CompanionClaim::IsProject;
    struct stat st {};
    if (::stat(companion.c_str(), &st) != 0)
        return CompanionClaim::Free;
    // Ownership is judged by the project text alone. Whether the bitmap fits that text is a
    // separate question, answered by companionProblem.
    return readProjectFileChecked(projectPath).status == CheckedProjectRead::Status::Read ? CompanionClaim::OwnProject
                                                                                          : CompanionClaim::Foreign;
}

CompanionCheck checkCompanion(const std::string &companion, RasterSize size) {
    const std::int32_t rows = size.rows, cols = size.cols;
    const auto refused = [](std::string why) {
        CompanionCheck check;
        static_cast<Outcome &>(check) = Outcome::refused(std::move(why));
        return check;
    };
    // A header the system cannot read is no header that is wrong: the
    // system's reason says why.
    RasterHeader bytes{};
    std::int64_t got = -1;
    {
        const Fd fd(::open(companion.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd)
            got = readUpTo(fd.get(), 0, bytes.data(), static_cast<std::int64_t>(bytes.size()));
    }
    if (got < 0) {
        CompanionCheck check;
        check.error = errno;
        static_cast<Outcome &>(check) =
            Outcome::fileFailure(std::string("cannot read it: ") + std::strerror(check.error));
        return check;
    }
    const std::optional<RasterHeaderFields> h =
        got == static_cast<std::int64_t>(bytes.size()) && readRasterHeader(bytes).signatureOk
            ? std::optional<RasterHeaderFields>(readRasterHeader(bytes))
            : std::nullopt;
    if (!h)
        return refused("it has no bitmap header");
    if (h->bitsPerPixel != 24 || h->compression != 0)
        return refused("it is not an uncompressed 24-bit bitmap (" + std::to_string(h->bitsPerPixel) +
                       " bits, compression " + std::to_string(h->compression) + ")");
    if (h->width != cols || h->height != rows)
        return refused("its header says " + std::to_string(h->width) + " columns and " + std::to_string(h->height) +
                       " rows, the project " + std::to_string(cols) + " and " + std::to_string(rows));
    const std::optional<std::int64_t> need = checkedRasterFileSize({.cols = cols, .rows = rows});
    const long long held = fileSize(companion);
    if (!need || held < *need) {
        CompanionCheck check;
        static_cast<Outcome &>(check) =
            Outcome::fileFailure("it holds " + std::to_string(held) + " bytes, fewer than the " +
                                 (need ? std::to_string(*need) : std::string("more than 2^63")) + " that " +
                                 std::to_string(cols) + " x " + std::to_string(rows) + " cells take");
        return check;
    }
    return {};
}

namespace {

// completePendingSave discards a journal that begins otherwise, so changing this text drops any
// save still waiting to be completed.
constexpr std::string_view kJournalMagic = "orvanta pending save\n";

// A journal's entry: the temporary file and the target it is renamed over.
struct PendingFile {
    std::string temporary;
    std::string target;
};

// Accepts the target's name, ".part" and at least one more character, with no further "/": for
// "/p/x.tpr" that is "/p/x.tpr.part1", but not "/p/x.tpr.part" or "/p/x.tpr.part1/y". The names
// ReplacingFile produces must keep this form, or an interrupted save could not be completed.
bool isTemporaryOf(const std::string &temporary, const std::string &target) {
    const std::string prefix = target + ".part";
    return temporary.size() > prefix.size() && temporary.compare(0, prefix.size(), prefix) == 0 &&
           temporary.find('/', prefix.size()) == std::string::npos;
}

// The entries keep the order given, which is the order completePendingSave renames them in.
std::string journalText(const std::vector<PendingFile> &files) {
    std::string text(kJournalMagic);
    // NUL ends each name: the one byte no path holds.
    for (const PendingFile &f : files)
        text += f.temporary + '\0' + f.target + '\0';
    return text;
}

std::optional<std::vector<PendingFile>> parseJournal(const std::string &text) {
    if (text.compare(0, kJournalMagic.size(), kJournalMagic) != 0)
        return std::nullopt;
    std::vector<std::string> names;
    std::size_t at = kJournalMagic.size();
    while (at < text.size()) {
        const std::size_t end = text.find('\0', at);
        // A last name without its closing NUL means the journal was cut short, so none of it is
        // used.
        if (end == std::string::npos)
            return std::nullopt;
        names.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // Names come in pairs of temporary and target, and a save involves one or two files, so only 2
    // or 4 names are valid.
    if (names.empty() || names.size() % 2 != 0 || names.size() > 4)
        return std::nullopt;
    std::vector<PendingFile> files;
    for (std::size_t k = 0; k < names.size(); k += 2)
        files.push_back({names[k], names[k + 1]});
    return files;
}

bool removeJournal(const std::string &journal, std::string *error) {
    if (::unlink(journal.c_str()) != 0 && errno != ENOENT) {
        if (error)
            *error = "cannot remove " + pathText(journal) + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

std::string pendingJournalName(const std::string &projectPath) { return resolveLinks(projectPath) + "-pending"; }

bool completePendingSave(const std::string &projectPath, std::string *error) {
    const std::string journal = pendingJournalName(projectPath);
    std::string text;
    {
        File in(std::fopen(journal.c_str(), "rb"));
        if (!in) {
            if (errno == ENOENT)
                return true;
            if (error)
                *error = "cannot read " + pathText(journal) + ": " + std::strerror(errno);
            return false;
        }
        std::vector<char> buf(4 * (PATH_MAX + 16) + kJournalMagic.size());
        text.assign(buf.data(), std::fread(buf.data(), 1, buf.size(), in.get()));
    }
    // A journal is put in place whole, so one that does not read as ours was
    // never written by a save: the pair beside it is the old one, untouched.
    const std::optional<std::vector<PendingFile>> files = parseJournal(text);
    const std::string projectTarget = resolveLinks(projectPath);
    const std::string companionTarget = resolveLinks(companionBitmapName(projectPath));
    bool sound = files.has_value();
    for (const PendingFile &f : files.value_or(std::vector<PendingFile>{}))
        sound =
            sound && (f.target == projectTarget || f.target == companionTarget) && isTemporaryOf(f.temporary, f.target);
    if (!sound)
        return removeJournal(journal, error);
    // The renames a stop interrupted, in the order of the save: a temporary
    // file that is gone was renamed already.
    bool renamed = false;
    for (const PendingFile &f : *files) {
        struct stat st {};
        if (::lstat(f.temporary.c_str(), &st) != 0)
            continue;
        renamed = true;
        if (!S_ISREG(st.st_mode) || ::rename(f.temporary.c_str(), f.target.c_str()) != 0) {
            if (error)
                *error = "cannot complete the save of " + pathText(projectPath) + ": cannot replace " +
                         pathText(f.target) + ": " + std::strerror(S_ISREG(st.st_mode) ? errno : EINVAL);
            return false;
        }
    }
    // The journal of a save that was complete (its files all renamed, its
    // folder's sync failed, as its run said) is only removed: a sync that
    // fails again is no reason to stop the command.
    for (const PendingFile &f : *files)
        if (!syncFolderOf(f.target, renamed ? error : nullptr) && renamed)
            return false;
    return removeJournal(journal, error);
}

// Members are initialised in the order of their declaration, so projectPath_ and companionPath_
// have to stay declared ahead of the two ReplacingFile members built from them.
ProjectSave::ProjectSave(std::string projectPath)
    : projectPath_(std::move(projectPath)), companionPath_(companionBitmapName(projectPath_)),
      text_(projectPath_, WriteMode::ReplaceOnly), companion_(companionPath_, WriteMode::ReplaceOnly) {}

bool ProjectSave::stageText(const ProjectValues &values) {
    staged_ = false;
    if (!mayReplace(projectPath_)) {
        error_ = "cannot write " + pathText(projectPath_) + ": " + std::strerror(errno ? errno : EACCES);
        return false;
    }
    if (!text_.open()) {
        error_ = text_.error();
        return false;
    }
    const std::string text = projectText(values);
    // Written out and synced here, so that a text that cannot be written
    // stops the save before the companion is copied.
    if (std::fwrite(text.data(), 1, text.size(), text_.file()) != text.size() || !text_.finish()) {
        error_ = text_.error().empty() ? "cannot write " + pathText(projectPath_) + ": " + std::strerror(errno)
                                       : text_.error();
        text_.abandon();
        return false;
    }
    staged_ = true;
    return true;
}

bool ProjectSave::writeCompanion(const std::string &workingRaster) {
    return stageCompanion(
        [&] {
            if (fileSize(workingRaster) < 0) {
                error_ = "cannot read the working raster " + pathText(workingRaster) + ": " +
                         std::strerror(errno ? errno : ENOENT);
                return false;
            }
            return true;
        },
        [&] {
            if (copyFileInto(workingRaster, companion_))
                return true;
            error_ = "cannot copy the working raster to " + pathText(companionPath_) + ": " + std::strerror(errno);
            return false;
        });
}

bool ProjectSave::writeCompanionWith(const std::function<Outcome(std::FILE *)> &write) {
    return stageCompanion([] { return true; },
                          [&] {
                              const Outcome written = write(companion_.file());
                              if (written.ok())
                                  return true;
                              error_ = "cannot write " + pathText(companionPath_) +
                                       (written.reason.empty() ? std::string() : ": " + written.reason);
                              return false;
                          });
}

bool ProjectSave::stageCompanion(const std::function<bool()> &ready, const std::function<bool()> &fill) {
    // The order matters: nothing is created until both the companion's name and the source have
    // passed.
    if (!companionMayBeWritten() || !ready())
        return false;
    if (!companion_.open()) {
        error_ = companion_.error();
        return false;
    }
    // fill() has already set error_, so only the temporary file is left to drop.
    if (!fill()) {
        companion_.abandon();
        return false;
    }
    return finishCompanion();
}

bool ProjectSave::companionMayBeWritten() {
    companionStaged_ = false;
    if (companionPath_ == projectPath_ || sameFile(companionPath_, projectPath_)) {
        error_ = "the project " + pathText(projectPath_) + " would be its own companion bitmap";
        return false;
    }
    if (!mayReplace(companionPath_)) {
        error_ = "cannot write " + pathText(companionPath_) + ": " + std::strerror(errno ? errno : EACCES);
        return false;
    }
    return true;
}

std::FILE *ProjectSave::openCompanion() {
    if (!companionMayBeWritten())
        return nullptr;
    if (!companion_.open()) {
        error_ = companion_.error();
        return nullptr;
    }
    // The companion does not count as staged yet; a commit() before finishCompanion() would leave
    // it out.
    return companion_.file();
}

bool ProjectSave::finishCompanion() {
    if (!companion_.finish()) {
        error_ = companion_.error();
        return false;
    }
    companionStaged_ = true;
    return true;
}

bool ProjectSave::commit() {
    if (!staged_)
        return false;
    warning_.clear();
    if (!companionStaged_) {
        // The text alone: one rename puts it in place.
        if (!text_.publish(false)) {
            error_ = text_.error();
            return false;
        }
        syncAfterRenames({text_.target()});
        return true;
    }
    const std::string journal = pendingJournalName(projectPath_);
    {
        ReplacingFile j(journal, WriteMode::ReplaceOnly);
        const std::string text =
            journalText({{companion_.temporary(), companion_.target()}, {text_.temporary(), text_.target()}});
        if (!j.open() || std::fwrite(text.data(), 1, text.size(), j.file()) != text.size() || !j.commit()) {
            error_ = j.error().empty() ? "cannot write " + pathText(journal) + ": " + std::strerror(errno) : j.error();
            // Nothing renamed yet: the old pair stays. A journal put in place
            // before its folder's sync failed names files that go now.
            removeJournal(journal, nullptr);
            return false;
        }
    }
    // The journal names both files now: a stop must leave them for it.
    companion_.protectTemporary();
    text_.protectTemporary();
    if (!companion_.publish(false)) {
        // Nothing renamed yet either: the journal goes, the old pair stays.
        error_ = companion_.error();
        removeJournal(journal, nullptr);
        return false;
    }
    // Past this point the journal completes the save if it stops here.
    if (!text_.publish(false)) {
        text_.keepTemporary();
        error_ = text_.error() + "; the next load completes the save";
        return false;
    }
    // Both renames are done: the project is the new pair now, whatever
    // follows. The journal goes once the folder is synced, and also when the
    // sync fails, as after any complete save: a journal left by a removal
    // that fails too names files that are gone, and the next command only
    // removes it.
    syncAfterRenames({companion_.target(), text_.target()});
    std::string removal;
    if (!removeJournal(journal, &removal) && warning_.empty())
        warning_ = "its journal cannot be removed: " + removal + "; the next command removes it";
    return true;
}

void ProjectSave::syncAfterRenames(std::initializer_list<std::string> targets) {
    // One sync for names that share a folder (the usual case; a link may put
    // the companion in another).
    const auto folder = [](const std::string &path) { return path.substr(0, path.rfind('/') + 1); };
    std::vector<std::string> synced;
    for (const std::string &target : targets) {
        if (std::find(synced.begin(), synced.end(), folder(target)) != synced.end())
            continue;
        synced.push_back(folder(target));
        if (!syncFolderOf(target)) {
            warning_ = std::string("syncing its folder failed: ") + std::strerror(errno) + "; a crash now may lose it";
            return;
        }
    }
}

bool WorkingRasterCopy::writeCompanion(ProjectSave &save) {
    if (beforeCopy_)
        beforeCopy_();
    return save.writeCompanion(raster_);
}

ProjectSaveResult saveProject(const std::string &projectPath, const ProjectValues &values, ProjectSaveTarget &target) {
    ProjectSaveResult result;
    ProjectSave save(projectPath);
    result.companion = save.companionPath();
    const auto failed = [&](ProjectSaveStep step) {
        result.kind = OutcomeKind::FileFailure;
        result.reason = save.error();
        result.failed = step;
    };
    const bool textLast = target.companionDecidesText();
    if (!textLast && !save.stageText(values)) {
        failed(ProjectSaveStep::Text);
        return result;
    }
    result.companionWritten = target.writeCompanion(save);
    if (!result.companionWritten) {
        failed(ProjectSaveStep::Companion);
        if (textLast || !target.textWithoutCompanion())
            return result;
    }
    if (textLast) {
        ProjectValues completed = values;
        target.completeValues(completed);
        if (!save.stageText(completed)) {
            failed(ProjectSaveStep::Text);
            return result;
        }
    }
    result.projectWritten = save.commit();
    if (!result.projectWritten)
        failed(ProjectSaveStep::Commit);
    result.warning = save.warning();
    return result;
}

ProjectSaveResult saveProject(const std::string &projectPath, const ProjectValues &values,
                              const std::string &workingRaster, const std::function<void()> &beforeCopy) {
    WorkingRasterCopy target(workingRaster, beforeCopy);
    return saveProject(projectPath, values, target);
}

bool restoreCompanion(const std::string &projectPath, const std::string &workingRaster) {
    const std::string companion = companionBitmapName(projectPath);
    // Without this test the project's text would be copied over the working raster.
    if (companion == projectPath)
        return false;
    return copyFileOver(companion, workingRaster);
}

} // namespace orvanta
