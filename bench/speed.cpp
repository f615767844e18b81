// Each workload on the largest terrains as one engine call in this process,
// beside the plain file work that bounds it (the limit): Google Benchmark,
// one benchmark a workload. Every repetition runs the limit and then the
// engine call on freshly put back inputs, so both see the same page cache
// and the same machine load; the benchmark's time is the engine call's, the
// counters carry the limit's time and both peaks of resident memory. What
// the runs before wrote is synced to the disk before each run.
//
//   speed inputs FOLDER          writes the inputs (about 1 GB)
//   speed terrain FOLDER SIDE [grid]   one size of the end-to-end table (makeTerrain)
//   SPEED_INPUTS=FOLDER speed --benchmark_repetitions=5 [--benchmark_filter=...]
//
// bench/compare.sh runs every benchmark in a fresh process of its own.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "seams/dialogs.h"
#include "app/main.h"
#include "seams/process_launcher.h"
#include "bench/speed_common.h"
#include "controls/anyimage.h"
#include "import/region_extract.h"
#include "sdk/dem_file.h"
#include "store/project_file.h"
#include "store/settings_store.h"
#include "terrain/raster/random_source.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/raster/resample.h"
#include "terrain/raster/whole_edits.h"
#include "zeveruveze/zeveruveze.h"

