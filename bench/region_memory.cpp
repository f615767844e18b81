// Time and peak resident memory of Get Data: writes a full GTOPO30 tile
// (4800 x 6000 big-endian samples, 57.6 MB) and a short one that holds only
// the rows the region needs, then cuts regions out of them, each run in a
// fresh process of this program so that every peak stands on its own. The
// peak must not follow the size of the tile: the region is read one row at a
// time.
#include "import/region_extract.h"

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

extern char **environ;

namespace {

constexpr int kTileRows = 6000, kTileCols = 4800;

double peakMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0; // kilobytes on Linux
}

// Land rising to the south-east, with a strip of ocean (-9999) and one of
// negative land, so that every value rule is exercised.
bool writeTile(const std::string &path, int rows) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::vector<unsigned char> row(2 * kTileCols);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < kTileCols; ++x) {
            int v = (y + x) % 4000;
            if (x % 600 < 40)
                v = -9999;
            else if (x % 600 < 50)
                v = -20;
            const auto u = static_cast<unsigned>(v) & 0xffffu;
            row[2 * x] = static_cast<unsigned char>(u >> 8);
            row[2 * x + 1] = static_cast<unsigned char>(u & 0xff);
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

struct Case {
    const char *name;
    const char *tile; // "full" or "short"; "" runs nothing (the baseline)
    double lat, lon;
    int rows, cols;
};

const Case kCases[] = {
    {"baseline (no Get Data)", "", 40, -20, 0, 0},
    {"short tile, 1200 x 1200 at 40 N 20 W", "short", 40, -20, 1200, 1200},
    {"full tile, 1200 x 1200 at 40 N 20 W", "full", 40, -20, 1200, 1200},
    {"full tile, 1200 x 1200 at 15 N 0 E", "full", 15, 0, 1200, 1200},
    {"full tile, whole tile 4800 x 6000", "full", 40, -20, 6000, 4800},
};

std::string tilePath(const std::string &folder, const std::string &which) {
    return folder + "/orvanta-bench-" + which + ".DEM";
}

// One case in this process: prints its line, returns the exit status.
int runCase(const Case &c, const std::string &folder) {
    double seconds = 0;
    bool ok = true;
    if (*c.tile) {
        orvanta::RegionRequest r;
        r.sourceResolution = 30;
        r.tileSouth = -10;
        r.tileWest = -20;
        r.layoutLat = c.lat;
        r.layoutLon = c.lon;
        r.regionRows = c.rows;
        r.regionCols = c.cols;
        r.sourcePath = tilePath(folder, c.tile);
        r.picturePath = folder + "/orvanta-bench.ppm";
        int lastRow = -1;
        const auto start = std::chrono::steady_clock::now();
        const orvanta::GetDataResult result = orvanta::getRegionData(r, [&](int row, int) { lastRow = row; });
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string header = "P6\n" + std::to_string(c.cols) + " " + std::to_string(c.rows) + "\n255\n";
        const long long expected = static_cast<long long>(header.size()) + 3LL * c.rows * c.cols;
        std::FILE *f = std::fopen(r.picturePath.c_str(), "rb");
        long long size = -1;
        if (f && std::fseek(f, 0, SEEK_END) == 0)
            size = std::ftell(f);
        if (f)
            std::fclose(f);
        std::remove(r.picturePath.c_str());
        ok = result.outcome == orvanta::GetDataOutcome::Written && size == expected && lastRow == c.rows - 1;
    }
    std::printf("%-40s %9.3f %16.1f%s\n", c.name, seconds, peakMiB(), ok ? "" : "  FAILED");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 4 && std::strcmp(argv[1], "--case") == 0)
        return runCase(kCases[std::atoi(argv[2])], argv[3]);

    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const std::string full = tilePath(folder, "full"), shortTile = tilePath(folder, "short");
    if (!writeTile(full, kTileRows) || !writeTile(shortTile, 1200)) {
        std::fprintf(stderr, "cannot write the tiles in %s\n", folder.c_str());
        return 1;
    }
    std::printf("tiles: full %d x %d (%.1f MB), short %d x 1200 (%.1f MB); region pictures 3 bytes a cell\n", kTileCols,
                kTileRows, 2.0 * kTileCols * kTileRows / 1e6, kTileCols, 2.0 * kTileCols * 1200 / 1e6);
    std::printf("%-40s %9s %16s\n", "case", "seconds", "peak RSS (MiB)");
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
    std::remove(full.c_str());
    std::remove(shortTile.c_str());
    return status;
}
