// The SSE2 kernel of blocks.h: 16 bytes to a compare, four to a word. Every
// x86-64 processor has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

template <unsigned char... b> inline __m128i insetsse2(__m128i v, byteset<false, b...>)
{
    return (_mm_cmpeq_epi8(v, _mm_set1_epi8(char(b))) | ...);
}

template <unsigned char a, unsigned char b> inline __m128i insetsse2(__m128i v, byteset<false, a, b>)
{
    if constexpr (onebitapart(a, b))
        return _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(char(a ^ b))), _mm_set1_epi8(char(a | b)));
    else
        return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(char(a))), _mm_cmpeq_epi8(v, _mm_set1_epi8(char(b))));
}

template <unsigned char... b> inline __m128i insetsse2(__m128i v, byteset<true, b...>)
{
    // Tab to carriage return are 9 to 13: v - 9 is at most 4 there, and
    // unsigned it is more everywhere else.
    __m128i ctl = _mm_sub_epi8(v, _mm_set1_epi8(9));
    ctl = _mm_cmpeq_epi8(_mm_min_epu8(ctl, _mm_set1_epi8(4)), ctl);
    return _mm_or_si128(insetsse2(v, byteset<false, b..., ' '>()), ctl);
}

template <class set> inline uint64_t markwordsse2(const unsigned char *p)
{
    uint64_t m = 0;
    for (int i = 0; i < 4; i++) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
        m |= uint64_t(unsigned(_mm_movemask_epi8(insetsse2(v, set())))) << (16 * i);
    }
    return m;
}

// Two words a turn, as the AVX2 kernel.
template <class set> void marksse2(const unsigned char *p, size_t words, uint64_t *out)
{
    size_t k = 0;
    for (; k + 2 <= words; k += 2, p += 128) {
        out[k] = markwordsse2<set>(p);
        out[k + 1] = markwordsse2<set>(p + 64);
    }
    if (k < words)
        out[k] = markwordsse2<set>(p);
}

// The kernel of eachbyte: a compare for each byte. Each 16 bits of a word
// are stored as they come, rather than shifted into place, as the
// processor is little-endian; and two words a turn, as markavx2.
template <unsigned char a, unsigned char b> inline void markeachwordsse2(const unsigned char *p, unsigned char *to)
{
    const __m128i va = _mm_set1_epi8(char(a)), vb = _mm_set1_epi8(char(b));
    for (int i = 0; i < 4; i++) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
        uint16_t ma = uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, va)));
        uint16_t mb = uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vb)));
        memcpy(to + 2 * i, &ma, 2);
        memcpy(to + 8 + 2 * i, &mb, 2);
    }
}

template <unsigned char a, unsigned char b> void markeachsse2(const unsigned char *p, size_t words, uint64_t *out)
{
    unsigned char *to = reinterpret_cast<unsigned char *>(out);
    const unsigned char *end = p + 64 * (words & ~size_t(1));
    for (; p != end; p += 128, to += 32) {
        markeachwordsse2<a, b>(p, to);
        markeachwordsse2<a, b>(p + 64, to + 16);
    }
    if (words & 1)
        markeachwordsse2<a, b>(p, to);
}
