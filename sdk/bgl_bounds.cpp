/*
 * Converts longitudes between degrees and BGL header units, and corrects a stored maximum of 0 in
 * a file. The check runs through a chain of early returns: the kind of target, the open, the
 * header read, the stored value, the user's answer, and last the write. The file is changed only
 * after confirm returns true, and it stays open while the question is asked. Each exit is told
 * apart by its BglCheck value, from which the public entry point derives the general outcome kind.
 */
#include "sdk/bgl_bounds.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>

#include "sdk/sdk_terrain.h"
#include "terrain/files/byte_order.h"
#include "terrain/files/file_util.h"
#include "terrain/files/path_text.h"

namespace orvanta {

// The cast to signed makes the upper half of the range west: 0xC0000000 becomes -1073741824, which
// is -90 degrees.
double bglUnitsToDegrees(std::uint32_t units) {
    return static_cast<double>(static_cast<std::int32_t>(units)) * (360.0 / 4294967296.0);
}

// For example, 90 gives 1073741824 (0x40000000), while -90 is first wrapped to 270 and gives
// 3221225472 (0xC0000000). The added 0.5 makes the truncation round to the nearest unit for
// positive values.
std::uint32_t degreesToBglUnits(double degrees) {
    const double wrapped = degrees < 0 ? degrees + 360.0 : degrees;
    const double scaled = wrapped * 46603.37777777778 * 256 + 0.5;
    if (!std::isfinite(scaled))
        return 0;
    // fmod is exact: the low 32 bits of the truncated number, for any
    // magnitude, without an out-of-range conversion.
    double low = std::fmod(std::trunc(scaled), 4294967296.0);
    // Below -360 degrees one added turn is not enough and fmod keeps the negative sign. Converting
    // a negative double to unsigned would be undefined, so 2^32 is added first.
    if (low < 0)
        low += 4294967296.0;
    return static_cast<std::uint32_t>(low);
}

std::string bglQuestionText(double maxLon, double minLon, double proposedMax) {
    return "BGL contains incorrect Dat\n\nMax Lon=" + formatFixed(maxLon, 6) + "\nMin Lon=" + formatFixed(minLon, 6) +
           "\n\nMax Lon should be " + formatFixed(proposedMax, 6) + "\n\nCorrect BGL?";
}

namespace {

// Fills in only the detailed outcome and leaves kind to the caller. The numbers read or computed
// so far stay in the result on every later return.
BglCorrection correctBounds(const std::string &bglPath, double widthMinutes,
                            const std::function<bool(const std::string &question)> &confirm) {
    BglCorrection c;
    // Only a regular file is opened to be edited: reading a device or a pipe
    // would take its bytes (and wait for a writer), writing would send it
    // four more; standard output cannot be read back.
    // A folder is left to the open below, which fails on it as before.
    const OutputTarget where = outputTarget(bglPath);
    struct stat st {};
    const bool folder = ::stat(bglPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (where.kind == OutputKind::StandardOutput || (where.exists && !where.regularFile && !folder)) {
        c.outcome = BglCheck::NotRegularFile;
        c.reason = "the bounds of " +
                   (bglPath == kStandardOutputName ? std::string("the BGL on standard output") : quotedPath(bglPath)) +
                   " are not checked: it is not a regular file";
        return c;
    }
    errno = 0;
    File f(std::fopen(bglPath.c_str(), "rb+"));
    // The outcome is still its initial NotOpened here, so only the reason needs setting.
    if (!f) {
        const int err = errno;
        c.reason = "cannot correct the BGL: " + failureText("cannot open", bglPath, err ? err : ENOENT);
        return c;
    }
    // The two fields are adjacent, so one read from offset 10 covers both; a 17-byte file yields 7
    // bytes and counts as too short.
    std::uint8_t bounds[8];
    if (std::fseek(f.get(), kBglMaxLonOffset, SEEK_SET) != 0 ||
        std::fread(bounds, 1, sizeof bounds, f.get()) != sizeof bounds) {
        c.outcome = BglCheck::TooShort;
        c.reason = "the BGL " + quotedPath(bglPath) + " is too short to hold a header";
        return c;
    }
    const std::uint32_t storedMax = getLe32(bounds);
    c.maxLon = bglUnitsToDegrees(storedMax);
    c.minLon = bglUnitsToDegrees(getLe32(bounds + 4));
    // Tests the raw units, not the degrees: a stored 1 is about 0.00000008 degrees and passes,
    // though six decimals would show it as zero.
    if (storedMax != 0) {
        c.outcome = BglCheck::Sound;
        return c;
    }

    // A minimum of -2 and a width of 90 minutes propose 1.5 - 2 = -0.5 degrees.
    c.proposedMax = widthMinutes * (1.0 / 60.0) + c.minLon;
    c.newMaxUnits = degreesToBglUnits(c.proposedMax);
    // An empty confirm counts as a refusal, so nothing is written without an answer.
    if (!confirm || !confirm(bglQuestionText(c.maxLon, c.minLon, c.proposedMax))) {
        c.outcome = BglCheck::Declined;
        return c;
    }

    std::uint8_t bytes[4];
    putLe32(bytes, c.newMaxUnits);
    errno = 0;
    // The seek is also required by the C library, which allows no write directly after a read on
    // an update stream without repositioning.
    const bool written = std::fseek(f.get(), kBglMaxLonOffset, SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, f.get()) == 4;
    // Saved before fclose, which may change errno; the first error is the one reported.
    int err = written ? 0 : errno;
    // The close is checked: it writes out what the stream still holds.
    const bool closed = std::fclose(f.release()) == 0;
    if (!closed && err == 0)
        err = errno;
    if (!written || !closed) {
        c.outcome = BglCheck::WriteFailed;
        c.reason = "cannot correct the BGL: " + failureText("cannot write", bglPath, err ? err : EIO);
        return c;
    }
    c.outcome = BglCheck::Corrected;
    return c;
}

} // namespace

OutcomeKind outcomeKind(BglCheck outcome) {
    switch (outcome) {
    case BglCheck::Sound:
    case BglCheck::Declined:
    case BglCheck::Corrected:
    case BglCheck::NotRegularFile:
        return OutcomeKind::Done;
    case BglCheck::NotOpened:
    case BglCheck::TooShort:
    case BglCheck::WriteFailed:
        break;
    }
    return OutcomeKind::FileFailure;
}

BglCorrection correctBglBounds(const std::string &bglPath, double widthMinutes,
                               const std::function<bool(const std::string &question)> &confirm) {
    BglCorrection c = correctBounds(bglPath, widthMinutes, confirm);
    c.kind = outcomeKind(c.outcome);
    return c;
}

} // namespace orvanta