namespace {

using namespace orvanta;
using namespace orvanta::speed;

const Inputs &inputs() {
    static const Inputs in{[] {
        const char *dir = std::getenv("SPEED_INPUTS");
        if (!dir || !*dir) {
            std::fprintf(stderr, "speed: set SPEED_INPUTS to the folder made by 'speed inputs'\n");
            std::exit(2);
        }
        return std::string(dir);
    }()};
    return in;
}

[[noreturn]] void fatal(const std::string &what) {
    std::fprintf(stderr, "speed: %s\n", what.c_str());
    std::exit(1);
}

void mustCopy(const std::string &from, const std::string &to) {
    if (!kernelCopy(from, to))
        fatal("cannot copy " + from + " to " + to);
}

// One side of a workload: put back what it works on (not timed), then the
// work itself (timed), which says whether it did it.
struct Side {
    std::function<void()> prepare;
    std::function<bool()> run;
};

struct Run {
    double seconds;
    double peak;
    double base;
};

Run measure(const Side &side, const char *which) {
    if (side.prepare)
        side.prepare();
    // What the runs before wrote goes to the disk first, so that no run
    // waits for another's write-back: each starts as a command does on a
    // machine at rest.
    ::sync();
    const double base = residentMiB();
    resetPeak();
    const double t0 = now();
    const bool ok = side.run();
    const double t1 = now();
    const double peak = peakMiB();
    if (!ok)
        fatal(std::string(which) + " side of the workload failed");
    return {t1 - t0, peak, base};
}

// A first round of both sides is run and not counted: it leaves every file
// the runs write in place, so that each counted run of either side replaces
// a file, as the program's commands do, and it warms the caches. The
// workload's own memory is its peak less what the process held before that
// round: memory the allocator keeps after a run stays resident and would
// hide in the figure of a later run's start.
void compare(benchmark::State &state, const std::string &workload, const Side &ours, const Side &limit) {
    static std::map<std::string, double> firstBase;
    auto found = firstBase.find(workload);
    if (found == firstBase.end()) {
        const double before = residentMiB();
        measure(limit, "the limit");
        measure(ours, "the engine");
        found = firstBase.emplace(workload, before).first;
    }
    for (auto _ : state) {
        const Run l = measure(limit, "the limit");
        const Run o = measure(ours, "the engine");
        state.SetIterationTime(o.seconds);
        state.counters["limit_s"] = l.seconds;
        state.counters["peak_MiB"] = o.peak;
        state.counters["base_MiB"] = found->second;
        state.counters["limit_peak_MiB"] = l.peak;
    }
}

// ---------------------------------------------------------------- Get Data

// The window of the region: 1200 x 1200 cells whose north-west corner lies
// at 30 N 10 W, row 1200 and column 1200 of tile W020N40.
constexpr int kRegion = 1200;
constexpr double kRegionLat = 30, kRegionLon = -10;
constexpr std::int64_t kRegionRow = 1200, kRegionCol = 1200;

void BM_GetData(benchmark::State &state) {
    const Inputs &in = inputs();
    const std::string picture = in.scratch("temp.ppm");
    Side ours{{}, [&] {
                  RegionRequest r;
                  r.sourceResolution = 30;
                  r.layoutLat = kRegionLat;
                  r.layoutLon = kRegionLon;
                  r.regionRows = r.regionCols = kRegion;
                  r.tileSouth = -10;
                  r.tileWest = -20;
                  r.sourcePath = in.tile();
                  r.picturePath = picture;
                  return getRegionData(r).outcome == GetDataOutcome::Written;
              }};
    // Reading the same rows twice and writing as many picture bytes, with
    // stdio and nothing else.
    Side limit{{}, [&] {
                   std::FILE *src = std::fopen(in.tile().c_str(), "rb");
                   std::FILE *out = std::fopen(picture.c_str(), "wb");
                   if (!src || !out)
                       return false;
                   std::vector<unsigned char> row(2 * kRegion), pixels(3 * kRegion, 7);
                   unsigned sum = 0;
                   for (int pass = 0; pass < 2; ++pass) {
                       for (int i = 0; i < kRegion; ++i) {
                           std::fseek(src, static_cast<long>((kRegionRow + i) * 2 * kTileCols + 2 * kRegionCol),
                                      SEEK_SET);
                           if (std::fread(row.data(), 1, row.size(), src) != row.size())
                               return false;
                           sum += row[i];
                       }
                   }
                   benchmark::DoNotOptimize(sum);
                   std::fputs("P6\n1200 1200\n255\n", out);
                   for (int i = 0; i < kRegion; ++i)
                       std::fwrite(pixels.data(), 1, pixels.size(), out);
                   std::fclose(src);
                   return std::fclose(out) == 0;
               }};
    compare(state, __func__, ours, limit);
}

// ---------------------------------------------------------------- projects

ProjectValues bigProjectValues() {
    const std::optional<ProjectValues> v = readProjectFile(inputs().bigProject());
    if (!v)
        fatal("cannot read " + inputs().bigProject());
    return *v;
}

// Save Project: the 17 lines and the companion bitmap, a copy of the
// working raster. The limit copies the two files.
void BM_ProjectSave(benchmark::State &state) {
    const Inputs &in = inputs();
    const std::string raster = in.scratch("temp.bmp");
    const std::string project = in.scratch("saved.tpr");
    const ProjectValues values = bigProjectValues();
    mustCopy(in.bigRaster(), raster);
    Side ours{{}, [&] {
                  const ProjectSaveResult r = saveProject(project, values, raster);
                  return r.projectWritten && r.companionWritten;
              }};
    Side limit{{},
               [&] { return plainCopy(in.bigProject(), project) && plainCopy(raster, companionBitmapName(project)); }};
    compare(state, __func__, ours, limit);
}

// Load Project: the 17 lines read and the companion copied over the
// working raster.
void BM_ProjectLoad(benchmark::State &state) {
    const Inputs &in = inputs();
    const std::string raster = in.scratch("temp.bmp");
    Side ours{{}, [&] {
                  const std::optional<ProjectValues> v = readProjectFile(in.bigProject());
                  return v && v->rows == kBigSide && restoreCompanion(in.bigProject(), raster);
              }};
    Side limit{{}, [&] {
                   return plainCopy(in.bigProject(), in.scratch("read.tpr")) &&
                          plainCopy(companionBitmapName(in.bigProject()), raster);
               }};
    compare(state, __func__, ours, limit);
}

// ---------------------------------------------------------------- Export DEM

// Export DEM File: the raster's elevations as 16-bit cells, north row
// first. The limit copies a file of the DEM's size, 288 MB.
void BM_ExportDem(benchmark::State &state) {
    const Inputs &in = inputs();
    const std::string dem = in.scratch("export.dem");
    SdkTerrain terrain;
    terrain.rows = terrain.cols = kBigSide;
    terrain.cellSize = 3;
    terrain.baseElevation = 12;
    Side ours{{}, [&] { return writeDemFile(in.bigRaster(), dem, terrain).ok(); }};
    Side limit{{}, [&] { return plainCopy(in.bigGrid(), dem); }};
    compare(state, __func__, ours, limit);
}

// ---------------------------------------------------------------- edits

// Flatten all rewrites the cells in place: the limit copies the raster
// once. Lower, Scale and Adjust stream it into the scratch raster and copy
// that over: the limit copies it twice.
void wholeEdit(benchmark::State &state, int edit) {
    const Inputs &in = inputs();
    const std::string raster = in.scratch("temp.bmp"), scratch = in.scratch("temp.dat");
    const std::string copy = in.scratch("copy.bmp"), copyScratch = in.scratch("copy.dat");
    const auto putBack = [&] { mustCopy(in.bigRaster(), raster); };
    Side ours{putBack, [&] {
                  if (edit < 0)
                      return flattenAll(raster, {.cols = kBigSide, .rows = kBigSide}).outcome == EditOutcome::Done;
                  const WholeEdit kind = static_cast<WholeEdit>(edit);
                  const std::int32_t amount = kind == WholeEdit::Scale ? 150 : -30;
                  return editAll(raster, scratch,
                                 {.edit = kind, .amount = amount, .size = {.cols = kBigSide, .rows = kBigSide}})
                             .outcome == EditOutcome::Done;
              }};
    Side limit{putBack, [&] {
                   if (edit < 0)
                       return plainCopy(raster, copy);
                   return plainCopy(raster, copyScratch) && plainCopy(copyScratch, copy);
               }};
    compare(state, __func__ + std::to_string(edit), ours, limit);
}

void BM_Flatten(benchmark::State &state) { wholeEdit(state, -1); }
void BM_Lower5(benchmark::State &state) { wholeEdit(state, static_cast<int>(WholeEdit::Lower5)); }
void BM_Scale(benchmark::State &state) { wholeEdit(state, static_cast<int>(WholeEdit::Scale)); }
void BM_Adjust(benchmark::State &state) { wholeEdit(state, static_cast<int>(WholeEdit::Adjust)); }

// ---------------------------------------------------------------- resampling

// The 4800 x 4800 raster resampled to side x side: doubling (9600) or the
// 2.5 step of 3 arc-seconds (12000). The limit copies a file of the
// output's size.
void resample(benchmark::State &state, int side) {
    const Inputs &in = inputs();
    const std::string raster = in.scratch("temp.bmp");
    const std::string sized = in.scratch("output-sized.bmp"), copy = in.scratch("copy.bmp");
    if (!writeFileOfSize(sized, rasterFileSize({.cols = side, .rows = side})))
        fatal("cannot write " + sized);
    Side ours{[&] { mustCopy(in.midRaster(), raster); },
              [&] {
                  return resampleRaster(
                             raster, {.from = {.cols = kMidSide, .rows = kMidSide}, .to = {.cols = side, .rows = side}})
                             .outcome == ResampleOutcome::Done;
              }};
    Side limit{{}, [&] { return plainCopy(sized, copy); }};
    compare(state, __func__ + std::to_string(side), ours, limit);
}

void BM_Double(benchmark::State &state) { resample(state, 2 * kMidSide); }
void BM_Resample25(benchmark::State &state) { resample(state, kMidSide * 5 / 2); }

// ---------------------------------------------------------------- the view

// The main window on the offscreen platform, as the desktop program builds
// it, with its settings kept in memory.
class MemorySettings : public SettingsBackend {
public:
    std::optional<std::string> read(const std::string &, const std::string &) override { return std::nullopt; }
    bool write(const std::string &, const std::string &, const std::string &) override { return true; }
};

struct Window {
    QtDialogs dialogs;
    QtProcessLauncher launcher;
    SeededRandomSource random{12345};
    MemorySettings settings;
    std::unique_ptr<TForm1> form;

