// The shade of the largest terrain (12000 x 12000 cells) in full, on every
// core and on one, beside a plain pass over the same bytes on as many
// threads: each band of rows read cell by cell and one byte a cell written.
// Engine calls on a picture held in memory, as the view holds it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "terrain/raster/relief.h"
#include "terrain/operation/worker_threads.h"

namespace {

constexpr int kSide = 12000;

struct Picture {
    std::vector<std::uint8_t> cells;
    std::vector<std::uint8_t> shade;
    Picture() : cells(static_cast<std::size_t>(3) * kSide * kSide), shade(static_cast<std::size_t>(kSide) * kSide) {
        orvanta::forRowBands(kSide, 0, 64, [&](std::int32_t y0, std::int32_t y1) {
            for (std::int32_t y = y0; y < y1; ++y)
                for (int x = 0; x < kSide; ++x) {
                    const int e = (x * 7 + y * 3) % 3000 + ((x ^ y) & 15);
                    std::uint8_t *c = cells.data() + (static_cast<std::size_t>(y) * kSide + x) * 3;
                    c[0] = static_cast<std::uint8_t>(e >> 8);
                    c[1] = static_cast<std::uint8_t>(e & 255);
                    c[2] = e == 0 ? 255 : 0;
                }
        });
    }
    orvanta::PictureCells view() const { return {cells.data(), 3 * kSide, kSide, kSide}; }
};

Picture &picture() {
    static Picture p;
    return p;
}

void shade(benchmark::State &state, unsigned threads) {
    Picture &p = picture();
    for (auto _ : state) {
        orvanta::shadeAll(p.view(), {46.0, 3.0}, p.shade.data(), kSide, threads);
        benchmark::DoNotOptimize(p.shade.data());
    }
    state.counters["threads"] = threads ? threads : orvanta::workerThreads();
    state.counters["cells/s"] =
        benchmark::Counter(static_cast<double>(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ShadeAllCores(benchmark::State &state) { shade(state, 0); }
void BM_ShadeOneCore(benchmark::State &state) { shade(state, 1); }

// The plain pass: every cell's bytes read, one byte a cell written, in the
// same bands on the same threads.
void BM_PlainPassAllCores(benchmark::State &state) {
    Picture &p = picture();
    for (auto _ : state) {
        orvanta::forRowBands(kSide, 0, 64, [&](std::int32_t y0, std::int32_t y1) {
            for (std::int32_t y = y0; y < y1; ++y) {
                const std::uint8_t *row = p.cells.data() + static_cast<std::size_t>(y) * 3 * kSide;
                std::uint8_t *out = p.shade.data() + static_cast<std::size_t>(y) * kSide;
                for (int x = 0; x < kSide; ++x)
                    out[x] = static_cast<std::uint8_t>(row[3 * x] ^ row[3 * x + 1] ^ row[3 * x + 2]);
            }
        });
        benchmark::DoNotOptimize(p.shade.data());
    }
    state.counters["threads"] = orvanta::workerThreads();
}

} // namespace

BENCHMARK(BM_ShadeAllCores)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_PlainPassAllCores)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_ShadeOneCore)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();

BENCHMARK_MAIN();
