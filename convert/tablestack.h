// The table stack: one output file per open table; separators are written by
// the next start tag, never by end tags.
#pragma once

#include "pass.h"

#include <cstring>

// Empties the stack for a new input file, and notes which file the input is,
// so that no table file replaces it.
void tablereset(pass &s);

// A table start tag. Returns false when the table file cannot be opened, and
// the rest of the input file must be abandoned.
bool tablestart(pass &s);
void tableend(pass &s);
void endofinput(pass &s);

// Writes what the table's buffer holds to its file.
void flushtable(tablerec &t);

// Appends bytes to a table's file.
inline void put(tablerec &t, unsigned char c)
{
    size_t len = t.len;
    if (len == outsize) {
        flushtable(t);
        len = 0;
    }
    t.buf[len] = c;
    t.len = len + 1;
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

// A row start tag.
inline void rowstart(pass &s)
{
    if (!s.top)
        return;
    tablerec &t = *s.top;
    // The first row needs no break before it, unless something (a cell
    // before any row, or a nested table) is already in the file: without the
    // break that text would run into the row's first cell.
    if (!t.firstrow || t.len || t.flushed)
        put(t, '\n');
    t.firstrow = 0;
    s.incell = nullptr;
    t.firstcell = 1;
}

// A cell start tag, data or header. No text is written while no table is
// open or while one is being ignored.
inline void cellstart(pass &s)
{
    if (!s.top)
        return;
    tablerec &t = *s.top;
    if (t.firstcell)
        t.firstcell = 0;
    else
        put(t, '\t');
    s.incell = &t;
    s.hastext = 0;
    s.pendspace = 0;
}

// A cell or row end tag: nothing is written.
inline void cellend(pass &s)
{
    s.incell = nullptr;
}
