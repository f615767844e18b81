// The About box's pictures, drawn in code so that they scale with nothing
// and need no files: the program's emblem, the website globe, the letter of
// the contact button, and the program's icon.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace orvanta {

// A terrain mesh over a sky, side x side pixels.
QPixmap emblemPicture(int side);
// A globe with its meridians and parallels.
QPixmap globePicture(int side);
// A closed letter.
QPixmap letterPicture(int side);
// The emblem at the icon sizes (16, 32, 48).
QIcon programIcon();

} // namespace orvanta
