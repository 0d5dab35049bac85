// The marks of the HTML tokenizer's text: a bit for each byte that ends a
// run of text, 64 bytes to a word as blocks.h makes them, each way a kernel
// of its own and all giving the same bits. A run ends at "<", at "&" (not in
// raw text) and at any control byte but tab, line feed and carriage return,
// 0 among them: the parser drops those or stops at them.
//
//   markfn mark = textmarker<true>(chosenpath());   // with "&"
#pragma once

#include "blocks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

template <bool amp> void marktextportable(const unsigned char *p, size_t words, uint64_t *out)
{
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full, ones = 0x0101010101010101ull;
    for (size_t k = 0; k < words; k++) {
        uint64_t m = 0;
        for (int i = 0; i < 8; i++, p += 8) {
            uint64_t w;
            memcpy(&w, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            w = __builtin_bswap64(w);
#endif
            // Below 0x20: the low seven bits plus 0x60 stay under 0x80, and
            // no carry leaves the byte.
            uint64_t ctl = ~(((w & low7) + 0x60 * ones) | w) & ~low7;
            ctl &= ~(bytesequal(w, '\t') | bytesequal(w, '\n') | bytesequal(w, '\r'));
            uint64_t stop = ctl | bytesequal(w, '<');
            if (amp)
                stop |= bytesequal(w, '&');
            m |= ((stop >> 7) * 0x0102040810204080ull) >> 56 << (8 * i);
        }
        out[k] = m;
    }
}

#if defined(__SSE2__)
#include <immintrin.h>

template <bool amp> void marktextsse2(const unsigned char *p, size_t words, uint64_t *out)
{
    const __m128i low = _mm_set1_epi8(0x1F), lt = _mm_set1_epi8('<'), am = _mm_set1_epi8('&');
    const __m128i tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    for (size_t k = 0; k < words; k++, p += 64) {
        uint64_t m = 0;
        for (int i = 0; i < 4; i++) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
            __m128i ctl = _mm_cmpeq_epi8(_mm_max_epu8(v, low), low);
            __m128i ok = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, cr));
            __m128i stop = _mm_or_si128(_mm_andnot_si128(ok, ctl), _mm_cmpeq_epi8(v, lt));
            if (amp)
                stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, am));
            m |= uint64_t(unsigned(_mm_movemask_epi8(stop))) << (16 * i);
        }
        out[k] = m;
    }
}

template <bool amp> __attribute__((target("avx2"))) inline uint32_t textavx2(__m256i v)
{
    const __m256i low = _mm256_set1_epi8(0x1F);
    __m256i ctl = _mm256_cmpeq_epi8(_mm256_max_epu8(v, low), low);
    __m256i ok = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t')),
                                                 _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n'))),
                                 _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\r')));
    __m256i stop = _mm256_or_si256(_mm256_andnot_si256(ok, ctl), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('<')));
    if (amp)
        stop = _mm256_or_si256(stop, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('&')));
    return uint32_t(_mm256_movemask_epi8(stop));
}

template <bool amp> __attribute__((target("avx2"))) void marktextavx2(const unsigned char *p, size_t words, uint64_t *out)
{
    for (size_t k = 0; k < words; k++, p += 64) {
        uint32_t l = textavx2<amp>(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
        uint32_t h = textavx2<amp>(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32)));
        out[k] = uint64_t(h) << 32 | l;
    }
}

template <bool amp> __attribute__((target("avx512bw"))) void marktextavx512(const unsigned char *p, size_t words, uint64_t *out)
{
    for (size_t k = 0; k < words; k++, p += 64) {
        __m512i v = _mm512_loadu_si512(p);
        __mmask64 ctl = _mm512_cmple_epu8_mask(v, _mm512_set1_epi8(0x1F));
        __mmask64 ok = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\t')) | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\n')) |
                       _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('\r'));
        __mmask64 stop = (ctl & ~ok) | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('<'));
        if (amp)
            stop |= _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('&'));
        out[k] = stop;
    }
}
#endif

// The text kernel of the given way, or of the widest narrower one that the
// processor runs, as markerfor picks.
template <bool amp> markfn textmarker(simdpath path)
{
    while (path > simdportable && !canrun(path))
        path = simdpath(path - 1);
#if defined(__SSE2__)
    switch (path) {
    case simdavx512:
        return marktextavx512<amp>;
    case simdavx2:
        return marktextavx2<amp>;
    case simdsse2:
        return marktextsse2<amp>;
    default:
        break;
    }
#endif
    return marktextportable<amp>;
}
