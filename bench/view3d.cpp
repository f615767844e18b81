// The 3D view over the largest terrain (12000 x 12000 cells), drawn by
// llvmpipe in a headless context as the window and render draw it:
//   FirstFrame  the terrain handed over (the span, the tiles' extents) and
//               the first frame of 1280 x 800 drawn and read back
//   Orbit       a frame of 1280 x 800 after the camera turned 2 degrees
//               (the tiles the new view needs built, the rest kept), read
//               back; its median is the orbit's frame time
//   BrushStep   one step of a brush (a block of 15 x 15 cells set to one
//               elevation, moving 3 cells a step along a stroke near the
//               view's centre): /0 the step on the cells alone, /1 with the
//               3D view attached, timed as the time it adds: each cell
//               reported as painted (one rectangle a cell, joined, as the
//               view's cellsPainted slot gathers them), the touched tiles
//               dropped (cellsChanged) and the next frame drawn with them
//               rebuilt, less the same frame drawn just before without a
//               change (both read back)
//   Render      the batch program's whole run: reading the project's raster,
//               drawing 1600 x 1000 and writing the PNG
// The threads llvmpipe draws with are LP_NUM_THREADS's (every core unless
// set); the counter "lp_threads" reports them.
#include <benchmark/benchmark.h>

#include <QRect>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "store/project_file.h"
#include "terrain/raster/raster_layout.h"
#include "terrain/raster/relief.h"
#include "view3d/headless_gl.h"
#include "view3d/terrain_renderer.h"

extern char **environ;

