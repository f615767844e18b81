// The vector half of the elevation module (see gdal_vector_module.h): one
// layer of a vector source read feature by feature, each geometry repaired
// where it is invalid, made linear, transformed to WGS 84 and handed to the
// engine as rings or points.
#include "import/gdal_handles.h"
#include "import/gdal_module.h"
#include "import/gdal_vector_module.h"
#include "terrain/files/path_text.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The symbol is exported by its plain C name, the string kOrvantaVectorSymbol holds in the header;
// renaming the function means changing both.
#define ORVANTA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Thrown by fail() and caught in orvanta_gdal_vectors, which copies it into the outcome. It does
// not derive from std::exception, so it needs a catch clause of its own there.
struct Failed {
    int status;
    std::string message;
};

[[noreturn]] void fail(int status, const std::string &message) { throw Failed{status, message}; }

// GDAL's words of the last failure on this thread, in one line.
std::string gdalWords(const char *fallback) {
    const char *m = CPLGetLastErrorMsg();
    std::string text = m && *m ? m : fallback;
    // Bytes are compared unsigned, so the bytes of a UTF-8 character (0x80 and up) are kept while
    // newlines and tabs become spaces.
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    return text;
}

// GDAL's messages stay out of standard error while a layer is read: the
// commands say what went wrong in one line of their own. The handler is
// this thread's alone, so the raster half's handler is untouched.
struct QuietErrors {
    QuietErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietErrors() { CPLPopErrorHandler(); }
    // Each push must be matched by one pop on the same thread; a copy would pop a handler it had
    // not pushed.
    QuietErrors(const QuietErrors &) = delete;
    QuietErrors &operator=(const QuietErrors &) = delete;
};

using namespace orvanta::gdal_handles;

std::string quoted(const std::string &path) { return orvanta::quotedPath(path); }

// Why a source cannot be opened: the system's refusal of the file or of
// its reading (status 1, as every source of the imports), or a file GDAL
// reads no vectors from (status 2).
[[noreturn]] void failOpening(const std::string &path) {
    const std::string named = "cannot read " + quoted(path);
    const std::string gdal = gdalWords("no driver knows it");
    // A path that begins with /vsi names one of GDAL's virtual file systems, which stat and open
    // know nothing of, so the checks of the disk are skipped for it.
    const bool plainFile = path.rfind("/vsi", 0) != 0;
    struct stat st {};
    if (plainFile && ::stat(path.c_str(), &st) != 0)
        fail(kOrvantaFileProblem, named + ": " + std::strerror(errno));
    if (plainFile && !S_ISDIR(st.st_mode)) {
        // A file may open and still refuse to be read, so one byte is tried. An empty file gives 0
        // here, not an error, and falls through to the refusal below. Directories skip this, since
        // read does not work on them.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            fail(kOrvantaFileProblem, named + ": " + std::strerror(errno));
        char byte = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        // Kept before close, which may set errno itself.
        const int e = errno;
        ::close(fd);
        if (got < 0)
            fail(kOrvantaFileProblem, named + ": " + std::strerror(e));
    }
    fail(kOrvantaRefused, named + ": not a vector source GDAL reads (" + gdal + ")");
}

// The parts of a geometry as rings or points, and what kind they are.
struct Shape {
    int kind = kOrvantaGeometryNone;
    std::vector<double> coords;
    std::vector<std::int32_t> sizes;
};

// Appends one ring's x, y pairs and its point count: a closed square adds 10 numbers to coords and
// a 5 to sizes. An empty ring adds nothing, so sizes holds no zero and the sum of sizes is half
// the length of coords.
void addRing(Shape &s, OGRGeometryH ring) {
    const int n = OGR_G_GetPointCount(ring);
    if (n <= 0)
        return;
    for (int i = 0; i < n; ++i) {
        s.coords.push_back(OGR_G_GetX(ring, i));
        s.coords.push_back(OGR_G_GetY(ring, i));
    }
    s.sizes.push_back(n);
}

