// The one search the scanner makes over whole runs of a piece: for the byte
// that ends a run of text, a tag or a skip.
#pragma once

#include "pass.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
