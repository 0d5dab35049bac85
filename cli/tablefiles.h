// The command's handler of the pass: each table to a file of its own, named
// from outname, with the progress lines and the messages.
#pragma once

#include "../convert/pass.h"
#include "prefix.h"

#include <cstring>
#include <sys/types.h>

constexpr size_t outsize = 16 * 1024;  // bytes held for a table file before a write
static_assert(outsize >= 16, "a buffer holds at least a block of 16 bytes");

constexpr char linestart[] = "writing HTML table to file: ";
constexpr size_t linehead = sizeof linestart - 1;
constexpr size_t linename = 256;       // bytes of a name the progress line holds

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

struct tablefiles {
    tablefile files[maxlevel];
    int depth;                  // files open
    tablefile *cur;             // the current table's, or null
    // Where the current table's next byte goes, and the last place a block
    // of 16 starts in its buffer: kept here rather than as cur's length, so
    // that a byte or a block is put with no load of cur. cur->len is in step
    // only while another table is current, and at a write. While no table
    // is open, or a ninth is ignored, they are in stray, where the bytes of
    // the rows and cells there go to be dropped.
    unsigned char *at;
    unsigned char *full;
    unsigned char stray[64];
    bool ignoring;              // in a ninth table, its bytes dropped
    dev_t indev;                // the input's identity, so that no table file
    ino_t inino;                // ever replaces it
    bool inknown;
    // The progress line of the table begun last: the head, the name of its
    // file, which the next is mostly made from by adding one to the number
    // in place, and a line break; then room for a block read past it. Names
    // too long for it are made in outname.
    char line[linehead + linename + 32];
    size_t lineend;             // where the name ends in line
    long long linenum;          // the table it names, -2 for none
    bool linefits;              // the prefix leaves room for any number

    // Writes what the current table's buffer holds, and empties it.
    [[gnu::cold]] void flushcur();
    // The same for the command's one handler, which is always this one:
    // with nothing to pass, the scan makes no argument ready at each byte
    // put for a call it seldom makes.
    [[gnu::cold]] static void flushfiles();
    // Bytes from here on go to stray, or to the current table again.
    void tostray();
    void tocur();
    void put(unsigned char c)
    {
        if (at > full)
            flushfiles();
        *at = c;
        at++;
    }
    void putrun(const unsigned char *p, size_t n);

    static constexpr bool dropsstrays = true;
    bool begin(long long num);
    void end(long long num);
    void row() { put('\n'); }
    void cell() { put('\t'); }
    void text(const unsigned char *p, size_t n) { putrun(p, n); }
    void ref(unsigned char b) { put(b); }
    unsigned char *spare()
    {
        if (at > full)
            flushfiles();
        return at;
    }
    void used(size_t n) { at += n; }
    void nested(long long num);
    void deep();
    void unmatched(long long num);
    void missing(long long num);
};

// The command's one handler.
extern tablefiles tables;

// Makes h ready for the input open as fd.
void startfiles(tablefiles &h, int fd);
