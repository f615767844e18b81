// Whole runs of elevation cells at a time, for the work that passes over
// every cell of the largest terrains (144 million cells): the raw DEM
// samples of a row of cells.
//
// Where the processor has SSSE3, 16 cells go in one step: their 48 bytes
// are shuffled into 16 two-byte samples and the cells of elevation 0 take
// the base elevation, all in vector registers. The plain loop is the
// reference; both give the same bytes.
#pragma once

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORVANTA_CELL_ROWS_SSSE3 1
#endif

namespace orvanta {

// samples[2i], samples[2i + 1] := the low and the high byte of cell i (the
// cell's bytes 1 and 2; its zero flag, byte 0, plays no part), or the low
// and high byte of base where both are 0. cells holds 3 x count bytes,
// samples 2 x count.
inline void demSamplesPlain(const std::uint8_t *cells, std::uint8_t *samples, std::int64_t count, std::uint16_t base) {
    const auto baseLo = static_cast<std::uint8_t>(base & 0xff);
    const auto baseHi = static_cast<std::uint8_t>(base >> 8);
    for (std::int64_t i = 0; i < count; ++i) {
        const std::uint8_t lo = cells[3 * i + 1], hi = cells[3 * i + 2];
        const bool zero = lo == 0 && hi == 0;
        samples[2 * i] = zero ? baseLo : lo;
        samples[2 * i + 1] = zero ? baseHi : hi;
    }
}

#ifdef ORVANTA_CELL_ROWS_SSSE3
namespace detail {

// Cells 16 at a time; returns how many it did (a multiple of 16).
__attribute__((target("ssse3"))) inline std::int64_t demSamplesSsse3(const std::uint8_t *cells, std::uint8_t *samples,
                                                                     std::int64_t count, std::uint16_t base) {
    // Bytes 1 and 2 of cells 0-7 lie at 1, 2, 4, 5, ... 22, 23 of the 48,
    // those of cells 8-15 at 25, 26, ... 46, 47; -1 picks nothing.
    const __m128i firstFromA = _mm_setr_epi8(1, 2, 4, 5, 7, 8, 10, 11, 13, 14, -1, -1, -1, -1, -1, -1);
    const __m128i firstFromB = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 3, 4, 6, 7);
    const __m128i secondFromB = _mm_setr_epi8(9, 10, 12, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i secondFromC = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15);
    const __m128i baseV = _mm_set1_epi16(static_cast<short>(base));
    const __m128i zero = _mm_setzero_si128();
    std::int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const std::uint8_t *c = cells + 3 * i;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + 16));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + 32));
        __m128i first = _mm_or_si128(_mm_shuffle_epi8(a, firstFromA), _mm_shuffle_epi8(b, firstFromB));
        __m128i second = _mm_or_si128(_mm_shuffle_epi8(b, secondFromB), _mm_shuffle_epi8(d, secondFromC));
        const __m128i firstZero = _mm_cmpeq_epi16(first, zero);
        const __m128i secondZero = _mm_cmpeq_epi16(second, zero);
        first = _mm_or_si128(_mm_andnot_si128(firstZero, first), _mm_and_si128(firstZero, baseV));
        second = _mm_or_si128(_mm_andnot_si128(secondZero, second), _mm_and_si128(secondZero, baseV));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(samples + 2 * i), first);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(samples + 2 * i + 16), second);
    }
    return i;
}

inline bool cellRowsHaveSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

} // namespace detail
#endif

inline void demSamples(const std::uint8_t *cells, std::uint8_t *samples, std::int64_t count, std::uint16_t base) {
    std::int64_t done = 0;
#ifdef ORVANTA_CELL_ROWS_SSSE3
    if (detail::cellRowsHaveSsse3())
        done = detail::demSamplesSsse3(cells, samples, count, base);
#endif
    demSamplesPlain(cells + 3 * done, samples + 2 * done, count - done, base);
}

} // namespace orvanta
