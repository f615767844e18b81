// The index of a folder of elevation tiles (see gdal_module.h): a GeoPackage
// written with GDAL's vector API, one feature a raster (or a file that holds
// none), its footprint as the geometry and the rest as fields. The file's
// metadata names the folder and the index's version; an index of another
// folder or version, or one GDAL cannot read whole, is refused, and the
// caller builds a new one.
#include "import/gdal_module.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <cstdio>
#include <exception>
#include <mutex>
#include <vector>
#include <string>

// C linkage keeps the names unmangled and the visibility exports them, so that the loader's dlsym
// finds them by the strings in gdal_module.h.
#define ORVANTA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Keeps GDAL from printing to stderr. GDAL still records the last error before it calls a handler,
// which is what lastError and the checks on CPLGetLastErrorType read.
void quietHandler(CPLErr, CPLErrorNum, const char *) {}

// Runs at the start of each entry point; the once_flag lets several threads arrive together while
// the drivers are registered a single time.
void initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        CPLSetErrorHandler(quietHandler);
        GDALAllRegister();
    });
}

constexpr const char *kLayer = "rasters";

// The order of the table below is a contract: the writer sets fields by position and the reader
// picks index[n] by the same numbers. A field inserted in the middle shifts the numbers after it
// in both functions; a changed layout also calls for a new index version.
struct Field {
    const char *name;
    OGRFieldType type;
};
// clang-format off
constexpr Field kFields[] = {
    {"file", OFTString},       {"size", OFTInteger64}, {"mtime_ns", OFTInteger64}, {"raster", OFTInteger},
    {"member", OFTString},     {"west", OFTReal},      {"south", OFTReal},         {"east", OFTReal},
    {"north", OFTReal},        {"cell_degrees", OFTReal}, {"width", OFTInteger},   {"height", OFTInteger},
    {"crs", OFTString},        {"side_files", OFTString},
};
// clang-format on
constexpr int kFieldCount = sizeof kFields / sizeof kFields[0];

// Text longer than the message array is cut to 1023 characters and still ends in a null.
void setMessage(OrvantaSurveyOutcome &o, OrvantaStatus status, const std::string &m) {
    o.status = status;
    std::snprintf(o.message, sizeof o.message, "%s", m.c_str());
}

// GDAL's last error stays until it is reset, so callers clear it before the work whose failure
// they want to report.
std::string lastError(const char *fallback) {
    const char *m = CPLGetLastErrorMsg();
    return m && *m ? m : fallback;
}

