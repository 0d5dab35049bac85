// Reading the input: one byte at a time through next(), or whole runs of the
// buffer at once where the scanner only looks for one byte. Every state of the
// scanner survives a refill, so a read may end anywhere.
#pragma once

#include "pass.h"

#include <cstring>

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

// Consumes the input up to and including the first byte ch. Returns false
// when the input ends first.
inline bool skippast(input &in, unsigned char ch)
{
    for (;;) {
        const void *hit = memchr(in.pos, ch, in.end - in.pos);
        if (hit) {
            in.pos = static_cast<const unsigned char *>(hit) + 1;
            return true;
        }
        in.pos = in.end;
        if (!fill(in))
            return false;
    }
}
