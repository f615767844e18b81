// The elevation module (see gdal_module.h): GDAL reads the sources, one warp
// resamples them onto the terrain grid, and GDAL writes the GeoTIFF export.
//
// The import builds one mosaic of the sources as a virtual raster (below,
// buildMosaic), and one warp of it fills the terrain grid a strip of rows at
// a time in memory: GDAL reads the sources through windows, so memory is
// bounded by a strip, the warper's limit and GDAL's cache, never by the
// sources' size. Where sources overlap, the first one named that has data
// wins (a virtual raster paints its sources in order, so they go in last to
// first). Sources in one coordinate system form the mosaic in that system;
// when they differ, each source in another system than WGS 84 enters the
// mosaic warped to it.
#include "import/gdal_handles.h"
#include "import/gdal_module.h"
#include "terrain/files/path_text.h"
#include "terrain/operation/worker_threads.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_minixml.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdal_frmts.h>
#include <gdal_utils.h>
#include <gdal_vrt.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#define ORVANTA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr GIntBig kCacheBytes = 64 << 20;      // GDAL's block cache
constexpr GIntBig kStreamCacheBytes = 8 << 20; // the least of it while the sources are read once
constexpr const char *kWarpMemoryMB = "64";    // a source's warp into degrees
constexpr std::int64_t kStripCells = 4 << 20;  // cells of a strip of the grid warped at once, at most
// The warper's memory for a strip, at most: 64 MiB took 0.49 s and 239 MiB at
// its peak for a UTM source onto 1920 x 3840 cells, 16 MiB 0.51 s and 138 MiB.
constexpr std::int64_t kStripWarpBytes = 16 << 20;
// A strip the engine resamples: its cells, and the bytes of the mosaic's rows
// it draws on. Smaller than the warper's strips: the engine reads each window
// once and makes its rows at once, so a strip need only keep the workers busy.
constexpr std::int64_t kResampleStripCells = 1 << 19;
constexpr std::int64_t kWindowBytes = 4 << 20;

// --- The sources' read seam -------------------------------------------------
//
// GDAL reads the sources through a file system of ours (paths under the
// prefix below): plain positioned reads that keep the errno of the first
// failure, since GDAL's own file layer does not hand the system's reason on
// (libtiff says "Read error" and errno is gone by then). Names of GDAL's own
// file systems (/vsizip/ and the others) are read by GDAL.

constexpr const char *kSeamPrefix = "/vsiorvanta/";
std::atomic<int> seamError{0}; // the first errno since clearErrors()

void recordSeamError(int e) {
    int none = 0;
    seamError.compare_exchange_strong(none, e);
}

std::string seamed(const std::string &path) {
    return path.compare(0, 4, "/vsi") == 0 ? path : std::string(kSeamPrefix) + path;
}

const char *unseamed(const char *name) {
    return std::strncmp(name, kSeamPrefix, std::strlen(kSeamPrefix)) == 0 ? name + std::strlen(kSeamPrefix) : name;
}

struct SeamFile {
    int fd = -1;
    vsi_l_offset at = 0;
    bool end = false;
};

void *seamOpen(void *, const char *name, const char *access) {
    if (!access || std::strpbrk(access, "wa+")) {
        errno = EROFS;
        return nullptr;
    }
    const int fd = ::open(unseamed(name), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // GDAL looks for files beside a source that are rarely there.
        if (errno != ENOENT && errno != ENOTDIR)
            recordSeamError(errno);
        return nullptr;
    }
    return new SeamFile{fd};
}

int seamStat(void *, const char *name, VSIStatBufL *st, int) { return ::stat64(unseamed(name), st); }

size_t seamRead(void *file, void *into, size_t size, size_t count) {
    auto *f = static_cast<SeamFile *>(file);
    const size_t want = size * count;
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::pread(f->fd, static_cast<char *>(into) + got, want - got, static_cast<off_t>(f->at + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            recordSeamError(errno);
            break;
        }
        if (n == 0) {
            f->end = true;
            break;
        }
        got += static_cast<size_t>(n);
    }
    f->at += got;
    return size ? got / size : 0;
}

int seamSeek(void *file, vsi_l_offset offset, int whence) {
    auto *f = static_cast<SeamFile *>(file);
    f->end = false;
    if (whence == SEEK_SET) {
        f->at = offset;
    } else if (whence == SEEK_CUR) {
        f->at += offset;
    } else {
        struct stat st {};
        if (::fstat(f->fd, &st) != 0)
            return -1;
        f->at = static_cast<vsi_l_offset>(st.st_size) + offset;
    }
    return 0;
}

vsi_l_offset seamTell(void *file) { return static_cast<SeamFile *>(file)->at; }
int seamEof(void *file) { return static_cast<SeamFile *>(file)->end ? 1 : 0; }

int seamClose(void *file) {
    auto *f = static_cast<SeamFile *>(file);
    const int r = ::close(f->fd);
    delete f;
    return r;
}

void installSeam() {
    VSIFilesystemPluginCallbacksStruct *cb = VSIAllocFilesystemPluginCallbacksStruct();
    cb->open = seamOpen;
    cb->stat = seamStat;
    cb->read = seamRead;
    cb->seek = seamSeek;
    cb->tell = seamTell;
    cb->eof = seamEof;
    cb->close = seamClose;
    cb->nBufferSize = 0; // each read is GDAL's own: nothing read ahead
    cb->nCacheSize = 0;
    VSIInstallPluginHandler(kSeamPrefix, cb);
    VSIFreeFilesystemPluginCallbacksStruct(cb);
}

// GDAL's messages go to the outcome, never to standard error: the commands
// say what went wrong in one line of their own. The first failure since the
// last clearErrors() is kept, from whichever thread reports it (the warper
// and the compression run on several): its error number, the system's errno
// at that moment (a read or write that failed has just set it), its text.
struct Failure {
    bool set = false;
    CPLErrorNum number = CPLE_None;
    int systemError = 0;
    std::string text;
};
std::mutex failureLock;
Failure firstFailure;

void recordingHandler(CPLErr level, CPLErrorNum number, const char *text) {
    const int systemError = errno;
    if (level < CE_Failure)
        return;
    std::lock_guard<std::mutex> guard(failureLock);
    if (!firstFailure.set)
        firstFailure = Failure{true, number, systemError, text ? text : ""};
}

// Before each call whose failure is told apart: no failure kept, and no
// errno left over from what came before.
void clearErrors() {
    CPLErrorReset();
    {
        std::lock_guard<std::mutex> guard(failureLock);
        firstFailure = Failure{};
    }
    seamError = 0;
    errno = 0;
}

Failure failure() {
    std::lock_guard<std::mutex> guard(failureLock);
    return firstFailure;
}

// Every driver, to read the sources, registered once.
void registerDrivers() {
    static std::once_flag all;
    std::call_once(all, [] { GDALAllRegister(); });
}

void initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        CPLSetErrorHandler(recordingHandler);
        installSeam();
        GDALSetCacheMax64(kCacheBytes);
        // Buffers of a megabyte and more (the warper's chunks, the strips)
        // are mapped for themselves and given back when freed: from the
        // heap, each of the threads that take them in turn would keep the
        // pages of its own, well beyond what is in use at any one time.
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 20);
        // No side files (.aux.xml) beside the user's sources, and no
        // statistics written into them.
        CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    });
    registerDrivers();
}

using namespace orvanta::gdal_handles;

Srs wgs84() {
    OGRSpatialReferenceH s = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(s, 4326);
    // Longitude first, as the geotransforms and the grid hold it; GDAL 3
    // would otherwise take EPSG:4326 latitude first.
    OSRSetAxisMappingStrategy(s, OAMS_TRADITIONAL_GIS_ORDER);
    return Srs(s);
}

bool sameSystem(OGRSpatialReferenceH a, OGRSpatialReferenceH b) {
    const char *options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES",
                             "CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
    return OSRIsSameEx(a, b, options) != 0;
}

std::string wkt(OGRSpatialReferenceH s) {
    char *text = nullptr;
    OSRExportToWkt(s, &text);
    std::string out = text ? text : "";
    CPLFree(text);
    return out;
}

std::string lastError(const char *fallback) {
    const char *m = CPLGetLastErrorMsg();
    return m && *m ? std::string(m) : std::string(fallback);
}

