// The status line's own texts, those of the commands that say more than a
// short word while they run or once they are done. The status line is as
// wide as the left panel, which is laid out to the font; a text too wide
// for it is shown in the first of its shorter forms that fits, and in full
// as the line's tooltip.
#pragma once

#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace orvanta {

struct ConditionResult;

struct StatusText {
    QString full;           // the whole line: shown when it fits
    QStringList shorter;    // shorter forms, longest first, tried in turn
    QStringList notes = {}; // what the command has to add, after the line
};

// The whole of it, the line then its notes, one a line: the tooltip.
QString statusToolTip(const StatusText &text);

// What the line shows of text in width pixels at the font of fm: the full
// text, else the first shorter form that fits, else the shortest elided.
QString fittingStatus(const StatusText &text, const QFontMetrics &fm, int width);

// Condition Terrain's counts, and its notes.
StatusText conditionStatus(const ConditionResult &result);
// The cells of an imported area that lay past the end of a short file.
StatusText pastEndStatus(std::int64_t cells);
// An undo or redo refused for want of room in the working folder.
StatusText historyFullStatus(bool forward);
StatusText readingFoldersStatus();
StatusText conditioningStatus();

} // namespace orvanta