namespace {

constexpr int kSide = 12000;

// Ridges and valleys, a sea in one corner.
struct Terrain {
    std::vector<std::uint8_t> cells;
    Terrain() : cells(static_cast<std::size_t>(3) * kSide * kSide) {
        orvanta::forRowBands(kSide, 0, 64, [&](std::int32_t y0, std::int32_t y1) {
            for (std::int32_t y = y0; y < y1; ++y)
                for (int x = 0; x < kSide; ++x) {
                    const int e = x + y < 800 ? 0 : 200 + (x * 7 + y * 3) % 2500 + ((x ^ y) & 15);
                    std::uint8_t *c = cells.data() + (static_cast<std::size_t>(y) * kSide + x) * 3;
                    c[0] = static_cast<std::uint8_t>(e >> 8);
                    c[1] = static_cast<std::uint8_t>(e & 255);
                    c[2] = e == 0 ? 255 : 0;
                }
        });
    }
    orvanta::PictureCells view() const { return {cells.data(), 3 * kSide, kSide, kSide}; }
};

Terrain &terrain() {
    static Terrain t;
    return t;
}

double lpThreads() {
    const char *n = std::getenv("LP_NUM_THREADS");
    return n ? std::atof(n) : std::thread::hardware_concurrency();
}

orvanta::HeadlessGl &context() {
    static std::unique_ptr<orvanta::HeadlessGl> gl = [] {
        std::string why;
        auto g = orvanta::HeadlessGl::create(&why);
        if (!g) {
            std::fprintf(stderr, "view3d: no OpenGL context: %s\n", why.c_str());
            std::exit(1);
        }
        return g;
    }();
    return *gl;
}

void FirstFrame(benchmark::State &state) {
    orvanta::HeadlessGl &gl = context();
    const Terrain &t = terrain();
    std::string why;
    for (auto _ : state) {
        gl.renderer().setTerrain(t.view(), {46.0, 1.0});
        const QImage frame = gl.render(orvanta::SceneView{}, 1280, 800, &why);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["triangles"] = static_cast<double>(gl.renderer().lastTriangles());
    state.counters["lp_threads"] = lpThreads();
}
BENCHMARK(FirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void Orbit(benchmark::State &state) {
    orvanta::HeadlessGl &gl = context();
    gl.renderer().setTerrain(terrain().view(), {46.0, 1.0});
    orvanta::SceneView view;
    view.elevation = 30;
    view.distance = 150000;
    std::string why;
    for (auto _ : state) {
        view.azimuth += 2;
        const QImage frame = gl.render(view, 1280, 800, &why);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["triangles"] = static_cast<double>(gl.renderer().lastTriangles());
    state.counters["lp_threads"] = lpThreads();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Orbit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(90);

// One brush step at the stroke's i-th position: the block's cells set to one
// elevation; each cell painted is handed to `painted`.
template <typename Painted> void brushStep(Terrain &t, int i, Painted &&painted) {
    constexpr int kHalf = 7;
    const int cx = kSide / 2 - 300 + (i * 3) % 600;
    const int cy = kSide / 2 + (i % 2);
    const int e = 1500 + i % 100;
    for (int y = cy - kHalf; y <= cy + kHalf; ++y)
        for (int x = cx - kHalf; x <= cx + kHalf; ++x) {
            std::uint8_t *c = t.cells.data() + (static_cast<std::size_t>(y) * kSide + x) * 3;
            c[0] = static_cast<std::uint8_t>(e >> 8);
            c[1] = static_cast<std::uint8_t>(e & 255);
            c[2] = 0;
            painted(QRect(x, y, 1, 1));
        }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BrushStep(benchmark::State &state) {
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); };
    const bool attached = state.range(0) != 0;
    orvanta::HeadlessGl &gl = context();
    Terrain &t = terrain();
    gl.renderer().setTerrain(t.view(), {46.0, 1.0});
    orvanta::SceneView view;
    view.elevation = 30;
    view.distance = 150000;
    std::string why;
    // Every tile the view needs built before the first step.
    benchmark::DoNotOptimize(gl.render(view, 1280, 800, &why).constBits());
    int i = 0;
    int tilesBuilt = 0;
    std::vector<double> plains, steppeds, updates, addeds;
    for (auto _ : state) {
        double added = 0;
        if (!attached) {
            const auto t0 = Clock::now();
            brushStep(t, i, [](const QRect &) {});
            added = since(t0);
        } else {
            const auto p0 = Clock::now();
            benchmark::DoNotOptimize(gl.render(view, 1280, 800, &why).constBits());
            const double plain = since(p0);
            const auto t0 = Clock::now();
            QRect painted;
            brushStep(t, i, [&](const QRect &cells) { painted = painted.isNull() ? cells : painted.united(cells); });
            gl.renderer().cellsChanged(painted);
            const double update = since(t0);
            benchmark::DoNotOptimize(gl.render(view, 1280, 800, &why).constBits());
            const double stepped = since(t0);
            tilesBuilt = std::max(tilesBuilt, gl.renderer().lastTilesBuilt());
            plains.push_back(plain);
            steppeds.push_back(stepped);
            updates.push_back(update);
            added = stepped - plain;
            addeds.push_back(added);
        }
        state.SetIterationTime(added);
        ++i;
    }
    if (attached) {
        // Medians of this repetition's steps, in milliseconds: the frame
        // without a change, the step with its frame, and the step with the
        // view's bookkeeping before the frame; and the median of the steps'
        // own differences, the time the view adds to a step.
        state.counters["added_ms"] = 1000 * median(addeds);
        state.counters["plain_ms"] = 1000 * median(plains);
        state.counters["stepped_ms"] = 1000 * median(steppeds);
        state.counters["update_ms"] = 1000 * median(updates);
        state.counters["most_tiles_built"] = tilesBuilt;
    }
    state.counters["lp_threads"] = lpThreads();
}
BENCHMARK(BrushStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(200);

// The batch program, from its own folder beside this one.
void Render(benchmark::State &state) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "orvanta-bench-view3d";
    fs::create_directories(folder);
    const std::string project = (folder / "large.tpr").string();
    const std::string picture = (folder / "large.png").string();
    {
        orvanta::ProjectValues v;
        v.latitudeDegrees = 46;
        v.cols = kSide;
        v.rows = kSide;
        v.cellSize = 1;
        v.widthMinutes = 200;
        v.heightMinutes = 200;
        std::FILE *f = std::fopen(project.c_str(), "wb");
        const std::string text = orvanta::projectText(v);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        const Terrain &t = terrain();
        orvanta::writeRaster(orvanta::companionBitmapName(project), {.cols = kSide, .rows = kSide},
                             [&](std::int32_t y, std::uint8_t *row) {
                                 const std::uint8_t *in = t.cells.data() + static_cast<std::size_t>(y) * 3 * kSide;
                                 for (int x = 0; x < kSide; ++x) {
                                     row[3 * x] = in[3 * x + 2];
                                     row[3 * x + 1] = in[3 * x + 1];
                                     row[3 * x + 2] = in[3 * x];
                                 }
                             });
    }
    const std::string program =
        (fs::read_symlink("/proc/self/exe").parent_path() / "../orvanta/bin/orvanta-batch").string();
    for (auto _ : state) {
        const char *args[] = {program.c_str(), "render", project.c_str(), picture.c_str(), "--quiet", nullptr};
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char **>(args), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("orvanta-batch render failed");
            break;
        }
    }
    state.counters["lp_threads"] = lpThreads();
    fs::remove_all(folder);
}
BENCHMARK(Render)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
