// The layout rules of TExeButton, the launch button: its icon size, its size
// with Auto, the fitting of its label, and what a file name gives it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvanta {

// The icon's side: 32 for the large icon, 16 for the small one.
int exeIconSize(bool largeIcon);

struct ControlSize {
    int width = 0, height = 0;
    friend bool operator==(const ControlSize &, const ControlSize &) = default;
};

// The size that Auto gives: the icon size plus 8 high; as wide as high, plus
// the label width (64) with a label, less the icon size when the label is
// shown without the icon.
ControlSize exeAutoSize(bool largeIcon, bool showIcon, bool showLabel);

// A label fitted into an available width, with the x at which it starts
// (relative to the label area).
struct FittedLabel {
    std::u32string text;
    int x = 0;
};

// Centres the text in the available width (x at least 0). While it does not
// fit, the last character is dropped and, while more than four characters
// remain, the last two become dots, and the text is measured again; x stays
// where the first measurement put it. Stops at the empty text, so an
// available width below 0 cannot loop. Works on code points, so no character
// is ever cut in half.
FittedLabel fitLabel(std::u32string text, int available, const std::function<int(const std::u32string &)> &width);

// What a file name gives the button: the folder with its trailing separator,
// the extension from the last "." of the name part (with the dot, letter case
// as written; "" when there is none), and the name part without that
// extension as the caption.
struct FileNameParts {
    std::string path, ext, caption;
};
FileNameParts splitFileName(std::string_view fileName);

} // namespace orvanta