// Checks go from the cheapest to the dearest: the file opens, its metadata matches, the layer and
// fields exist, the rows read without error. The callback runs only after the last of them, so a
// refusal never follows a delivered record.
void readIndex(const OrvantaIndexArgs &a, OrvantaSurveyOutcome &outcome) {
    // Restricts the opening to GeoPackage, so a file of another format at this path is refused.
    const char *drivers[] = {"GPKG", nullptr};
    CPLErrorReset();
    GDALDatasetH ds = GDALOpenEx(a.path, GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    if (!ds) {
        setMessage(outcome, kOrvantaRefused, "no index: " + lastError("not a GeoPackage"));
        return;
    }
    // Closes the dataset on each return below; the metadata strings and the layer belong to it and
    // must not be used after that.
    struct Closer {
        GDALDatasetH ds;
        ~Closer() { GDALClose(ds); }
    } closer{ds};
    const char *folder = GDALGetMetadataItem(ds, "ORVANTA_FOLDER", nullptr);
    const char *version = GDALGetMetadataItem(ds, "ORVANTA_INDEX_VERSION", nullptr);
    // The null tests come first because a std::string cannot be built from null. The folder is
    // compared as plain text, so another spelling of the same folder counts as a different one.
    if (!folder || !version || std::string(folder) != a.folder || std::string(version) != std::to_string(a.version)) {
        setMessage(outcome, kOrvantaRefused, "the index is of another folder or version");
        return;
    }
    OGRLayerH layer = GDALDatasetGetLayerByName(ds, kLayer);
    if (!layer) {
        setMessage(outcome, kOrvantaRefused, "the index has no layer of rasters");
        return;
    }
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    int index[kFieldCount];
    for (int i = 0; i < kFieldCount; ++i) {
        // Looked up by name, so the columns in the file may stand in another order than in
        // kFields.
        index[i] = OGR_FD_GetFieldIndex(defn, kFields[i].name);
        if (index[i] < 0 || OGR_Fld_GetType(OGR_FD_GetFieldDefn(defn, index[i])) != kFields[i].type) {
            setMessage(outcome, kOrvantaRefused, std::string("the index lacks the field ") + kFields[i].name);
            return;
        }
    }
    // Read whole before any record is handed on: a damaged index gives
    // nothing rather than part of itself.
    struct Row {
        // OGR's string results last only until the feature is used again or destroyed, so the text
        // is copied here and the record's pointers are filled in later.
        std::string file, member, crs, sideFiles;
        OrvantaIndexRecord record;
    };
    std::vector<Row> rows;
    if (a.area) {
        // SQLite answers the filter inside the GeoPackage: only the rows
        // needed become features.
        char where[1024];
        const double w = a.area[0], so = a.area[1], e = a.area[2], n = a.area[3];
        // The shifted tests catch areas across the 180th meridian. For an area from 179 to 181 and
        // a raster from -180 to -179, the plain test fails, but adding 360 gives 180 to 181, which
        // meets it. The comparisons are strict, so a raster that only touches the edge is left
        // out. Seventeen significant digits carry a double through text unchanged.
        std::snprintf(
            where, sizeof where,
            "raster < 0 OR (raster = 1 AND south < %.17g AND north > %.17g AND ((west < %.17g AND east > %.17g) OR "
            "(west + 360 < %.17g AND east + 360 > %.17g) OR (west - 360 < %.17g AND east - 360 > %.17g)))",
            n, so, e, w, e, w, e, w);
        if (OGR_L_SetAttributeFilter(layer, where) != OGRERR_NONE) {
            setMessage(outcome, kOrvantaRefused, "the index cannot be queried: " + lastError("filter"));
            return;
        }
    }
    OGR_L_ResetReading(layer);
    // Cleared so that the check after the loop sees only errors from reading the rows.
    CPLErrorReset();
    while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
        Row r;
        r.file = OGR_F_GetFieldAsString(f, index[0]);
        r.member = OGR_F_GetFieldAsString(f, index[4]);
        r.crs = OGR_F_GetFieldAsString(f, index[12]);
        r.sideFiles = OGR_F_GetFieldAsString(f, index[13]);
        OrvantaIndexRecord &rec = r.record;
        rec.size = OGR_F_GetFieldAsInteger64(f, index[1]);
        rec.mtimeNs = OGR_F_GetFieldAsInteger64(f, index[2]);
        rec.raster = OGR_F_GetFieldAsInteger(f, index[3]);
        rec.west = OGR_F_GetFieldAsDouble(f, index[5]);
        rec.south = OGR_F_GetFieldAsDouble(f, index[6]);
        rec.east = OGR_F_GetFieldAsDouble(f, index[7]);
        rec.north = OGR_F_GetFieldAsDouble(f, index[8]);
        rec.cellDegrees = OGR_F_GetFieldAsDouble(f, index[9]);
        rec.width = OGR_F_GetFieldAsInteger(f, index[10]);
        rec.height = OGR_F_GetFieldAsInteger(f, index[11]);
        OGR_F_Destroy(f);
        rows.push_back(std::move(r));
    }
    // OGR_L_GetNextFeature returns null at the end of the layer and on a failure alike; only the
    // recorded error tells them apart.
    if (CPLGetLastErrorType() >= CE_Failure) {
        setMessage(outcome, kOrvantaRefused, "the index is damaged: " + lastError("read error"));
        return;
    }
    // The pointers are taken only now that rows has stopped growing: a reallocation moves the
    // strings, and a short string keeps its text inside the object. They end with this function,
    // so a receiver that wants the text later must copy it.
    for (Row &r : rows) {
        r.record.file = r.file.c_str();
        r.record.member = r.member.c_str();
        r.record.crs = r.crs.c_str();
        r.record.sideFiles = r.sideFiles.c_str();
        a.found(a.context, &r.record);
    }
    outcome.status = kOrvantaDone;
}

