// The PicInfo block that every picture conversion of the graphics library
// receives, and the routine types of that library. Engine code: no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "terrain/raster/raster_layout.h"

namespace orvanta {

// Progress routine: (done, total), C calling convention.
extern "C" {
typedef void (*PicProgressFn)(std::int32_t done, std::int32_t total);
}

// 1024 bytes: Width at 0, Height at 4, the progress routine at 892. Offset 892
// is not a multiple of the pointer size, so the routine is kept as raw bytes
// and moved in and out with memcpy.
struct PicInfo {
    std::uint8_t bytes[1024];
};
static_assert(sizeof(PicInfo) == 1024);

inline constexpr std::size_t kPicWidthOffset = 0;
inline constexpr std::size_t kPicHeightOffset = 4;
inline constexpr std::size_t kPicProgressOffset = 892;

// The longest side of a picture the graphics library decodes: the side of
// the largest terrain the program makes. A conversion refused for a larger
// picture fails with the size the picture declares in Width and Height.
inline constexpr std::int32_t kLargestPictureSide = 12000;
static_assert(kPicProgressOffset + sizeof(PicProgressFn) <= sizeof(PicInfo));

inline void picInfoClear(PicInfo &info) { std::memset(info.bytes, 0, sizeof info.bytes); }

inline std::int32_t picInfoWidth(const PicInfo &info) {
    std::int32_t v;
    std::memcpy(&v, info.bytes + kPicWidthOffset, sizeof v);
    return v;
}
inline std::int32_t picInfoHeight(const PicInfo &info) {
    std::int32_t v;
    std::memcpy(&v, info.bytes + kPicHeightOffset, sizeof v);
    return v;
}
// Width and Height: the picture's columns and rows.
inline void picInfoSetSize(PicInfo &info, RasterSize size) {
    std::memcpy(info.bytes + kPicWidthOffset, &size.cols, sizeof size.cols);
    std::memcpy(info.bytes + kPicHeightOffset, &size.rows, sizeof size.rows);
}
inline PicProgressFn picInfoProgress(const PicInfo &info) {
    PicProgressFn fn;
    std::memcpy(&fn, info.bytes + kPicProgressOffset, sizeof fn);
    return fn;
}
inline void picInfoSetProgress(PicInfo &info, PicProgressFn fn) {
    std::memcpy(info.bytes + kPicProgressOffset, &fn, sizeof fn);
}

// The library's routines. Paths are 8-bit, zero-terminated; the truth value
// is the lowest byte of the result.
extern "C" {
typedef std::int32_t (*PicValidFn)(const char *path);
typedef std::int32_t (*PicConvertFn)(const char *source, const char *destination, PicInfo *info,
                                     std::int32_t pcdSelector, std::int32_t jpegScale);
// Our library's addition: why the last routine called on this thread said
// no, in one line ("" after a yes).
typedef const char *(*PicErrorFn)();
// Our library's rows of a picture: open decodes it (null when it cannot,
// with Width and Height as a failed conversion leaves them), row gives
// picture row y (0 = top) as R, G, B, from any thread, and close lets it go.
typedef void *(*PicOpenFn)(const char *source, PicInfo *info, std::int32_t jpegScale);
typedef std::int32_t (*PicRowFn)(void *picture, std::int32_t y, std::uint8_t *rgb);
typedef void (*PicCloseFn)(void *picture);
}

// What a front end hands to an engine operation that converts a picture: the
// engine never links the library itself.
struct GraphicsRoutines {
    PicConvertFn anytobmps = nullptr;
    PicConvertFn anytogrey = nullptr;
    PicErrorFn error = nullptr; // optional
    PicOpenFn open = nullptr;   // optional, with row and close
    PicRowFn row = nullptr;
    PicCloseFn close = nullptr;
};

// The library's reason for the last failure, "" when it gives none.
inline const char *graphicsError(const GraphicsRoutines &g) {
    const char *why = g.error ? g.error() : nullptr;
    return why ? why : "";
}

inline bool picTrue(std::int32_t result) { return (result & 0xff) != 0; }

} // namespace orvanta
