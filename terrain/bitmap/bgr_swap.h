// Turning 3-byte pixels between the R, G, B order of pictures in memory and
// the B, G, R order of 24-bit bitmaps on disk: the first and third byte of
// every pixel change places, the middle one stays.
//
// Every 24-bit bitmap the program reads or writes goes through this loop,
// up to 144 million pixels for the largest terrain, so it takes 5 pixels at
// a time with one byte shuffle where the processor has one (SSSE3), and one
// pixel at a time elsewhere. Both give the same bytes; swapRedBluePlain is
// the reference the tests hold the fast loop to.
#pragma once

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORVANTA_BGR_SWAP_SSSE3 1
#endif

namespace orvanta {

// out[3i] = in[3i + 2], out[3i + 1] = in[3i + 1], out[3i + 2] = in[3i] for
// every pixel i below `pixels`. in and out may be the same row, but must
// not overlap otherwise. Swapping from one row into another is the fast
// way: in place, each 16-byte step reads a byte the step before has just
// stored, which the processor cannot forward from a wider store.
inline void swapRedBluePlain(const std::uint8_t *in, std::uint8_t *out, std::int64_t pixels) {
    for (std::int64_t i = 0; i < pixels; ++i) {
        const std::uint8_t first = in[3 * i];
        out[3 * i] = in[3 * i + 2];
        out[3 * i + 1] = in[3 * i + 1];
        out[3 * i + 2] = first;
    }
}

#ifdef ORVANTA_BGR_SWAP_SSSE3
namespace detail {

// 16 bytes in, 16 out: five whole pixels swapped and the sixteenth byte
// (the first of the next pixel) written back as it was read, which keeps
// the in-place case right, since the next step reads that byte again.
__attribute__((target("ssse3"))) inline std::int64_t swapRedBlueSsse3(const std::uint8_t *in, std::uint8_t *out,
                                                                      std::int64_t pixels) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::int64_t i = 0;
    // A step touches bytes 3i to 3i + 15, all inside the row while i + 6 <= pixels.
    for (; i + 6 <= pixels; i += 5) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * i), _mm_shuffle_epi8(v, order));
    }
    return i;
}

inline bool haveSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

} // namespace detail
#endif

inline void swapRedBlue(const std::uint8_t *in, std::uint8_t *out, std::int64_t pixels) {
    std::int64_t done = 0;
#ifdef ORVANTA_BGR_SWAP_SSSE3
    if (detail::haveSsse3())
        done = detail::swapRedBlueSsse3(in, out, pixels);
#endif
    swapRedBluePlain(in + 3 * done, out + 3 * done, pixels - done);
}

} // namespace orvanta
