/*
 * Builds the status texts and chooses by measured pixel width which form of one to show. Each
 * builder must list its shorter forms from longest to shortest, because fittingStatus stops at the
 * first that fits and elides the last when none does.
 */
#include "app/status_line.h"

#include "import/condition.h"

namespace orvanta {

QString fittingStatus(const StatusText &text, const QFontMetrics &fm, int width) {
    if (fm.horizontalAdvance(text.full) <= width)
        return text.full;
    for (const QString &s : text.shorter)
        if (fm.horizontalAdvance(s) <= width)
            return s;
    // With no shorter forms the full text is elided; the check also keeps back() from being called
    // on an empty list.
    return fm.elidedText(text.shorter.isEmpty() ? text.full : text.shorter.back(), Qt::ElideRight, width);
}

QString statusToolTip(const StatusText &text) { return (QStringList(text.full) + text.notes).join('\n'); }

StatusText conditionStatus(const ConditionResult &result) {
    StatusText t;
    t.full = QString::fromStdString(conditionSummary(result));
    for (const std::string &note : result.notes)
        t.notes << QString::fromLocal8Bit(note.c_str());
    // Only exactly 1 takes the singular: 0 gives "0 cells changed", then "0 changed".
    const qint64 cells = result.cellsChanged;
    const QString changed = QString::number(cells) + (cells == 1 ? " cell changed" : " cells changed");
    t.shorter = {changed, QString::number(cells) + " changed"};
    return t;
}

StatusText pastEndStatus(std::int64_t cells) {
    const QString n = QString::number(cells);
    return {QString("%1 cell%2 past the end of the file").arg(n, cells == 1 ? "" : "s"),
            {QString("File short by %1 cell%2").arg(n, cells == 1 ? "" : "s"), "File too short"}};
}

// For an undo the forms run "Cannot undo: the working folder is full", "Cannot undo: folder full",
// "Cannot undo".
StatusText historyFullStatus(bool forward) {
    const QString what = forward ? "Cannot redo" : "Cannot undo";
    return {what + ": the working folder is full", {what + ": folder full", what}};
}

StatusText readingFoldersStatus() { return {"Reading the data folders", {"Reading folders", "Reading"}}; }

StatusText conditioningStatus() { return {"Conditioning Terrain", {"Conditioning"}}; }

} // namespace orvanta
