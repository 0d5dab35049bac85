// The command's handler of the pass: each table to a file of its own, named
// from outname, with the progress lines and the messages.
#pragma once

#include "../convert/pass.h"
#include "prefix.h"

#include <cstring>
#include <sys/types.h>

constexpr size_t outsize = 16 * 1024;  // bytes held for a table file before a write
static_assert(outsize >= 16, "a buffer holds at least a block of 16 bytes");

// One open table file and the bytes waiting to be written to it.
struct tablefile {
    int fd;
    bool failed;                // a write to the file went wrong
    off_t written;              // bytes written to the file so far
    off_t old;                  // bytes it held before, past which it is cut at the end
    size_t len;
    unsigned char buf[outsize];
};

// Writes what the buffer holds to its file.
void flushtable(tablefile &t);

inline void put(tablefile &t, unsigned char c)
{
    size_t len = t.len;
    if (len == outsize) {
        flushtable(t);
        len = 0;
    }
    t.buf[len] = c;
    t.len = len + 1;
}

inline void putrun(tablefile &t, const unsigned char *p, size_t n)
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

struct tablefiles {
    tablefile files[maxlevel];
    int depth;                  // files open
    tablefile *cur;             // the current table's, or null
    dev_t indev;                // the input's identity, so that no table file
    ino_t inino;                // ever replaces it
    bool inknown;

    bool begin(long long num);
    void end(long long num);
    void row() { put(*cur, '\n'); }
    void cell() { put(*cur, '\t'); }
    void text(const unsigned char *p, size_t n) { putrun(*cur, p, n); }
    void ref(unsigned char b) { put(*cur, b); }
    unsigned char *spare()
    {
        if (cur->len > outsize - 16)
            flushtable(*cur);
        return cur->buf + cur->len;
    }
    void used(size_t n) { cur->len += n; }
    void nested(long long num);
    void deep();
    void unmatched(long long num);
    void missing(long long num);
};

// Makes h ready for the input open as fd.
void startfiles(tablefiles &h, int fd);
