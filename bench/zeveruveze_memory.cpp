// Peak resident memory of the graphics library converting a large picture:
// writes a side x side import picture (P6, 3 bytes a pixel) row by row, then
// converts it with _anytobmps and _anytogrey, and the bitmap with
// _anytogrey, printing the peak resident memory after each step beside the
// picture's size. Row-by-row conversion keeps the peak near the baseline,
// whatever the picture size.
#include "zeveruveze/zeveruveze.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

double peakMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0; // kilobytes on Linux
}

bool writePpm(const std::string &path, int side) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%d %d\n255\n", side, side);
    std::vector<unsigned char> row(3 * static_cast<std::size_t>(side));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int e = (x + y) % 9000; // an elevation: high byte, low byte, zero flag
            row[3 * x] = static_cast<unsigned char>(e >> 8);
            row[3 * x + 1] = static_cast<unsigned char>(e & 255);
            row[3 * x + 2] = e == 0 ? 255 : 0;
        }
        std::fwrite(row.data(), 1, row.size(), f);
    }
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char **argv) {
    const int side = argc > 1 ? std::atoi(argv[1]) : 6000;
    const std::string folder = argc > 2 ? argv[2] : "/tmp";
    const std::string ppm = folder + "/zeveruveze-bench.ppm";
    const std::string bmp = folder + "/zeveruveze-bench.bmp";
    const std::string grey = folder + "/zeveruveze-bench-grey.bmp";
    if (side < 1 || !writePpm(ppm, side)) {
        std::fprintf(stderr, "cannot write %s\n", ppm.c_str());
        return 1;
    }
    const double pictureMiB = 3.0 * side * side / (1024.0 * 1024.0);
    std::printf("picture %d x %d, %.0f MiB of pixels\n", side, side, pictureMiB);
    std::printf("%-26s %10s %16s\n", "step", "seconds", "peak RSS (MiB)");
    std::printf("%-26s %10s %16.1f\n", "baseline (PPM written)", "", peakMiB());

    orvanta::PicInfo info;
    orvanta::picInfoClear(info);
    struct Step {
        const char *name;
        orvanta::PicConvertFn routine;
        const std::string &source, &destination;
    } steps[] = {
        {"_anytobmps  PPM -> BMP24", _anytobmps, ppm, bmp},
        {"_anytogrey  PPM -> grey", _anytogrey, ppm, grey},
        {"_anytogrey  BMP24 -> grey", _anytogrey, bmp, grey},
    };
    int status = 0;
    for (const Step &s : steps) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = orvanta::picTrue(s.routine(s.source.c_str(), s.destination.c_str(), &info, 0, 0));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-26s %10.2f %16.1f%s\n", s.name, seconds, peakMiB(), ok ? "" : "  FAILED");
        if (!ok || orvanta::picInfoWidth(info) != side || orvanta::picInfoHeight(info) != side)
            status = 1;
    }
    std::remove(ppm.c_str());
    std::remove(bmp.c_str());
    std::remove(grey.c_str());
    return status;
}
