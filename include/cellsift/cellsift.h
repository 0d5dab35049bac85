// Cellsift as a library: the tables of HTML, found in one streaming pass over
// pieces of any size, handed to the program as events.
//
//   cellsift::handler h = {};
//   h.text = ...;                       // the events wanted; the rest null
//   cellsift::parser *p = cellsift::newparser(h, user);
//   while (...) cellsift::feed(p, data, n);
//   cellsift::finish(p);                // ready for the next input
//   cellsift::freeparser(p);
//
// The events say what the command writes to its table files: a table's text
// is the bytes of its text, ref and nested events, a line break at each row
// and a tab at each cell, and one line break at its close.
#pragma once

#include <cstddef>
#include <string>

namespace cellsift {

// The messages of the pass.
enum message {
    deep = 1,        // a ninth nested table, ignored with everything in it
    unmatched = 2,   // a table end tag with no table open; num: the table last current
    missing = 3,     // the input ended with table num open; its end follows
};

// A record of callbacks; user is the pointer given to newparser. Any of them
// may be null. Table numbers count from 0 in the order of the start tags;
// -1 stands for the ignored ninth table, -2 for no table at all.
struct handler {
    bool (*begin)(void *user, long long num);     // a table starts; false refuses it:
                                                  // the rest of the input is abandoned
    void (*end)(void *user, long long num);       // the current table ends
    void (*row)(void *user);                      // a row starts after something else
    void (*cell)(void *user);                     // a cell starts after another in its row
    void (*text)(void *user, const char *p, size_t n);   // cell text, as in the input
    void (*ref)(void *user, unsigned char byte);  // a character reference, decoded
    void (*nested)(void *user, long long num);    // the table num just ended here
    void (*message)(void *user, message kind, long long num);
};

struct parser;

// A parser for one input at a time, or null when memory runs out.
parser *newparser(const handler &h, void *user);
void freeparser(parser *p);

// Scans the next n bytes of the input. Returns false once the input has been
// abandoned (a table refused), and ignores what follows until finish.
bool feed(parser *p, const void *data, size_t n);

// The input has ended: what is still open is closed, with its messages. The
// parser then starts afresh for another input.
void finish(parser *p);

// The prefix of the table names of an input named input: "page.html" gives
// "page.t", "page" too, and only a backslash separates directories.
std::string prefix(const std::string &input);

// A table's name: "page.t00", "page.t123", or "page.t--" for num -1.
std::string tablename(const std::string &prefix, long long num);

// The command's line for a message, without its line break, as "error: table
// end tag missing in page.t00".
std::string messagetext(message kind, const std::string &prefix, long long num);

}  // namespace cellsift
