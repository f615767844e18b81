// Sources Import DEM Files refuses from their names alone, refused alike by
// the engine's one call, the main window and orvanta-batch's import: before
// any file is read or written, each with the same reason.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvanta::test {

struct RasterSourceRefusal {
    const char *source;
    const char *reason;
};

inline constexpr RasterSourceRefusal kRasterSourceRefusals[] = {
    {"/vsicurl/http://example.invalid/N46E007.tif",
     "'/vsicurl/http://example.invalid/N46E007.tif' reads /vsicurl/, a network file system: an import reads only "
     "this machine's files (download it first)"},
    {"/vsizip//vsis3/bucket/a.zip/N46E007.tif",
     "'/vsizip//vsis3/bucket/a.zip/N46E007.tif' reads /vsis3/, a network file system: an import reads only this "
     "machine's files (download it first)"},
    {"/vsimem/N46E007.tif",
     "'/vsimem/N46E007.tif' names GDAL's /vsimem/, which an import does not read: the local ones are /vsizip/, "
     "/vsigzip/, /vsitar/, /vsi7z/, /vsirar/, /vsisubfile/ and /vsisparse/"},
};

// Pictures the greyscale import refuses as larger than the largest terrain
// (12000 x 12000 cells), refused alike by the main window (through the
// graphics library) and orvanta-batch (through the engine's own reader of
// PPM and BMP), before anything is written.
struct GreyPictureSize {
    std::int32_t cols, rows;
};
inline constexpr GreyPictureSize kGreyTooLargeCases[] = {{12001, 2}, {2, 12001}};

// A binary PPM of that size, all black.
inline std::vector<std::uint8_t> blackPpm(const GreyPictureSize &size) {
    const std::string header = "P6\n" + std::to_string(size.cols) + " " + std::to_string(size.rows) + "\n255\n";
    const auto cells = static_cast<std::uint32_t>(size.cols) * static_cast<std::uint64_t>(size.rows);
    std::vector<std::uint8_t> bytes(header.size() + 3 * static_cast<std::size_t>(cells), 0);
    std::copy(header.begin(), header.end(), bytes.begin());
    return bytes;
}

// The reason both give for the picture at path.
inline std::string greyTooLargeReason(const std::string &path, const GreyPictureSize &size) {
    return "the picture " + path + " is " + std::to_string(size.cols) + " x " + std::to_string(size.rows) +
           " pixels, larger than the largest terrain (12000 x 12000 cells)";
}

} // namespace orvanta::test
