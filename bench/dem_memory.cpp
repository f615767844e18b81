// Time and peak resident memory of the raw DEM writer (Export DEM File and
// the BGL build's working DEM): writes working rasters of several sizes,
// then turns each into a DEM in a fresh process of this program, so that
// every peak stands on its own. The peak must not follow the raster: rows
// are read and written in pieces of at most 65536 cells.
#include "sdk/dem_file.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "terrain/raster/cell.h"
#include "terrain/raster/raster_layout.h"

extern char **environ;

namespace {

double peakMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0; // kilobytes on Linux
}

struct Case {
    const char *name;
    const char *raster; // file name under the folder; "" runs nothing (the baseline)
    int cols, rows;     // the terrain state; the file may hold fewer rows
};

// The rasters, written once: name, cols, rows held in the file.
struct Raster {
    const char *name;
    int cols, rows;
};
const Raster kRasters[] = {
    {"orvanta-bench-small.bmp", 1200, 1200},
    {"orvanta-bench-large.bmp", 12000, 12000},
    {"orvanta-bench-wide.bmp", 400000, 40},
    {"orvanta-bench-short.bmp", 12000, 100},
};

const Case kCases[] = {
    {"baseline (no DEM written)", "", 0, 0},
    {"1200 x 1200 (4.1 MiB raster)", "orvanta-bench-small.bmp", 1200, 1200},
    {"12000 x 12000 (412 MiB raster)", "orvanta-bench-large.bmp", 12000, 12000},
    {"400000 x 40, rows wider than a piece", "orvanta-bench-wide.bmp", 400000, 40},
    {"12000 x 12000 state, 100 rows on disk", "orvanta-bench-short.bmp", 12000, 12000},
};

bool writeBenchRaster(const std::string &path, const Raster &r) {
    return orvanta::writeRaster(path, {.cols = r.cols, .rows = r.rows}, [&](std::int32_t y, std::uint8_t *cells) {
        for (int x = 0; x < r.cols; ++x)
            orvanta::encodeCell(cells + 3 * x, x % 97 == 0 ? 0 : (x + 3 * y) % 4000);
    });
}

long long sizeOf(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    long long size = -1;
    if (f && std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    if (f)
        std::fclose(f);
    return size;
}

// One case in this process: prints its line, returns the exit status.
int runCase(const Case &c, const std::string &folder) {
    double seconds = 0;
    bool ok = true;
    if (*c.raster) {
        orvanta::SdkTerrain t;
        t.cols = c.cols;
        t.rows = c.rows;
        t.baseElevation = 12;
        const std::string dem = folder + "/orvanta-bench.dem";
        int lastDone = 0;
        const auto start = std::chrono::steady_clock::now();
        const orvanta::DemWriteResult result =
            orvanta::writeDemFile(folder + "/" + c.raster, dem, t, [&](int done, int) { lastDone = done; });
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long long size = sizeOf(dem);
        std::remove(dem.c_str());
        const bool complete = result.ok() || result.outcome == orvanta::DemOutcome::RasterShort;
        ok = complete && size == 2LL * c.cols * c.rows && lastDone == c.rows;
    }
    std::printf("%-42s %9.3f %16.1f%s\n", c.name, seconds, peakMiB(), ok ? "" : "  FAILED");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--case") == 0)
        return runCase(kCases[std::atoi(argv[2])], argv[3]);

    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    for (const Raster &r : kRasters)
        if (!writeBenchRaster(folder + "/" + r.name, r)) {
            std::fprintf(stderr, "cannot write %s in %s\n", r.name, folder.c_str());
            return 1;
        }
    std::printf("%-42s %9s %16s\n", "case", "seconds", "peak RSS (MiB)");
    std::fflush(stdout);

    int status = 0;
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        std::string index = std::to_string(i);
        std::string flag = "--case";
        std::string where = folder;
        char *args[] = {argv[0], flag.data(), index.data(), where.data(), nullptr};
        pid_t pid = 0;
        int childStatus = 0;
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args, environ) != 0 ||
            waitpid(pid, &childStatus, 0) != pid || !WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0)
            status = 1;
    }
    for (const Raster &r : kRasters)
        std::remove((folder + "/" + r.name).c_str());
    return status;
}
