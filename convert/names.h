// The names of the table files: the input's name as given, with what follows
// its last dot replaced by "t", then the table's number.
#pragma once

#include "pass.h"

#include <cstring>
#include <string>

// Sets name to the prefix of the table files of the input named arg:
// "page.html" gives "page.t". Returns where the number goes, its end.
inline size_t setprefix(std::string &name, const char *arg)
{
    name = arg;
    // Only a backslash ends a directory part here, so in x.d/page the dot of
    // the directory is the last one of the name.
    size_t slash = name.rfind('\\');
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < base) {
        name += '.';
        dot = name.size() - 1;
    }
    name.resize(dot + 1);
    name += 't';
    return name.size();
}

// How many bytes a table number takes in a name: at least two digits; "--"
// for -1, the ignored table; none for -2, the bare prefix.
inline size_t numlen(long long num)
{
    size_t n = num < -1 ? 0 : 2;
    for (unsigned long long ten = 100; n < 19 && num >= 0 && static_cast<unsigned long long>(num) >= ten; ten *= 10)
        n++;
    return n;
}

// Writes the numlen(num) bytes of a table number to end just before d. The
// digits are written two at a time: the command names every table so, and
// does little else per table.
inline void putnum(char *d, long long num)
{
    static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                    "8081828384858687888990919293949596979899";
    if (num == -1) {
        d[-1] = '-';
        d[-2] = '-';
    } else if (num >= 0) {
        unsigned long long v = static_cast<unsigned long long>(num);
        for (; v >= 100; v /= 100) {
            d -= 2;
            d[0] = pairs[v % 100 * 2];
            d[1] = pairs[v % 100 * 2 + 1];
        }
        if (v >= 10) {
            d -= 2;
            d[0] = pairs[v * 2];
            d[1] = pairs[v * 2 + 1];
        } else {
            *--d = char('0' + v);
            if (num < 10)
                *--d = '0';
        }
    }
}

// Completes a name whose prefix ends at fnum with a table number, written
// straight into the name.
inline void setnum(std::string &name, size_t fnum, long long num)
{
    size_t n = numlen(num);
    // Mostly the number is as long as the one before: written in place.
    if (name.size() != fnum + n)
        name.resize(fnum + n);
    putnum(&name[0] + fnum + n, num);
}

// Makes the number of the name that ends at end, whose number starts at
// first, one more, in place: false when it would be one digit longer, and
// nothing is changed.
inline bool nextnum(char *first, char *end)
{
    char *d = end;
    while (--d >= first && *d == '9') {
    }
    if (d < first)
        return false;
    ++*d;
    while (++d < end)
        *d = '0';
    return true;
}

// A table's whole name: "page.t00", "page.t123", "page.t--" for -1, or the
// bare prefix for -2.
inline std::string tablename(const std::string &prefix, long long num)
{
    std::string name = prefix;
    setnum(name, prefix.size(), num);
    return name;
}

// The pass's messages, as the command words them, without the line break.
enum passmessage { deepmessage = 1, unmatchedmessage, missingmessage };

inline std::string messagetext(passmessage kind, const std::string &prefix, long long num)
{
    switch (kind) {
    case deepmessage:
        static_assert(maxlevel == 8, "the message names the limit");
        return "error: nesting depth exceeds 8 - ignored.";
    case unmatchedmessage:
        return "error: unmatched table end tag (previous: " + tablename(prefix, num) + ")";
    case missingmessage:
        break;
    }
    return "error: table end tag missing in " + tablename(prefix, num);
}
