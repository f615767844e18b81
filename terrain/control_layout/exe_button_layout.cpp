/*
 * Works out the launch button's sizes and texts as plain values and touches no control; fitLabel
 * measures text only through the function the caller passes in.
 */
#include "terrain/control_layout/exe_button_layout.h"

#include "terrain/files/file_util.h"

#include <algorithm>

namespace orvanta {

namespace {
constexpr int kLabelWidth = 64;
constexpr int kMargin = 8; // 4 on each side of the icon
} // namespace

int exeIconSize(bool largeIcon) { return largeIcon ? 32 : 16; }

ControlSize exeAutoSize(bool largeIcon, bool showIcon, bool showLabel) {
    const int icon = exeIconSize(largeIcon);
    ControlSize size{icon + kMargin, icon + kMargin};
    // With the large icon the button is 40 high; it is 104 wide with icon and label, and 72 with
    // the label alone.
    if (showLabel) {
        size.width += kLabelWidth;
        if (!showIcon)
            size.width -= icon;
    }
    return size;
}

FittedLabel fitLabel(std::u32string text, int available, const std::function<int(const std::u32string &)> &width) {
    int textWidth = width(text);
    const int x = std::max(0, (available - textWidth) / 2);
    while (x + textWidth > available && !text.empty()) {
        text.pop_back();
        // Each round eats one more letter before the dots: "abcdefgh" becomes "abcde..", "abcd..",
        // "abc..", then "abc.", which is too short for new dots.
        if (text.size() > 4)
            text.replace(text.size() - 2, 2, U"..");
        textWidth = width(text);
    }
    return {std::move(text), x};
}

FileNameParts splitFileName(std::string_view fileName) {
    FileNameParts parts;
    parts.path = folderOf(fileName);
    const std::string name = fileNameOf(fileName);
    // Searched in the name alone, so a dot in a folder does not count; "tool.tar.gz" gives ".gz"
    // and "tool.tar".
    const std::size_t dot = name.rfind('.');
    parts.ext = dot == std::string::npos ? std::string() : name.substr(dot);
    parts.caption = name.substr(0, dot == std::string::npos ? name.size() : dot);
    return parts;
}

} // namespace orvanta
