// The command's handler of the pass: each table to a file of its own, named
// from outname, with the progress lines and the messages.
#pragma once

#include "../convert/pass.h"
#include "prefix.h"

#include <cassert>
#include <cstring>
#include <sys/types.h>

// Bytes held for a table file: a piece's room, and at most this much more
// before a write.
constexpr size_t outsize = pieceout + 16 * 1024;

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
    // Where the current table's next byte goes, and the last place from
    // which its buffer holds a piece's bytes: kept here rather than as cur's
    // length, so that a byte is put with no load of cur. cur->len is in step
    // only while another table is current, and at a write. While no table
    // is open, or a ninth is ignored, they are in stray, where the bytes of
    // the rows and cells there go to be dropped.
    unsigned char *at;
    unsigned char *full;
    unsigned char stray[pieceout];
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
    // Room for what the pass writes: from here, a piece at most.
    void makeroom()
    {
        if (at > full)
            flushfiles();
    }
    // The pass puts no more than it reads in a piece, and the room was made
    // for that before it: a byte is put with no test.
    static constexpr bool roomperpiece = true;
    void piece() { makeroom(); }
    void put(unsigned char c)
    {
        assert(at < full + pieceout);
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
        assert(at + 16 <= full + pieceout);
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