std::string number(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// GDAL's utilities take their options as an argument vector.
class Args {
public:
    Args &operator<<(const std::string &a) {
        items_.push_back(a);
        return *this;
    }
    char **argv() {
        ptrs_.clear();
        for (auto &s : items_)
            ptrs_.push_back(s.data());
        ptrs_.push_back(nullptr);
        return ptrs_.data();
    }

private:
    std::vector<std::string> items_;
    std::vector<char *> ptrs_;
};

// The kernel's name, as the warper and a virtual raster's sources both take it.
const char *resamplingName(int r) {
    switch (r) {
    case kOrvantaResampleNearest:
        return "nearest";
    case kOrvantaResampleCubic:
        return "cubic";
    case kOrvantaResampleAverage:
        return "average";
    default:
        return "bilinear";
    }
}

class Failed {
public:
    Failed(int status, std::string message) : status(status), message(std::move(message)) {}
    int status;
    std::string message;
};

[[noreturn]] void fail(int status, const std::string &message) { throw Failed(status, message); }

std::string quoted(const std::string &path) { return orvanta::quotedPath(path); }

struct Box {
    double west = 0, south = 0, east = 0, north = 0;
};

// One source as it enters the mosaic.
struct Source {
    std::string path;    // the file the mosaic reads (the source, or its warped copy)
    std::string named;   // the name the user gave, for messages
    bool warped = false; // path is its copy warped into degrees
    // Its longitudes are taken 360 degrees east or west of those the file
    // gives (gt is shifted), for an area across the antimeridian: such a
    // source is read through the mosaic's pixel rectangles, never through
    // the file's own georeferencing.
    bool shifted = false;
    Dataset dataset;   // the opened source
    Srs srs;           // its coordinate system (WGS 84 when it has none)
    double gt[6] = {}; // of the file the mosaic reads
    int width = 0, height = 0;
    bool hasNoData = false;
    double noData = 0;
    double scale = 1, offset = 0;
    GDALDataType type = GDT_Float32;
};

// The system's reason for a failure, when the system refused a read or a
// write: the errno values a file's input and output give. Others (a file
// GDAL looked for beside the source and did not find) say nothing of it.
std::optional<int> systemReason(const Failure &f) {
    const int e = seamError ? seamError.load() : f.set ? f.systemError : 0;
    switch (e) {
    case EIO:
    case EACCES:
    case EPERM:
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EROFS:
    case ENXIO:
    case ENODEV:
    case ESTALE:
        return e;
    default:
        return std::nullopt;
    }
}

// GDAL's or libtiff's text as one line of ours: control characters become
// spaces, and libtiff's "Function:" before its words goes.
std::string oneLine(std::string text) {
    for (std::size_t at; (at = text.find(kSeamPrefix)) != std::string::npos;)
        text.erase(at, std::strlen(kSeamPrefix));
    std::size_t colon = 0;
    while (colon < text.size() && (std::isalnum(static_cast<unsigned char>(text[colon])) || text[colon] == '_'))
        ++colon;
    if (colon > 0 && colon < text.size() && text[colon] == ':' && text.compare(0, 4, "TIFF") == 0)
        text.erase(0, text.find_first_not_of(' ', colon + 1));
    std::string out;
    for (const char c : text) {
        const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        if (control && (out.empty() || out.back() == ' '))
            continue;
        out += control ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// Why, in one line: the system's reason when there is one, else GDAL's
// words, else the fallback.
std::string reason(const char *fallback) {
    const Failure f = failure();
    if (const std::optional<int> e = systemReason(f))
        return std::strerror(*e);
    const std::string text = oneLine(f.set ? f.text : lastError(""));
    return text.empty() ? std::string(fallback) : text;
}

// A failure while reading the sources: GDAL refused the memory a block
// takes (a size a file declares), or the system or a file failed the read.
[[noreturn]] void failReading(const std::string &what) {
    const Failure f = failure();
    if (f.set && f.number == CPLE_OutOfMemory)
        fail(kOrvantaRefused, what + ": cannot allocate the memory one of their blocks takes");
    fail(kOrvantaFileProblem, what + ": " + reason("read error"));
}

// --- What a file's own structure names --------------------------------------
//
// A file that ends before a part its structure names is cut short, whatever
// GDAL makes of what is left (no georeferencing, or a read error part way):
// told by the file's size against the offsets, before GDAL opens it.

class FileReader {
public:
    explicit FileReader(const std::string &path) : f_(std::fopen(path.c_str(), "rb")) {
        if (!f_) {
            error_ = errno;
            return;
        }
        struct stat st {};
        if (::fstat(fileno(f_), &st) == 0)
            size_ = st.st_size;
    }
    ~FileReader() {
        if (f_)
            std::fclose(f_);
    }
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;

    bool open() const { return f_ != nullptr; }
    int error() const { return error_; }
    std::int64_t size() const { return size_; }
    // n bytes at offset; false at the end of the file or on a failed read
    // (error() then holds the system's reason).
    bool read(std::int64_t offset, void *into, std::size_t n) {
        errno = 0;
        if (fseeko(f_, offset, SEEK_SET) != 0 || std::fread(into, 1, n, f_) != n) {
            if (std::ferror(f_))
                error_ = errno ? errno : EIO;
            return false;
        }
        return true;
    }

private:
    std::FILE *f_;
    std::int64_t size_ = -1;
    int error_ = 0;
};

// The end of the last part a TIFF's directories name (the directories, the
// values of their tags, the strips or tiles), or 0 when the file is no TIFF.
// Reads stop at the end of the file: what lies beyond is named, not read.
std::uint64_t tiffNamedEnd(FileReader &r) {
    std::uint8_t head[16] = {};
    if (r.size() < 8 || !r.read(0, head, r.size() >= 16 ? 16 : 8))
        return 0;
    const bool little = head[0] == 'I' && head[1] == 'I';
    if (!little && !(head[0] == 'M' && head[1] == 'M'))
        return 0;
    auto num = [little](const std::uint8_t *p, int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<std::uint64_t>(p[little ? i : bytes - 1 - i]) << (8 * i);
        return v;
    };
    const std::uint64_t version = num(head + 2, 2);
    if (version != 42 && version != 43)
        return 0;
    const bool big = version == 43;
    const int offsetBytes = big ? 8 : 4, countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12;
    const auto size = static_cast<std::uint64_t>(r.size());
    std::uint64_t end = big ? 16 : 8;
    auto typeBytes = [](std::uint64_t type) -> std::uint64_t {
        switch (type) {
        case 1:
        case 2:
        case 6:
        case 7:
            return 1;
        case 3:
        case 8:
            return 2;
        case 4:
        case 9:
        case 11:
        case 13:
            return 4;
        case 5:
        case 10:
        case 12:
        case 16:
        case 17:
        case 18:
            return 8;
        default:
            return 0;
        }
    };
    std::uint64_t ifd = num(head + (big ? 8 : 4), offsetBytes);
    std::vector<std::uint64_t> seen;
    std::vector<std::uint8_t> entries;
    for (int k = 0; ifd != 0 && k < 1024 && std::find(seen.begin(), seen.end(), ifd) == seen.end(); ++k) {
        seen.push_back(ifd);
        std::uint8_t count[8] = {};
        if (ifd + countBytes > size || !r.read(static_cast<std::int64_t>(ifd), count, countBytes))
            return std::max(end, ifd + countBytes);
        const std::uint64_t n = num(count, countBytes);
        const std::uint64_t ifdEnd = ifd + countBytes + n * entryBytes + offsetBytes;
        end = std::max(end, ifdEnd);
        if (ifdEnd > size)
            return end;
        entries.resize(n * entryBytes + offsetBytes);
        if (!r.read(static_cast<std::int64_t>(ifd + countBytes), entries.data(), entries.size()))
            return std::max(end, size + 1);
        // Where the values of a tag are: inline, or at an offset.
        struct Values {
            std::uint64_t type = 0, count = 0, at = 0; // at: 0 when inline
            const std::uint8_t *inlined = nullptr;
        };
        Values offsets, counts;
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint8_t *e = entries.data() + i * entryBytes;
            const std::uint64_t tag = num(e, 2), type = num(e + 2, 2), values = num(e + 4, big ? 8 : 4);
            const std::uint8_t *field = e + (big ? 12 : 8);
            const std::uint64_t each = typeBytes(type);
            if (each == 0)
                continue;
            Values v{type, values, 0, field};
            if (values > (std::numeric_limits<std::uint64_t>::max() >> 4) / each)
                return std::numeric_limits<std::uint64_t>::max();
            if (values * each > static_cast<std::uint64_t>(offsetBytes)) {
                v.at = num(field, offsetBytes);
                v.inlined = nullptr;
                end = std::max(end, v.at + values * each);
            }
            if (tag == 273 || tag == 324)
                offsets = v;
            else if (tag == 279 || tag == 325)
                counts = v;
        }
        if (end > size)
            return end;
        // The strips or tiles: each named one that is there (a sparse file
        // names none at offset 0).
        if (offsets.count > 0 && offsets.count == counts.count) {
            auto load = [&](const Values &v, std::vector<std::uint64_t> &out) {
                const std::uint64_t each = typeBytes(v.type);
                std::vector<std::uint8_t> bytes(v.count * each);
                if (v.inlined)
                    std::copy_n(v.inlined, bytes.size(), bytes.begin());
                else if (!r.read(static_cast<std::int64_t>(v.at), bytes.data(), bytes.size()))
                    return false;
                out.resize(v.count);
                for (std::uint64_t i = 0; i < v.count; ++i)
                    out[i] = num(bytes.data() + i * each, static_cast<int>(each));
                return true;
            };
            std::vector<std::uint64_t> at, length;
            if (!load(offsets, at) || !load(counts, length))
                return std::max(end, size + 1);
            for (std::uint64_t i = 0; i < at.size(); ++i)
                if (at[i] != 0 && length[i] != 0)
                    end = std::max(end, at[i] + length[i]);
        }
        ifd = num(entries.data() + n * entryBytes, offsetBytes);
    }
    return end;
}

// The size a raw raster's header beside it declares (a BIL header: rows,
// columns, bands, bits, the bytes skipped and those of a row), or 0 when it
// has none or declares no size.
std::uint64_t rawDeclaredSize(const std::string &path) {
    const std::size_t dot = path.rfind('.'), slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return 0;
    std::FILE *header = nullptr;
    for (const char *ext : {".hdr", ".HDR"})
        if (!header)
            header = std::fopen((path.substr(0, dot) + ext).c_str(), "r");
    if (!header)
        return 0;
    std::uint64_t rows = 0, cols = 0, bands = 1, bits = 8, skip = 0, rowBytes = 0;
    char line[256];
    bool first = true, envi = false;
    while (std::fgets(line, sizeof line, header)) {
        char key[64] = {};
        unsigned long long value = 0;
        if (first && std::strncmp(line, "ENVI", 4) == 0)
            envi = true; // another header, of other keys
        first = false;
        if (std::sscanf(line, "%63s %llu", key, &value) != 2 || value > (1ULL << 40))
            continue;
        if (EQUAL(key, "NROWS"))
            rows = value;
        else if (EQUAL(key, "NCOLS"))
            cols = value;
        else if (EQUAL(key, "NBANDS"))
            bands = value;
        else if (EQUAL(key, "NBITS"))
            bits = value;
        else if (EQUAL(key, "SKIPBYTES"))
            skip = value;
        else if (EQUAL(key, "TOTALROWBYTES"))
            rowBytes = value;
    }
    std::fclose(header);
    if (envi || rows == 0 || cols == 0)
        return 0;
    if (rowBytes == 0)
        rowBytes = (cols * bands * bits + 7) / 8;
    return skip + rows * rowBytes;
}

// The first file a virtual raster names that cannot be found, with the
// system's reason; nothing when it names none missing or is no virtual
// raster. Names within GDAL's virtual file systems are left to GDAL.
std::optional<std::pair<std::string, int>> vrtMissingFile(const std::string &path, FileReader &r) {
    char head[64] = {};
    const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(r.size(), sizeof head - 1));
    if (n == 0 || !r.read(0, head, n))
        return std::nullopt;
    const char *at = head;
    while (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n')
        ++at;
    if (std::strncmp(at, "<VRTDataset", 11) != 0)
        return std::nullopt;
    std::unique_ptr<CPLXMLNode, void (*)(CPLXMLNode *)> root(CPLParseXMLFile(path.c_str()), CPLDestroyXMLNode);
    if (!root)
        return std::nullopt;
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    std::optional<std::pair<std::string, int>> missing;
    std::vector<const CPLXMLNode *> todo{root.get()};
    while (!todo.empty() && !missing) {
        const CPLXMLNode *node = todo.back();
        todo.pop_back();
        for (; node; node = node->psNext) {
            if (node->eType != CXT_Element)
                continue;
            if (EQUAL(node->pszValue, "SourceFilename")) {
                std::string name = CPLGetXMLValue(node, nullptr, "");
                if (name.empty() || name.compare(0, 4, "/vsi") == 0)
                    continue;
                if (std::atoi(CPLGetXMLValue(node, "relativeToVRT", "0")) != 0 && name.front() != '/')
                    name = dir + "/" + name;
                struct stat st {};
                if (::stat(name.c_str(), &st) != 0) {
                    missing = std::make_pair(name, errno);
                    break;
                }
            } else if (node->psChild) {
                todo.push_back(node->psChild);
            }
        }
    }
    return missing;
}

// What a source's own structure says before GDAL opens it: a TIFF that
// ends before what its directories name, a virtual raster naming a file
// that is not there, a file the system does not let us read.
void checkStructure(const std::string &path) {
    struct stat st {};
    if (path.compare(0, 4, "/vsi") != 0 && ::stat(path.c_str(), &st) != 0)
        fail(kOrvantaFileProblem, "cannot read " + quoted(path) + ": " + std::strerror(errno));
    if (path.compare(0, 4, "/vsi") != 0 && S_ISDIR(st.st_mode))
        fail(kOrvantaFileProblem, "cannot read " + quoted(path) + ": " + std::strerror(EISDIR));
    // GDAL says what a device or a pipe holds.
    if (path.compare(0, 4, "/vsi") == 0 || !S_ISREG(st.st_mode))
        return;
    FileReader r(path);
    if (!r.open())
        fail(kOrvantaFileProblem, "cannot read " + quoted(path) + ": " + std::strerror(r.error()));
    const std::uint64_t named = tiffNamedEnd(r);
    if (r.error())
        fail(kOrvantaFileProblem, "cannot read " + quoted(path) + ": " + std::strerror(r.error()));
    if (named > static_cast<std::uint64_t>(r.size()))
        fail(kOrvantaFileProblem, "cannot read " + quoted(path) + ": it is cut short, ending at byte " +
                                      std::to_string(r.size()) +
                                      (named == std::numeric_limits<std::uint64_t>::max()
                                           ? std::string(" before what its directories name")
                                           : " of the " + std::to_string(named) + " its directories name"));
    if (const std::uint64_t declared = rawDeclaredSize(path); declared > static_cast<std::uint64_t>(r.size()))
        fail(kOrvantaFileProblem, "cannot read " + quoted(path) + ": it is cut short, ending at byte " +
                                      std::to_string(r.size()) + " of the " + std::to_string(declared) +
                                      " its header declares");
    if (const auto missing = vrtMissingFile(path, r))
        fail(kOrvantaFileProblem, "cannot read " + quoted(path) + ": " + quoted(missing->first) +
                                      ", which it names: " + std::strerror(missing->second));
    if (r.error())
        fail(kOrvantaFileProblem, "cannot read " + quoted(path) + ": " + std::strerror(r.error()));
}

bool withinGeographicRange(const double gt[6], int w, int hgt) {
    const double x0 = gt[0], x1 = gt[0] + w * gt[1];
    const double y0 = gt[3], y1 = gt[3] + hgt * gt[5];
    auto in = [](double v, double lim) { return v >= -lim - 1e-9 && v <= lim + 1e-9; };
    return in(x0, 180) && in(x1, 180) && in(y0, 90) && in(y1, 90);
}

// Opens and checks one source: one band, no colour table, a north-up
// geotransform, a coordinate system or an extent that can only be degrees.
Source openSource(const char *path) {
    Source s;
    s.named = path;
    s.path = path;
    checkStructure(path);
    s.path = seamed(path);
    clearErrors();
    GDALDatasetH ds = GDALOpenEx(s.path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds) {
        // The system refused a read, GDAL refused the memory a declared
        // size takes, or a file whose format GDAL recognises cannot be
        // opened (damaged): a file problem but for the memory. One it does
        // not recognise holds no raster.
        const Failure f = failure();
        // A virtual path (in a zip, a gzip file) that names nothing is a
        // file that is not there.
        VSIStatBufL st;
        if (std::string_view(path).rfind("/vsi", 0) == 0 && VSIStatExL(path, &st, VSI_STAT_EXISTS_FLAG) != 0)
            fail(kOrvantaFileProblem, "cannot read " + quoted(path) + ": " + std::strerror(ENOENT));
        if (f.set && f.number == CPLE_OutOfMemory)
            fail(kOrvantaRefused, "cannot read " + quoted(path) + ": cannot allocate the memory it declares");
        if (systemReason(f) || (f.set && f.number == CPLE_FileIO) ||
            GDALIdentifyDriverEx(s.path.c_str(), GDAL_OF_RASTER, nullptr, nullptr))
            fail(kOrvantaFileProblem, "cannot read " + quoted(path) + ": " + reason("damaged"));
        const std::string why = f.set && f.number != CPLE_OpenFailed ? oneLine(f.text) : std::string();
        fail(kOrvantaRefused, quoted(path) + " is not a raster GDAL can read" + (why.empty() ? "" : " (" + why + ")"));
    }
    s.dataset.reset(ds);
    const int bands = GDALGetRasterCount(ds);
    if (bands == 0)
        fail(kOrvantaRefused, quoted(path) + " holds no raster band");
    if (bands > 1)
        fail(kOrvantaRefused, quoted(path) + " has " + std::to_string(bands) + " bands: an elevation raster has one");
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    s.type = GDALGetRasterDataType(band);
    if (GDALGetRasterColorTable(band))
        fail(kOrvantaRefused, quoted(path) + " is a picture with a colour table, not elevations");
    if (GDALDataTypeIsComplex(GDALGetRasterDataType(band)))
        fail(kOrvantaRefused, quoted(path) + " holds complex numbers, not elevations");
    s.width = GDALGetRasterXSize(ds);
    s.height = GDALGetRasterYSize(ds);
    if (GDALGetGeoTransform(ds, s.gt) != CE_None || s.gt[1] == 0 || s.gt[5] == 0 || !std::isfinite(s.gt[0]) ||
        !std::isfinite(s.gt[3]) || !std::isfinite(s.gt[1]) || !std::isfinite(s.gt[5]))
        fail(kOrvantaRefused, quoted(path) + " has no georeferencing");
    if (s.gt[2] != 0 || s.gt[4] != 0)
        fail(kOrvantaRefused, quoted(path) + " has a rotated grid, which is not supported");
    // The mosaic's grid runs east and south, as nearly every raster does.
    if (s.gt[1] < 0 || s.gt[5] > 0)
        fail(kOrvantaRefused, quoted(path) + " has a grid that does not run east and south");

    const OGRSpatialReferenceH own = GDALGetSpatialRef(ds);
    if (own) {
        s.srs.reset(OSRClone(own));
        OSRSetAxisMappingStrategy(h(s.srs), OAMS_TRADITIONAL_GIS_ORDER);
    } else if (withinGeographicRange(s.gt, s.width, s.height)) {
        s.srs = wgs84();
    } else {
        fail(kOrvantaRefused, quoted(path) + " has no coordinate system and an extent beyond degrees");
    }
    int has = 0;
    s.noData = GDALGetRasterNoDataValue(band, &has);
    s.hasNoData = has != 0;
    int hasScale = 0, hasOffset = 0;
    const double scale = GDALGetRasterScale(band, &hasScale);
    const double offset = GDALGetRasterOffset(band, &hasOffset);
    if (hasScale && scale != 0)
        s.scale = scale;
    if (hasOffset)
        s.offset = offset;
    return s;
}

// The extent of a source in degrees: its edges sampled and transformed.
Box degreesBox(const Source &s, OGRSpatialReferenceH target) {
    Box b{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    // A source in degrees already is its own box: no transformation to set
    // up (PROJ takes a millisecond or two for one, even an identity).
    if (sameSystem(h(s.srs), target)) {
        const double x[2] = {s.gt[0], s.gt[0] + s.width * s.gt[1]}, y[2] = {s.gt[3], s.gt[3] + s.height * s.gt[5]};
        return Box{std::min(x[0], x[1]), std::min(y[0], y[1]), std::max(x[0], x[1]), std::max(y[0], y[1])};
    }
    Transform t(OCTNewCoordinateTransformation(h(s.srs), target));
    if (!t)
        fail(kOrvantaRefused, quoted(s.named) + ": its coordinate system cannot be turned into WGS 84 degrees");
    constexpr int n = 20;
    std::vector<double> xs, ys;
    for (int i = 0; i <= n; ++i) {
        const double f = static_cast<double>(i) / n;
        const double px[4] = {f * s.width, f * s.width, 0, static_cast<double>(s.width)};
        const double py[4] = {0, static_cast<double>(s.height), f * s.height, f * s.height};
        for (int k = 0; k < 4; ++k) {
            xs.push_back(s.gt[0] + px[k] * s.gt[1]);
            ys.push_back(s.gt[3] + py[k] * s.gt[5]);
        }
    }
    std::vector<int> ok(xs.size());
    OCTTransformEx(static_cast<OGRCoordinateTransformationH>(t.get()), static_cast<int>(xs.size()), xs.data(),
                   ys.data(), nullptr, ok.data());
    // The longitudes also taken in 0 to 360: a source across the antimeridian
    // runs on past 180 E there (179 E to 179 W is 2 degrees, not 358).
    double eastWest = b.west, eastEast = b.east;
    for (std::size_t i = 0; i < xs.size(); ++i)
        if (ok[i]) {
            b.west = std::min(b.west, xs[i]);
            b.east = std::max(b.east, xs[i]);
            b.south = std::min(b.south, ys[i]);
            b.north = std::max(b.north, ys[i]);
            const double x = xs[i] < 0 ? xs[i] + 360 : xs[i];
            eastWest = std::min(eastWest, x);
            eastEast = std::max(eastEast, x);
        }
    if (eastEast - eastWest < b.east - b.west && eastEast > 180) {
        b.west = eastWest;
        b.east = eastEast;
    }
    return b;
}

// The area of the overlap of a box with the area, in square degrees, where
// the box lies or 360 degrees east or west of it (a source across the
// antimeridian has longitudes past 180 E).
double wrappedOverlap(const Box &b, const Box &area) {
    double most = 0;
    for (const double shift : {0.0, 360.0, -360.0})
        most = std::max(most, std::max(0.0, std::min(b.east + shift, area.east) - std::max(b.west + shift, area.west)) *
                                  std::max(0.0, std::min(b.north, area.north) - std::max(b.south, area.south)));
    return most;
}

// --- What the area costs each source ----------------------------------------
//
// GDAL reads a source a block at a time (a tile, or a strip of whole rows)
// and decompresses every block a read touches whole. Before anything is read,
// the window of source pixels the area covers and the blocks it touches say
// what the import will cost: a source is refused when its blocks would make
// it decompress far more than the window holds (strips far wider than the
// area), or when the window holds far more pixels than the area has cells
// and no overview is coarse enough to read instead. A read that small in
// itself is never refused, whatever the ratios: a small area over a tiled
// source touches a few tiles much larger than itself.

constexpr double kMostDecodedPerWindowPixel = 64;
constexpr double kMostPixelsPerCell = 10000;
constexpr double kLeastRefusedPixels = 1 << 22; // decoded pixels: a tenth of a second of work
constexpr double kPixelsPerSecond = 50e6;       // decoded, roughly, on one core
constexpr double kLongReadSeconds = 5;

struct ReadCost {
    bool covers = false;
    long long x0 = 0, y0 = 0, width = 0,
              height = 0; // the window, in pixels of the level read
    double windowPixels = 0, decodedPixels = 0;
    double cells = 0; // the area's cells the window covers
    int blockX = 0, blockY = 0;
    int levelFactor = 1; // 1: the full resolution, else the overview's reduction
    bool strips = false;
    std::string compression;
};

// The area's box in the source's pixels at full resolution, clipped to the
// source; nothing when they do not meet.
std::optional<Box> areaInPixels(const Source &s, const Box &area, OGRSpatialReferenceH degrees) {
    // In pixels north is the least row, south the greatest.
    constexpr double inf = std::numeric_limits<double>::infinity();
    Box px{inf, -inf, -inf, inf};
    auto take = [&](double x, double y) {
        const double c = (x - s.gt[0]) / s.gt[1], r = (y - s.gt[3]) / s.gt[5];
        px.west = std::min(px.west, c);
        px.east = std::max(px.east, c);
        px.north = std::min(px.north, r);
        px.south = std::max(px.south, r);
    };
    if (sameSystem(h(s.srs), degrees)) {
        take(area.west, area.north);
        take(area.east, area.south);
    } else {
        Transform t(OCTNewCoordinateTransformation(degrees, h(s.srs)));
        if (!t)
            return std::nullopt;
        constexpr int n = 20;
        std::vector<double> xs, ys;
        for (int i = 0; i <= n; ++i) {
            const double f = static_cast<double>(i) / n;
            const double lon = area.west + f * (area.east - area.west),
                         lat = area.south + f * (area.north - area.south);
            for (const auto &[x, y] : {std::pair{lon, area.north}, std::pair{lon, area.south},
                                       std::pair{area.west, lat}, std::pair{area.east, lat}}) {
                xs.push_back(x);
                ys.push_back(y);
            }
        }
        std::vector<int> ok(xs.size());
        OCTTransformEx(static_cast<OGRCoordinateTransformationH>(t.get()), static_cast<int>(xs.size()), xs.data(),
                       ys.data(), nullptr, ok.data());
        for (std::size_t i = 0; i < xs.size(); ++i)
            if (ok[i])
                take(xs[i], ys[i]);
    }
    // A corner a hair off a whole pixel is on it.
    for (double *v : {&px.west, &px.north, &px.east, &px.south})
        if (std::fabs(*v - std::round(*v)) < 1e-6)
            *v = std::round(*v);
    px.west = std::max(px.west, 0.0);
    px.north = std::max(px.north, 0.0);
    px.east = std::min(px.east, static_cast<double>(s.width));
    px.south = std::min(px.south, static_cast<double>(s.height));
    if (!(px.east > px.west && px.south > px.north))
        return std::nullopt;
    return px;
}

ReadCost readCost(const Source &s, const OrvantaGrid &g, OGRSpatialReferenceH degrees) {
    ReadCost cost;
    const Box area{g.west, g.north - g.rows * g.cellDegrees, g.west + g.cols * g.cellDegrees, g.north};
    const std::optional<Box> px = areaInPixels(s, area, degrees);
    if (!px)
        return cost;
    // The area's cells the source covers: those of the overlap of its box in
    // degrees with the area.
    const double overlap = wrappedOverlap(degreesBox(s, degrees), area);
    cost.cells = std::max(1.0, overlap / (g.cellDegrees * g.cellDegrees));
    cost.covers = true;

    // The level the warp reads: GDAL takes the coarsest overview still at
    // least as fine as the area's cells.
    GDALRasterBandH band = GDALGetRasterBand(h(s.dataset), 1);
    const double fullWindow = (px->east - px->west) * (px->south - px->north);
    const double perCellAcross = std::sqrt(fullWindow / cost.cells);
    GDALRasterBandH level = band;
    double factor = 1;
    for (int i = 0, n = GDALGetOverviewCount(band); i < n; ++i) {
        GDALRasterBandH o = GDALGetOverview(band, i);
        if (!o || GDALGetRasterBandXSize(o) < 1)
            continue;
        const double f = static_cast<double>(s.width) / GDALGetRasterBandXSize(o);
        if (f > factor && f <= perCellAcross) {
            factor = f;
            level = o;
        }
    }
    cost.levelFactor = static_cast<int>(std::lround(factor));
    const long long levelW = GDALGetRasterBandXSize(level), levelH = GDALGetRasterBandYSize(level);
    cost.x0 = static_cast<long long>(std::floor(px->west / factor));
    cost.y0 = static_cast<long long>(std::floor(px->north / factor));
    const long long x1 = std::min(levelW, static_cast<long long>(std::ceil(px->east / factor)));
    const long long y1 = std::min(levelH, static_cast<long long>(std::ceil(px->south / factor)));
    cost.width = std::max(1LL, x1 - cost.x0);
    cost.height = std::max(1LL, y1 - cost.y0);
    cost.windowPixels = static_cast<double>(cost.width) * static_cast<double>(cost.height);
    GDALGetBlockSize(level, &cost.blockX, &cost.blockY);
    cost.blockX = std::max(cost.blockX, 1);
    cost.blockY = std::max(cost.blockY, 1);
    const long long bx = cost.blockX, by = cost.blockY;
    const long long decodedW = std::min(levelW, (x1 + bx - 1) / bx * bx) - cost.x0 / bx * bx;
    const long long decodedH = std::min(levelH, (y1 + by - 1) / by * by) - cost.y0 / by * by;
    cost.decodedPixels = static_cast<double>(decodedW) * static_cast<double>(decodedH);
    cost.strips = cost.blockX >= levelW && cost.blockY < levelH;
    const char *compression = GDALGetMetadataItem(h(s.dataset), "COMPRESSION", "IMAGE_STRUCTURE");
    cost.compression = compression && *compression ? compression : "uncompressed";
    return cost;
}

std::string whole(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

// Why the area costs a source too much, with what makes it cheap; nothing
// when it does not.
std::optional<std::string> overReadLimit(const Source &s, const ReadCost &c) {
    if (!c.covers || c.decodedPixels <= kLeastRefusedPixels)
        return std::nullopt;
    const double perCell = c.windowPixels / c.cells; // at the level read
    if (perCell > kMostPixelsPerCell)
        return quoted(s.named) + " would be read at " + whole(perCell) +
               " source pixels for each cell of the area (more than " + whole(kMostPixelsPerCell) +
               " is refused), having no overview coarse enough to read instead: "
               "add overviews (gdaladdo) or make a "
               "coarser copy (gdalwarp -tr)";
    const double ratio = c.decodedPixels / c.windowPixels;
    if (ratio > kMostDecodedPerWindowPixel) {
        const std::string blocks = std::string(c.strips ? "strips" : "blocks") + " of " + std::to_string(c.blockX) +
                                   " x " + std::to_string(c.blockY) + " pixels (" + c.compression + ")";
        const std::string window = std::to_string(c.x0) + " " + std::to_string(c.y0) + " " + std::to_string(c.width) +
                                   " " + std::to_string(c.height);
        return quoted(s.named) + " would decompress " + whole(ratio) + " times the " + whole(c.windowPixels) +
               " pixels the area covers (more than " + whole(kMostDecodedPerWindowPixel) + " is refused), its " +
               blocks +
               " being far larger than the area's window: make it tiled "
               "(gdal_translate -co TILED=YES) " +
               (c.levelFactor == 1 ? "or cut the window out as a VRT "
                                     "(gdal_translate -of VRT -srcwin " +
                                         window + ")"
                                   : std::string("or rebuild its overviews tiled"));
    }
    return std::nullopt;
}

double snap(double v) {
    const double r = std::round(v);
    return std::fabs(v - r) < 1e-6 ? r : v;
}

// A rectangle of mosaic cells, [x0, x1) x [y0, y1).
struct Cells {
    long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    long long area() const { return empty() ? 0 : (x1 - x0) * (y1 - y0); }
};

Cells intersection(const Cells &a, const Cells &b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The XML of one source of the mosaic's band: a simple source copies the
// values as they are, a complex one leaves the cells below it where the
// source has no data, and scales.
std::string sourceXml(const Source &s, bool complex, int resampling, const double src[4], const double dst[4]) {
    const char *kind = complex ? "ComplexSource" : "SimpleSource";
    char *escaped = CPLEscapeString(s.path.c_str(), -1, CPLES_XML);
    std::string xml = std::string("<") + kind + " resampling=\"" + resamplingName(resampling) +
                      "\"><SourceFilename relativeToVRT=\"0\">" + escaped +
                      "</SourceFilename><SourceBand>1</SourceBand><SrcRect xOff=\"" + number(src[0]) + "\" yOff=\"" +
                      number(src[1]) + "\" xSize=\"" + number(src[2]) + "\" ySize=\"" + number(src[3]) +
                      "\"/><DstRect xOff=\"" + number(dst[0]) + "\" yOff=\"" + number(dst[1]) + "\" xSize=\"" +
                      number(dst[2]) + "\" ySize=\"" + number(dst[3]) + "\"/>";
    CPLFree(escaped);
    if (complex && s.hasNoData)
        xml += "<NODATA>" + (std::isnan(s.noData) ? std::string("nan") : number(s.noData)) + "</NODATA>";
    if (complex && (s.scale != 1 || s.offset != 0))
        xml += "<ScaleOffset>" + number(s.offset) + "</ScaleOffset><ScaleRatio>" + number(s.scale) + "</ScaleRatio>";
    return xml + "</" + kind + ">";
}

// The value that marks cells without data in a mosaic of one data type: the
// sources' own, else one no elevation takes. Nothing when a type has none.
std::optional<double> plainNoData(const std::vector<Source> &sources) {
    const Source &first = sources.front();
    for (const Source &s : sources)
        if (s.type != first.type || s.hasNoData != first.hasNoData || s.scale != 1 || s.offset != 0 ||
            (s.hasNoData && !(s.noData == first.noData || (std::isnan(s.noData) && std::isnan(first.noData)))))
            return std::nullopt;
    if (first.hasNoData)
        return first.noData;
    if (first.type == GDT_Int16)
        return -32768.0;
    if (first.type == GDT_Float32 || first.type == GDT_Float64)
        return std::numeric_limits<double>::quiet_NaN();
    return std::nullopt;
}

struct Mosaic {
    Dataset dataset;               // the virtual raster, when one was built
    GDALDatasetH handle = nullptr; // what the warp reads
    double gt[6] = {};
    std::optional<double> noData; // its cells without data, if it marks any
};

// The union of the sources' extents at the finest cell size among them, in
// the mosaic's system: its corner, its cells' size and how many it has.
struct MosaicExtent {
    double west = 0, north = 0, resX = 0, resY = 0;
    double cols = 0, rows = 0;
};

MosaicExtent mosaicExtent(const std::vector<Source> &sources) {
    double west = std::numeric_limits<double>::infinity(), north = -west, east = -west, south = west;
    double resX = west, resY = west;
    for (const Source &s : sources) {
        west = std::min(west, s.gt[0]);
        east = std::max(east, s.gt[0] + s.width * s.gt[1]);
        north = std::max(north, s.gt[3]);
        south = std::min(south, s.gt[3] + s.height * s.gt[5]);
        resX = std::min(resX, s.gt[1]);
        resY = std::min(resY, -s.gt[5]);
    }
    const double cols = std::ceil(snap((east - west) / resX));
    const double rows = std::ceil(snap((north - south) / resY));
    if (!(cols >= 1 && rows >= 1 && cols < INT32_MAX && rows < INT32_MAX))
        fail(kOrvantaRefused, "the sources together span more cells than a raster can hold");
    return {west, north, resX, resY, cols, rows};
}

// Where a source lies on the mosaic, in mosaic cells (column, row, width,
// height), and whether it lies on whole cells of its own size.
struct Placed {
    double dst[4];
    bool onCells;
};

std::vector<Placed> placeSources(const std::vector<Source> &sources, const MosaicExtent &e) {
    std::vector<Placed> placed;
    for (const Source &s : sources) {
        Placed p{{snap((s.gt[0] - e.west) / e.resX), snap((e.north - s.gt[3]) / e.resY),
                  snap(s.width * s.gt[1] / e.resX), snap(-s.height * s.gt[5] / e.resY)},
                 false};
        p.onCells = p.dst[2] == s.width && p.dst[3] == s.height && p.dst[0] == std::round(p.dst[0]) &&
                    p.dst[1] == std::round(p.dst[1]);
        placed.push_back(p);
    }
    return placed;
}

// One source that is its own mosaic: the warp reads it as it is.
Mosaic sourceAsMosaic(const Source &s) {
    Mosaic m;
    m.handle = h(s.dataset);
    if (s.warped) {
        m.dataset.reset(GDALOpen(s.path.c_str(), GA_ReadOnly));
        m.handle = h(m.dataset);
    }
    if (!m.handle)
        fail(kOrvantaFileProblem, "cannot read " + quoted(s.named) + ": " + reason("open failed"));
    std::copy(s.gt, s.gt + 6, m.gt);
    if (s.hasNoData)
        m.noData = s.noData;
    return m;
}

// The virtual raster of the mosaic, its band of `type` marking no data with
// `noData`, and no sources yet.
Mosaic emptyVrtMosaic(const MosaicExtent &e, OGRSpatialReferenceH srs, GDALDataType type, double noData) {
    VRTDatasetH vrt = VRTCreate(static_cast<int>(e.cols), static_cast<int>(e.rows));
    Mosaic m;
    m.dataset.reset(vrt);
    m.handle = vrt;
    const double gt[6] = {e.west, e.resX, 0, e.north, 0, -e.resY};
    std::copy(gt, gt + 6, m.gt);
    GDALSetGeoTransform(vrt, const_cast<double *>(gt));
    GDALSetSpatialRef(vrt, srs);
    GDALAddBand(vrt, type, nullptr);
    m.noData = noData;
    GDALSetRasterNoDataValue(GDALGetRasterBand(vrt, 1), noData);
    return m;
}

// The sources of the mosaic's band, added in turn, each under a key of its
// own.
class VrtSources {
public:
    VrtSources(GDALRasterBandH band, int resampling) : band_(band), resampling_(resampling) {}

    // Source cells `src` (column, row, width, height) onto mosaic cells `dst`.
    void add(const Source &s, bool complex, const double src[4], const double dst[4]) {
        const std::string xml = sourceXml(s, complex, resampling_, src, dst);
        const std::string key = "source_" + std::to_string(serial_++);
        if (GDALSetMetadataItem(band_, key.c_str(), xml.c_str(), "new_vrt_sources") != CE_None)
            fail(kOrvantaFileProblem, "cannot add " + quoted(s.named) + " to the mosaic: " + reason("VRT"));
    }
    // The mosaic's cells `c` from source `s`, placed at `p`.
    void addCells(const Source &s, bool complex, const Cells &c, const Placed &p) {
        const double dst[4] = {static_cast<double>(c.x0), static_cast<double>(c.y0), static_cast<double>(c.x1 - c.x0),
                               static_cast<double>(c.y1 - c.y0)};
        const double src[4] = {dst[0] - p.dst[0], dst[1] - p.dst[1], dst[2], dst[3]};
        add(s, complex, src, dst);
    }

private:
    GDALRasterBandH band_;
    int resampling_;
    int serial_ = 0;
};

// The cells `whole` of source k that no source painted before it covers
// (those after it, which go in first): shrunk past each overlap from the
// side it touches that loses the fewest cells.
Cells unpaintedInside(const Cells &whole, const std::vector<Placed> &placed, std::size_t k) {
    Cells inside = whole;
    for (std::size_t j = k + 1; j < placed.size() && !inside.empty(); ++j) {
        const Placed &q = placed[j];
        const Cells other{static_cast<long long>(q.dst[0]), static_cast<long long>(q.dst[1]),
                          static_cast<long long>(q.dst[0] + q.dst[2]), static_cast<long long>(q.dst[1] + q.dst[3])};
        const Cells o = intersection(inside, other);
        if (o.empty())
            continue;
        Cells best{};
        bool found = false;
        auto consider = [&](bool touches, Cells candidate) {
            if (touches && (!found || candidate.area() > best.area())) {
                best = candidate;
                found = true;
            }
        };
        consider(o.y0 == inside.y0, {inside.x0, o.y1, inside.x1, inside.y1});
        consider(o.y1 == inside.y1, {inside.x0, inside.y0, inside.x1, o.y0});
        consider(o.x0 == inside.x0, {o.x1, inside.y0, inside.x1, inside.y1});
        consider(o.x1 == inside.x1, {inside.x0, inside.y0, o.x0, inside.y1});
        inside = found ? best : Cells{};
    }
    return inside;
}

// Source k of a mosaic in the sources' own type: the cells no source
// painted before it covers copied as they are, and the strips about them,
// where it lies over another, as a complex source that lets the one below
// show through its cells without data.
void addPlainSource(VrtSources &vrt, const Source &s, const std::vector<Placed> &placed, std::size_t k) {
    const Placed &p = placed[k];
    const auto x0 = static_cast<long long>(p.dst[0]), y0 = static_cast<long long>(p.dst[1]);
    const Cells whole{x0, y0, x0 + s.width, y0 + s.height};
    const Cells inside = unpaintedInside(whole, placed, k);
    if (inside.empty()) {
        vrt.addCells(s, true, whole, p);
        return;
    }
    vrt.addCells(s, false, inside, p);
    const Cells strips[4] = {{whole.x0, whole.y0, whole.x1, inside.y0},
                             {whole.x0, inside.y1, whole.x1, whole.y1},
                             {whole.x0, inside.y0, inside.x0, inside.y1},
                             {inside.x1, inside.y0, whole.x1, inside.y1}};
    for (const Cells &strip : strips)
        if (!strip.empty())
            vrt.addCells(s, true, strip, p);
}

// The mosaic of the sources in srs: the union of their extents at the
// finest cell size among them, no data where no source has data.
//
// When the sources share one data type and no-data value and lie on the
// mosaic's cells, the mosaic keeps that type, and each source's cells that
// no source painted before it covers are copied as they are; only where a
// source lies over another does a complex source let the one below show
// through its cells without data. Otherwise the mosaic is of 32-bit floats
// with NaN for no data, and every source is a complex one.
Mosaic buildMosaic(std::vector<Source> &sources, OGRSpatialReferenceH srs, int resampling) {
    const MosaicExtent extent = mosaicExtent(sources);
    const std::vector<Placed> placed = placeSources(sources, extent);
    const bool allOnCells = std::all_of(placed.begin(), placed.end(), [](const Placed &p) { return p.onCells; });
    const std::optional<double> plain = allOnCells ? plainNoData(sources) : std::nullopt;
    const Source &first = sources.front();
    if (sources.size() == 1 && first.scale == 1 && first.offset == 0 && placed.front().onCells && !first.shifted)
        return sourceAsMosaic(first);
    Mosaic m = emptyVrtMosaic(extent, srs, plain ? first.type : GDT_Float32,
                              plain ? *plain : std::numeric_limits<double>::quiet_NaN());
    VrtSources vrt(GDALGetRasterBand(m.handle, 1), resampling);
    // Last source first, so that the first one named paints over the others
    // wherever it has data.
    for (std::size_t k = sources.size(); k-- > 0;) {
        const Source &s = sources[k];
        if (plain) {
            addPlainSource(vrt, s, placed, k);
            continue;
        }
        const double src[4] = {0, 0, static_cast<double>(s.width), static_cast<double>(s.height)};
        vrt.add(s, true, src, placed[k].dst);
    }
    return m;
}

// A source in another system than the mosaic's, warped to WGS 84 into a
// virtual raster at `out` in the scratch folder.
void warpToDegrees(Source &s, const std::string &out, int resampling, const OrvantaGrid &g) {
    Args a;
    a << "-of"
      << "VRT"
      << "-t_srs"
      << "EPSG:4326"
      << "-r" << resamplingName(resampling) << "-ot"
      << "Float32"
      << "-dstnodata"
      << "nan"
      << "-wm" << kWarpMemoryMB;
    // GDAL's own choice of extent for a source across the antimeridian is the
    // whole globe, at a cell size to match: the copy takes the extent and
    // cells GDAL chooses with longitudes from 0 to 360, past 180 E (or, for
    // an area west of 180 W, from -360 to 0).
    const Srs degrees = wgs84();
    if (degreesBox(s, h(degrees)).east > 180) {
        const bool west = g.west + g.cols * g.cellDegrees <= 0;
        char **to = CSLSetNameValue(nullptr, "DST_SRS",
                                    west ? "+proj=longlat +datum=WGS84 +lon_wrap=-180 +no_defs"
                                         : "+proj=longlat +datum=WGS84 +lon_wrap=180 +no_defs");
        void *transform = GDALCreateGenImgProjTransformer2(h(s.dataset), nullptr, to);
        CSLDestroy(to);
        double gt[6] = {};
        int pixels = 0, lines = 0;
        if (transform &&
            GDALSuggestedWarpOutput(h(s.dataset), GDALGenImgProjTransform, transform, gt, &pixels, &lines) == CE_None &&
            pixels > 0 && lines > 0)
            a << "-te" << number(gt[0]) << number(gt[3] + lines * gt[5]) << number(gt[0] + pixels * gt[1])
              << number(gt[3]) << "-ts" << std::to_string(pixels) << std::to_string(lines);
        if (transform)
            GDALDestroyGenImgProjTransformer(transform);
    }
    GDALWarpAppOptions *options = GDALWarpAppOptionsNew(a.argv(), nullptr);
    GDALDatasetH src = h(s.dataset);
    int usage = 0;
    clearErrors();
    GDALDatasetH warped = GDALWarp(out.c_str(), nullptr, 1, &src, options, &usage);
    GDALWarpAppOptionsFree(options);
    if (!warped)
        fail(kOrvantaRefused, quoted(s.named) + " cannot be warped to WGS 84: " + reason("warp failed"));
    GDALGetGeoTransform(warped, s.gt);
    s.width = GDALGetRasterXSize(warped);
    s.height = GDALGetRasterYSize(warped);
    GDALClose(warped);
    s.path = out;
    s.warped = true;
    s.hasNoData = true;
    s.noData = std::numeric_limits<double>::quiet_NaN();
    s.scale = 1;
    s.offset = 0;
    s.type = GDT_Float32;
    s.srs = wgs84();
}

// The size in degrees of one cell of a raster with geotransform `gt` in
// `srs`, across and down, at the middle of the area; nothing where it cannot
// be told (a point that does not transform).
std::optional<std::pair<double, double>> cellDegreesAt(const double gt[6], OGRSpatialReferenceH srs,
                                                       OGRSpatialReferenceH degrees, const OrvantaGrid &g) {
    if (sameSystem(srs, degrees))
        return std::make_pair(std::fabs(gt[1]), std::fabs(gt[5]));
    Transform toSource(OCTNewCoordinateTransformation(degrees, srs));
    Transform toDegrees(OCTNewCoordinateTransformation(srs, degrees));
    if (!toSource || !toDegrees)
        return std::nullopt;
    const double c = g.cellDegrees;
    double x = g.west + g.cols * c / 2, y = g.north - g.rows * c / 2;
    if (!OCTTransform(static_cast<OGRCoordinateTransformationH>(toSource.get()), 1, &x, &y, nullptr))
        return std::nullopt;
    double xs[3] = {x, x + gt[1], x}, ys[3] = {y, y, y + gt[5]};
    int ok[3] = {};
    OCTTransformEx(static_cast<OGRCoordinateTransformationH>(toDegrees.get()), 3, xs, ys, nullptr, ok);
    if (!ok[0] || !ok[1] || !ok[2])
        return std::nullopt;
    return std::make_pair(std::hypot(xs[1] - xs[0], ys[1] - ys[0]), std::hypot(xs[2] - xs[0], ys[2] - ys[0]));
}

// The kernel that auto picks: nearest where the mosaic is in WGS 84 with the
// grid's cell size and its cells coincide with the grid's; average where its
// cells (in degrees at the area) are smaller than the grid's; bilinear else.
int autoResampling(const double gt[6], OGRSpatialReferenceH srs, OGRSpatialReferenceH degrees, const OrvantaGrid &g) {
    const double c = g.cellDegrees;
    const double tol = 1e-6;
    auto whole = [&](double v) { return std::fabs(v - std::round(v)) < tol; };
    if (sameSystem(srs, degrees) && std::fabs(gt[1] - c) < tol * c && std::fabs(-gt[5] - c) < tol * c &&
        whole((gt[0] - g.west) / c) && whole((g.north - gt[3]) / c))
        return kOrvantaResampleNearest;
    const std::optional<std::pair<double, double>> cell = cellDegreesAt(gt, srs, degrees, g);
    if (!cell)
        return kOrvantaResampleBilinear;
    if (cell->first < c * (1 - tol) && cell->second < c * (1 - tol))
        return kOrvantaResampleAverage;
    return kOrvantaResampleBilinear;
}

// The warper's test of a mosaic cell for no data, where it is a plain
// comparison of values: nothing inside (no value marks none, or an integer
// type cannot hold NaN), or the value equal cells have none (NaN: cells that
// are NaN). Nothing at all where the test is not plain (a mask band, a
// no-data value the warper compares with a tolerance).
std::optional<std::optional<float>> plainNoDataTest(const Mosaic &m, GDALRasterBandH band) {
    const std::optional<float> none;
    const int flags = GDALGetMaskFlags(band);
    if (flags != GMF_ALL_VALID && flags != GMF_NODATA)
        return std::nullopt;
    if (!m.noData)
        return none;
    const double nd = *m.noData;
    const GDALDataType type = GDALGetRasterDataType(band);
    switch (type) {
    case GDT_Byte:
    case GDT_UInt16:
    case GDT_Int16:
    case GDT_UInt32:
    case GDT_Int32: {
        // Integers hold no NaN; another value is compared exactly, where
        // the type holds it and a float holds it exactly.
        if (std::isnan(nd))
            return none;
        double lo = 0, hi = 0;
        switch (type) {
        case GDT_Byte:
            lo = 0, hi = 255;
            break;
        case GDT_UInt16:
            lo = 0, hi = 65535;
            break;
        case GDT_Int16:
            lo = -32768, hi = 32767;
            break;
        default:
            lo = -16777216, hi = 16777216;
            break; // exact in a float
        }
        if (nd != std::round(nd) || nd < lo || nd > hi)
            return std::nullopt;
        return std::optional<float>(static_cast<float>(nd));
    }
    case GDT_Float32:
        // Beyond 1 in size, a tolerance of 1e-10 tells no two floats apart.
        if (std::isnan(nd) ||
            (std::fabs(nd) >= 1 && std::isfinite(nd) && static_cast<double>(static_cast<float>(nd)) == nd))
            return std::optional<float>(static_cast<float>(nd));
        return std::nullopt;
    case GDT_Float64:
        if (std::isnan(nd))
            return std::optional<float>(std::numeric_limits<float>::quiet_NaN());
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Where the mosaic's cells are the grid's own (WGS 84, the grid's cell size,
// corners a whole number of cells apart), a nearest-neighbour warp takes for
// every grid cell the mosaic cell under its centre: the warp is a copy. The
// copy reads the mosaic's window of a strip straight into the strip and
// marks no data where the warper's no-data test would; where that test is
// not a plain comparison of values (a mask band, a no-data value the warper
// compares with a tolerance), the warp stays.
struct AlignedCopy {
    GDALRasterBandH band = nullptr;
    long long colOffset = 0, rowOffset = 0; // grid cell (r, c) is mosaic cell (r
                                            // + rowOffset, c + colOffset)
    int width = 0, height = 0;              // the mosaic's
    std::optional<float> noData;            // cells equal to it have no data (NaN: cells that are NaN)
};

std::optional<AlignedCopy> alignedCopy(const Mosaic &m, OGRSpatialReferenceH srs, OGRSpatialReferenceH degrees,
                                       const OrvantaGrid &g, int resampling) {
    if (resampling != kOrvantaResampleNearest || !sameSystem(srs, degrees))
        return std::nullopt;
    AlignedCopy a;
    a.band = GDALGetRasterBand(m.handle, 1);
    a.width = GDALGetRasterXSize(m.handle);
    a.height = GDALGetRasterYSize(m.handle);
    const double c = g.cellDegrees;
    // Over the whole of the grid and the mosaic, the cells drift apart by
    // far less than the half cell at which nearest would pick another one.
    const double span = static_cast<double>(std::max({g.cols, g.rows, a.width, a.height})) + 1;
    if (std::fabs(m.gt[1] - c) * span > 1e-3 * c || std::fabs(-m.gt[5] - c) * span > 1e-3 * c)
        return std::nullopt;
    const double cols = (g.west - m.gt[0]) / c, rows = (m.gt[3] - g.north) / c;
    if (std::fabs(cols - std::round(cols)) > 1e-3 || std::fabs(rows - std::round(rows)) > 1e-3 ||
        std::fabs(cols) > 1e9 || std::fabs(rows) > 1e9)
        return std::nullopt;
    a.colOffset = std::llround(cols);
    a.rowOffset = std::llround(rows);
    const std::optional<std::optional<float>> test = plainNoDataTest(m, a.band);
    if (!test)
        return std::nullopt;
    a.noData = *test;
    return a;
}

// Where the mosaic is in WGS 84 degrees but its cells are not the grid's,
// the grid is still a resampling of one axis-aligned grid by another: the
// engine's own kernels make it on its worker threads from the mosaic's rows,
// read through GDAL, with the warper's arithmetic: nearest (the cell under
// the centre); bilinear as the warper takes it where it refines (four cells
// about the centre, their weights shared out again over those with data,
// none off the mosaic); cubic where it refines (the sixteen cells about the
// centre, and bilinear where one of them has no data or lies off the
// mosaic); and the average (every mosaic cell the grid cell covers,
// weighted by the part covered, those with data alone). Bilinear and cubic
// where they coarsen widen their kernel in the warper, and stay its own.
struct GridResample {
    GDALRasterBandH band = nullptr;
    int width = 0, height = 0; // the mosaic's
    double gt[6] = {};
    int kernel = kOrvantaResampleBilinear;
    std::optional<float> noData; // as AlignedCopy's
    // The mosaic's cells of a grid cell along each axis, in mosaic pixels:
    // grid column x's centre is at x0 + (x + 0.5) * step.
    double x0 = 0, xStep = 1, y0 = 0, yStep = 1;
};

std::optional<GridResample> gridResample(const Mosaic &m, OGRSpatialReferenceH srs, OGRSpatialReferenceH degrees,
                                         const OrvantaGrid &g, int resampling) {
    if (!sameSystem(srs, degrees) || m.gt[2] != 0 || m.gt[4] != 0 || !(m.gt[1] > 0) || !(m.gt[5] < 0))
        return std::nullopt;
    GridResample r;
    r.band = GDALGetRasterBand(m.handle, 1);
    r.width = GDALGetRasterXSize(m.handle);
    r.height = GDALGetRasterYSize(m.handle);
    std::copy(m.gt, m.gt + 6, r.gt);
    r.kernel = resampling;
    r.xStep = g.cellDegrees / m.gt[1];
    r.yStep = g.cellDegrees / -m.gt[5];
    r.x0 = (g.west - m.gt[0]) / m.gt[1];
    r.y0 = (g.north - m.gt[3]) / m.gt[5];
    // The warper interpolates with four cells across (bilinear) or sixteen
    // (cubic) only where a grid cell is at most a little larger than a
    // mosaic cell; coarser, it widens the kernel, and that stays its own.
    const bool interpolates = resampling == kOrvantaResampleBilinear || resampling == kOrvantaResampleCubic;
    if (interpolates && (r.xStep > 1 / 0.95 || r.yStep > 1 / 0.95))
        return std::nullopt;
    if (!interpolates && resampling != kOrvantaResampleAverage && resampling != kOrvantaResampleNearest)
        return std::nullopt;
    const std::optional<std::optional<float>> test = plainNoDataTest(m, r.band);
    if (!test)
        return std::nullopt;
    r.noData = *test;
    return r;
}

// The mosaic's rows [y0, y1) and columns [x0, x1) as floats, NaN where a
// cell has no data (a NaN the mosaic holds is no data to the kernels too).
struct MosaicWindow {
    long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<float> values;
    const float *row(long long y) const { return values.data() + static_cast<std::size_t>(y - y0) * (x1 - x0); }
};

// GDAL's cubic convolution weights (a = -0.5) of the four cells about a point
// `d` of a cell past the second of them.
void cubicWeights(double d, double w[4]) {
    const double half = 0.5 * d, three = 3.0 * d, half2 = half * d;
    w[0] = half * (-1 + d * (2 - d));
    w[1] = 1 + half2 * (-5 + three);
    w[2] = half * (1 + d * (4 - three));
    w[3] = half2 * (-1 + d);
}

// One grid row from the window, into `into` (g.cols values).
void resampleRow(const GridResample &r, const MosaicWindow &w, const OrvantaGrid &g, int row, float *into) {
    constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
    if (r.kernel == kOrvantaResampleNearest) {
        // The mosaic cell under the centre, as the warper picks it.
        const double sy = r.y0 + (row + 0.5) * r.yStep;
        const long long cy = static_cast<long long>(std::floor(sy + 1e-10));
        if (sy < 0 || cy >= r.height) {
            std::fill(into, into + g.cols, kNone);
            return;
        }
        const float *line = w.row(cy);
        for (int x = 0; x < g.cols; ++x) {
            const double sx = r.x0 + (x + 0.5) * r.xStep;
            const long long cx = static_cast<long long>(std::floor(sx + 1e-10));
            into[x] = sx < 0 || cx >= r.width ? kNone : line[cx - w.x0];
        }
        return;
    }
    if (r.kernel == kOrvantaResampleBilinear || r.kernel == kOrvantaResampleCubic) {
        const double sy = r.y0 + (row + 0.5) * r.yStep;
        const long long cy = static_cast<long long>(sy + 1e-10);
        if (sy < 0 || cy >= r.height) {
            std::fill(into, into + g.cols, kNone);
            return;
        }
        const long long iy = static_cast<long long>(std::floor(sy - 0.5));
        const double ry = 1.5 - (sy - static_cast<double>(iy));
        const bool top = iy >= 0, bottom = iy + 1 < r.height;
        const float *up = top ? w.row(iy) : nullptr, *down = bottom ? w.row(iy + 1) : nullptr;
        // Cubic takes the four rows iy - 1 .. iy + 2 where all lie on the
        // mosaic, and bilinear wherever they do not.
        const bool cubicRows = r.kernel == kOrvantaResampleCubic && iy >= 1 && iy + 2 < r.height;
        double wy[4] = {};
        const float *lines[4] = {};
        if (cubicRows) {
            cubicWeights(sy - 0.5 - static_cast<double>(iy), wy);
            for (int k = 0; k < 4; ++k)
                lines[k] = w.row(iy - 1 + k);
        }
        for (int x = 0; x < g.cols; ++x) {
            const double sx = r.x0 + (x + 0.5) * r.xStep;
            const long long cx = static_cast<long long>(sx + 1e-10);
            // Nothing where the cell under the centre has no data.
            if (sx < 0 || cx >= r.width || std::isnan(w.row(cy)[cx - w.x0])) {
                into[x] = kNone;
                continue;
            }
            const long long ix = static_cast<long long>(std::floor(sx - 0.5));
            const long long c = ix - w.x0;
            if (cubicRows && ix >= 1 && ix + 2 < r.width) {
                // The sixteen cells about the centre, each row convolved
                // across and the four results down, as the warper does;
                // a cell without data among them gives bilinear instead.
                double wx[4];
                cubicWeights(sx - 0.5 - static_cast<double>(ix), wx);
                double across[4];
                bool whole = true;
                for (int k = 0; k < 4 && whole; ++k) {
                    const float *v = lines[k] + c - 1;
                    whole = !(std::isnan(v[0]) || std::isnan(v[1]) || std::isnan(v[2]) || std::isnan(v[3]));
                    across[k] = wx[0] * v[0] + wx[1] * v[1] + wx[2] * v[2] + wx[3] * v[3];
                }
                if (whole) {
                    into[x] = static_cast<float>(wy[0] * across[0] + wy[1] * across[1] + wy[2] * across[2] +
                                                 wy[3] * across[3]);
                    continue;
                }
            }
            const double rx = 1.5 - (sx - static_cast<double>(ix));
            const bool left = ix >= 0, right = ix + 1 < r.width;
            double sum = 0, weight = 0;
            auto take = [&](bool there, const float *line, long long at, double wgt) {
                if (!there || !line)
                    return;
                const float v = line[at];
                if (std::isnan(v))
                    return;
                sum += v * wgt;
                weight += wgt;
            };
            take(left && top, up, c, rx * ry);
            take(right && top, up, c + 1, (1 - rx) * ry);
            take(right && bottom, down, c + 1, (1 - rx) * (1 - ry));
            take(left && bottom, down, c, rx * (1 - ry));
            if (weight == 1.0)
                into[x] = static_cast<float>(sum);
            else if (weight < 0.00001)
                into[x] = kNone;
            else
                into[x] = static_cast<float>(sum / weight);
        }
        return;
    }
    // The average over the mosaic cells the grid cell's square covers.
    const double yMin = r.y0 + row * r.yStep, yMax = r.y0 + (row + 1) * r.yStep;
    const long long iy0 = std::max<long long>(static_cast<long long>(std::floor(yMin + 1e-10)), 0);
    long long iy1 = std::min<long long>(static_cast<long long>(std::ceil(yMax - 1e-10)), r.height);
    if (iy0 == iy1 && iy1 < r.height)
        ++iy1;
    if (iy0 >= iy1) {
        std::fill(into, into + g.cols, kNone);
        return;
    }
    // A cell's weight is the part of it the square covers, measured from the
    // square's edge for the first cell and the last, the first taking
    // precedence (a square within one cell weighs it by what lies past the
    // square's near edge, as the warper does; the sums are the same).
    auto share = [](long long i, long long first, long long last, double lo, double hi) {
        if (i == first)
            return static_cast<double>(first + 1) - lo;
        if (i + 1 == last)
            return 1 - (static_cast<double>(last) - hi);
        return 1.0;
    };
    for (int x = 0; x < g.cols; ++x) {
        const double xMin = r.x0 + x * r.xStep, xMax = r.x0 + (x + 1) * r.xStep;
        const long long ix0 = std::max<long long>(static_cast<long long>(std::floor(xMin + 1e-10)), 0);
        long long ix1 = std::min<long long>(static_cast<long long>(std::ceil(xMax - 1e-10)), r.width);
        if (ix0 == ix1 && ix1 < r.width)
            ++ix1;
        if (ix0 >= ix1) {
            into[x] = kNone;
            continue;
        }
        double sum = 0, weight = 0;
        for (long long iy = iy0; iy < iy1; ++iy) {
            const double wy = share(iy, iy0, iy1, yMin, yMax);
            const float *line = w.row(iy);
            for (long long ix = ix0; ix < ix1; ++ix) {
                const float v = line[ix - w.x0];
                if (std::isnan(v))
                    continue;
                const double wgt = wy * share(ix, ix0, ix1, xMin, xMax);
                sum += v * wgt;
                weight += wgt;
            }
        }
        into[x] = weight > 0 ? static_cast<float>(sum / weight) : kNone;
    }
}

// The mosaic's rows and columns grid rows [row0, row0 + n) draw on, clipped
// to the mosaic: a cell either side of the kernel's reach.
MosaicWindow windowFor(const GridResample &r, const OrvantaGrid &g, int row0, int n) {
    MosaicWindow w;
    auto clampTo = [](double v, long long hi) { return std::clamp<long long>(static_cast<long long>(v), 0, hi); };
    w.x0 = clampTo(std::floor(r.x0) - 2, r.width);
    w.x1 = clampTo(std::ceil(r.x0 + g.cols * r.xStep) + 2, r.width);
    w.y0 = clampTo(std::floor(r.y0 + row0 * r.yStep) - 2, r.height);
    w.y1 = clampTo(std::ceil(r.y0 + (row0 + n) * r.yStep) + 2, r.height);
    return w;
}

// The grid rows of a strip whose window holds at most about `bytes`; 0 when
// the window of a single row holds more (a mosaic of far finer cells than
// the grid's, which the warper reads through its overviews or refuses).
int resampleStripRows(const GridResample &r, const OrvantaGrid &g, std::int64_t bytes) {
    const MosaicWindow w = windowFor(r, g, 0, 1);
    const double rowBytes = std::max<double>(1, static_cast<double>(w.x1 - w.x0)) * sizeof(float);
    const double perGridRow = (std::max(r.yStep, 0.0) + 5) * rowBytes;
    if (perGridRow > static_cast<double>(bytes))
        return 0;
    const double mosaicRows = static_cast<double>(bytes) / rowBytes;
    return std::clamp(static_cast<int>((mosaicRows - 5) / std::max(r.yStep, 1e-9)), 1, g.rows);
}

// Whether a grid cell's centre lies on a source, for the void filling.
class Footprints {
public:
    Footprints(const std::vector<Source> &sources, const OrvantaGrid &g, const std::string &degreesWkt) : grid_(g) {
        const double gt[6] = {g.west, g.cellDegrees, 0, g.north, 0, -g.cellDegrees};
        for (const Source &s : sources) {
            if (s.shifted) {
                // In degrees, at its shifted place: the grid's cells in its
                // pixels directly.
                items_.push_back({nullptr, s.width, s.height, {}});
                std::copy(s.gt, s.gt + 6, items_.back().gt);
                continue;
            }
            const std::string srcWkt = wkt(h(s.srs));
            const std::string srcOpt = "SRC_SRS=" + srcWkt, dstOpt = "DST_SRS=" + degreesWkt;
            const char *options[] = {srcOpt.c_str(), dstOpt.c_str(), nullptr};
            void *t = GDALCreateGenImgProjTransformer2(h(s.dataset), nullptr, const_cast<char **>(options));
            if (!t)
                continue;
            GDALSetGenImgProjTransformerDstGeoTransform(t, const_cast<double *>(gt));
            int w = GDALGetRasterXSize(h(s.dataset)), ht = GDALGetRasterYSize(h(s.dataset));
            items_.push_back({t, w, ht, {}});
        }
    }
    ~Footprints() {
        for (auto &i : items_)
            if (i.transformer)
                GDALDestroyGenImgProjTransformer(i.transformer);
    }
    Footprints(const Footprints &) = delete;
    Footprints &operator=(const Footprints &) = delete;

    // Cells of `row` (values, the grid's columns) that the filling gave data
    // but no source covers go back to no data: the filling reaches past the
    // sources' edges, where nothing was measured.
    void voidOffTheSources(int row, const std::vector<bool> &voidBefore, float *values) {
        candidates_.clear();
        for (int c = 0; c < grid_.cols; ++c)
            if (voidBefore[static_cast<std::size_t>(row) * grid_.cols + c] && !std::isnan(values[c]))
                candidates_.push_back(c);
        if (candidates_.empty())
            return;
        test(row, candidates_, inside_);
        for (std::size_t k = 0; k < candidates_.size(); ++k)
            if (!inside_[k])
                values[candidates_[k]] = std::numeric_limits<float>::quiet_NaN();
    }

private:
    // inside[k] for the cells cols[k] of row, all of them candidates.
    void test(int row, const std::vector<int> &cols, std::vector<char> &inside) {
        inside.assign(cols.size(), 0);
        std::vector<double> x(cols.size()), y(cols.size()), z(cols.size());
        std::vector<int> ok(cols.size());
        for (auto &i : items_) {
            if (!i.transformer) {
                const double lat = grid_.north - (row + 0.5) * grid_.cellDegrees;
                const double py = (lat - i.gt[3]) / i.gt[5];
                for (std::size_t k = 0; k < cols.size(); ++k) {
                    const double px = (grid_.west + (cols[k] + 0.5) * grid_.cellDegrees - i.gt[0]) / i.gt[1];
                    if (px >= 0 && py >= 0 && px <= i.width && py <= i.height)
                        inside[k] = 1;
                }
                continue;
            }
            for (std::size_t k = 0; k < cols.size(); ++k) {
                x[k] = cols[k] + 0.5;
                y[k] = row + 0.5;
                z[k] = 0;
            }
            GDALGenImgProjTransform(i.transformer, TRUE, static_cast<int>(cols.size()), x.data(), y.data(), z.data(),
                                    ok.data());
            for (std::size_t k = 0; k < cols.size(); ++k)
                if (ok[k] && x[k] >= 0 && y[k] >= 0 && x[k] <= i.width && y[k] <= i.height)
                    inside[k] = 1;
        }
    }

private:
    struct Item {
        void *transformer; // none for a shifted source, read through gt
        int width, height;
        double gt[6];
    };
    std::vector<Item> items_;
    OrvantaGrid grid_;
    std::vector<int> candidates_; // of the row voidOffTheSources looks at
    std::vector<char> inside_;
};

// The import's progress, which also tells whether the caller still wants
// the work: a report answered with zero stops it (kOrvantaCancelled).
struct Reporter {
    const OrvantaImportArgs &args;
    std::int64_t done = 0, total = 0;
    bool stopped = false;
    // Whether to go on after reporting `at` rows done.
    bool report(std::int64_t at) {
        if (args.progress && !args.progress(args.context, std::min(at, total), total))
            stopped = true;
        return !stopped;
    }
    void step(std::int64_t n) {
        done += n;
        if (!report(done))
            fail(kOrvantaCancelled, "cancelled");
    }
};

// GDAL's progress routine over the Reporter: FALSE stops GDAL's work.
int progressBridge(double complete, const char *, void *data) {
    auto *r = static_cast<std::pair<Reporter *, std::int64_t> *>(data);
    return r->first->report(r->first->done + static_cast<std::int64_t>(complete * static_cast<double>(r->second)))
               ? TRUE
               : FALSE;
}

// The warper's progress through the strip it warps, from whichever of GDAL's
// threads reports it. While the calling thread waits on the warp
// (GridStrips::warpStrip), each report waits for it to be passed on to the
// Reporter there, and answers what the import's progress answered; while
// the calling thread is busy with the strip before (the strip made ahead),
// a report is only kept, and the calling thread passes it on when it comes
// to wait (deliverStrips). A cancel is handed back through `stop`: once set,
// the warper's routine answers FALSE and the warp ends there.
struct WarpProgress {
    Reporter *report = nullptr;
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<std::int64_t> stripRows{0}; // of the strip being warped
    std::atomic<std::int64_t> rows{0};      // of those, the rows done
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable changed;
    bool waiting = false;  // the calling thread waits on the warp, and answers its reports
    bool asked = false;    // a report waits for its answer
    bool finished = false; // the warp has returned
    // On the calling thread: the rows done so far reported, and whether the
    // import is still wanted.
    void reportWhileWaiting() {
        if (!report->report(report->done + rows))
            stop = true;
    }
};

int warpProgress(double complete, const char *, void *data) {
    auto *w = static_cast<WarpProgress *>(data);
    w->rows = static_cast<std::int64_t>(std::clamp(complete, 0.0, 1.0) * static_cast<double>(w->stripRows));
    std::unique_lock<std::mutex> guard(w->lock);
    if (w->waiting) {
        w->asked = true;
        w->changed.notify_all();
        w->changed.wait(guard, [&] { return !w->asked; });
    }
    return w->stop ? FALSE : TRUE;
}

constexpr std::chrono::milliseconds kProgressPeriod{50};

// The area of the grid, in degrees.
Box areaOf(const OrvantaGrid &g) {
    return {g.west, g.north - g.rows * g.cellDegrees, g.west + g.cols * g.cellDegrees, g.north};
}

// An area across the antimeridian runs past 180 E (or west of 180 W), and a
// source in degrees may run past 180 E: a source in degrees that meets the
// area only 360 degrees from where the file puts it is taken there, and one that meets it both where it stands and 360
// degrees away (a raster of the whole globe) is taken twice, the shifted
// copy right after it in precedence.
void shiftAcrossAntimeridian(std::vector<Source> &sources, const OrvantaGrid &g, OGRSpatialReferenceH degrees) {
    const Box area = areaOf(g);
    auto meets = [&](const Box &b, double shift) {
        return b.west + shift < area.east && b.east + shift > area.west && b.south < area.north && b.north > area.south;
    };
    std::vector<Source> taken;
    for (Source &s : sources) {
        if (!sameSystem(h(s.srs), degrees)) {
            taken.push_back(std::move(s));
            continue;
        }
        const Box b = degreesBox(s, degrees);
        const bool here = meets(b, 0);
        const std::string named = s.named;
        taken.push_back(std::move(s));
        for (const double shift : {360.0, -360.0}) {
            if (!meets(b, shift))
                continue;
            if (here)
                taken.push_back(openSource(named.c_str()));
            Source &moved = taken.back();
            moved.gt[0] += shift;
            moved.shifted = true;
            break;
        }
    }
    sources = std::move(taken);
}

// The intermediate files a run writes in the scratch folder, removed when
// it ends however it ends (done, failed or cancelled), after the datasets
// over them are closed: the folder holds what it held before.
struct ScratchFiles {
    std::vector<std::string> paths;
    ~ScratchFiles() {
        for (const std::string &path : paths)
            VSIUnlink(path.c_str());
    }
};

// --- The import, step by step ------------------------------------------------

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::string scratchFolder(const OrvantaImportArgs &args) { return args.scratchDir ? args.scratchDir : "."; }

// The sources in the order named, each where the area takes it (see
// shiftAcrossAntimeridian).
std::vector<Source> openSources(const OrvantaImportArgs &args, OGRSpatialReferenceH degrees) {
    std::vector<Source> sources;
    for (int i = 0; i < args.sourceCount; ++i)
        sources.push_back(openSource(args.sources[i]));
    shiftAcrossAntimeridian(sources, args.grid, degrees);
    return sources;
}

// Nothing of the area on any source is refused before any work, and so is
// an area the caller refuses, shown every source's box in degrees.
void refuseUncoveredArea(const OrvantaImportArgs &args, const std::vector<Source> &sources,
                         OGRSpatialReferenceH degrees) {
    const Box area = areaOf(args.grid);
    bool covered = false;
    std::vector<double> boxes;
    for (const Source &s : sources) {
        const Box b = degreesBox(s, degrees);
        if (wrappedOverlap(b, area) > 0)
            covered = true;
        boxes.insert(boxes.end(), {b.west, b.south, b.east, b.north});
    }
    if (!covered)
        fail(kOrvantaRefused, "no source covers any cell of the area");
    if (args.footprints && !args.footprints(args.context, static_cast<std::int32_t>(sources.size()), boxes.data()))
        fail(kOrvantaRefused, "the sources do not cover the area");
}

// What the area costs each source, before any of it is read: a source over
// the read limit is refused, and a long read is told.
void weighReadCosts(const OrvantaImportArgs &args, const std::vector<Source> &sources, OGRSpatialReferenceH degrees,
                    OrvantaImportOutcome &outcome) {
    for (const Source &s : sources) {
        const ReadCost cost = readCost(s, args.grid, degrees);
        if (args.readLimit)
            if (const std::optional<std::string> why = overReadLimit(s, cost)) {
                outcome.overReadLimit = 1;
                outcome.overReadLimitSource = static_cast<std::int32_t>(&s - sources.data());
                fail(kOrvantaRefused, *why);
            }
        if (args.notice && cost.covers && cost.decodedPixels / kPixelsPerSecond > kLongReadSeconds) {
            const std::string line = "reading " + quoted(s.named) + ": " + whole(cost.decodedPixels / 1e6) +
                                     " million pixels of its blocks, which takes a while";
            args.notice(args.context, line.c_str());
        }
    }
}

bool inOneSystem(const std::vector<Source> &sources) {
    bool one = true;
    for (const Source &s : sources)
        one = one && sameSystem(h(s.srs), h(sources.front().srs));
    return one;
}

// Each source in another system than WGS 84 warped into degrees, with the
// kernel asked for or what auto picks for that source on its own.
void warpSourcesToDegrees(const OrvantaImportArgs &args, std::vector<Source> &sources, OGRSpatialReferenceH degrees,
                          ScratchFiles &scratchFiles) {
    const std::string scratch = scratchFolder(args);
    for (std::size_t k = 0; k < sources.size(); ++k)
        if (!sameSystem(h(sources[k].srs), degrees)) {
            int r = args.resampling;
            if (r == kOrvantaResampleAuto)
                r = autoResampling(sources[k].gt, h(sources[k].srs), degrees, args.grid);
            const std::string out = scratch + "/source" + std::to_string(k) + ".vrt";
            scratchFiles.paths.push_back(out);
            warpToDegrees(sources[k], out, r, args.grid);
        }
}

// The mosaic the grid is made from, in its coordinate system (the sources'
// own when they share one, else WGS 84), and the kernel the grid is made
// with (auto's choice made).
struct SourceMosaic {
    Srs srs;
    Mosaic mosaic;
    int resampling = kOrvantaResampleAuto;
};

SourceMosaic mosaicOfSources(const OrvantaImportArgs &args, std::vector<Source> &sources, OGRSpatialReferenceH degrees,
                             ScratchFiles &scratchFiles) {
    const bool oneSystem = inOneSystem(sources);
    SourceMosaic m;
    m.srs.reset(OSRClone(oneSystem ? h(sources.front().srs) : degrees));
    OSRSetAxisMappingStrategy(h(m.srs), OAMS_TRADITIONAL_GIS_ORDER);
    if (!oneSystem)
        warpSourcesToDegrees(args, sources, degrees, scratchFiles);
    const bool automatic = args.resampling == kOrvantaResampleAuto;
    m.mosaic = buildMosaic(sources, h(m.srs), automatic ? kOrvantaResampleNearest : args.resampling);
    m.resampling = automatic ? autoResampling(m.mosaic.gt, h(m.srs), degrees, args.grid) : args.resampling;
    return m;
}

using WarpOptions = std::unique_ptr<GDALWarpAppOptions, void (*)(GDALWarpAppOptions *)>;

// The options of the warp of the mosaic onto a strip of the grid: the
// kernel, no data, the warper's memory in MiB, its threads for the kernel,
// and where a strip takes several chunks (`multi`), one more that reads a
// chunk's cells while the one before is warped.
WarpOptions stripWarpOptions(const Mosaic &mosaic, int resampling, int threads, int memoryMB, bool multi) {
    Args a;
    a << "-r" << resamplingName(resampling);
    if (mosaic.noData)
        a << "-srcnodata" << (std::isnan(*mosaic.noData) ? std::string("nan") : number(*mosaic.noData));
    a << "-dstnodata"
      << "nan"
      << "-wm" << std::to_string(memoryMB) << "-wo"
      << "INIT_DEST=NO_DATA"
      << "-wo"
      << "NUM_THREADS=" + std::to_string(std::max(threads, 1));
    if (multi)
        a << "-multi";
    return WarpOptions(GDALWarpAppOptionsNew(a.argv(), nullptr), GDALWarpAppOptionsFree);
}

// Infinite values are no elevations: no data, as NaN is.
void infinitiesAsNoData(float *values, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k)
        if (std::isinf(values[k]))
            values[k] = kNaN;
}

// No data in each of `count` values equal to `none`.
void noDataWhereEqual(float *values, std::size_t count, float none) {
    for (std::size_t k = 0; k < count; ++k)
        if (values[k] == none)
            values[k] = kNaN;
}

// No data in the cells of a strip `cols` wide and `n` rows high outside the
// cells `inside`.
void noDataOutside(float *strip, int cols, int n, const Cells &inside) {
    const auto width = static_cast<std::ptrdiff_t>(cols);
    std::fill(strip, strip + inside.y0 * width, kNaN);
    std::fill(strip + inside.y1 * width, strip + width * n, kNaN);
    if (inside.x1 - inside.x0 < width)
        for (std::ptrdiff_t r = inside.y0; r < inside.y1; ++r) {
            float *line = strip + r * width;
            std::fill(line, line + inside.x0, kNaN);
            std::fill(line + inside.x1, line + width, kNaN);
        }
}

// The grid a strip of rows at a time, made from the mosaic in the cheapest
// of three ways that give the warper's values: a copy where the mosaic's
// cells are the grid's (AlignedCopy), the engine's kernels on its worker
// threads where the mosaic is in degrees on cells of its own
// (GridResample), and else one warp through GDAL into a raster in memory.
// Memory is bounded by a strip, the warper's limit and GDAL's cache.
class GridStrips {
public:
    GridStrips(const OrvantaImportArgs &args, const std::vector<Source> &sources, const SourceMosaic &m,
               OGRSpatialReferenceH degrees, WarpProgress &progress);
    GridStrips(const GridStrips &) = delete;
    GridStrips &operator=(const GridStrips &) = delete;

    // The grid rows of a strip (the last one may have fewer).
    int stripRows() const { return stripRows_; }
    // Grid rows [row0, row0 + n) into `into`, NaN where a cell has no data.
    void make(int row0, int n, float *into);

private:
    // Columns [x0, x1) of a window, read through a handle of their own.
    struct Part {
        Dataset dataset; // null: the mosaic's own handle
        long long x0 = 0, x1 = 0;
    };
    // GDAL's cache while the sources are read once, as it was afterwards.
    struct CacheLimit {
        bool set = false;
        ~CacheLimit() {
            if (set)
                GDALSetCacheMax64(kCacheBytes);
        }
    };

    void chooseStripRows(const SourceMosaic &m, OGRSpatialReferenceH degrees);
    void limitCache(const std::vector<Source> &sources, OGRSpatialReferenceH degrees);
    GIntBig warpCacheNeed(const std::vector<Source> &sources, OGRSpatialReferenceH degrees) const;
    void openParts(const std::vector<Source> &sources);
    void reserveWindows();
    void copyStrip(int row0, int n, float *into);
    void resampleStrip(int row0, int n, float *into);
    const MosaicWindow &windowOf(int row0, int n);
    void readWindow(MosaicWindow &window, int row0, int n);
    bool readColumns(GDALRasterBandH band, MosaicWindow &window, long long x0, long long x1) const;
    bool readColumnsInParts(MosaicWindow &window);
    void warpStrip(int row0, int n, float *into);
    Dataset memoryStrip(int row0, int n, float *into) const;

    const OrvantaImportArgs &args_;
    const OrvantaGrid &g_;
    const Mosaic &mosaic_;
    OGRSpatialReferenceH degrees_;
    WarpOptions warpOptions_;
    WarpProgress &progress_;
    GDALDriverH memory_;
    std::optional<AlignedCopy> copy_;
    std::optional<GridResample> native_;
    unsigned workers_;
    int stripRows_ = 1;
    CacheLimit cacheLimit_;
    std::vector<Part> parts_;
    int tileWidth_ = 0;
    MosaicWindow windows_[2];
    int inUse_ = 0, pendingRow0_ = -1;
    // Last: the window read ahead is joined before the windows and the
    // parts it reads through are freed, also when a strip fails.
    std::future<void> pending_;
};

GridStrips::GridStrips(const OrvantaImportArgs &args, const std::vector<Source> &sources, const SourceMosaic &m,
                       OGRSpatialReferenceH degrees, WarpProgress &progress)
    : args_(args), g_(args.grid), mosaic_(m.mosaic), degrees_(degrees), warpOptions_(nullptr, GDALWarpAppOptionsFree),
      progress_(progress), memory_(GDALGetDriverByName("MEM")),
      copy_(alignedCopy(m.mosaic, h(m.srs), degrees, args.grid, m.resampling)),
      native_(copy_ ? std::nullopt : gridResample(m.mosaic, h(m.srs), degrees, args.grid, m.resampling)),
      workers_(static_cast<unsigned>(std::max(args.threads, 1))) {
    chooseStripRows(m, degrees);
    limitCache(sources, degrees);
    openParts(sources);
    reserveWindows();
}

// Both windows take at once the most cells any strip's window holds: grown
// strip by strip, a window a row larger than the one before would hold its
// old and new cells together while the other is full.
void GridStrips::reserveWindows() {
    if (!native_)
        return;
    std::size_t most = 0;
    for (int row0 = 0; row0 < g_.rows; row0 += stripRows_) {
        const MosaicWindow w = windowFor(*native_, g_, row0, std::min(stripRows_, g_.rows - row0));
        most = std::max(most, static_cast<std::size_t>(w.x1 - w.x0) * static_cast<std::size_t>(w.y1 - w.y0));
    }
    for (MosaicWindow &w : windows_)
        w.values.reserve(most);
}

// The copy reads each strip straight into it: small strips cost it only
// more calls of GDAL's. The engine's resampling takes strips whose window of
// the mosaic is bounded, and gives way to the warper where the window of a
// single row is not. The warper's strips are as large as two chunks of its
// work within kStripWarpBytes (at most kStripCells), and its memory is
// fitted to one chunk: half the strip's floats with their mask and the
// mosaic's cells they cover, in the mosaic's type with their mask and
// density, and a quarter more for the kernel's margins and the chunks'
// edges. The warper reads the second chunk while it warps the first
// (-multi); a strip of at most 4 MiB of work is one chunk.
void GridStrips::chooseStripRows(const SourceMosaic &m, OGRSpatialReferenceH degrees) {
    stripRows_ = std::clamp(static_cast<int>(kStripCells / g_.cols), 1, g_.rows);
    if (copy_)
        stripRows_ = std::min(stripRows_, std::max(1, static_cast<int>(2 * kResampleStripCells / g_.cols)));
    if (native_) {
        if (const int rows = resampleStripRows(*native_, g_, kWindowBytes); rows > 0)
            stripRows_ = std::min({stripRows_, rows, std::max(1, static_cast<int>(kResampleStripCells / g_.cols))});
        else
            native_.reset();
    }
    if (copy_ || native_)
        return;
    double sourceCells = 1; // mosaic cells a grid cell covers
    if (const auto cell = cellDegreesAt(m.mosaic.gt, h(m.srs), degrees, g_);
        cell && cell->first > 0 && cell->second > 0)
        sourceCells = std::clamp(g_.cellDegrees * g_.cellDegrees / (cell->first * cell->second), 1.0 / 64, 1e6);
    const GDALDataType type = GDALGetRasterDataType(GDALGetRasterBand(m.mosaic.handle, 1));
    const double perCell =
        1.25 * (sizeof(float) + 0.125 + sourceCells * (std::max(GDALGetDataTypeSizeBytes(type), 1) + 4 + 0.125));
    const double rowBytes = perCell * g_.cols;
    stripRows_ = std::clamp(static_cast<int>(static_cast<double>(kStripWarpBytes) / rowBytes), 1, stripRows_);
    const int memoryMB = std::clamp(static_cast<int>(std::ceil(rowBytes * stripRows_ / 2 / (1 << 20))) + 1, 4,
                                    static_cast<int>(kStripWarpBytes >> 20));
    const bool chunks = rowBytes * stripRows_ > static_cast<double>(memoryMB) * (1 << 20);
    warpOptions_ = stripWarpOptions(mosaic_, m.resampling, args_.threads, memoryMB, chunks);
}

// GDAL's cache fitted to what the strips read: for the warper, the blocks
// under a strip and a row of them more (warpCacheNeed). The copy and the
// engine's resampling read every block of the sources once, going down
// them: the cache need hold only a row of blocks across the mosaic and the
// blocks of the next that a read reaches.
void GridStrips::limitCache(const std::vector<Source> &sources, OGRSpatialReferenceH degrees) {
    if (!(copy_ || native_)) {
        GDALSetCacheMax64(std::clamp<GIntBig>(warpCacheNeed(sources, degrees), kStreamCacheBytes, kCacheBytes));
        cacheLimit_.set = true;
        return;
    }
    if (!std::all_of(sources.begin(), sources.end(), [](const Source &s) { return !s.warped; }))
        return;
    GIntBig rowBytes = 1; // of a row of blocks, per cell across
    for (const Source &s : sources) {
        int bx = 0, by = 0;
        GDALGetBlockSize(GDALGetRasterBand(h(s.dataset), 1), &bx, &by);
        rowBytes = std::max<GIntBig>(rowBytes, static_cast<GIntBig>(std::max(by, 1)) *
                                                   std::max(GDALGetDataTypeSizeBytes(s.type), 1));
    }
    // A read goes down whole rows of blocks, so the blocks it loads take
    // the place of those the reads before are done with: one row of them
    // and an eighth more keeps each block decompressed once.
    const GIntBig need = rowBytes * (copy_ ? copy_->width : native_->width) * 9 / 8 + (1 << 20);
    GDALSetCacheMax64(std::clamp<GIntBig>(need, kStreamCacheBytes, kCacheBytes));
    cacheLimit_.set = true;
}

// The warper reads each strip's window of the sources going down it, and the
// next strip's window meets this one's on a row of blocks: the cache need
// hold the blocks under one strip (with a margin of pixels for the kernel
// and the warper's own) and a row of them more, not every block of the
// sources the warp has gone past.
GIntBig GridStrips::warpCacheNeed(const std::vector<Source> &sources, OGRSpatialReferenceH degrees) const {
    constexpr double kMargin = 8; // pixels
    GIntBig most = 0;
    for (int row0 = 0; row0 < g_.rows; row0 += stripRows_) {
        const int n = std::min(stripRows_, g_.rows - row0);
        const Box box{g_.west, g_.north - (row0 + n) * g_.cellDegrees, g_.west + g_.cols * g_.cellDegrees,
                      g_.north - row0 * g_.cellDegrees};
        GIntBig bytes = 0;
        for (const Source &s : sources) {
            const std::optional<Box> px = areaInPixels(s, box, degrees);
            if (!px)
                continue;
            int bx = 0, by = 0;
            GDALGetBlockSize(GDALGetRasterBand(h(s.dataset), 1), &bx, &by);
            bx = std::max(bx, 1), by = std::max(by, 1);
            const auto first = [&](double v, int block) {
                return static_cast<GIntBig>(std::floor(std::max(v - kMargin, 0.0) / block));
            };
            const auto last = [&](double v, int block, int size) {
                return static_cast<GIntBig>(std::ceil(std::min(v + kMargin, static_cast<double>(size)) / block));
            };
            const GIntBig across = last(px->east, bx, s.width) - first(px->west, bx);
            const GIntBig down = last(px->south, by, s.height) - first(px->north, by) + 1;
            bytes += across * down * bx * by * std::max(GDALGetDataTypeSizeBytes(s.type), 1);
        }
        most = std::max(most, bytes);
    }
    return most + (1 << 20);
}

// A tiled source alone is read on several threads, each through a handle
// of its own and over columns of whole tiles of its own, so that no tile
// is decompressed twice; a mosaic of several, or a source of strips,
// through the one handle.
void GridStrips::openParts(const std::vector<Source> &sources) {
    if (!native_ || mosaic_.dataset || sources.size() != 1 || sources.front().warped || workers_ <= 1)
        return;
    int bx = 0, by = 0;
    GDALGetBlockSize(native_->band, &bx, &by);
    const MosaicWindow whole = windowFor(*native_, g_, 0, 1);
    const long long tiles = bx > 0 ? (whole.x1 + bx - 1) / bx - whole.x0 / bx : 0;
    const long long count = std::min<long long>({tiles, static_cast<long long>(workers_), 8});
    if (bx >= native_->width || count <= 1)
        return;
    tileWidth_ = bx;
    parts_.resize(static_cast<std::size_t>(count));
    for (std::size_t k = 1; k < parts_.size(); ++k) {
        clearErrors();
        parts_[k].dataset.reset(
            GDALOpenEx(sources.front().path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
        if (!parts_[k].dataset)
            failReading("cannot read the sources");
    }
}

void GridStrips::make(int row0, int n, float *into) {
    if (copy_)
        copyStrip(row0, n, into);
    else if (native_)
        resampleStrip(row0, n, into);
    else
        warpStrip(row0, n, into);
    infinitiesAsNoData(into, static_cast<std::size_t>(g_.cols) * n);
}

// The mosaic's window of grid rows [row0, row0 + n) read straight into the
// strip; no data where the window leaves the strip uncovered, and where
// the mosaic's test of its cells says so.
void GridStrips::copyStrip(int row0, int n, float *into) {
    const AlignedCopy &a = *copy_;
    const int cols = g_.cols;
    const long long x0 = std::max(0LL, a.colOffset), x1 = std::min<long long>(a.width, a.colOffset + cols);
    const long long y0 = std::max<long long>(0, a.rowOffset + row0),
                    y1 = std::min<long long>(a.height, a.rowOffset + row0 + n);
    if (x1 <= x0 || y1 <= y0) {
        std::fill(into, into + static_cast<std::ptrdiff_t>(cols) * n, kNaN);
        return;
    }
    const int w = static_cast<int>(x1 - x0), rows = static_cast<int>(y1 - y0);
    const long long top = y0 - a.rowOffset - row0, left = x0 - a.colOffset;
    noDataOutside(into, cols, n, {left, top, left + w, top + rows});
    float *at = into + static_cast<std::size_t>(top) * cols + static_cast<std::size_t>(left);
    clearErrors();
    if (GDALRasterIO(a.band, GF_Read, static_cast<int>(x0), static_cast<int>(y0), w, rows, at, w, rows, GDT_Float32,
                     sizeof(float), static_cast<GSpacing>(cols) * sizeof(float)) != CE_None)
        failReading("cannot read the sources");
    // A NaN no-data value marks the cells that are NaN already.
    if (a.noData && !std::isnan(*a.noData))
        for (int r = 0; r < rows; ++r)
            noDataWhereEqual(at + static_cast<std::size_t>(r) * cols, static_cast<std::size_t>(w), *a.noData);
}

// Grid rows [row0, row0 + n) made by the engine's kernels in bands on the
// workers, from the window of mosaic rows they draw on.
void GridStrips::resampleStrip(int row0, int n, float *into) {
    const MosaicWindow &window = windowOf(row0, n);
    if (window.values.empty()) {
        std::fill(into, into + static_cast<std::ptrdiff_t>(g_.cols) * n, kNaN);
        return;
    }
    const GridResample &r = *native_;
    const std::int64_t perBand =
        orvanta::bandRows(n, static_cast<std::int64_t>(g_.cols) * static_cast<std::int64_t>(sizeof(float)), workers_);
    orvanta::BandPipeline p;
    p.bands = (n + perBand - 1) / perBand;
    p.threads = workers_;
    p.window = static_cast<unsigned>(std::min<std::int64_t>(p.bands, 1 << 16));
    p.build = [&](std::int64_t band, unsigned, unsigned) {
        const std::int64_t first = band * perBand, last = std::min<std::int64_t>(n, first + perBand);
        for (std::int64_t k = first; k < last; ++k)
            resampleRow(r, window, g_, row0 + static_cast<int>(k), into + static_cast<std::size_t>(k) * g_.cols);
        return true;
    };
    p.take = [](std::int64_t, unsigned) { return true; };
    if (!orvanta::runBands(p))
        fail(kOrvantaFileProblem, "cannot resample the sources");
}

// The window of mosaic rows that grid rows [row0, row0 + n) draw on: the one
// read ahead when it is theirs, else read now; and with more than one
// worker, the next strip's window is read ahead through GDAL on a thread of
// its own, in one read, while the workers make this strip. Reading is the
// longer part (the sources' blocks are decompressed as they are read), so
// it goes on without waiting for the workers. Only the filling reads
// nothing ahead: it uses GDAL between the strips, and a failure is told
// apart by what GDAL kept of the first one.
const MosaicWindow &GridStrips::windowOf(int row0, int n) {
    if (pending_.valid()) {
        const bool ahead = pendingRow0_ == row0;
        pending_.get();
        if (ahead)
            inUse_ ^= 1;
        else
            readWindow(windows_[inUse_], row0, n);
    } else {
        readWindow(windows_[inUse_], row0, n);
    }
    pendingRow0_ = -1;
    if (const int after = row0 + n; !args_.fillVoids && workers_ > 1 && after < g_.rows) {
        pendingRow0_ = after;
        pending_ = std::async(std::launch::async, &GridStrips::readWindow, this, std::ref(windows_[inUse_ ^ 1]), after,
                              std::min(stripRows_, g_.rows - after));
    }
    return windows_[inUse_];
}

// The mosaic's window of grid rows [row0, row0 + n), NaN where a cell has no
// data.
void GridStrips::readWindow(MosaicWindow &window, int row0, int n) {
    const GridResample &r = *native_;
    const MosaicWindow at = windowFor(r, g_, row0, n);
    window.x0 = at.x0, window.x1 = at.x1, window.y0 = at.y0, window.y1 = at.y1;
    const auto cells = static_cast<std::size_t>(window.x1 - window.x0) * (window.y1 - window.y0);
    window.values.resize(cells);
    if (cells == 0)
        return;
    clearErrors();
    if (!(parts_.empty() ? readColumns(r.band, window, window.x0, window.x1) : readColumnsInParts(window)))
        failReading("cannot read the sources");
    if (r.noData && !std::isnan(*r.noData))
        noDataWhereEqual(window.values.data(), window.values.size(), *r.noData);
}

// The window's columns [x0, x1) through `band`.
bool GridStrips::readColumns(GDALRasterBandH band, MosaicWindow &window, long long x0, long long x1) const {
    const long long across = window.x1 - window.x0;
    return x1 <= x0 ||
           GDALRasterIO(band, GF_Read, static_cast<int>(x0), static_cast<int>(window.y0), static_cast<int>(x1 - x0),
                        static_cast<int>(window.y1 - window.y0), window.values.data() + (x0 - window.x0),
                        static_cast<int>(x1 - x0), static_cast<int>(window.y1 - window.y0), GDT_Float32, sizeof(float),
                        static_cast<GSpacing>(across) * static_cast<GSpacing>(sizeof(float))) == CE_None;
}

// The window's columns shared out to the parts in whole tiles, as evenly as
// they go, each part read on a thread of its own.
bool GridStrips::readColumnsInParts(MosaicWindow &window) {
    const long long first = window.x0 / tileWidth_, last = (window.x1 + tileWidth_ - 1) / tileWidth_;
    const auto count = static_cast<long long>(parts_.size());
    for (long long k = 0; k < count; ++k) {
        parts_[k].x0 = std::clamp((first + (last - first) * k / count) * tileWidth_, window.x0, window.x1);
        parts_[k].x1 = std::clamp((first + (last - first) * (k + 1) / count) * tileWidth_, window.x0, window.x1);
    }
    orvanta::BandPipeline p;
    p.bands = count;
    p.threads = static_cast<unsigned>(count);
    p.window = static_cast<unsigned>(count);
    p.build = [&](std::int64_t k, unsigned, unsigned) {
        const Part &part = parts_[static_cast<std::size_t>(k)];
        return readColumns(part.dataset ? GDALGetRasterBand(h(part.dataset), 1) : native_->band, window, part.x0,
                           part.x1);
    };
    p.take = [](std::int64_t, unsigned) { return true; };
    return orvanta::runBands(p);
}

// One warp of the mosaic onto grid rows [row0, row0 + n) through GDAL, its
// progress through WarpProgress, which also stops it on a cancel. The
// warp's options and the mosaic were checked before: what fails now is
// reading the sources, but for an option the warper refuses. The warper
// writes the strip's cells straight into `into`.
void GridStrips::warpStrip(int row0, int n, float *into) {
    Dataset target = memoryStrip(row0, n, into);
    GDALDatasetH src = mosaic_.handle;
    int usage = 0;
    progress_.stripRows = n;
    progress_.rows = 0;
    GDALWarpAppOptionsSetProgress(warpOptions_.get(), warpProgress, &progress_);
    clearErrors();
    auto warp = [&] {
        return GDALWarp(nullptr, h(target), 1, &src, warpOptions_.get(), &usage) != nullptr &&
               CPLGetLastErrorType() < CE_Failure;
    };
    // On the calling thread the warp runs on a thread of its own (GDAL's
    // chunk threads beside it) while this one answers its reports.
    bool warped = false;
    if (std::this_thread::get_id() == progress_.caller) {
        {
            std::lock_guard<std::mutex> guard(progress_.lock);
            progress_.waiting = true;
            progress_.asked = progress_.finished = false;
        }
        std::future<bool> job = std::async(std::launch::async, [&] {
            const bool done = warp();
            std::lock_guard<std::mutex> guard(progress_.lock);
            progress_.finished = true;
            progress_.changed.notify_all();
            return done;
        });
        std::unique_lock<std::mutex> guard(progress_.lock);
        while (true) {
            progress_.changed.wait(guard, [&] { return progress_.asked || progress_.finished; });
            if (progress_.asked) {
                guard.unlock();
                progress_.reportWhileWaiting();
                guard.lock();
                progress_.asked = false;
                progress_.changed.notify_all();
            } else {
                break;
            }
        }
        progress_.waiting = false;
        guard.unlock();
        warped = job.get();
    } else {
        warped = warp();
    }
    progress_.rows = 0;
    if (progress_.stop)
        fail(kOrvantaCancelled, "cancelled");
    if (!warped || usage) {
        if (usage)
            fail(kOrvantaRefused, "the sources cannot be warped onto the area: " + reason("warp failed"));
        failReading("cannot read the sources");
    }
}

// A raster in memory over grid rows [row0, row0 + n) whose cells are those
// of `into`, no data in every one. The cells are set here, not through
// GDAL's filling, which would take a copy of every row into its block cache.
Dataset GridStrips::memoryStrip(int row0, int n, float *into) const {
    // The warper initialises only the chunks it warps; a chunk that no
    // source reaches would keep what the strip held before.
    std::fill(into, into + static_cast<std::ptrdiff_t>(g_.cols) * n, kNaN);
    Dataset target(GDALCreate(memory_, "", g_.cols, n, 0, GDT_Float32, nullptr));
    char pointer[64];
    std::snprintf(pointer, sizeof pointer, "DATAPOINTER=%p", static_cast<void *>(into));
    const char *options[] = {pointer, nullptr};
    if (!target || GDALAddBand(h(target), GDT_Float32, const_cast<char **>(options)) != CE_None)
        fail(kOrvantaFileProblem, "cannot hold a strip of the area: " + reason("out of memory"));
    const double gt[6] = {g_.west, g_.cellDegrees, 0, g_.north - row0 * g_.cellDegrees, 0, -g_.cellDegrees};
    GDALSetGeoTransform(h(target), const_cast<double *>(gt));
    GDALSetSpatialRef(h(target), degrees_);
    GDALSetRasterNoDataValue(GDALGetRasterBand(h(target), 1), std::numeric_limits<double>::quiet_NaN());
    return target;
}

// The filling of the cells without data: the grid in a scratch GeoTIFF,
// which GDAL's no-data filling rewrites in place, and the cells that had no
// data before it.
struct VoidFilling {
    Dataset filled;
    std::vector<bool> voidBefore;
    std::int64_t noData = 0; // cells without data before the filling
};

// Grid rows [row0, row0 + n) of the filling's scratch file, read or written.
void filledRows(const VoidFilling &f, const OrvantaGrid &g, GDALRWFlag direction, int row0, int n, float *rows) {
    clearErrors();
    if (GDALRasterIO(GDALGetRasterBand(h(f.filled), 1), direction, 0, row0, g.cols, n, rows, g.cols, n, GDT_Float32, 0,
                     0) != CE_None)
        fail(kOrvantaFileProblem, "cannot use the scratch file of the filling: " + reason("I/O error"));
}

Dataset createFillScratch(const std::string &path, const OrvantaGrid &g) {
    const char *co[] = {"TILED=YES", "BIGTIFF=IF_SAFER", nullptr};
    clearErrors();
    Dataset filled(GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), g.cols, g.rows, 1, GDT_Float32,
                              const_cast<char **>(co)));
    if (!filled)
        fail(kOrvantaFileProblem, "cannot write the scratch file of the filling: " + reason("create failed"));
    GDALSetRasterNoDataValue(GDALGetRasterBand(h(filled), 1), std::numeric_limits<double>::quiet_NaN());
    return filled;
}

// Every strip of the grid into the filling's scratch file, its cells
// without data counted and kept, then GDAL's filling of them, which a
// cancel stops through its progress routine.
VoidFilling warpAndFillVoids(const OrvantaImportArgs &args, GridStrips &strips, std::vector<float> &strip,
                             ScratchFiles &scratchFiles, Reporter &report) {
    const OrvantaGrid &g = args.grid;
    VoidFilling f;
    const std::string path = scratchFolder(args) + "/fill.tif";
    scratchFiles.paths.push_back(path);
    f.filled = createFillScratch(path, g);
    f.voidBefore.assign(static_cast<std::size_t>(g.cols) * g.rows, false);
    for (int row0 = 0; row0 < g.rows; row0 += strips.stripRows()) {
        const int n = std::min(strips.stripRows(), g.rows - row0);
        strips.make(row0, n, strip.data());
        for (std::int64_t k = 0; k < static_cast<std::int64_t>(g.cols) * n; ++k)
            if (std::isnan(strip[k])) {
                f.voidBefore[static_cast<std::size_t>(row0) * g.cols + k] = true;
                ++f.noData;
            }
        filledRows(f, g, GF_Write, row0, n, strip.data());
        report.step(n);
    }
    std::pair<Reporter *, std::int64_t> bridge{&report, g.rows};
    clearErrors();
    if (GDALFillNodata(GDALGetRasterBand(h(f.filled), 1), nullptr, args.fillDistance, 0, 0, nullptr, progressBridge,
                       &bridge) != CE_None) {
        if (report.stopped)
            fail(kOrvantaCancelled, "cancelled");
        fail(kOrvantaFileProblem, "cannot fill the cells without data: " + reason("fill failed"));
    }
    report.step(g.rows);
    return f;
}

std::int64_t cellsWithoutData(const float *values, std::size_t count) {
    std::int64_t voids = 0;
    for (std::size_t k = 0; k < count; ++k)
        voids += std::isnan(values[k]) ? 1 : 0;
    return voids;
}

// Each strip of the finished grid to the engine as it is made, no copy of
// its rows: with more than one thread the next strip is made on a thread of
// its own while the engine takes the one before; one thread stays one.
// After a filling, its cells off every source's footprint go back to no
// data first. Gives the cells left without data.
std::int64_t deliverStrips(const OrvantaImportArgs &args, GridStrips &strips, const VoidFilling &filling,
                           Footprints &footprints, std::vector<float> &strip, Reporter &report, WarpProgress &warp) {
    const OrvantaGrid &g = args.grid;
    const int stripRows = strips.stripRows();
    auto produce = [&](int row0, int n, float *into) {
        if (args.fillVoids)
            filledRows(filling, g, GF_Read, row0, n, into);
        else
            strips.make(row0, n, into);
    };
    auto stripAt = [&](int row0) { return std::min(stripRows, g.rows - row0); };
    const bool readAhead = args.threads > 1 && g.rows > stripRows;
    std::vector<float> ahead(readAhead ? strip.size() : 0);
    float *current = strip.data(), *next = ahead.data();
    std::future<void> made; // joined before the strips are freed, even on a failure
    std::int64_t stillVoid = 0;
    produce(0, stripAt(0), current);
    for (int row0 = 0; row0 < g.rows; row0 += stripRows) {
        const int n = stripAt(row0);
        const bool more = row0 + stripRows < g.rows;
        if (readAhead && more)
            made = std::async(std::launch::async, produce, row0 + stripRows, stripAt(row0 + stripRows), next);
        if (args.fillVoids)
            for (int r = 0; r < n; ++r)
                footprints.voidOffTheSources(row0 + r, filling.voidBefore,
                                             current + static_cast<std::size_t>(r) * g.cols);
        stillVoid += cellsWithoutData(current, static_cast<std::size_t>(g.cols) * n);
        if (!args.strip(args.context, row0, n, current))
            fail(kOrvantaFileProblem, "stopped");
        report.step(n);
        if (readAhead && more) {
            // The warper's progress through the strip made ahead is
            // reported from here, and a cancel handed back to it.
            while (made.wait_for(kProgressPeriod) != std::future_status::ready)
                warp.reportWhileWaiting();
            made.get();
            std::swap(current, next);
        } else if (more) {
            produce(row0 + stripRows, stripAt(row0 + stripRows), current);
        }
    }
    return stillVoid;
}

void runImport(const OrvantaImportArgs &args, OrvantaImportOutcome &outcome) {
    ScratchFiles scratchFiles;
    const OrvantaGrid &g = args.grid;
    if (args.sourceCount < 1 || g.cols < 1 || g.rows < 1 || !(g.cellDegrees > 0))
        fail(kOrvantaRefused, "nothing to import");
    const Srs degrees = wgs84();
    std::vector<Source> sources = openSources(args, h(degrees));
    refuseUncoveredArea(args, sources, h(degrees));
    weighReadCosts(args, sources, h(degrees), outcome);
    const SourceMosaic mosaic = mosaicOfSources(args, sources, h(degrees), scratchFiles);
    outcome.resampling = mosaic.resampling;

    Reporter report{args};
    report.total = static_cast<std::int64_t>(g.rows) * (args.fillVoids ? 3 : 1);
    WarpProgress warp;
    warp.report = &report;
    GridStrips strips(args, sources, mosaic, h(degrees), warp);
    std::vector<float> strip(static_cast<std::size_t>(g.cols) * strips.stripRows());
    const VoidFilling filling =
        args.fillVoids ? warpAndFillVoids(args, strips, strip, scratchFiles, report) : VoidFilling{};
    Footprints footprints(sources, g, wkt(h(degrees)));
    const std::int64_t stillVoid = deliverStrips(args, strips, filling, footprints, strip, report, warp);
    outcome.noDataCells = args.fillVoids ? filling.noData : stillVoid;
    outcome.filledCells = args.fillVoids ? filling.noData - stillVoid : 0;
}

// The survey of one file for the lists of sources a folder holds: what the
// import would open, with its extent in degrees and its cell size. An
// archive is read through GDAL's virtual file system, each file inside it
// surveyed in turn.
bool endsWithIgnoringCase(const std::string &s, const char *suffix) {
    const std::size_t n = std::strlen(suffix);
    if (s.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i])
            return false;
    return true;
}

void surveyOne(const OrvantaSurveyArgs &args, const std::string &path) {
    OrvantaFootprint f{};
    f.path = path.c_str();
    std::string message, crs;
    char **files = nullptr;
    try {
        const Source s = openSource(path.c_str());
        const Srs degrees = wgs84();
        const Box b = degreesBox(s, h(degrees));
        if (!(b.west < b.east) || !(b.south < b.north))
            fail(kOrvantaRefused, quoted(path) + " has no extent in degrees");
        f.status = kOrvantaDone;
        f.west = b.west;
        f.south = b.south;
        f.east = b.east;
        f.north = b.north;
        f.cellDegrees = std::max((b.east - b.west) / s.width, (b.north - b.south) / s.height);
        files = GDALGetFileList(h(s.dataset));
        f.width = s.width;
        f.height = s.height;
        const char *authority = OSRGetAuthorityName(h(s.srs), nullptr);
        const char *code = OSRGetAuthorityCode(h(s.srs), nullptr);
        crs = authority && code ? std::string(authority) + ":" + code : wkt(h(s.srs));
    } catch (const Failed &failed) {
        f.status = failed.status;
        message = failed.message;
    }
    // The files by the names the caller gave, not through the seam.
    std::vector<const char *> names;
    for (char **n = files; n && *n; ++n)
        names.push_back(unseamed(*n));
    names.push_back(nullptr);
    f.files = names.data();
    f.crs = crs.c_str();
    f.message = message.c_str();
    args.found(args.context, &f);
    CSLDestroy(files);
}

void runSurvey(const OrvantaSurveyArgs &args) {
    const std::string path = args.path;
    if (!endsWithIgnoringCase(path, ".zip")) {
        surveyOne(args, path);
        return;
    }
    // The braces keep a folder name with ".zip" in it from being taken for
    // the archive.
    const std::string archive = "/vsizip/{" + path + "}";
    CPLErrorReset();
    char **names = VSIReadDirRecursive(archive.c_str());
    if (!names) {
        VSIStatBufL st;
        if (VSIStatL(archive.c_str(), &st) != 0)
            fail(kOrvantaFileProblem, quoted(path) + " is not a zip archive GDAL can read");
        return; // an empty archive
    }
    std::vector<std::string> members;
    for (char **n = names; *n; ++n) {
        const std::string name = *n;
        if (!name.empty() && name.back() != '/')
            members.push_back(name);
    }
    CSLDestroy(names);
    std::sort(members.begin(), members.end());
    for (const std::string &m : members)
        surveyOne(args, archive + "/" + m);
}

template <class Outcome> void setMessage(Outcome &o, const std::string &m) {
    std::snprintf(o.message, sizeof o.message, "%s", m.c_str());
}

// Runs one entry point's work with GDAL set up, its outcome cleared first
// and every failure turned into a status and message: nothing is thrown
// across the C interface.
template <class Outcome, class Work> void runGuarded(Outcome &outcome, Work &&work) {
    outcome = Outcome{};
    initialise();
    try {
        work();
        outcome.status = kOrvantaDone;
    } catch (const Failed &f) {
        outcome.status = f.status;
        setMessage(outcome, f.message);
    } catch (const std::exception &e) {
        outcome.status = kOrvantaFileProblem;
        setMessage(outcome, e.what());
    }
}

} // namespace

ORVANTA_EXPORT void orvanta_gdal_import(const OrvantaImportArgs *args, OrvantaImportOutcome *outcome) {
    runGuarded(*outcome, [&] { runImport(*args, *outcome); });
}

ORVANTA_EXPORT void orvanta_gdal_survey(const OrvantaSurveyArgs *args, OrvantaSurveyOutcome *outcome) {
    runGuarded(*outcome, [&] { runSurvey(*args); });
}

ORVANTA_EXPORT void orvanta_gdal_shutdown() { GDALDestroy(); }
