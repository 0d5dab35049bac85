// The AVX2 kernel of blocks.h: 32 bytes to a compare, two to a word. Built
// for AVX2 whatever the compiler's flags, and run only where the processor
// has it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#define avx2only __attribute__((target("avx2")))

// By the low four bits, the one white-space byte each could be, in every
// 16 bytes (each lane of a byte shuffle looks up its own): a byte equal to
// its entry is white space, and one of 0x80 or more looks up 0. The
// AVX-512 kernel takes all 64 bytes, this one the first 32.
alignas(64) inline constexpr unsigned char whitelanes[64] = {
    ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0,
    ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0,
    ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0,
    ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0};

template <unsigned char... b> avx2only inline __m256i insetavx2(__m256i v, byteset<false, b...>)
{
    return (_mm256_cmpeq_epi8(v, _mm256_set1_epi8(char(b))) | ...);
}

template <unsigned char a, unsigned char b> avx2only inline __m256i insetavx2(__m256i v, byteset<false, a, b>)
{
    if constexpr (onebitapart(a, b))
        return _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(char(a ^ b))), _mm256_set1_epi8(char(a | b)));
    else
        return _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(char(a))),
                               _mm256_cmpeq_epi8(v, _mm256_set1_epi8(char(b))));
}

template <unsigned char... b> avx2only inline __m256i insetavx2(__m256i v, byteset<true, b...>)
{
    const __m256i white = _mm256_load_si256(reinterpret_cast<const __m256i *>(whitelanes));
    __m256i ws = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(white, v), v);
    if constexpr (sizeof...(b) == 0)
        return ws;
    else
        return _mm256_or_si256(insetavx2(v, byteset<false, b...>()), ws);
}

template <class set> avx2only inline uint64_t markwordavx2(const unsigned char *p)
{
    __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    uint32_t l = uint32_t(_mm256_movemask_epi8(insetavx2(lo, set())));
    uint32_t h = uint32_t(_mm256_movemask_epi8(insetavx2(hi, set())));
    return uint64_t(h) << 32 | l;
}

// Two words a turn: the loop's own steps are a third of one word's.
template <class set> avx2only void markavx2(const unsigned char *p, size_t words, uint64_t *out)
{
    size_t k = 0;
    for (; k + 2 <= words; k += 2, p += 128) {
        out[k] = markwordavx2<set>(p);
        out[k + 1] = markwordavx2<set>(p + 64);
    }
    if (k < words)
        out[k] = markwordavx2<set>(p);
}

// The kernel of eachbyte, each half word stored as it comes, as the SSE2
// kernel does.
template <unsigned char a, unsigned char b> avx2only inline void markeachwordavx2(const unsigned char *p, unsigned char *to)
{
    const __m256i va = _mm256_set1_epi8(char(a)), vb = _mm256_set1_epi8(char(b));
    for (int i = 0; i < 2; i++) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * i));
        uint32_t ma = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, va)));
        uint32_t mb = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, vb)));
        memcpy(to + 4 * i, &ma, 4);
        memcpy(to + 8 + 4 * i, &mb, 4);
    }
}

template <unsigned char a, unsigned char b> avx2only void markeachavx2(const unsigned char *p, size_t words, uint64_t *out)
{
    unsigned char *to = reinterpret_cast<unsigned char *>(out);
    const unsigned char *end = p + 64 * (words & ~size_t(1));
    for (; p != end; p += 128, to += 32) {
        markeachwordavx2<a, b>(p, to);
        markeachwordavx2<a, b>(p + 64, to + 16);
    }
    if (words & 1)
        markeachwordavx2<a, b>(p, to);
}

#undef avx2only
