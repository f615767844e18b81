// The pointer over the largest terrain the program makes (12000 x 12000
// cells): one mouse-move event, as a readout and as a step of each brush,
// handled by the main window on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <cstdlib>
#include <filesystem>

#include "seams/dialogs.h"
#include "app/main.h"
#include "seams/process_launcher.h"
#include "controls/anyimage.h"
#include "controls/numedit.h"
#include "terrain/cell.h"
#include "terrain/random_source.h"
#include "terrain/raster_layout.h"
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
        orvanta::writeRaster(raster, kSide, kSide, [](std::int32_t y, std::uint8_t *cells) {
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

Fixture &fixture() {
    static Fixture f;
    return f;
}

void moves(benchmark::State &state, int mode) {
    Fixture &f = fixture();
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
}

void BM_Readout(benchmark::State &state) { moves(state, 0); }
void BM_FlattenStep(benchmark::State &state) { moves(state, 1); }
void BM_AdjustStep(benchmark::State &state) { moves(state, 2); }

} // namespace

BENCHMARK(BM_Readout)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FlattenStep)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_AdjustStep)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
