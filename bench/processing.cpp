// Terrain processing on the largest terrains, each beside the file copies
// that bound it: the 2.5 resampling from 4800 x 4800 to 12000 x 12000 and a
// doubling from 4800 x 4800 beside copying their output's bytes, Flatten
// beside one copy of a 12000 x 12000 raster, and Lower, Scale and Adjust
// beside two (they write the scratch raster, then copy it over).
//
//   build-bench/processing [--folder DIR] [benchmark options]
//
// The rasters are written into a private folder under DIR (default: the
// temporary folder; about 2.5 GB free) and removed at the end. After the
// runs it prints each ratio and the peak resident memory after each step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "terrain/raster/cell.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/raster/resample.h"
#include "terrain/raster/whole_edits.h"
#include "terrain/files/working_folder.h"

namespace fs = std::filesystem;
using namespace orvanta;

namespace {

constexpr int kMid = 4800;
constexpr int kBig = 12000;
constexpr int kDoubled = 2 * kMid;

struct Files {
    std::string dir;
    std::string mid, big;      // pristine inputs
    std::string work, scratch; // what the operations write
    std::string copyA, copyB;  // what the copies write
};
Files files;

// Per operation: the seconds of each run, the seconds of the copies run
// right after it, and the peak resident memory after its runs.
struct Measured {
    std::vector<double> op, copies;
    double peak = 0;
    int copyCount = 0;
};
std::map<std::string, Measured> measured;
std::vector<std::string> order;

double peakMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Terrain-like elevations with sea, negative land and every byte value.
bool writeInput(const std::string &path, int side, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(0, 255);
    return writeRaster(path, {.cols = side, .rows = side}, [&](std::int32_t y, std::uint8_t *cells) {
        for (int x = 0; x < side; ++x) {
            std::int64_t e = (x * 7 + y * 3) % 4000 + noise(rng) - 40;
            if ((x / 500 + y / 700) % 5 == 0)
                e = 0; // sea
            encodeCell(cells + 3 * x, e);
        }
    });
}

template <typename F> double seconds(F f, bool &ok) {
    const auto t0 = std::chrono::steady_clock::now();
    ok = f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool copyFile(const std::string &from, const std::string &to) {
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Each run: the input put back (not timed), the operation on it (timed),
// then its copies of the output (timed apart), so that operation and
// copies meet the same state of the machine and its page cache.
template <typename Work>
void run(benchmark::State &state, const std::string &name, const std::string &input, int copies, Work work) {
    Measured &m = measured[name];
    m.copyCount = copies;
    order.push_back(name);
    for (auto _ : state) {
        copyFile(input, files.work);
        bool ok = false;
        const double t = seconds(work, ok);
        if (!ok) {
            state.SkipWithError("the operation failed");
            return;
        }
        const double c = seconds(
            [&] { return copyFile(files.work, files.copyA) && (copies < 2 || copyFile(files.copyA, files.copyB)); },
            ok);
        state.SetIterationTime(t);
        m.op.push_back(t);
        m.copies.push_back(c);
    }
    m.peak = peakMiB();
    state.counters["peak_MiB"] = m.peak;
}

void BM_Flatten(benchmark::State &s) {
    run(s, "flatten", files.big, 1,
        [] { return flattenAll(files.work, {.cols = kBig, .rows = kBig}).outcome == EditOutcome::Done; });
}
void BM_Edit(benchmark::State &s, const char *name, WholeEdit edit, int amount) {
    run(s, name, files.big, 2, [&] {
        return editAll(files.work, files.scratch,
                       {.edit = edit, .amount = amount, .size = {.cols = kBig, .rows = kBig}})
                   .outcome == EditOutcome::Done;
    });
}
void BM_Resample(benchmark::State &s) {
    run(s, "resample 2.5", files.mid, 1, [] {
        return resampleRaster(files.work, {.from = {.cols = kMid, .rows = kMid}, .to = {.cols = kBig, .rows = kBig}})
                   .outcome == ResampleOutcome::Done;
    });
}
void BM_Double(benchmark::State &s) {
    run(s, "double", files.mid, 1, [] {
        return resampleRaster(files.work,
                              {.from = {.cols = kMid, .rows = kMid}, .to = {.cols = kDoubled, .rows = kDoubled}})
                   .outcome == ResampleOutcome::Done;
    });
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    std::string root;
    std::vector<char *> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--folder") == 0 && i + 1 < argc)
            root = argv[++i];
        else
            args.push_back(argv[i]);
    }
    auto folder = WorkingFolder::create(root);
    if (!folder) {
        std::fprintf(stderr, "cannot create a folder under %s\n", root.empty() ? "the temporary folder" : root.c_str());
        return 1;
    }
    files.dir = folder->dir();
    files.mid = files.dir + "/mid.bmp";
    files.big = files.dir + "/big.bmp";
    files.work = files.dir + "/temp.bmp";
    files.scratch = files.dir + "/temp.dat";
    files.copyA = files.dir + "/copy-a.bmp";
    files.copyB = files.dir + "/copy-b.bmp";
    const double baseline = peakMiB();
    if (!writeInput(files.mid, kMid, 1) || !writeInput(files.big, kBig, 2)) {
        std::fprintf(stderr, "cannot write the input rasters in %s\n", files.dir.c_str());
        folder->removeAll();
        return 1;
    }
    const double afterInputs = peakMiB();

    // The edits first, so that their peaks are their own and not the
    // resampling's block.
    constexpr int kIterations = 7;
    auto reg = [&](benchmark::internal::Benchmark *b) {
        b->Iterations(kIterations)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    reg(benchmark::RegisterBenchmark("flatten/12000x12000", BM_Flatten));
    reg(benchmark::RegisterBenchmark("lower5/12000x12000", BM_Edit, "lower5", WholeEdit::Lower5, 0));
    reg(benchmark::RegisterBenchmark("scale/12000x12000", BM_Edit, "scale", WholeEdit::Scale, 73));
    reg(benchmark::RegisterBenchmark("adjust/12000x12000", BM_Edit, "adjust", WholeEdit::Adjust, -30));
    reg(benchmark::RegisterBenchmark("double/4800->9600", BM_Double));
    reg(benchmark::RegisterBenchmark("resample/4800->12000", BM_Resample));

    int bargc = static_cast<int>(args.size());
    benchmark::Initialize(&bargc, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\npeak resident memory: %.1f MiB at start, %.1f MiB after writing the inputs\n", baseline,
                afterInputs);
    std::printf("%-14s %10s %10s %8s %8s %10s\n", "operation", "median s", "copies s", "ratio", "target", "peak MiB");
    for (const std::string &name : order) {
        const Measured &m = measured[name];
        const double t = median(m.op), c = median(m.copies);
        const double target = name == "double" || name == "resample 2.5" ? 3.0 : 1.5;
        std::printf("%-14s %10.3f %10.3f %8.2f %8.1f %10.1f   (%d cop%s)\n", name.c_str(), t, c, c > 0 ? t / c : 0,
                    target, m.peak, m.copyCount, m.copyCount == 1 ? "y" : "ies");
    }
    folder->removeAll();
    return 0;
}
