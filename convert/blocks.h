// Where the bytes of a set lie in a piece, found a block at a time: one bit
// per byte, 64 bytes to a word (bit i of word k for the byte at 64k + i), so
// that a scanner walks from one byte that matters to the next by the bits
// alone. The set is a list of bytes, and white space if asked for:
//
//   using tagbytes = byteset<false, '<', '>'>;
//   markfn mark = markerfor<tagbytes>(chosenpath());
//   mark(p, words, out);   // reads 64 * words bytes from p
//
// The marks are made as wide as the processor allows (AVX-512, AVX2 or
// SSE2), or 8 bytes at a time in a plain word where it has none of them;
// each way is a kernel of its own, and all give the same bits. The way is
// chosen once, when the program first asks: the widest the processor has,
// unless the setting CELLSIFT_SIMD names another (portable, sse2, avx2,
// avx512), which the tests use to run every way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// The ways to make the marks, narrowest first.
enum simdpath : unsigned char { simdportable, simdsse2, simdavx2, simdavx512, simdpaths };

constexpr const char *pathname[simdpaths] = {"portable", "sse2", "avx2", "avx512"};

// The bytes to mark: the listed ones, and the six white-space bytes (tab,
// line feed, vertical tab, form feed, carriage return, space) if white.
template <bool white, unsigned char... b> struct byteset {};

// The listed bytes marked a word each, rather than all in one: for every 64
// bytes, a word for each byte in the order listed, side by side, so that a
// walk tells which byte a bit stands for without reading it.
//
//   markfn mark = eachmarker<'<', '>'>(chosenpath());
//   mark(p, words, out);   // 2 * words words to out: "<" of 64 bytes, ">", ...
template <unsigned char... b> struct eachbyte {};

using markfn = void (*)(const unsigned char *p, size_t words, uint64_t *out);

// Whether this processor runs the kernel of the given way.
inline bool canrun(simdpath path)
{
#if defined(__SSE2__)
    switch (path) {
    case simdportable:
    case simdsse2:
        return true;
    case simdavx2:
        return __builtin_cpu_supports("avx2");
    case simdavx512:
        return __builtin_cpu_supports("avx512bw");
    default:
        return false;
    }
#else
    return path == simdportable;
#endif
}

// The way every pass takes unless told otherwise: the setting's, when the
// processor runs it, else the widest it runs. Read once.
inline simdpath chosenpath()
{
    static const simdpath chosen = [] {
        int best = simdpaths - 1;
        while (!canrun(simdpath(best)))
            best--;
        if (const char *want = getenv("CELLSIFT_SIMD"))
            for (int i = 0; i < simdpaths; i++)
                if (!strcmp(want, pathname[i]))
                    return simdpath(i <= best && canrun(simdpath(i)) ? i : best);
        return simdpath(best);
    }();
    return chosen;
}

