// orvanta-sample-tile: writes a small elevation file in the GTOPO30 or the
// 3-second layout, so that the imports can be tried (and tested) without a
// download. The landscape is made up: sea (-9999) along the west edge, a
// plain of 10 m, a hill rising to 2000 m and a hollow 28 m below sea level.
//
//   orvanta-sample-tile [--usgs3] [--rows N] OUT
//
// GTOPO30 (the default): rows of 4800 big-endian samples, N rows (default
// 240, the tile's northernmost 2 degrees; the import reads the rows a short
// tile lacks as 0). --usgs3: a whole 3-second DEM, 1201 rows of 1201
// little-endian samples. Either is named after its north-west corner, such
// as W020N40.DEM or W122N37.dem, since the imports take their place from the
// name.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "terrain/files/file_util.h"
#include "terrain/files/path_text.h"

namespace {

struct Layout {
    int cols;
    bool bigEndian;
    // The landscape, in samples from the north-west corner.
    int seaCols;
    double hillRow, hillCol, hillSlope;
    double hollowRow, hollowCol, hollowRadius;
};

constexpr Layout kGtopo30{4800, true, 60, 120, 300, 8.0, 60, 500, 20};
constexpr Layout kUsgs3{1201, false, 100, 600, 600, 8.0, 300, 900, 40};

int elevation(const Layout &l, int row, int col) {
    if (col < l.seaCols)
        return -9999;
    if (std::hypot(row - l.hollowRow, col - l.hollowCol) < l.hollowRadius)
        return -28;
    const double hill = 2000.0 - l.hillSlope * std::hypot(row - l.hillRow, col - l.hillCol);
    return hill > 10.0 ? static_cast<int>(hill) : 10;
}

int usage() {
    std::fputs("Usage: orvanta-sample-tile [--usgs3] [--rows N] OUT\n"
               "Writes a made-up GTOPO30 tile of N rows (default 240) or, with --usgs3, a\n"
               "3-second DEM; name it after its north-west corner (W020N40.DEM, W122N37.dem).\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    const Layout *layout = &kGtopo30;
    int rows = -1;
    const char *out = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--usgs3") == 0) {
            layout = &kUsgs3;
        } else if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
            char *end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > 6000)
                return usage();
            rows = static_cast<int>(n);
        } else if (argv[i][0] == '-' || out) {
            return usage();
        } else {
            out = argv[i];
        }
    }
    if (!out)
        return usage();
    if (rows < 0)
        rows = layout == &kUsgs3 ? 1201 : 240;

    orvanta::ReplacingFile file(out);
    if (!file.open()) {
        std::fprintf(stderr, "orvanta-sample-tile: %s\n", file.error().c_str());
        return 1;
    }
    std::FILE *f = file.file();
    std::vector<unsigned char> row(static_cast<std::size_t>(layout->cols) * 2);
    bool ok = true;
    for (int r = 0; r < rows && ok; ++r) {
        for (int c = 0; c < layout->cols; ++c) {
            const auto v = static_cast<std::uint16_t>(elevation(*layout, r, c));
            const unsigned char hi = static_cast<unsigned char>(v >> 8), lo = static_cast<unsigned char>(v & 0xff);
            row[2 * c] = layout->bigEndian ? hi : lo;
            row[2 * c + 1] = layout->bigEndian ? lo : hi;
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    if (!ok || !file.commit()) {
        std::fprintf(stderr, "orvanta-sample-tile: %s\n",
                     file.error().empty() ? ("cannot write " + orvanta::quotedPath(out)).c_str()
                                          : file.error().c_str());
        return 1;
    }
    return 0;
}
