// Sources Import DEM Files refuses from their names alone, refused alike by
// the engine's one call, the main window and orvanta-batch's import: before
// any file is read or written, each with the same reason.
#pragma once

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

} // namespace orvanta::test
