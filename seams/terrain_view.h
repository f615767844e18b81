// What the main window needs of its picture of the terrain: the file it
// shows (writing the name loads it, and only a changed name loads) and the
// bitmap it holds, which is what the brushes paint into.
#pragma once

#include <QImage>
#include <QString>

namespace orvanta {

class TerrainView {
public:
    virtual ~TerrainView() = default;
    virtual QString fileName() const = 0;
    virtual void setFileName(const QString &name) = 0;
    virtual const QImage &bitmap() const = 0;
};

} // namespace orvanta
