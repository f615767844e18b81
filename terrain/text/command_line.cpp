/*
 * Converts between a single command-line text and separate arguments, in both directions. The
 * splitter takes the program path first under its own simpler rule, then moves one position
 * through the remaining text, building one argument per pass. The quoter writes text that this
 * argument loop decodes back to the same bytes.
 */
#include "terrain/text/command_line.h"

namespace orvanta {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

std::vector<std::string> splitWindowsCommandLine(std::string_view text) {
    std::vector<std::string> out;
    if (text.empty())
        return out;

    const std::size_t n = text.size();
    std::size_t pos = 0;

    // The program path: no backslash rules, no doubled quotes.
    if (text[0] == '"') {
        std::size_t close = text.find('"', 1);
        if (close == std::string_view::npos)
            close = n;
        out.emplace_back(text.substr(1, close - 1));
        // Without a closing quote, close is n, so pos stops at n instead of one past it.
        pos = close < n ? close + 1 : n;
    } else {
        std::size_t end = 0;
        while (end < n && !isBlank(text[end]))
            ++end;
        out.emplace_back(text.substr(0, end));
        pos = end;
    }

    // The arguments.
    for (;;) {
        while (pos < n && isBlank(text[pos]))
            ++pos;
        if (pos >= n)
            break;

        // A non-blank byte stands at pos here, so a pass that collects no characters, as for "",
        // still yields an empty argument.
        std::string arg;
        bool quoted = false;
        while (pos < n) {
            char c = text[pos];
            if (!quoted && isBlank(c))
                break;
            if (c == '\\') {
                std::size_t run = 0;
                while (pos + run < n && text[pos + run] == '\\')
                    ++run;
                // Three backslashes and a quote give one backslash and a literal quote; two give
                // one backslash, and the quote falls through to the quote handling below.
                if (pos + run < n && text[pos + run] == '"') {
                    arg.append(run / 2, '\\');
                    if (run % 2 == 1) {
                        arg += '"';
                        pos += run + 1;
                        continue;
                    }
                    pos += run; // the quote is a quote: handled below
                    c = '"';
                } else {
                    arg.append(run, '\\');
                    pos += run;
                    continue;
                }
            }
            if (c == '"') {
                if (quoted && pos + 1 < n && text[pos + 1] == '"') {
                    arg += '"';
                    pos += 2;
                } else {
                    quoted = !quoted;
                    ++pos;
                }
                continue;
            }
            arg += c;
            ++pos;
        }
        out.push_back(std::move(arg));
    }
    return out;
}

std::string quoteWindowsArgument(std::string_view argument) {
    // An empty argument has to be quoted, since bare it would vanish between blanks.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);

    std::string out = "\"";
    const std::size_t n = argument.size();
    std::size_t pos = 0;
    while (pos < n) {
        std::size_t run = 0;
        while (pos + run < n && argument[pos + run] == '\\')
            ++run;
        if (pos + run == n) {
            // Backslashes before the closing quote must not escape it.
            out.append(2 * run, '\\');
            pos = n;
        } else if (argument[pos + run] == '"') {
            // The extra backslash escapes the quote itself: one backslash before a quote becomes
            // three, which the splitter reads as one plus a literal quote.
            out.append(2 * run + 1, '\\');
            out += '"';
            pos += run + 1;
        } else {
            out.append(run, '\\');
            out += argument[pos + run];
            pos += run + 1;
        }
    }
    out += '"';
    return out;
}

} // namespace orvanta