// Joins the kind of one more part to what was found so far. The first part sets the kind and equal
// parts keep it; points followed by polygons give Other, and it stays Other whatever comes next.
void mark(Shape &s, int kind) {
    if (s.kind == kOrvantaGeometryNone || s.kind == kind)
        s.kind = kind;
    else
        s.kind = kOrvantaGeometryOther;
}

// polygonsOnly: the parts of a repaired polygon alone, since a repair
// turns a spike or a collapsed part into a line or a point.
void collect(Shape &s, OGRGeometryH g, bool polygonsOnly) {
    // Flattening the type drops its Z and M flags, so that a polygon with heights matches
    // wkbPolygon too.
    const OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(g));
    if (polygonsOnly && type != wkbPolygon && type != wkbMultiPolygon && type != wkbGeometryCollection)
        return;
    switch (type) {
    case wkbPoint:
        if (!OGR_G_IsEmpty(g)) {
            mark(s, kOrvantaGeometryPoints);
            s.coords.push_back(OGR_G_GetX(g, 0));
            s.coords.push_back(OGR_G_GetY(g, 0));
            s.sizes.push_back(1);
        }
        return;
    case wkbPolygon:
        if (!OGR_G_IsEmpty(g))
            mark(s, kOrvantaGeometryPolygons);
        // Outer rings and holes go into the same list without a mark, as the odd-even rule of the
        // receiver needs no distinction between them.
        for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i)
            addRing(s, OGR_G_GetGeometryRef(g, i));
        return;
    case wkbLineString:
    case wkbLinearRing:
        // Lines are reported by their kind alone: no coordinates are collected, so such a feature
        // goes out with ringCount 0.
        if (!OGR_G_IsEmpty(g))
            mark(s, kOrvantaGeometryLines);
        return;
    case wkbMultiPoint:
    case wkbMultiPolygon:
    case wkbMultiLineString:
    case wkbGeometryCollection:
        // Multi-geometries and collections are walked to their parts, nested ones included; an
        // empty one marks nothing and leaves the kind as None.
        for (int i = 0; i < OGR_G_GetGeometryCount(g); ++i)
            collect(s, OGR_G_GetGeometryRef(g, i), polygonsOnly);
        return;
    default:
        if (!OGR_G_IsEmpty(g))
            s.kind = kOrvantaGeometryOther;
        return;
    }
}

// True when the whole text is one number: "12.5" passes, while "12.5 m", an empty text and null do
// not. CPLStrtod takes the point as the decimal sign whatever the locale. v may be changed even
// when the result is false.
bool parseNumber(const char *text, double &v) {
    if (!text || !*text)
        return false;
    char *end = nullptr;
    v = CPLStrtod(text, &end);
    return end && *end == '\0';
}

