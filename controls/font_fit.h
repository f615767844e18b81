// Forms laid out in fixed pixel positions for a small face, fitted to the
// font they are shown with: every position and size is scaled by one
// factor, the least that lets every text of the form fit its control, so
// a larger desktop font or a font of 1.5 times the size grows the form
// rather than cutting its texts.
#pragma once

#include <QList>
#include <QString>
#include <utility>

class QWidget;

namespace orvanta {

// The factor (1 or more) that lets every text of the controls laid out in
// `regions` fit: labels (word-wrapped ones in their height), buttons,
// check boxes, the lists' items and the edits' line height; `texts` adds
// texts that the labels will show later (the widest statistics).
double layoutScale(const QList<QWidget *> &regions, const QList<std::pair<QWidget *, QString>> &texts = {});

// Scales the geometry of every control laid out in `region` (its direct
// children) and the region's own fixed width and height by `factor`. The
// controls in `keepSize` move with the layout and keep their size.
void scaleLayout(QWidget *region, double factor, const QList<QWidget *> &keepSize = {});

} // namespace orvanta
