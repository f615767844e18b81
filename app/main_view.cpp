// The main window's View menu: how the terrain is drawn (its stored colours,
// shaded relief, elevation colours) and the zoom. Both change only what is
// drawn: the picture, the raster and every file stay as they are.
#include "app/main.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "controls/anyimage.h"
#include "controls/numedit.h"

using namespace orvanta;

void TForm1::buildViewMenu() {
    QMenu *view = menuBar()->addMenu("View");
    view->setObjectName("View1");
    auto *modes = new QActionGroup(this);
    const auto mode = [&](QAction *&action, const char *name, const QString &caption, ViewMode m) {
        action = view->addAction(caption);
        action->setObjectName(name);
        action->setCheckable(true);
        modes->addAction(action);
        connect(action, &QAction::triggered, this, [this, m] { viewModeClick(m); });
    };
    mode(storedColours, "storedColours", "Stored Colours", ViewMode::StoredColours);
    mode(shadedRelief, "shadedRelief", "Shaded Relief", ViewMode::ShadedRelief);
    mode(elevationColours, "elevationColours", "Elevation Colours", ViewMode::ElevationColours);
    storedColours->setChecked(true);
    view->addSeparator();

    const auto zoom = [&](QAction *&action, const char *name, const QString &caption, QList<QKeySequence> keys,
                          void (TForm1::*handler)()) {
        action = view->addAction(caption);
        action->setObjectName(name);
        action->setShortcuts(keys);
        connect(action, &QAction::triggered, this, handler);
    };
    zoom(zoomIn, "zoomIn", "Zoom In", {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
         &TForm1::zoomInClick);
    zoom(zoomOut, "zoomOut", "Zoom Out", {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, &TForm1::zoomOutClick);
    zoom(fitToWindow, "fitToWindow", "Fit to Window", {QKeySequence(Qt::CTRL | Qt::Key_0)}, &TForm1::fitToWindowClick);
    zoom(actualSize, "actualSize", "Actual Size", {QKeySequence(Qt::CTRL | Qt::Key_1)}, &TForm1::actualSizeClick);

    // The shade takes the cells' width from the terrain's latitude: a new
    // latitude shades the terrain anew once it is typed in full.
    const auto reshade = [this] {
        if (look_.active() && !restoringFields_)
            AnyImage1->lookChanged();
    };
    connect(NumEdit1, &QLineEdit::editingFinished, this, reshade);
    connect(NumEdit2, &QLineEdit::editingFinished, this, reshade);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, reshade);

    addView3dItem(view);
}

void TForm1::viewModeClick(ViewMode mode) {
    QAction *item = mode == ViewMode::ShadedRelief       ? shadedRelief
                    : mode == ViewMode::ElevationColours ? elevationColours
                                                         : storedColours;
    item->setChecked(true);
    if (look_.mode() == mode)
        return;
    look_.setMode(mode);
    AnyImage1->lookChanged();
}

namespace {

QPoint viewportCentre(QScrollArea *box) {
    const QRect r = box->viewport()->rect();
    return r.center();
}

} // namespace

void TForm1::zoomAbout(double zoom, QPoint anchor) {
    const double before = AnyImage1->zoom();
    QScrollBar *h = ScrollBox1->horizontalScrollBar();
    QScrollBar *v = ScrollBox1->verticalScrollBar();
    // The point of the picture under the anchor, in cells.
    const QPoint at = AnyImage1->mapFrom(ScrollBox1->viewport(), anchor);
    const double cx = at.x() / before;
    const double cy = at.y() / before;
    AnyImage1->setZoom(zoom);
    const double after = AnyImage1->zoom();
    if (after == before)
        return;
    // The scroll box follows the view's new size at once; then the cell
    // goes back under the anchor.
    h->setValue(static_cast<int>(std::lround(cx * after - anchor.x())));
    v->setValue(static_cast<int>(std::lround(cy * after - anchor.y())));
}

void TForm1::zoomInClick() { zoomAbout(AnyImage1->zoom() * 2, viewportCentre(ScrollBox1)); }

void TForm1::zoomOutClick() { zoomAbout(AnyImage1->zoom() / 2, viewportCentre(ScrollBox1)); }

void TForm1::actualSizeClick() { zoomAbout(1.0, viewportCentre(ScrollBox1)); }

void TForm1::fitToWindowClick() {
    const QImage &picture = AnyImage1->bitmap();
    if (picture.isNull())
        return;
    const QSize room = ScrollBox1->maximumViewportSize();
    const double zoom = std::min(static_cast<double>(room.width()) / picture.width(),
                                 static_cast<double>(room.height()) / picture.height());
    AnyImage1->setZoom(zoom);
    ScrollBox1->horizontalScrollBar()->setValue(0);
    ScrollBox1->verticalScrollBar()->setValue(0);
}
