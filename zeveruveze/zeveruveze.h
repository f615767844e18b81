// The routines of the graphics library libzeveruveze.so, for the programs
// that link it. A program that loads the library by name looks the same
// names up and calls them through orvanta::PicValidFn and PicConvertFn.
//
// Paths are 8-bit, zero-terminated, in the local encoding. The truth value
// is the lowest byte of the result (orvanta::picTrue). A conversion fills
// the block's Width and Height (0 and 0 when it fails), calls its Progress
// routine after each row when one is set, and writes the destination only
// when it succeeds: on failure a destination that existed is left as it was.
#pragma once

#include "terrain/bitmap/picinfo.h"

#include <cstdint>
#include <type_traits>

#define ZEVERUVEZE_API __attribute__((visibility("default")))

extern "C" {

// Non-zero when the file can be read as a picture: a conversion of it would
// succeed as far as reading goes (the whole file is decoded once).
ZEVERUVEZE_API std::int32_t _Pic_Valid(const char *path);

// Why the last routine called on this thread said no, in one line: the
// picture reader's own reason ("the file ends before its pixels do", "Can
// not read TIFF directory count") or the system's for the destination.
// "" after a routine that said yes.
ZEVERUVEZE_API const char *_Pic_Error();

// source -> destination, a 24-bit Windows bitmap. A binary PPM of maxval 255
// keeps every pixel's bytes: R, G, B become the bitmap's B, G, R.
// pcdSelector is unused (no Photo CD reader); jpegScale 1, 2 or 3 decodes a
// JPEG at 1/2, 1/4 or 1/8 of its size, any other value at full size.
ZEVERUVEZE_API std::int32_t _anytobmps(const char *source, const char *destination, orvanta::PicInfo *info,
                                       std::int32_t pcdSelector, std::int32_t jpegScale);

// The same, as an 8-bit bitmap with a 256-colour palette.
ZEVERUVEZE_API std::int32_t _anyto256(const char *source, const char *destination, orvanta::PicInfo *info,
                                      std::int32_t pcdSelector, std::int32_t jpegScale);

// The same, as an 8-bit greyscale bitmap: palette of 256 greys (i, i, i),
// pixels from byte 1078, rows bottom-up padded to 4 bytes, each byte the
// grey level 0 (black) to 255 (white) by orvanta::greyLevel.
ZEVERUVEZE_API std::int32_t _anytogrey(const char *source, const char *destination, orvanta::PicInfo *info,
                                       std::int32_t pcdSelector, std::int32_t jpegScale);

// A picture decoded once for its rows, for a caller that turns them into
// its own file: the pixels a conversion would write, without its
// destination. _Pic_Open reads and checks the picture as the conversions do
// (the same refusals; Width and Height are the picture's, or as a failed
// conversion leaves them) and gives a handle, null when it cannot, with the
// reason from _Pic_Error. _Pic_Row fills rgb (3 x Width bytes) with picture
// row y (0 = top) as R, G, B; several threads may read rows of one picture
// at once. _Pic_Close lets the picture go.
ZEVERUVEZE_API void *_Pic_Open(const char *source, orvanta::PicInfo *info, std::int32_t jpegScale);
ZEVERUVEZE_API std::int32_t _Pic_Row(void *picture, std::int32_t y, std::uint8_t *rgb);
ZEVERUVEZE_API void _Pic_Close(void *picture);
}

static_assert(std::is_same_v<decltype(&_Pic_Open), orvanta::PicOpenFn>);
static_assert(std::is_same_v<decltype(&_Pic_Row), orvanta::PicRowFn>);
static_assert(std::is_same_v<decltype(&_Pic_Close), orvanta::PicCloseFn>);
static_assert(std::is_same_v<decltype(&_Pic_Valid), orvanta::PicValidFn>);
static_assert(std::is_same_v<decltype(&_anytobmps), orvanta::PicConvertFn>);
static_assert(std::is_same_v<decltype(&_anyto256), orvanta::PicConvertFn>);
static_assert(std::is_same_v<decltype(&_anytogrey), orvanta::PicConvertFn>);
static_assert(std::is_same_v<decltype(&_Pic_Error), orvanta::PicErrorFn>);
