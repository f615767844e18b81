/*
 * Turns the bytes of a path into one printable line in a single scan from left to right. ASCII
 * bytes are decided one at a time. A byte from 0x80 up goes to the UTF-8 check, which tells how
 * many bytes belong together or that this one must be escaped alone.
 */
#include "terrain/files/path_text.h"

#include <cstddef>

namespace orvanta {

namespace {

// The length of the valid UTF-8 character starting at text[at] (shortest
// form, no surrogates, at most U+10FFFF), 0 when the byte starts none.
std::size_t utf8Length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t len = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        // The narrower second byte rules out what the lead alone would let through: E0 80 80 is an
        // overlong form, ED A0 80 a surrogate, and F4 90 80 80 lies above U+10FFFF.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length is tested first, so a character cut off by the end of the path gives 0 before its
    // missing bytes are read.
    if (at + len > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < len; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return len;
}

void appendHex(std::string &out, unsigned char c) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
}

} // namespace

std::string pathText(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t at = 0; at < path.size();) {
        const auto c = static_cast<unsigned char>(path[at]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            // Doubling keeps a real backslash followed by "n" distinct from an escaped line break.
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            appendHex(out, c);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const std::size_t len = utf8Length(path, at); len == 0) {
            appendHex(out, c);
        } else {
            // U+0080..U+009F, the C1 controls, by their two bytes.
            if (c == 0xC2 && static_cast<unsigned char>(path[at + 1]) < 0xA0) {
                appendHex(out, c);
                appendHex(out, static_cast<unsigned char>(path[at + 1]));
            } else {
                out.append(path.substr(at, len));
            }
            at += len;
            continue;
        }
        ++at;
    }
    return out;
}

std::string quotedPath(std::string_view path) { return "'" + pathText(path) + "'"; }

} // namespace orvanta
