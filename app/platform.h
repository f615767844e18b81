// Where the program finds its folders on this system.
#pragma once

#include <QString>

namespace orvanta {

// The folder of the running executable, ending in "/".
QString programFolder();

// A sub-folder of the per-user data folder, ending in "/" ("dem", "inf",
// "tmf", "projects"): the start folders of the file dialogs.
QString dataFolder(const QString &sub);

// The user's home folder, ending in "/": where the GTOPO30 folder starts.
QString homeFolder();

// The paint program: the first of kolourpaint, pinta, mtpaint and gimp
// found on PATH, else "gimp".
QString defaultEditor();

} // namespace orvanta