    Window() {
        auto folder = WorkingFolder::create(inputs().scratch(""));
        if (!folder)
            fatal("cannot make a working folder");
        GraphicsRoutines graphics{&_anytobmps, &_anytogrey};
        form = std::make_unique<TForm1>(FormSeams{dialogs, launcher, random, std::move(*folder), graphics, &settings});
        mustCopy(inputs().bigRaster(), raster());
        TerrainState &s = form->state();
        s.rows = s.cols = kBigSide;
        s.cellSize = 3;
    }
    std::string raster() const { return form->workingPath(WorkingFile::Raster); }
    bool showsBigRaster() const { return form->view().bitmap().width() == kBigSide; }
};

// ReloadImage: the view reads the working raster anew through the graphics
// library. The limit: Qt's own reader loading the same bitmap into an image.
void BM_ReloadImage(benchmark::State &state) {
    Window w;
    QImageReader::setAllocationLimit(0);
    Side ours{{}, [&] {
                  w.form->ReloadImage();
                  return w.showsBigRaster();
              }};
    Side limit{{}, [&] {
                   QImage image;
                   return image.load(QString::fromStdString(w.raster())) && image.width() == kBigSide;
               }};
    compare(state, __func__, ours, limit);
}

// CommitPicture: the view's picture written over the working raster. The
// limit writes as many bytes: the header and the picture's rows as they lie
// in memory.
void BM_CommitPicture(benchmark::State &state) {
    Window w;
    w.form->ReloadImage();
    if (!w.showsBigRaster())
        fatal("the view did not load the raster");
    const std::string copy = inputs().scratch("written.bmp");
    Side ours{{}, [&] {
                  w.form->state().pictureEdited = true;
                  w.form->CommitPicture();
                  return sizeOf(w.raster()) == rasterFileSize({.cols = kBigSide, .rows = kBigSide});
              }};
    Side limit{{}, [&] {
                   const QImage &image = w.form->view().bitmap();
                   std::FILE *f = std::fopen(copy.c_str(), "wb");
                   if (!f)
                       return false;
                   const RasterHeader header = makeRasterHeader({.cols = kBigSide, .rows = kBigSide});
                   std::fwrite(header.data(), 1, header.size(), f);
                   for (int y = 0; y < image.height(); ++y)
                       std::fwrite(image.constScanLine(y), 1, static_cast<std::size_t>(rasterStride(kBigSide)), f);
                   return std::fclose(f) == 0;
               }};
    compare(state, __func__, ours, limit);
}

double largest(const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Over the repetitions: the median of the times, and with "max" the
// largest peak.
#define WORKLOAD(fn)                                                                                                   \
    BENCHMARK(fn)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond)->ComputeStatistics("max", largest)

WORKLOAD(BM_GetData);
WORKLOAD(BM_ProjectSave);
WORKLOAD(BM_ProjectLoad);
WORKLOAD(BM_ExportDem);
WORKLOAD(BM_Flatten);
WORKLOAD(BM_Lower5);
WORKLOAD(BM_Scale);
WORKLOAD(BM_Adjust);
WORKLOAD(BM_Double);
WORKLOAD(BM_Resample25);
WORKLOAD(BM_ReloadImage);
WORKLOAD(BM_CommitPicture);

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "inputs") == 0)
        return makeInputs(argv[2]) ? 0 : 1;
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "terrain") == 0)
        return makeTerrain(argv[2], std::atoi(argv[3]), argc == 5 && std::strcmp(argv[4], "grid") == 0) ? 0 : 1;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    holdCopyBlock();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
