// orvanta-sample-dem DIR: made-up elevation rasters for trying the import of
// GDAL's formats without a download. DIR/hill.tif is one degree square,
// 47 to 48 N and 8 to 9 E, at 3 arc-seconds: a hill of 1500 m, a lake below
// sea level in the south-west, and a patch without data near the top.
// DIR/hill-west.tif and DIR/hill-east.tif are its two halves.
#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 1200;
constexpr double kCell = 3.0 / 3600;
constexpr double kNoData = -32768;

double elevation(int r, int c) {
    if (r >= 100 && r < 130 && c >= 500 && c < 540)
        return kNoData;
    const double dr = r - 600.0, dc = c - 700.0;
    const double lake = std::hypot(r - 1000.0, c - 200.0) < 80 ? -40 : 0;
    return lake + 1500 * std::exp(-(dr * dr + dc * dc) / (2 * 250.0 * 250.0)) + 0.05 * r;
}

bool write(const std::string &path, int col0, int cols) {
    const char *options[] = {"TILED=YES", "COMPRESS=DEFLATE", nullptr};
    GDALDatasetH ds =
        GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), cols, kSide, 1, GDT_Int16, const_cast<char **>(options));
    if (!ds)
        return false;
    double gt[6] = {8 + col0 * kCell, kCell, 0, 48, 0, -kCell};
    GDALSetGeoTransform(ds, gt);
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 4326);
    GDALSetSpatialRef(ds, srs);
    OSRDestroySpatialReference(srs);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    GDALSetRasterNoDataValue(band, kNoData);
    std::vector<double> row(cols);
    bool ok = true;
    for (int r = 0; r < kSide && ok; ++r) {
        for (int c = 0; c < cols; ++c)
            row[c] = std::round(elevation(r, col0 + c));
        ok = GDALRasterIO(band, GF_Write, 0, r, cols, 1, row.data(), cols, 1, GDT_Float64, 0, 0) == CE_None;
    }
    GDALClose(ds);
    return ok;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orvanta-sample-dem DIR\n");
        return 2;
    }
    GDALAllRegister();
    const std::string dir = argv[1];
    const bool ok = write(dir + "/hill.tif", 0, kSide) && write(dir + "/hill-west.tif", 0, kSide / 2) &&
                    write(dir + "/hill-east.tif", kSide / 2, kSide / 2);
    GDALDestroy();
    if (!ok) {
        std::fprintf(stderr, "orvanta-sample-dem: cannot write the rasters in '%s'\n", dir.c_str());
        return 1;
    }
    return 0;
}
