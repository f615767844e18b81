// The launch button's layout rules: its size with Auto, the label cut short
// with two dots, and what a file name gives the button.
#include <gtest/gtest.h>

#include <string>

#include "terrain/control_layout/exe_button_layout.h"

using namespace orvanta;

TEST(ExeButtonLayout, AutoSizeFromIconAndLabel) {
    struct Case {
        bool largeIcon, showIcon, showLabel;
        ControlSize size;
    };
    const Case cases[] = {
        {true, true, true, {104, 40}},  // icon and label
        {true, true, false, {40, 40}},  // icon alone
        {false, false, true, {72, 24}}, // small icon size, label alone: 24 + 64 - 16
        {true, false, true, {72, 40}},  // large icon size, label alone: 40 + 64 - 32
        {false, true, true, {88, 24}},  {false, false, false, {24, 24}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(exeAutoSize(c.largeIcon, c.showIcon, c.showLabel), c.size)
            << c.largeIcon << c.showIcon << c.showLabel;
    EXPECT_EQ(exeIconSize(true), 32);
    EXPECT_EQ(exeIconSize(false), 16);
}

namespace {
// Every character 6 pixels wide.
int fixedWidth(const std::u32string &text) { return 6 * static_cast<int>(text.size()); }
} // namespace

TEST(ExeButtonLayout, LabelThatFitsIsCentred) {
    const auto fitted = fitLabel(U"abc", 100, fixedWidth);
    EXPECT_EQ(fitted.text, U"abc");
    EXPECT_EQ(fitted.x, (100 - 18) / 2);
    EXPECT_EQ(fitLabel(U"abcde", 30, fixedWidth).text, U"abcde"); // exactly as wide as the room
    EXPECT_EQ(fitLabel(U"", 10, fixedWidth).text, U"");
}

TEST(ExeButtonLayout, LabelTooWideEndsInTwoDotsWhileMoreThanFourCharactersRemain) {
    struct Case {
        std::u32string text;
        int available;
        std::u32string shown;
    };
    const Case cases[] = {
        {U"abcdefghij", 40, U"abcd.."},    // 10 -> 9 "abcdefg.." -> 8 "abcdef.." -> ... -> 6 "abcd.."
        {U"abcdefghij", 59, U"abcdefg.."}, // one pixel too wide: the first cut already makes the dots
        {U"abcdef", 20, U"abc"},           // "abc.." is too wide; with four left no dots: "abc." then "abc"
        {U"abcdef", 24, U"abc."},          // four characters, the last dot from the step before
        {U"abcdef", 30, U"abc.."},
        {U"abc", 5, U""},
        {U"abc", -5, U""}, // less than no room ends at the empty text
    };
    for (const auto &c : cases) {
        const auto fitted = fitLabel(c.text, c.available, fixedWidth);
        EXPECT_EQ(fitted.text, c.shown) << c.available;
        EXPECT_EQ(fitted.x, 0); // a label that had to be cut starts at the left
    }
}

TEST(ExeButtonLayout, LongNamesAreCutWithoutLimitOfLength) {
    const std::u32string name(5000, U'x');
    const auto fitted = fitLabel(name, 64, fixedWidth);
    EXPECT_EQ(fitted.text, U"xxxxxxxx..");
    // Characters beyond one 16-bit unit stay whole.
    const std::u32string wide = U"\U0001D504\U0001D505\U0001D506\U0001D507\U0001D508\U0001D509";
    EXPECT_EQ(fitLabel(wide, 30, fixedWidth).text, U"\U0001D504\U0001D505\U0001D506..");
}

TEST(ExeButtonLayout, FileNameGivesFolderExtensionAndCaption) {
    struct Case {
        const char *name, *path, *ext, *caption;
    };
    const Case cases[] = {
        {"/home/ann/tools/Mesh Tool.sh", "/home/ann/tools/", ".sh", "Mesh Tool"},
        {"C:\\Games\\Shortcut.lnk", "C:\\Games\\", ".lnk", "Shortcut"},
        {"archive.tar.gz", "", ".gz", "archive.tar"},
        {"/opt/plain", "/opt/", "", "plain"},
        {"/opt/v1.2/plain", "/opt/v1.2/", "", "plain"}, // a dot in the folder is no extension
        {"/opt/trailing.", "/opt/", ".", "trailing"},
        {"", "", "", ""},
    };
    for (const auto &c : cases) {
        const auto parts = splitFileName(c.name);
        EXPECT_EQ(parts.path, c.path) << c.name;
        EXPECT_EQ(parts.ext, c.ext) << c.name;
        EXPECT_EQ(parts.caption, c.caption) << c.name;
    }
    const std::string folder = "/" + std::string(300, 'f') + "/";
    const std::string stem(700, 'n');
    const auto parts = splitFileName(folder + stem + ".exe");
    EXPECT_EQ(parts.path, folder);
    EXPECT_EQ(parts.caption, stem);
    EXPECT_EQ(parts.ext, ".exe");
}