// Opens the source, picks and filters the layer, announces it through layerOpened, then hands over
// one feature at a time. Every failure leaves by fail(), and the handle wrappers release what was
// opened. The layer, its definition and the field names belong to the dataset, so ds has to
// outlive their use.
void runVectors(const OrvantaVectorArgs &args, OrvantaVectorOutcome &outcome) {
    const std::string source = args.source;
    // An empty list of open options. What limits the drivers to vector ones is the GDAL_OF_VECTOR
    // flag.
    const char *const vectorOnly[] = {nullptr};
    CPLErrorReset();
    Dataset ds(GDALOpenEx(args.source, GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, vectorOnly, nullptr));
    if (!ds)
        failOpening(source);
    const GDALDatasetH dataset = h(ds);
    OGRLayerH layer = nullptr;
    if (args.layer && *args.layer) {
        layer = GDALDatasetGetLayerByName(dataset, args.layer);
        if (!layer)
            fail(kOrvantaRefused, quoted(source) + " has no layer '" + args.layer + "'");
    } else {
        if (GDALDatasetGetLayerCount(dataset) < 1)
            fail(kOrvantaRefused, quoted(source) + " holds no layer");
        layer = GDALDatasetGetLayer(dataset, 0);
    }
    const std::string layerName = OGR_L_GetName(layer);
    const std::string named = quoted(source) + (args.layer && *args.layer ? " layer '" + layerName + "'" : "");
    if (args.where && *args.where) {
        // Cleared first so that gdalWords below cannot quote a message left by an earlier call.
        CPLErrorReset();
        if (OGR_L_SetAttributeFilter(layer, args.where) != OGRERR_NONE)
            fail(kOrvantaRefused, named + ": --where \"" + args.where + "\" does not parse: " + gdalWords("refused"));
    }
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    const int fieldCount = OGR_FD_GetFieldCount(defn);
    std::vector<const char *> names(static_cast<std::size_t>(fieldCount));
    for (int i = 0; i < fieldCount; ++i)
        names[static_cast<std::size_t>(i)] = OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i));
    // Counting is cheap for most drivers (an index, or one quick pass over
    // a text file); OpenStreetMap files would be read whole once more.
    GDALDriverH driver = GDALGetDatasetDriver(dataset);
    const bool osm = driver && std::strcmp(GDALGetDriverShortName(driver), "OSM") == 0;
    // Asked after the filter is set, so the count is of the features that pass it. TRUE makes the
    // driver count even where that takes a pass over the layer.
    const std::int64_t featureCount = osm ? -1 : static_cast<std::int64_t>(OGR_L_GetFeatureCount(layer, TRUE));
    const OrvantaVectorLayer described{layerName.c_str(), names.data(), fieldCount, featureCount};
    if (!args.layerOpened(args.context, &described)) {
        // The entry point's catch fills only status and message, so this flag survives the throw
        // and tells a stop by the callback from a refusal.
        outcome.stopped = 1;
        fail(kOrvantaRefused, "");
    }

    // A table of places: the point of each row from two of its fields.
    const bool noGeometry = OGR_FD_GetGeomFieldCount(defn) == 0;
    // A missing field leaves its index at -1. Unless both fields are found, the rows take the
    // geometry branch below, have none, and go out as kOrvantaGeometryNone.
    int xIndex = -1, yIndex = -1;
    if (noGeometry && args.xField && args.yField) {
        xIndex = OGR_FD_GetFieldIndex(defn, args.xField);
        yIndex = OGR_FD_GetFieldIndex(defn, args.yField);
    }

    Srs wgs84(OSRNewSpatialReference(nullptr));
    OSRImportFromEPSG(h(wgs84), 4326);
    // EPSG defines 4326 with latitude first; this strategy makes the transformation give longitude
    // first, the order the callback is promised.
    OSRSetAxisMappingStrategy(h(wgs84), OAMS_TRADITIONAL_GIS_ORDER);
    // Stays empty when the layer names no coordinate system; its coordinates are then passed on as
    // they are.
    Transform transform;
    if (!noGeometry) {
        OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer);
        if (srs) {
            // The layer's own axis order is the data's: GDAL's readers give
            // longitude (easting) first.
            Srs own(OSRClone(srs));
            OSRSetAxisMappingStrategy(h(own), OAMS_TRADITIONAL_GIS_ORDER);
            CPLErrorReset();
            transform.reset(OCTNewCoordinateTransformation(h(own), h(wgs84)));
            if (!transform)
                fail(kOrvantaRefused, named + ": its coordinate system cannot be transformed to WGS 84: " +
                                          gdalWords("no transformation"));
        }
    }

    OGR_L_ResetReading(layer);
    // texts owns the copies and values points into them, because the string OGR returns may be
    // overwritten by the next call. Both are reused for each feature, which is why the callback
    // may read the values during its call only.
    std::vector<std::string> texts(static_cast<std::size_t>(fieldCount));
    std::vector<const char *> values(static_cast<std::size_t>(fieldCount));
    for (;;) {
        // A null feature means either the end of the layer or a failed read; with the error state
        // cleared first, a failure found afterwards must come from this read.
        CPLErrorReset();
        Feature f(OGR_L_GetNextFeature(layer));
        if (!f) {
            if (CPLGetLastErrorType() >= CE_Failure)
                fail(kOrvantaFileProblem, "cannot read " + named + ": " + gdalWords("read error"));
            break;
        }
        const OGRFeatureH feature = h(f);
        const std::int64_t fid = OGR_F_GetFID(feature);
        for (int i = 0; i < fieldCount; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            if (OGR_F_IsFieldSetAndNotNull(feature, i)) {
                texts[k] = OGR_F_GetFieldAsString(feature, i);
                values[k] = texts[k].c_str();
            } else {
                values[k] = nullptr;
            }
        }
        Shape shape;
        int repaired = 0;
        if (xIndex >= 0 && yIndex >= 0) {
            double x = 0, y = 0;
            if (parseNumber(values[static_cast<std::size_t>(xIndex)], x) &&
                parseNumber(values[static_cast<std::size_t>(yIndex)], y)) {
                shape.kind = kOrvantaGeometryPoints;
                shape.coords = {x, y};
                shape.sizes = {1};
            }
        } else if (OGRGeometryH own = OGR_F_GetGeometryRef(feature); own && !OGR_G_IsEmpty(own)) {
            // Curves are replaced by line segments, with 0 for GDAL's default step; collect() has
            // no case for curves. Should that give nothing, a copy of the geometry is taken, so
            // the feature's own is not altered below.
            Geometry g(OGR_G_GetLinearGeometry(own, 0, nullptr));
            if (!g)
                g.reset(OGR_G_Clone(own));
            OGR_G_FlattenTo2D(h(g));
            // Validity is checked and repaired in the layer's own coordinates, before the
            // transformation. If the repair fails too, the feature still goes out, as Invalid and
            // without coordinates.
            if (!OGR_G_IsValid(h(g))) {
                Geometry valid(OGR_G_MakeValid(h(g)));
                if (valid && OGR_G_IsValid(h(valid))) {
                    g = std::move(valid);
                    repaired = 1;
                } else {
                    shape.kind = kOrvantaGeometryInvalid;
                }
            }
            if (shape.kind != kOrvantaGeometryInvalid) {
                if (transform) {
                    CPLErrorReset();
                    if (OGR_G_Transform(h(g), h(transform)) != OGRERR_NONE)
                        fail(kOrvantaRefused,
                             named + " feature " + std::to_string(fid) +
                                 ": cannot be transformed to WGS 84: " + gdalWords("outside its coordinate system"));
                }
                collect(shape, h(g), false);
                // A repaired bow-tie with a spike may come back as polygons plus a line, which
                // collect() calls Other. It is then collected afresh with the polygons alone; if
                // there are none, the kind ends as None.
                if (repaired && shape.kind != kOrvantaGeometryPolygons && shape.kind != kOrvantaGeometryPoints) {
                    shape = Shape{};
                    collect(shape, h(g), true);
                }
            }
        }
        // Only pointers are passed: they lead into shape and values, which last until the callback
        // returns.
        const OrvantaVectorFeature out{fid,
                                       values.data(),
                                       shape.kind,
                                       shape.coords.data(),
                                       shape.sizes.data(),
                                       static_cast<std::int32_t>(shape.sizes.size()),
                                       repaired};
        if (!args.feature(args.context, &out)) {
            outcome.stopped = 1;
            fail(kOrvantaRefused, "");
        }
    }
}

} // namespace

ORVANTA_EXPORT void orvanta_gdal_vectors(const OrvantaVectorArgs *args, OrvantaVectorOutcome *outcome) {
    *outcome = OrvantaVectorOutcome{};
    // GDAL's configuration and drivers are shared by the whole process, so they are set up once,
    // even when several threads make their first call together.
    static std::once_flag once;
    std::call_once(once, [] {
        // No side files (.aux.xml) beside the user's sources.
        CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
        GDALAllRegister();
    });
    const QuietErrors quiet;
    // Exceptions are turned into a status here, as the caller is on the other side of a C
    // interface. A message longer than the outcome's 1024 bytes is cut by snprintf, which keeps
    // the ending zero.
    try {
        runVectors(*args, *outcome);
        outcome->status = kOrvantaDone;
    } catch (const Failed &f) {
        outcome->status = f.status;
        std::snprintf(outcome->message, sizeof outcome->message, "%s", f.message.c_str());
    } catch (const std::exception &e) {
        outcome->status = kOrvantaFileProblem;
        std::snprintf(outcome->message, sizeof outcome->message, "%s", e.what());
    }
}
