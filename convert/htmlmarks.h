// The marks of the HTML tokenizer's text: a bit for each byte that ends a
// run of text, 64 bytes to a word as blocks.h makes them, by its kernels
// with the set's test of each width given here. A run ends at "<", at "&"
// (not in raw text) and at any control byte but tab, line feed and carriage
// return, 0 among them: the parser drops those or stops at them.
//
//   markfn mark = textmarker<true>(chosenpath());   // with "&"
#pragma once

#include "blocks.h"

#include <cstddef>
#include <cstdint>

template <bool amp> struct textbytes {};

// Outside the set, as the portable kernel wants them: the bytes that end a
// run found as below 0x20 (the low seven bits plus 0x60 stay under 0x80,
// and no carry leaves the byte) but for tab, line feed and carriage return,
// or "<" or "&", and turned over.
template <bool amp> inline uint64_t outset8(uint64_t w, textbytes<amp>)
{
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full, ones = 0x0101010101010101ull;
    uint64_t ctl = ~(((w & low7) + 0x60 * ones) | w) & ~low7;
    ctl &= ~(bytesequal(w, '\t') | bytesequal(w, '\n') | bytesequal(w, '\r'));
    uint64_t stop = ctl | bytesequal(w, '<');
    if (amp)
        stop |= bytesequal(w, '&');
    return ~stop;
}

#if defined(__SSE2__)
template <bool amp> inline __m128i insetsse2(__m128i v, textbytes<amp>)
{
    const __m128i low = _mm_set1_epi8(0x1F);
    __m128i ctl = _mm_cmpeq_epi8(_mm_max_epu8(v, low), low);
    __m128i ok = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                              _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    __m128i stop = _mm_or_si128(_mm_andnot_si128(ok, ctl), _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
    if (amp)
        stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
    return stop;
}

template <bool amp> __attribute__((target("avx2"))) inline __m256i insetavx2(__m256i v, textbytes<amp>)
{
    const __m256i low = _mm256_set1_epi8(0x1F);
    __m256i ctl = _mm256_cmpeq_epi8(_mm256_max_epu8(v, low), low);
    __m256i ok = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t')),
                                                 _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))),
                                 _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')));
    __m256i stop = _mm256_or_si256(_mm256_andnot_si256(ok, ctl), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('<')));
    if (amp)
        stop = _mm256_or_si256(stop, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('&')));
    return stop;
}

template <bool amp> __attribute__((target("avx512bw"))) inline __mmask64 insetavx512(__m512i v, textbytes<amp>)
{
    __mmask64 ctl = _mm512_cmple_epu8_mask(v, _mm512_set1_epi8(0x1F));
    __mmask64 ok = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\t')) | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n')) |
                   _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r'));
    __mmask64 stop = (ctl & ~ok) | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('<'));
    if (amp)
        stop |= _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('&'));
    return stop;
}
#endif

template <bool amp> markfn textmarker(simdpath path)
{
    return markerfor<textbytes<amp>>(path);
}
