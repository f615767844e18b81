// Command-line texts by the Windows rules.
//
// The program builds every command line it starts as one text, the way the
// Windows tools expect it ("\"tool\" \"in\" \"out\""). On this system a
// process takes a program path and an argument list, so the launcher splits
// the text here by the same rules that a Windows program's start-up code
// applies. The text stays the one source of truth, and no part of it ever
// reaches a shell.
//
// The functions work on bytes: the rules only look at blank, tab, double
// quote and backslash, all ASCII, so UTF-8 (or any other 8-bit text) passes
// through unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// Splits a command-line text into its program path and its arguments.
//
// The program path (the first element) follows the program-name rule: when
// the text starts with a double quote it runs to the next double quote (or
// the end), otherwise to the first blank or tab. Backslashes are plain there,
// and whatever follows a closing quote starts the first argument even when no
// blank comes between. Text that starts with a blank therefore has an empty
// program path.
//
// The arguments follow the C run-time rules:
// - blanks and tabs outside double quotes separate arguments; runs of them
//   count as one;
// - a double quote starts or ends a quoted run, which may contain blanks and
//   may make up part of an argument (a"b c"d is the one argument ab cd);
// - 2n backslashes before a double quote give n backslashes, and the quote
//   then starts or ends a quoted run; 2n+1 backslashes before a double quote
//   give n backslashes and a literal double quote;
// - backslashes that are not followed by a double quote are literal;
// - inside a quoted run, two double quotes in a row give one literal double
//   quote and the run goes on (the rule of the run-time libraries since 2008;
//   the older rule ended the run there);
// - "" on its own is an empty argument; an unclosed quoted run ends at the end
//   of the text.
//
// An empty text gives no elements at all.
std::vector<std::string> splitWindowsCommandLine(std::string_view commandLine);

// The text that splitWindowsCommandLine reads back as exactly this one
// argument, when it stands in the argument part of a command line and is set
// off from its neighbours by a blank. An argument without blank, tab, newline,
// vertical tab or double quote is returned as it is; any other (and the empty
// argument) is enclosed in double quotes, with the backslashes before each
// inner quote and before the closing quote doubled and each inner quote
// escaped.
//
// Not for the program path: it takes no backslash rules and cannot hold a
// double quote, so it is written as "path".
std::string quoteWindowsArgument(std::string_view argument);

} // namespace orvanta
