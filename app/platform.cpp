/*
 * Supplies the program's, data and home folders, each path ending in a slash so that a file name
 * can be appended directly, and picks a picture editor.
 */
#include "app/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace orvanta {

static QString withSlash(QString path) {
    if (!path.endsWith('/'))
        path += '/';
    return path;
}

QString programFolder() { return withSlash(QCoreApplication::applicationDirPath()); }

QString dataFolder(const QString &sub) {
    return withSlash(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)) + sub + "/";
}

QString homeFolder() { return withSlash(QDir::homePath()); }

QString defaultEditor() {
    // The first one found wins: with pinta and gimp installed, pinta is returned.
    for (const char *name : {"kolourpaint", "pinta", "mtpaint", "gimp"}) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
    }
    return "gimp";
}

} // namespace orvanta
