// The 3D view of the desktop program on a virtual display with Mesa's
// llvmpipe (tests/support/with_xvfb.sh): the window draws what
// orvanta-batch render draws for the same view; in the main window it
// opens from View > "3D View", follows a brush stroke while it is painted
// and every new picture, rings the cell under the pointer in the map, and
// a double click in it centres the map on the cell clicked.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QImage>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main.h"
#include "app/terrain_view3d.h"
#include "controls/anyimage.h"
#include "controls/numedit.h"
#include "terrain/raster/random_source.h"
#include "terrain/raster/raster_cells.h"
#include "tests/support/batch_run.h"
#include "tests/support/main_window_fixture.h"
#include "tests/support/project_builder.h"

#include <QComboBox>

namespace orvanta {
namespace {

// Draws and waits for the frame to be shown, then reads it back.
QImage frameOf(TerrainView3D &view) {
    QSignalSpy swapped(&view, &QOpenGLWidget::frameSwapped);
    view.update();
    EXPECT_TRUE(swapped.wait(20000));
    return view.grabFramebuffer().convertToFormat(QImage::Format_RGB888);
}

struct Difference {
    double mean = 0;
    double within8 = 0; // the share of pixels no channel of which differs by more than 8
};

Difference difference(const QImage &a, const QImage &b) {
    Difference d;
    if (a.size() != b.size())
        return {255, 0};
    std::int64_t sum = 0, close = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const uchar *p = a.constScanLine(y) + 3 * x, *q = b.constScanLine(y) + 3 * x;
            int worst = 0;
            for (int i = 0; i < 3; ++i) {
                sum += std::abs(p[i] - q[i]);
                worst = std::max(worst, std::abs(p[i] - q[i]));
            }
            close += worst <= 8;
        }
    const double n = static_cast<double>(a.width()) * a.height();
    return {sum / (3 * n), close / n};
}

TEST(View3DWindow, DrawsWhatRenderDraws) {
    test::BatchSandbox box;
    const std::string project = box.path("ridge.tpr");
    ASSERT_TRUE(test::ProjectBuilder()
                    .north(46, 30)
                    .east(8, 0)
                    .size(6, 4)
                    .cells(120, 80, 3)
                    .elevations([](int x, int y) -> std::int64_t {
                        if (x + y < 20)
                            return 0; // sea in the north-west corner
                        return 900 + static_cast<std::int64_t>(700 * std::exp(-std::pow((x - 70) / 15.0, 2)) +
                                                               80 * std::sin(y / 6.0));
                    })
                    .write(project));
    const RasterCells cells = readRasterCells(box.path("ridge.bmp"), {.cols = 120, .rows = 80});
    ASSERT_TRUE(cells.ok()) << cells.reason;
    const QImage picture(cells.bytes.data(), 120, 80, 360, QImage::Format_RGB888);

    // clang-format off
    const struct Case {
        std::vector<std::string> options;
        SceneView view;
    } cases[] = {
        {{}, SceneView{}},
        {{"--azimuth", "230", "--elevation", "25", "--distance", "9000", "--exaggeration", "4", "--look", "elevation",
          "--sun-azimuth", "120", "--sun-altitude", "30"},
         SceneView{230, 25, 9000, 4, SceneLook::ElevationColours, 120, 30}},
        {{"--look", "stored", "--elevation", "60"}, SceneView{0, 60, 0, 1, SceneLook::StoredColours}},
    };
    // clang-format on
    TerrainView3D view;
    view.setSource([&]() -> const QImage & { return picture; }, [] { return ReliefScale{46.5, 3}; }, nullptr);
    view.setFixedSize(480, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(view.devicePixelRatioF(), 1.0);
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        const std::string out = box.path("render" + std::to_string(n++) + ".png");
        std::vector<std::string> args{"render", project, out, "--size", "480x300"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const test::BatchResult r = box.run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const QImage rendered = QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_RGB888);
        view.setSceneView(c.view);
        const QImage shown = frameOf(view);
        ASSERT_TRUE(view.failure().isEmpty()) << view.failure().toStdString();
        const Difference d = difference(shown, rendered);
        EXPECT_LE(d.mean, 2.0);
        EXPECT_GE(d.within8, 0.99);
    }
}

class Random9 : public RandomSource {
public:
    int next() override { return 9; }
};

class View3DMainWindow : public test::MainWindowFixture {
protected:
    View3DMainWindow() {
        graphics = test::graphicsLibrary();
        numbers = &random;
        shown = true;
    }
    TerrainView3D *open3d() {
        form->view3d->trigger();
        auto *dock = form->findChild<QDockWidget *>("View3DDock");
        EXPECT_TRUE(dock);
        if (!dock)
            return nullptr;
        EXPECT_TRUE(dock->isVisible());
        auto *view = dock->findChild<TerrainView3D *>("view3d");
        EXPECT_TRUE(view);
        if (view) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(view->window()));
        }
        return view;
    }
    static int changedPixels(const QImage &a, const QImage &b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    }
    Random9 random;
};

