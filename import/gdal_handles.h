// GDAL's handles owned by the elevation module's functions: each closed or
// destroyed by the call GDAL gives for it when its owner goes, whichever way
// the function returns.
#pragma once

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <memory>

namespace orvanta::gdal_handles {

template <typename Handle, auto Release> struct Releaser {
    void operator()(void *handle) const {
        if (handle)
            Release(static_cast<Handle>(handle));
    }
};

template <typename Handle, auto Release> using Owned = std::unique_ptr<void, Releaser<Handle, Release>>;

using Dataset = Owned<GDALDatasetH, &GDALClose>;
using Feature = Owned<OGRFeatureH, &OGR_F_Destroy>;
using Geometry = Owned<OGRGeometryH, &OGR_G_DestroyGeometry>;
using Srs = Owned<OGRSpatialReferenceH, &OSRDestroySpatialReference>;
using Transform = Owned<OGRCoordinateTransformationH, &OCTDestroyCoordinateTransformation>;

// The handle an owner holds, as GDAL's calls take it.
template <typename Handle, auto Release> Handle h(const Owned<Handle, Release> &owned) {
    return static_cast<Handle>(owned.get());
}

} // namespace orvanta::gdal_handles
