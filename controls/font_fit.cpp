/*
 * Finds how much a fixed-position form must grow for its texts to fit, and then grows it.
 * layoutScale measures the controls with their current fonts and returns the largest factor
 * needed; scaleLayout multiplies positions and sizes by a factor. The factor is relative to the
 * geometry at the time of measuring, so it should be applied once to each region: a second call
 * would scale the scaled form again.
 */
#include "controls/font_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace orvanta {

namespace {

// The least factor at which a label of size w x h holds its text.
double labelScale(const QLabel *label, const QString &text, int w, int h) {
    const QFontMetrics fm(label->font());
    const int frame = 2 * (label->frameWidth() + label->margin());
    // Without wrapping the factor follows directly from the text: the widest line against the
    // width, and all lines against the height. Three lines with spacing 17 and height 16 need 2 *
    // 17 + 16 = 50 pixels plus the frame. The result may be below 1; layoutScale raises it.
    if (!label->wordWrap()) {
        const QStringList lines = text.split('\n');
        int widest = 0;
        for (const QString &line : lines)
            widest = std::max(widest, fm.horizontalAdvance(line));
        const double wide = (widest + frame + 1.0) / std::max(w, 1);
        const double high =
            (fm.lineSpacing() * (lines.size() - 1) + fm.height() + frame) / static_cast<double>(std::max(h, 1));
        return std::max(wide, high);
    }
    // Widening the label moves the line breaks, so the needed height has no direct formula.
    // Factors are tried in steps of 0.02 until the wrapped text fits, and the search gives up at
    // 4. The room is 100000 high so that only its width shapes the text.
    for (double s = 1.0; s < 4.0; s += 0.02) {
        const QRect room(0, 0, static_cast<int>(w * s) - frame, 100000);
        const QRect need = fm.boundingRect(room, Qt::TextWordWrap | label->alignment(), text);
        if (need.height() + frame <= static_cast<int>(h * s))
            return s;
    }
    return 4.0;
}

double controlScale(const QWidget *w, const QString &extra) {
    // A control without an area has no size to compare with, and would divide by zero below.
    const QRect g = w->geometry();
    if (g.width() <= 0 || g.height() <= 0)
        return 1.0;
    const QFontMetrics fm(w->font());
    // A null extra means the label's own text; an empty but non-null one is measured as it is.
    // Controls other than labels ignore extra.
    if (const auto *l = qobject_cast<const QLabel *>(w))
        return labelScale(l, extra.isNull() ? l->text() : extra, g.width(), g.height());
    // Each check can only raise the factor: a push button 75 wide with 80 pixels of text needs (80
    // + 10) / 75 = 1.2.
    double need = 1.0;
    const auto wide = [&](double pixels) { need = std::max(need, pixels / g.width()); };
    const auto high = [&](double pixels) { need = std::max(need, pixels / g.height()); };
    if (const auto *c = qobject_cast<const QCheckBox *>(w)) {
        const QStyle *st = c->style();
        wide(st->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, c) +
             st->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, c) + fm.horizontalAdvance(c->text()) + 4);
        high(fm.height() + 2);
    } else if (const auto *b = qobject_cast<const QPushButton *>(w)) {
        wide(fm.horizontalAdvance(b->text()) + 10);
        high(fm.height() + 6);
    } else if (const auto *c = qobject_cast<const QComboBox *>(w)) {
        // Every item is measured, not just the current one, so that any later choice fits too.
        int widest = fm.horizontalAdvance(c->placeholderText());
        for (int i = 0; i < c->count(); ++i)
            widest = std::max(widest, fm.horizontalAdvance(c->itemText(i)));
        wide(widest + 24); // the frame and the arrow
        high(fm.height() + 6);
    } else if (qobject_cast<const QLineEdit *>(w)) {
        // Only the line height counts here, since an edit scrolls text that is wider than itself.
        high(fm.height() + 6);
    }
    return need;
}

void scaleControls(QWidget *region, double factor, const QList<QWidget *> &keepSize) {
    const auto scaled = [factor](int v) { return static_cast<int>(std::lround(v * factor)); };
    // Only direct children are moved. Controls nested deeper keep their geometry unless their own
    // parent is passed as a region.
    for (QWidget *w : region->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QRect g = w->geometry();
        if (keepSize.contains(w))
            w->move(scaled(g.x()), scaled(g.y()));
        else
            w->setGeometry(scaled(g.x()), scaled(g.y()), scaled(g.width()), scaled(g.height()));
    }
    // Equal limits mean a fixed width, which would otherwise hold the region at its old size: 300
    // at factor 1.25 becomes 375. A region free to resize keeps its limits.
    if (region->minimumWidth() == region->maximumWidth())
        region->setFixedWidth(scaled(region->minimumWidth()));
    if (region->minimumHeight() == region->maximumHeight() && region->maximumHeight() < QWIDGETSIZE_MAX)
        region->setFixedHeight(scaled(region->minimumHeight()));
}

} // namespace

double layoutScale(const QList<QWidget *> &regions, const QList<std::pair<QWidget *, QString>> &texts) {
    double s = 1.0;
    // One maximum is taken over all regions, so they grow alike and keep their proportions. Hidden
    // children are measured as well.
    for (QWidget *region : regions)
        for (QWidget *w : region->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            s = std::max(s, controlScale(w, QString()));
    for (const auto &[w, text] : texts)
        s = std::max(s, controlScale(w, text));
    // A hundredth more, so that rounding the positions never cuts a pixel.
    return s > 1.0 ? s * 1.01 : 1.0;
}

void scaleLayout(QWidget *region, double factor, const QList<QWidget *> &keepSize) {
    // layoutScale returns exactly 1.0 when everything fits, so the exact comparison is enough to
    // leave such a form untouched.
    if (factor != 1.0)
        scaleControls(region, factor, keepSize);
}

} // namespace orvanta
