// The AVX-512 kernel of blocks.h: a whole word's 64 bytes to a compare. Built
// for AVX-512BW whatever the compiler's flags, and run only where the
// processor has it. Valgrind cannot run it: time it by the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#define avx512only __attribute__((target("avx512bw")))

template <unsigned char... b> avx512only inline __mmask64 insetavx512(__m512i v, byteset<false, b...>)
{
    return (_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(b))) | ...);
}

template <unsigned char a, unsigned char b> avx512only inline __mmask64 insetavx512(__m512i v, byteset<false, a, b>)
{
    if constexpr (onebitapart(a, b))
        return _mm512_cmpeq_epi8_mask(_mm512_or_si512(v, _mm512_set1_epi8(char(a ^ b))), _mm512_set1_epi8(char(a | b)));
    else
        return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(a))) | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(b)));
}

template <unsigned char... b> avx512only inline __mmask64 insetavx512(__m512i v, byteset<true, b...>)
{
    const __m512i white = _mm512_load_si512(whitelanes);
    __mmask64 ws = _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(white, v), v);
    if constexpr (sizeof...(b) == 0)
        return ws;
    else
        return insetavx512(v, byteset<false, b...>()) | ws;
}

template <class set> avx512only void markavx512(const unsigned char *p, size_t words, uint64_t *out)
{
    for (size_t k = 0; k < words; k++, p += 64)
        out[k] = insetavx512(_mm512_loadu_si512(p), set());
}

template <unsigned char a, unsigned char b> avx512only void markeachavx512(const unsigned char *p, size_t words, uint64_t *out)
{
    for (size_t k = 0; k < words; k++, p += 64, out += 2) {
        __m512i v = _mm512_loadu_si512(p);
        out[0] = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(a)));
        out[1] = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(char(b)));
    }
}

#undef avx512only
