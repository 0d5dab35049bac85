// Reading the input: one byte at a time through next(), or whole runs of the
// buffer at once where the scanner only looks for one byte. Every state of the
// scanner survives a refill, so a read may end anywhere.
#pragma once

#include "pass.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Prepares to read fp, named name in messages, in reads of at most readsize
// bytes (0 for the usual).
void startinput(input &in, FILE *fp, const char *name, size_t readsize);

// Refills the buffer after the last byte has been taken. Returns false at end
// of input or after a read error, and from then on.
bool fill(input &in);

// The next byte, or -1 at end of input.
inline int next(input &in)
{
    if (in.pos == in.end && !fill(in))
        return -1;
    return *in.pos++;
}

// The first byte ch in [p, e), or e. Most runs searched are short (the rest
// of a tag, the text up to the next tag), too short to pay for a call; the
// scan may read up to 32 bytes past p, and p may lie a little past e.
inline const unsigned char *find(const unsigned char *p, const unsigned char *e, unsigned char ch)
{
#if defined(__SSE2__)
    // The bytes after e are all "<": a search for one stops at e, and a
    // search for another byte cannot find one there. Past two blocks the run
    // is long, and the C library's search is the faster.
    const __m128i want = _mm_set1_epi8(char(ch));
    static_assert(inpad >= 2 + 2 * 16, "a search may start two bytes past e and reads two blocks");
    for (int block = 0; block < 2; block++, p += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        unsigned hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want)));
        if (hits)
            return p + __builtin_ctz(hits);
    }
#endif
    // The scanner may start a search past e, in the bytes after it.
    if (p >= e)
        return e;
    const void *hit = memchr(p, ch, e - p);
    return hit ? static_cast<const unsigned char *>(hit) : e;
}

// Consumes the input up to and including the first byte ch. Returns false
// when the input ends first.
inline bool skippast(input &in, unsigned char ch)
{
    for (;;) {
        const unsigned char *hit = find(in.pos, in.end, ch);
        if (hit < in.end) {
            in.pos = hit + 1;
            return true;
        }
        in.pos = in.end;
        if (!fill(in))
            return false;
    }
}