std::int64_t hills(int x, int y) {
    return 400 + static_cast<std::int64_t>(200 * std::sin(x / 11.0) * std::cos(y / 17.0));
}

TEST_F(View3DMainWindow, FollowsStrokesPicturesAndThePointer) {
    showTerrain(200, 150, 3, 600, hills);
    // The last menu item of the View menu.
    EXPECT_EQ(form->findChild<QMenu *>("View1")->actions().last(), form->view3d);
    TerrainView3D *view = open3d();
    ASSERT_TRUE(view);
    const QImage first = frameOf(*view);

    // A stroke shows while it is painted, before the button is let go.
    form->ComboBox5->setCurrentIndex(1);
    form->NumEdit9->setNumber(1500);
    QTest::mousePress(form->AnyImage1, Qt::LeftButton, {}, QPoint(100, 75));
    QMouseEvent move(QEvent::MouseMove, QPointF(104, 75), form->AnyImage1->mapToGlobal(QPointF(104, 75)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form->AnyImage1, &move);
    const QImage painting = frameOf(*view);
    EXPECT_GT(changedPixels(first, painting), 30);
    QTest::mouseRelease(form->AnyImage1, Qt::LeftButton, {}, QPoint(104, 75));

    // Undo shows at once: the stroke is gone again (the ring around the
    // pointer's cell aside, which the pointer left in the map).
    form->ComboBox5->setCurrentIndex(0);
    form->Undo1->trigger();
    view->setMarker(std::nullopt);
    EXPECT_EQ(changedPixels(first, frameOf(*view)), 0);

    // A new picture shows at once.
    showTerrain(200, 150, 3, 600, [](int x, int y) -> std::int64_t { return 300 + x + y; });
    EXPECT_GT(changedPixels(first, frameOf(*view)), 1000);

    // The pointer over the map rings its cell.
    const QImage plain = frameOf(*view);
    QMouseEvent hover(QEvent::MouseMove, QPointF(100, 75), form->AnyImage1->mapToGlobal(QPointF(100, 75)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(form->AnyImage1, &hover);
    EXPECT_GT(changedPixels(plain, frameOf(*view)), 10);
}

TEST_F(View3DMainWindow, DoubleClickCentresTheMapAndTheChoicesStay) {
    showTerrain(1200, 900, 3, 600, hills);
    form->resize(700, 500);
    TerrainView3D *view = open3d();
    ASSERT_TRUE(view);
    frameOf(*view);
    // The middle of the 3D view looks at the middle of the terrain.
    QTest::mouseDClick(view, Qt::LeftButton, {}, view->rect().center());
    QScrollArea *box = form->ScrollBox1;
    const QPoint seen(box->horizontalScrollBar()->value() + box->viewport()->width() / 2,
                      box->verticalScrollBar()->value() + box->viewport()->height() / 2);
    EXPECT_LE(std::abs(seen.x() - 600), 20) << seen.x();
    EXPECT_LE(std::abs(seen.y() - 450), 20) << seen.y();

    // Docked beside the map and 5x: so it opens next time.
    auto *dock = form->findChild<QDockWidget *>("View3DDock");
    dock->setFloating(false);
    dock->findChild<QSlider *>("VerticalExaggeration")->setValue(5);
    EXPECT_EQ(view->sceneView().exaggeration, 5);
    form.reset();
    form = open();
    showTerrain(50, 50, 3, 600, hills);
    TerrainView3D *again = open3d();
    ASSERT_TRUE(again);
    EXPECT_FALSE(form->findChild<QDockWidget *>("View3DDock")->isFloating());
    EXPECT_EQ(again->sceneView().exaggeration, 5);
}

} // namespace
} // namespace orvanta