// Eight bytes as a word whose lowest byte is the first, on any machine: the
// portable kernels count bit k of a mark word as byte k.
inline uint64_t leword(const void *p)
{
    uint64_t w;
    memcpy(&w, p, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

// The 8 bytes of w (the first lowest) that are not b, each with its top bit
// set; the other bits mean nothing. Exact: no borrow runs from one byte into
// the next. The portable kernel takes these as they are and turns its bits
// over once for the whole word.
inline uint64_t bytesdiffer(uint64_t w, unsigned char b)
{
    constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    uint64_t x = w ^ (0x0101010101010101ull * b);
    return ((x & low7) + low7) | x;
}

// The 8 bytes of w that are b, as a byte 0x80 each; no other bit is set.
inline uint64_t bytesequal(uint64_t w, unsigned char b)
{
    return ~(bytesdiffer(w, b) | 0x7F7F7F7F7F7F7F7Full);
}

// Whether the two bytes differ in one bit only, as "<" and ">" do: then a
// byte with that bit set is the one with it, and one compare finds both.
constexpr bool onebitapart(unsigned char a, unsigned char b)
{
    return a != b && ((a ^ b) & ((a ^ b) - 1)) == 0;
}

template <unsigned char... b> inline uint64_t outset8(uint64_t w, byteset<false, b...>)
{
    return (bytesdiffer(w, b) & ...);
}

template <unsigned char a, unsigned char b> inline uint64_t outset8(uint64_t w, byteset<false, a, b>)
{
    if constexpr (onebitapart(a, b))
        return bytesdiffer(w | 0x0101010101010101ull * (a ^ b), a | b);
    else
        return bytesdiffer(w, a) & bytesdiffer(w, b);
}

template <unsigned char... b> inline uint64_t outset8(uint64_t w, byteset<true, b...>)
{
    return outset8(w, byteset<false, b..., '\t', '\n', '\v', '\f', '\r', ' '>());
}

// The portable kernel: 8 bytes to a plain word. The top bits of the bytes
// outside the set are gathered into 8 bits by one multiplication: the one of
// byte j moves up by 49 - 7j places, to bit 56 + j, and no two products share
// a bit, so none carries. The word's 64 bits are then turned over.
template <class set> void markportable(const unsigned char *p, size_t words, uint64_t *out)
{
    constexpr uint64_t top = 0x8080808080808080ull;
    for (size_t k = 0; k < words; k++) {
        uint64_t m = 0;
        for (int i = 0; i < 8; i++, p += 8) {
            uint64_t w = leword(p);
            m |= ((outset8(w, set()) & top) * 0x0002040810204081ull) >> 56 << (8 * i);
        }
        out[k] = ~m;
    }
}

// The portable kernel of eachbyte, for two bytes: each 8 bytes gathered
// into a byte as markportable does, a byte put in place for each, rather
// than shifted there. Where the two differ in one bit, as "<" and ">" do,
// one compare finds both, and that bit, gathered alike, tells them apart.
// The bit k places below the top of byte j goes up by 49 - 7j + k, to bit
// 56 + j, with no two products on one bit, as markportable's.
template <unsigned char a, unsigned char b> void markeachportable(const unsigned char *p, size_t words, uint64_t *out)
{
    constexpr uint64_t top = 0x8080808080808080ull, gather = 0x0002040810204081ull;
    constexpr unsigned char bit = a ^ b;
    constexpr int up = bit == 1 ? 7 : bit == 2 ? 6 : bit == 4 ? 5 : bit == 8 ? 4 : bit == 16 ? 3 : bit == 32 ? 2 : bit == 64 ? 1 : 0;
    for (size_t k = 0; k < words; k++, out += 2) {
        unsigned char first[8], second[8];
        // Four turns at a time: all eight at once hold more than the
        // registers do.
#pragma GCC unroll 4
        for (int i = 0; i < 8; i++, p += 8) {
            uint64_t w = leword(p);
            if constexpr (onebitapart(a, b)) {
                // Outside the pair; and the telling bit, gathered from where
                // it is by a multiplier moved up as far as the bit is below
                // the top.
                first[i] = static_cast<unsigned char>((outset8(w, byteset<false, a, b>()) & top) * gather >> 56);
                second[i] = static_cast<unsigned char>((w & 0x0101010101010101ull * bit) * (gather << up) >> 56);
            } else {
                first[i] = static_cast<unsigned char>(bytesequal(w, a) * gather >> 56);
                second[i] = static_cast<unsigned char>(bytesequal(w, b) * gather >> 56);
            }
        }
        uint64_t x = leword(first), y = leword(second);
        if constexpr (onebitapart(a, b)) {
            uint64_t pair = ~x;
            out[0] = pair & ((a & bit) ? y : ~y);
            out[1] = pair & ((b & bit) ? y : ~y);
        } else {
            out[0] = x;
            out[1] = y;
        }
    }
}

#if defined(__SSE2__)
#include "marksse2.h"
#include "markavx2.h"
#include "markavx512.h"
#endif

// The kernel of the given way for the set, or of the widest narrower one
// that the processor runs.
template <class set> markfn markerfor(simdpath path)
{
    while (path > simdportable && !canrun(path))
        path = simdpath(path - 1);
#if defined(__SSE2__)
    switch (path) {
    case simdavx512:
        return markavx512<set>;
    case simdavx2:
        return markavx2<set>;
    case simdsse2:
        return marksse2<set>;
    default:
        break;
    }
#endif
    return markportable<set>;
}

// The kernel of the given way for a word each of a and b, as markerfor.
template <unsigned char a, unsigned char b> markfn eachmarker(simdpath path)
{
    while (path > simdportable && !canrun(path))
        path = simdpath(path - 1);
#if defined(__SSE2__)
    switch (path) {
    case simdavx512:
        return markeachavx512<a, b>;
    case simdavx2:
        return markeachavx2<a, b>;
    case simdsse2:
        return markeachsse2<a, b>;
    default:
        break;
    }
#endif
    return markeachportable<a, b>;
}
