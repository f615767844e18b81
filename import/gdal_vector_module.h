// The vector half of the elevation module (liborvanta-gdal.so): the
// features of one layer of a vector source, read through GDAL's vector API,
// their geometries repaired where GDAL can and transformed to WGS 84
// longitude and latitude. The engine does everything else with them
// (footprints, levels, cells). Plain structs and callbacks, no allocation
// across the boundary, as gdal_module.h.
#pragma once

#include <cstdint>

extern "C" {

// What a feature's geometry is, once repaired and transformed.
enum OrvantaGeometryKind : std::int32_t {
    kOrvantaGeometryNone = 0,     // no geometry, or an empty one
    kOrvantaGeometryInvalid = 1,  // invalid, and GDAL could not repair it
    kOrvantaGeometryPoints = 2,   // one or more points
    kOrvantaGeometryPolygons = 3, // one or more polygons (rings)
    kOrvantaGeometryLines = 4,    // line strings
    kOrvantaGeometryOther = 5,    // a mixture or a kind not listed
};

// The layer as it is opened, before its first feature.
struct OrvantaVectorLayer {
    const char *name;
    const char *const *fieldNames;
    std::int32_t fieldCount;
    // The features the layer gives (its filter applied), for the progress
    // of reading them; -1 when the driver cannot say without reading the
    // whole source once more.
    std::int64_t featureCount;
};

// One feature. coords holds longitude, latitude pairs in WGS 84; for
// polygons, ringCount rings of ringSizes[i] points each, every ring of every
// polygon in one list (a cell is inside when an odd number of rings
// surround it); for points, ringCount points of one coordinate pair each.
struct OrvantaVectorFeature {
    std::int64_t fid;
    const char *const *values; // fieldCount values as text, null where unset
    std::int32_t kind;         // OrvantaGeometryKind
    const double *coords;
    const std::int32_t *ringSizes;
    std::int32_t ringCount;
    std::int32_t repaired; // nonzero: GDAL made the geometry valid
};

struct OrvantaVectorArgs {
    const char *source; // a GDAL path
    const char *layer;  // null: the first layer
    const char *where;  // an OGR SQL attribute filter, or null
    // A layer without geometry whose fields of these names hold numbers
    // gives each feature a point there (a table of places); null: none.
    const char *xField;
    const char *yField;
    void *context;
    // Called once, before the features; returns nonzero to go on.
    std::int32_t (*layerOpened)(void *context, const OrvantaVectorLayer *layer);
    // Each feature once, in the layer's order; the values are the module's
    // and are read during the call only. Returns nonzero to go on.
    std::int32_t (*feature)(void *context, const OrvantaVectorFeature *feature);
};

struct OrvantaVectorOutcome {
    std::int32_t status;  // OrvantaStatus (gdal_module.h); stopped by a callback: kOrvantaRefused, no message
    std::int32_t stopped; // nonzero: a callback returned 0
    char message[1024];
};

typedef void (*OrvantaVectorFn)(const OrvantaVectorArgs *args, OrvantaVectorOutcome *outcome);

} // extern "C"

inline constexpr const char *kOrvantaVectorSymbol = "orvanta_gdal_vectors";
