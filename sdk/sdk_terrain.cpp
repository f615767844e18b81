#include "sdk/sdk_terrain.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "terrain/files/file_util.h"
#include "terrain/files/path_text.h"

namespace orvanta {

double cellSizeDegrees(double cellSize) {
    // The factor is the double nearest the decimal text; only the product is
    // carried in extended precision.
    constexpr double kDegreesPer30ArcSec = 0.00833333333333;
    constexpr long double kOneThirtieth = 1.0L / 30.0L;
    return static_cast<double>(static_cast<long double>(cellSize) * kDegreesPer30ArcSec * kOneThirtieth);
}

std::string formatFixed(double value, int decimals) {
    // The largest double takes 309 digits before the point.
    std::array<char, 400> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    return std::string(buf.data(), r.ptr);
}

std::string failureText(const char *what, const std::string &path, int error) {
    return std::string(what) + " " + pathText(path) + ": " + std::strerror(error);
}

namespace {

// The system's words at the end of a ReplacingFile's message
// ("cannot write 'x': No space left on device" gives "No space left on device").
std::string reasonOf(const ReplacingFile &out) {
    const std::string &e = out.error();
    const std::size_t colon = e.rfind(": ");
    return colon == std::string::npos ? std::string(std::strerror(EIO)) : e.substr(colon + 2);
}

} // namespace

std::string openFailureText(const std::string &path, const ReplacingFile &out) {
    return "cannot create " + pathText(path) + ": " + reasonOf(out);
}

std::string commitFailureText(const std::string &path, const ReplacingFile &out) {
    return "cannot write " + pathText(path) + ": " + reasonOf(out);
}

Outcome writeSdkText(const std::string &path, std::string_view text) {
    ReplacingFile out(path);
    if (!out.open())
        return Outcome::fileFailure(openFailureText(path, out));
    if (std::fwrite(text.data(), 1, text.size(), out.file()) != text.size()) {
        const int err = errno;
        return Outcome::fileFailure(failureText("cannot write", path, err ? err : EIO));
    }
    Outcome done;
    if (!out.commit(&done.warning))
        return Outcome::fileFailure(commitFailureText(path, out));
    if (!done.warning.empty())
        done.warning = quotedPath(path) + " is written; " + done.warning;
    return done;
}

} // namespace orvanta
