// The pointer over the largest terrain the program makes (12000 x 12000
// cells): one mouse-move event, as a readout and as a step of each brush,
// handled by the main window on the offscreen platform, in each of the
// View menu's looks and at several zooms; and Undo of a whole-terrain edit
// beside a copy of the raster.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "seams/dialogs.h"
#include "app/main.h"
#include "seams/process_launcher.h"
#include "controls/anyimage.h"
#include "controls/numedit.h"
#include "terrain/raster/cell.h"
#include "terrain/raster/edit_history.h"
#include "terrain/raster/random_source.h"
#include "terrain/raster/raster_layout.h"
#include "zeveruveze/zeveruveze.h"

namespace {

constexpr int kSide = 12000;

struct Fixture {
    orvanta::QtDialogs dialogs;
    orvanta::QtProcessLauncher launcher;
    orvanta::SeededRandomSource random{12345};
    std::unique_ptr<TForm1> form;

    Fixture() {
        auto folder = orvanta::WorkingFolder::create();
        orvanta::GraphicsRoutines graphics{&_anytobmps, &_anytogrey};
        form = std::make_unique<TForm1>(orvanta::FormSeams{dialogs, launcher, random, std::move(*folder), graphics});
        const std::string raster = form->workingPath(orvanta::WorkingFile::Raster);
        orvanta::writeRaster(raster, {.cols = kSide, .rows = kSide}, [](std::int32_t y, std::uint8_t *cells) {
            for (int x = 0; x < kSide; ++x)
                orvanta::encodeCell(cells + 3 * x, (x + y) % 3000);
        });
        orvanta::TerrainState &s = form->state();
        s.rows = s.cols = kSide;
        s.cellSize = 3;
        form->ReloadImage();
        form->show();
        QApplication::processEvents();
        if (form->AnyImage1->bitmap().width() != kSide)
            std::abort();
    }
};

// Made at the first benchmark that needs it and let go before the
// application object, which its window needs to the end.
std::unique_ptr<Fixture> &fixtureHolder() {
    static std::unique_ptr<Fixture> f;
    return f;
}

Fixture &fixture() {
    if (!fixtureHolder())
        fixtureHolder() = std::make_unique<Fixture>();
    return *fixtureHolder();
}

// The look (0 stored colours, 1 shaded relief, 2 elevation colours) and
// the zoom the steps are drawn in; choosing a look shades the terrain once,
// before the timing.
void view(Fixture &f, int look, double zoom) {
    QAction *looks[] = {f.form->storedColours, f.form->shadedRelief, f.form->elevationColours};
    looks[look]->trigger();
    f.form->AnyImage1->setZoom(zoom);
    QApplication::processEvents();
}

void moves(benchmark::State &state, int mode) {
    Fixture &f = fixture();
    view(f, static_cast<int>(state.range(0)), state.range(1) / 16.0);
    f.form->ComboBox5->setCurrentIndex(mode);
    f.form->state().brushDown = mode != 0;
    f.form->NumEdit8->setNumber(7);
    f.form->NumEdit9->setNumber(250);
    int i = 0;
    for (auto _ : state) {
        const int x = 100 + (i * 37) % (kSide - 200);
        const int y = 100 + (i * 53) % (kSide - 200);
        f.form->AnyImage1MouseMove(x, y);
        // The repaint the event asks for happens in the event loop, within
        // the frame as well.
        QApplication::processEvents();
        ++i;
    }
    f.form->state().brushDown = false;
    f.form->AnyImage1MouseUp(Qt::LeftButton, 0, 0); // the stroke's step
}

void BM_Readout(benchmark::State &state) { moves(state, 0); }
void BM_FlattenStep(benchmark::State &state) { moves(state, 1); }
void BM_AdjustStep(benchmark::State &state) { moves(state, 2); }

double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Undo of Lower Terrain 5m (the raster and the picture put back), each
// round after a Redo outside the timing; side by side with copying the
// raster in the same round, just before it: "copy_s" is the copy's mean,
// "ratio" the mean of each round's Undo over its copy.
void BM_UndoWholeEdit(benchmark::State &state) {
    Fixture &f = fixture();
    view(f, 0, 1.0);
    f.form->history().clear();
    f.form->lower5Click();
    const std::string raster = f.form->workingPath(orvanta::WorkingFile::Raster);
    const std::string copy = raster + ".copy";
    double copies = 0, ratios = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        orvanta::copyWhole(raster, copy);
        const double copied = seconds(t);
        std::remove(copy.c_str());
        t = std::chrono::steady_clock::now();
        f.form->undoClick();
        QApplication::processEvents();
        const double undone = seconds(t);
        if (!f.form->history().canRedo())
            std::abort(); // no step was undone: nothing was measured
        state.SetIterationTime(undone);
        copies += copied;
        ratios += undone / copied;
        f.form->redoClick();
        QApplication::processEvents();
    }
    state.counters["copy_s"] = copies / static_cast<double>(state.iterations());
    state.counters["ratio"] = ratios / static_cast<double>(state.iterations());
    f.form->history().clear();
}

void BM_CopyRaster(benchmark::State &state) {
    Fixture &f = fixture();
    const std::string raster = f.form->workingPath(orvanta::WorkingFile::Raster);
    const std::string copy = raster + ".copy";
    for (auto _ : state)
        orvanta::copyWhole(raster, copy);
    std::remove(copy.c_str());
}

// Each look at 1/16, 1 and 4 cells a pixel: range(0) the look, range(1)
// sixteen times the zoom.
void looksAndZooms(benchmark::internal::Benchmark *b) {
    for (int look = 0; look < 3; ++look)
        for (int zoom16 : {1, 16, 64})
            b->Args({look, zoom16});
    b->ArgNames({"look", "zoom16"});
}

} // namespace

BENCHMARK(BM_Readout)->Apply(looksAndZooms)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FlattenStep)
    ->Apply(looksAndZooms)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_AdjustStep)
    ->Apply(looksAndZooms)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_UndoWholeEdit)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime();
BENCHMARK(BM_CopyRaster)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

int main(int argc, char **argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixtureHolder().reset();
    return 0;
}
