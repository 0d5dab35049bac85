// The table stack: one output file per open table; separators are written by
// the next start tag, never by end tags.
#pragma once

#include "pass.h"

#include <cstring>

// Empties the stack for a new input file.
void tablereset(pass &s);

// A table start tag. Returns false when the table file cannot be opened, and
// the rest of the input file must be abandoned.
bool tablestart(pass &s);
void rowstart(pass &s);
void cellstart(pass &s);
void cellend(pass &s);
void tableend(pass &s);
void endofinput(pass &s);

void flushtable(tablerec &t);

// Appends bytes to a table's file.
inline void put(tablerec &t, unsigned char c)
{
    if (t.len == outsize)
        flushtable(t);
    t.buf[t.len++] = c;
}

inline void putrun(tablerec &t, const unsigned char *p, size_t n)
{
    while (n > outsize - t.len) {
        size_t k = outsize - t.len;
        memcpy(t.buf + t.len, p, k);
        t.len = outsize;
        flushtable(t);
        p += k;
        n -= k;
    }
    memcpy(t.buf + t.len, p, n);
    t.len += n;
}
