// A stand-in graphics library for the picture control's tests, loaded by
// path in place of libzeveruveze.so. Every call is appended to the file
// named by ANYIMAGE_RECORDER_LOG, one line of tab-separated fields:
//
//   routine  source  destination  pcdSelector  jpegScale  progress(0|1)
//
// (_Pic_Valid writes its path and empty fields). A conversion calls a set
// Progress routine once and "converts" by copying the source, which the
// tests make a Windows bitmap, whatever its name.
//
// The truth values carry a set bit above the lowest byte (0x100 false,
// 0x101 true), since only the lowest byte counts. Built in variants that
// leave routines out: PICTURE_VALID exports _Pic_Valid, PICTURE_256
// exports _anyto256; _anytobmps is always there.
#include "terrain/bitmap/picinfo.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::int32_t kFalse = 0x100;
constexpr std::int32_t kTrue = 0x101;

void record(const char *routine, const char *source, const char *destination, std::int32_t pcd, std::int32_t jpeg,
            int progress) {
    const char *log = std::getenv("ANYIMAGE_RECORDER_LOG");
    if (!log)
        return;
    if (std::FILE *f = std::fopen(log, "a")) {
        std::fprintf(f, "%s\t%s\t%s\t%d\t%d\t%d\n", routine, source ? source : "", destination ? destination : "", pcd,
                     jpeg, progress);
        std::fclose(f);
    }
}

// Non-empty regular content: the file opens and holds a byte.
bool readable(const char *path) {
    std::FILE *f = path && *path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return false;
    const bool some = std::fgetc(f) != EOF;
    std::fclose(f);
    return some;
}

bool copy(const char *source, const char *destination) {
    std::FILE *in = std::fopen(source, "rb");
    if (!in)
        return false;
    std::FILE *out = std::fopen(destination, "wb");
    bool ok = out != nullptr;
    char buffer[4096];
    std::size_t n;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        ok = std::fwrite(buffer, 1, n, out) == n;
    std::fclose(in);
    if (out)
        ok = std::fclose(out) == 0 && ok;
    return ok;
}

std::int32_t convert(const char *routine, const char *source, const char *destination, orvanta::PicInfo *info,
                     std::int32_t pcd, std::int32_t jpeg) {
    const orvanta::PicProgressFn progress = info ? orvanta::picInfoProgress(*info) : nullptr;
    record(routine, source, destination, pcd, jpeg, progress ? 1 : 0);
    if (progress)
        progress(1, 1);
    return readable(source) && copy(source, destination) ? kTrue : kFalse;
}

} // namespace

#ifdef PICTURE_VALID
STANDIN_EXPORT std::int32_t _Pic_Valid(const char *path) {
    record("_Pic_Valid", path, "", 0, 0, 0);
    return readable(path) ? kTrue : kFalse;
}
#endif

STANDIN_EXPORT std::int32_t _anytobmps(const char *source, const char *destination, orvanta::PicInfo *info,
                                       std::int32_t pcd, std::int32_t jpeg) {
    return convert("_anytobmps", source, destination, info, pcd, jpeg);
}

#ifdef PICTURE_256
STANDIN_EXPORT std::int32_t _anyto256(const char *source, const char *destination, orvanta::PicInfo *info,
                                      std::int32_t pcd, std::int32_t jpeg) {
    return convert("_anyto256", source, destination, info, pcd, jpeg);
}
#endif
