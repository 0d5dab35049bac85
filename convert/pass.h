// The records of one conversion pass: the buffered input, the stack of open
// tables with their output buffers, and the cell-text flags.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <sys/types.h>

constexpr size_t insize = 128 * 1024;  // bytes read from the input at a time
constexpr size_t outsize = 16 * 1024;  // bytes held for a table file before a write
constexpr size_t inpad = 64;           // bytes after the input that scans may read
constexpr int maxlevel = 8;            // tables open at once
static_assert(insize > 0 && outsize >= 16, "buffers must hold at least a block of 16 bytes");

// The input, read in blocks; a byte is taken with next(), whole runs with the
// scanning helpers, which all work on [pos, end).
struct input {
    FILE *fp;
    const char *name;           // as given on the command line, for messages
    size_t readsize;            // bytes asked of each read; insize but in tests
    const unsigned char *pos;
    const unsigned char *end;   // followed by inpad bytes "<": a "<" ends any run
    int done;                   // the input has ended, or a read failed
    unsigned char buf[insize + inpad];
};

// One open table: its file, its number, its separator flags and the bytes
// waiting to be written to it.
struct tablerec {
    int fd;
    long long num;
    short firstrow;             // no row of this table has started yet
    short firstcell;            // no cell of the current row has started yet
    bool flushed;               // some bytes have already gone to the file
    bool failed;                // a write to the file went wrong
    size_t len;
    unsigned char buf[outsize];
};

struct pass {
    input in;
    tablerec tables[maxlevel];
    int level;                  // index of the current table, -1 for none
    tablerec *top;              // the current table, null for none
    long long skipped;          // tables open inside and including an ignored one
    long long tablecount;       // table files opened, so the next number
    tablerec *incell;           // the table whose cell text is being written, or null
    int hastext;
    int pendspace;
    dev_t indev;                // the input's identity, so that no table file
    ino_t inino;                // ever replaces it
    bool inknown;
};

// The output name: the prefix built from the argument, then the table number
// written at fnum. Rebuilt for every argument and kept for the whole run.
extern std::string outname;
extern size_t fnum;
