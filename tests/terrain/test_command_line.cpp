// Splitting command-line texts by the Windows rules, and quoting arguments so
// that they split back unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terrain/text/command_line.h"

using orvanta::quoteWindowsArgument;
using orvanta::splitWindowsCommandLine;
using Args = std::vector<std::string>;

namespace {

// The program path is element 0 of `expected`, so an empty vector (no text at all) and a vector
// holding one empty string (a path of no characters) are different results.
struct SplitCase {
    const char *name;
    std::string text;
    Args expected;
};

// The first word follows other rules than the rest: backslashes are plain there, and only a quote
// at its very start groups. Rows about backslashes and quotes in arguments therefore begin with a
// bare p. In the row with four quotes, the first opens, the next two give one literal quote and
// the fourth closes.
const SplitCase kSplitCases[] = {
    {"plain words", "prog a b c", {"prog", "a", "b", "c"}},
    {"quoted paths with blanks",
     R"("C:\Program Files\Sdk\resample.exe" "c:\temp.inf")",
     {R"(C:\Program Files\Sdk\resample.exe)", R"(c:\temp.inf)"}},
    {"three quoted paths, trailing blank",
     R"("/opt/sdk tools/tmfcompress" "/tmp/w/temp.tmf" "/tmp/w/temp1.tmf" )",
     {"/opt/sdk tools/tmfcompress", "/tmp/w/temp.tmf", "/tmp/w/temp1.tmf"}},
    {"program path only", R"("/opt/a b/tool")", {"/opt/a b/tool"}},
    {"program path: backslash before its closing quote is plain", R"("C:\dir\" x y)", {R"(C:\dir\)", "x", "y"}},
    {"program path: text after the closing quote starts an argument", R"("a"b c)", {"a", "b", "c"}},
    {"program path: a quote inside an unquoted one is plain", R"(pro"g a)", {R"(pro"g)", "a"}},
    {"program path: unclosed quote runs to the end", R"("a b)", {"a b"}},
    {"leading blank gives an empty program path", " a b", {"", "a", "b"}},
    {"empty text", "", {}},
    {"runs of blanks", "p   a    b  ", {"p", "a", "b"}},
    {"tabs separate", "p\ta\t\t b", {"p", "a", "b"}},
    {"tab and blank inside quotes kept", "p \"a\tb c\"", {"p", "a\tb c"}},
    {"a line break does not separate", "p a\nb", {"p", "a\nb"}},
    {"quotes group part of an argument", R"(p a"b c"d)", {"p", "ab cd"}},
    {"backslashes not before a quote are literal",
     R"(p a\\b \\server\share c\)",
     {"p", R"(a\\b)", R"(\\server\share)", R"(c\)"}},
    {"1 backslash + quote: literal quote", R"(p a\"b)", {"p", R"(a"b)"}},
    {"3 backslashes + quote: one backslash, literal quote", R"(p a\\\"b)", {"p", R"(a\"b)"}},
    {"2 backslashes + quote: one backslash, quote opens", R"(p a\\"b c")", {"p", R"(a\b c)"}},
    {"4 backslashes + quote: two backslashes, quote opens", R"(p a\\\\"b c")", {"p", R"(a\\b c)"}},
    {"2 backslashes before a closing quote", R"(p "a\\" b)", {"p", R"(a\)", "b"}},
    {"escaped quote inside quotes does not close", R"(p "a\" b")", {"p", R"(a" b)"}},
    {"empty argument", R"(p "" x)", {"p", "", "x"}},
    {"empty argument last", R"(p "")", {"p", ""}},
    {"doubled quote outside quotes is nothing", R"(p a""b)", {"p", "ab"}},
    {"doubled quote inside quotes: literal quote", R"(p "a""b")", {"p", R"(a"b)"}},
    {"doubled quote inside quotes: the quoted run goes on", R"(p "a""b c")", {"p", R"(a"b c)"}},
    {"four quotes: one literal quote", R"(p """")", {"p", R"(")"}},
    {"unclosed quote runs to the end", R"(p "a  b)", {"p", "a  b"}},
    {"UTF-8 passes through", "\"/tmp/Z\xc3\xbcrich/t\" \"\xc3\xa9 x\"", {"/tmp/Z\xc3\xbcrich/t", "\xc3\xa9 x"}},
};

} // namespace

TEST(SplitWindowsCommandLine, Table) {
    for (const SplitCase &c : kSplitCases)
        EXPECT_EQ(splitWindowsCommandLine(c.text), c.expected) << c.name << ": [" << c.text << "]";
}

TEST(QuoteWindowsArgument, RoundTrips) {
    // The empty string is here because it must come out as a visible pair of quotes: a blank with
    // nothing after it adds no argument. Rows ending in backslashes or quotes test the spot where
    // a closing quote could be misread.
    const Args args = {
        "plain",
        "",
        "with space",
        "tab\there",
        "new\nline",
        R"(quote"inside)",
        R"(")",
        R"("")",
        R"(ends with quote")",
        R"(trailing\)",
        R"(trailing\\)",
        R"(space and trailing\)",
        R"(back\\"quote)",
        R"(back\"quote)",
        R"(\\server\share)",
        R"(\)",
        R"(a\b c)",
        "; rm -rf x",
        "$(touch y) | `z`",
        "\xc3\xbcmlaut \xc3\xa9",
    };
    Args all = {"prog"};
    // The joined line puts every argument but the last in front of another one, so a quoted form
    // that works only at the end of the text, or runs into its neighbour, fails here.
    std::string joined = "prog";
    for (const std::string &arg : args) {
        const std::string quoted = quoteWindowsArgument(arg);
        // The leading prog keeps the quoted text out of the program path, where escaped quotes
        // would be split differently. The extra parentheses keep the macro from taking the comma
        // inside the braces as its own.
        EXPECT_EQ(splitWindowsCommandLine("prog " + quoted), (Args{"prog", arg}))
            << "[" << arg << "] as [" << quoted << "]";
        all.push_back(arg);
        joined += ' ' + quoted;
    }
    EXPECT_EQ(splitWindowsCommandLine(joined), all) << joined;
}

TEST(QuoteWindowsArgument, LeavesSafeArgumentsAlone) {
    // The SDK tools see the same text a person would type.
    for (const char *arg : {"plain", R"(c:\temp.inf)", R"(a\b\)", "/tmp/w/temp.tmf", "-x=1"})
        EXPECT_EQ(quoteWindowsArgument(arg), arg);
    EXPECT_EQ(quoteWindowsArgument("a b"), R"("a b")");
    // The blank forces quotes, and a single final backslash would then escape the closing one, so
    // it is doubled. Without a blank, as in the loop above, a final backslash stays single.
    EXPECT_EQ(quoteWindowsArgument(R"(a b\)"), R"("a b\\")");
}
