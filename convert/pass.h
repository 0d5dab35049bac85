// The state of one conversion pass: the stack of open tables, the cell-text
// flags, where the scanner stopped in the last piece, and the buffer that
// pieces are scanned in. Nothing here knows of files: what the pass finds
// goes to a handler as events.
#pragma once

#include "blocks.h"

#include <cstddef>
#include <cstdint>

constexpr size_t insize = 128 * 1024;  // bytes of input scanned at a time
constexpr size_t inpad = 128;          // bytes after a piece that scans may read
constexpr size_t carrymax = 16;        // room before a piece for what the last one left
constexpr int maxlevel = 8;            // tables open at once
// The most one scan of a piece writes to a table: it writes no more than it
// reads, the carry included, and a block of 16 and an owed space past that.
constexpr size_t pieceout = carrymax + insize + 64;

// One open table: its number and its separator flags.
struct tablerec {
    long long num;
    short firstrow;             // no row of this table has started yet
    short firstcell;            // no cell of the current row has started yet
    bool any;                   // a separator or a nested table's name has been written
};

// Where a piece left the scanner, besides plain text.
enum : unsigned char { intext, inskip, incomment };

struct pass {
    tablerec tables[maxlevel];
    int level;                  // index of the current table, -1 for none
    tablerec *top;              // the current table, null for none
    tablerec *rows;             // the same, or stray while there is none
    tablerec stray;             // what rows and cells change while no table is open, for
                                // a handler that drops what they write (see handler.h)
    long long skipped;          // tables open inside and including an ignored one
    long long tablecount;       // tables opened, so the next number
    long long named;            // the table a message names: -2 none yet, -1 the ignored one
    tablerec *incell;           // the table whose cell text is being written, or null
                                // (as a flag it costs the scan 1% more instructions)
    int hastext;
    int pendspace;
    unsigned char mode;         // intext, inskip (up to ">") or incomment
    unsigned char dashes;       // dashes just before the end of a piece, in a comment
    bool stopped;               // abandoned, or finished
    size_t carry;               // bytes of a tag name or reference cut at a piece's end,
                                // kept just before buf + carrymax
    markfn mark;                // makes the marks, the processor's widest way or the one set
    uint64_t marks[2 * ((carrymax + insize) / 64 + 2)];   // where a piece has "<" and where ">",
                                                           // a word each of every 64 bytes
    unsigned char buf[carrymax + insize + inpad];
};
