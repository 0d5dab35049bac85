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

// Completes a name whose prefix ends at fnum with a table number, at least
// two digits; -1 gives "--", the ignored table, and -2 the bare prefix.
inline void setnum(std::string &name, size_t fnum, long long num)
{
    char digits[24];
    char *d = digits + sizeof digits;
    if (num == -1) {
        *--d = '-';
        *--d = '-';
    } else if (num >= 0) {
        do {
            *--d = char('0' + num % 10);
            num /= 10;
        } while (num);
        if (d == digits + sizeof digits - 1)
            *--d = '0';
    }
    // Mostly the number is as long as the one before: written in place.
    size_t n = size_t(digits + sizeof digits - d);
    if (name.size() != fnum + n)
        name.resize(fnum + n);
    memcpy(&name[fnum], d, n);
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
