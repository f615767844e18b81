// Where the program finds its folders on this system.
#pragma once

#include <QString>

namespace orvanta {

// The folder of the running executable, ending in "/".
QString programFolder();

// A sub-folder of the per-user data folder ("dem", "inf", "tmf",
// "projects"), without a trailing "/": the first start folders of the file
// dialogs, which hold their folders without one.
QString dataFolder(const QString &sub);

// Makes a start folder of the file dialogs on first use: when folder lies
// in the per-user data folder and is missing, it is created with the
// folders above it that are missing, each with mode 0700 (the user's
// terrains are nobody else's). A folder elsewhere, one the user chose, is
// left as it is. Failures are left to the dialog, which then opens elsewhere.
void prepareStartFolder(const QString &folder);

// The user's home folder, ending in "/": where the GTOPO30 folder starts.
QString homeFolder();

// The paint program: the first of kolourpaint, pinta, mtpaint and gimp
// found on PATH, else "gimp".
QString defaultEditor();

} // namespace orvanta
