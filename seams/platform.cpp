/*
 * Finds the program's folders and the paint program through Qt, and creates missing start folders
 * inside the per-user data folder. withSlash gives paths a closing "/", which the joins and the
 * prefix test in prepareStartFolder rely on.
 */
#include "seams/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

namespace orvanta {

static QString withSlash(QString path) {
    if (!path.endsWith('/'))
        path += '/';
    return path;
}

QString programFolder() { return withSlash(QCoreApplication::applicationDirPath()); }

QString dataFolder(const QString &sub) {
    return withSlash(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)) + sub;
}

void prepareStartFolder(const QString &folder) {
    const QString data = withSlash(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // With both sides closed by "/", data "/d/app/" matches "/d/app" but not "/d/app2". An empty
    // location becomes "/", which would match every absolute path.
    if (data == "/" || !withSlash(folder).startsWith(data))
        return;
    // The closing "/" brings the last folder into the walk: "/a/b/" tries "/a", then "/a/b".
    const QByteArray path = QFile::encodeName(withSlash(QDir::cleanPath(folder)));
    // Each folder from the top down; mkdir with 0700 never widens what the
    // umask allows, and an existing one is left as it is.
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = path.left(slash);
        struct stat st {};
        if (::stat(part.constData(), &st) == 0)
            continue;
        // EEXIST means another process made the folder after the stat.
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return;
    }
}

QString homeFolder() { return withSlash(QDir::homePath()); }

QString defaultEditor() {
    for (const char *name : {"kolourpaint", "pinta", "mtpaint", "gimp"}) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
    }
    return "gimp";
}

} // namespace orvanta