void writeIndex(const OrvantaIndexArgs &a, OrvantaSurveyOutcome &outcome) {
    GDALDriverH gpkg = GDALGetDriverByName("GPKG");
    if (!gpkg) {
        setMessage(outcome, kOrvantaFileProblem, "GDAL has no GeoPackage driver");
        return;
    }
    CPLErrorReset();
    // No size, no bands and no data type: a dataset for vector layers only.
    GDALDatasetH ds = GDALCreate(gpkg, a.path, 0, 0, 0, GDT_Unknown, nullptr);
    if (!ds) {
        setMessage(outcome, kOrvantaFileProblem, "cannot write the index: " + lastError("create failed"));
        return;
    }
    // Declared outside the block so that the closer can still report a failure after the block has
    // ended.
    bool ok = true;
    {
        // Closing writes out what is still pending, so an error can first appear there. The reset
        // before GDALClose keeps an older error from being taken for one of the closing.
        struct Closer {
            GDALDatasetH ds;
            bool &ok;
            ~Closer() {
                CPLErrorReset();
                GDALClose(ds);
                if (CPLGetLastErrorType() >= CE_Failure)
                    ok = false;
            }
        } closer{ds, ok};
        GDALSetMetadataItem(ds, "ORVANTA_FOLDER", a.folder, nullptr);
        GDALSetMetadataItem(ds, "ORVANTA_INDEX_VERSION", std::to_string(a.version).c_str(), nullptr);
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRImportFromEPSG(srs, 4326);
        // EPSG:4326 officially puts latitude first; this strategy makes x the longitude, as the
        // footprint points below are given.
        OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
        OGRLayerH layer = GDALDatasetCreateLayer(ds, kLayer, srs, wkbPolygon, nullptr);
        OSRDestroySpatialReference(srs);
        if (!layer) {
            setMessage(outcome, kOrvantaFileProblem, "cannot write the index: " + lastError("no layer"));
            return;
        }
        // Created in table order, which makes the position in kFields the field number used for
        // the rows.
        for (const Field &field : kFields) {
            OGRFieldDefnH d = OGR_Fld_Create(field.name, field.type);
            const OGRErr e = OGR_L_CreateField(layer, d, TRUE);
            OGR_Fld_Destroy(d);
            if (e != OGRERR_NONE) {
                setMessage(outcome, kOrvantaFileProblem, "cannot write the index: " + lastError("no field"));
                return;
            }
        }
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        // One transaction: thousands of rows in one commit.
        GDALDatasetStartTransaction(ds, FALSE);
        // The first row that fails ends the loop and leaves ok false, which also skips the commit.
        for (std::int64_t i = 0; i < a.recordCount && ok; ++i) {
            const OrvantaIndexRecord &r = a.records[i];
            OGRFeatureH f = OGR_F_Create(defn);
            OGR_F_SetFieldString(f, 0, r.file);
            OGR_F_SetFieldInteger64(f, 1, r.size);
            OGR_F_SetFieldInteger64(f, 2, r.mtimeNs);
            OGR_F_SetFieldInteger(f, 3, r.raster);
            // Null members, coordinate systems and side files are stored as empty text, so a
            // reader gets "" back and not null.
            OGR_F_SetFieldString(f, 4, r.member ? r.member : "");
            OGR_F_SetFieldDouble(f, 5, r.west);
            OGR_F_SetFieldDouble(f, 6, r.south);
            OGR_F_SetFieldDouble(f, 7, r.east);
            OGR_F_SetFieldDouble(f, 8, r.north);
            OGR_F_SetFieldDouble(f, 9, r.cellDegrees);
            OGR_F_SetFieldInteger(f, 10, r.width);
            OGR_F_SetFieldInteger(f, 11, r.height);
            OGR_F_SetFieldString(f, 12, r.crs ? r.crs : "");
            OGR_F_SetFieldString(f, 13, r.sideFiles ? r.sideFiles : "");
            if (r.raster) {
                OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
                OGR_G_AddPoint_2D(ring, r.west, r.south);
                OGR_G_AddPoint_2D(ring, r.east, r.south);
                OGR_G_AddPoint_2D(ring, r.east, r.north);
                OGR_G_AddPoint_2D(ring, r.west, r.north);
                // A linear ring has to end on its first point.
                OGR_G_AddPoint_2D(ring, r.west, r.south);
                OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
                // The Directly calls hand over ownership: the polygon owns the ring and the
                // feature the polygon, so OGR_F_Destroy frees all three.
                OGR_G_AddGeometryDirectly(polygon, ring);
                OGR_F_SetGeometryDirectly(f, polygon);
            }
            ok = OGR_L_CreateFeature(layer, f) == OGRERR_NONE;
            OGR_F_Destroy(f);
        }
        if (ok)
            ok = GDALDatasetCommitTransaction(ds) == OGRERR_NONE;
        if (!ok) {
            setMessage(outcome, kOrvantaFileProblem, "cannot write the index: " + lastError("write error"));
            return;
        }
    }
    // Only a failed closing leads here with ok false, since earlier failures have returned; the
    // dataset is closed by now and lastError gives the closing's message.
    if (!ok) {
        setMessage(outcome, kOrvantaFileProblem, "cannot write the index: " + lastError("write error"));
        return;
    }
    outcome.status = kOrvantaDone;
}

// Exceptions derived from std::exception become a file problem here, since they must not cross the
// C interface. The cleared outcome has status 0, which is kOrvantaDone, so each failing path in
// the work has to set its own status.
template <class Work> void guarded(OrvantaSurveyOutcome *outcome, Work &&work) {
    *outcome = OrvantaSurveyOutcome{};
    initialise();
    try {
        work(*outcome);
    } catch (const std::exception &e) {
        setMessage(*outcome, kOrvantaFileProblem, e.what());
    }
}

} // namespace

// Both pointers are used without a test and must not be null. The name has to stay equal to
// kOrvantaReadIndexSymbol, as the writer's has to match kOrvantaWriteIndexSymbol.
ORVANTA_EXPORT void orvanta_gdal_read_index(const OrvantaIndexArgs *args, OrvantaSurveyOutcome *outcome) {
    guarded(outcome, [&](OrvantaSurveyOutcome &o) { readIndex(*args, o); });
}

ORVANTA_EXPORT void orvanta_gdal_write_index(const OrvantaIndexArgs *args, OrvantaSurveyOutcome *outcome) {
    guarded(outcome, [&](OrvantaSurveyOutcome &o) { writeIndex(*args, o); });
}
