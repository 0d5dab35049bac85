// The markup scanner: one pass over the input, a byte at a time in meaning,
// whole runs at a time where only one kind of byte can end the run.
#include "gettables.h"

#include "input.h"
#include "readref.h"
#include "tablestack.h"

#include <sys/stat.h>

// Byte classes of cell text. Our own, not the C library's: those depend on
// the locale, and here white space is exactly six bytes.
enum : unsigned char { plain, space, other };

constexpr auto bytes = [] {
    struct {
        unsigned char c[256];
    } t{};
    for (int b : {' ', '\t', '\n', '\v', '\f', '\r'})
        t.c[b] = space;
    t.c['<'] = other;
    t.c['&'] = other;
    return t;
}();

// Tag names compare with A to Z folded, and nothing else.
static inline int fold(int c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Reads the bytes of rest one by one while they match. c is left at the
// last byte read.
static bool matches(input &in, const char *rest, int &c)
{
    for (; *rest; rest++)
        if (fold(c = next(in)) != *rest)
            return false;
    return true;
}

// The body of a comment, after "<!--": it ends at a ">" straight after two or
// more dashes. Returns the last byte read, ">" or -1.
static int comment(input &in)
{
    long dashes = 0;
    for (;;) {
        const unsigned char *p = in.pos;
        const unsigned char *hit = static_cast<const unsigned char *>(memchr(p, '>', in.end - p));
        const unsigned char *stop = hit ? hit : in.end;
        const unsigned char *q = stop;
        while (q > p && q[-1] == '-')
            q--;
        dashes = (q == p ? dashes : 0) + (stop - q);
        if (dashes > 2)
            dashes = 2;
        if (hit) {
            in.pos = hit + 1;
            if (dashes >= 2)
                return '>';
            dashes = 0;
        } else {
            in.pos = in.end;
            if (!fill(in))
                return -1;
        }
    }
}

// Recognises a tag after its "<" and skips the rest of it, up to ">". A tag
// counts by the prefix of its name: <thead> starts a cell, <track> a row.
// Returns false when the input file must be abandoned.
static bool tag(pass &s)
{
    input &in = s.in;
    int c = next(in);
    if (fold(c) == 't') {
        c = fold(next(in));
        if (c == 'a') {
            if (matches(in, "ble", c) && !tablestart(s))
                return false;
        } else if (c == 'd' || c == 'h') {
            cellstart(s);
        } else if (c == 'r') {
            rowstart(s);
        }
    } else if (c == '/') {
        if (fold(c = next(in)) == 't') {
            c = fold(next(in));
            if (c == 'a') {
                if (matches(in, "ble", c))
                    tableend(s);
            } else if (c == 'd' || c == 'h' || c == 'r') {
                cellend(s);
            }
        }
    } else if (c == '!') {
        if ((c = next(in)) == '-' && (c = next(in)) == '-')
            c = comment(in);
    }
    if (c != '>' && c != -1)
        skippast(in, '>');
    return true;
}

// Cell text from the current byte c on, up to the next tag or the end of the
// input, which it returns. White space owes one space, written only before a
// following visible byte, so runs collapse and the cell's ends are trimmed.
static int celltext(pass &s, int c)
{
    input &in = s.in;
    tablerec &t = s.tables[s.level];
    for (;;) {
        if (c == -1 || c == '<')
            return c;
        if (bytes.c[c] == space) {
            s.pendspace = s.hastext;
            c = next(in);
            continue;
        }
        if (s.pendspace) {
            put(t, ' ');
            s.pendspace = 0;
        }
        s.hastext = 1;
        if (c == '&') {
            c = readref(s);
            continue;
        }
        put(t, static_cast<unsigned char>(c));
        // A run of plain bytes, single spaces between them included, is
        // copied as it stands: the rule above would write the same bytes.
        const unsigned char *p = in.pos;
        const unsigned char *q = p;
        const unsigned char *e = in.end;
        for (;;) {
            while (q < e && bytes.c[*q] == plain)
                q++;
            if (q + 1 < e && *q == ' ' && bytes.c[q[1]] == plain)
                q += 2;
            else
                break;
        }
        putrun(t, p, q - p);
        in.pos = q;
        c = next(in);
    }
}

void gettables(FILE *fp, const char *name, size_t readsize)
{
    // Made afresh for every input file; the buffers are only touched as far
    // as they are used.
    pass s;
    s.in.fp = fp;
    s.in.name = name;
    s.in.readsize = readsize && readsize < insize ? readsize : insize;
    s.in.pos = s.in.end = s.in.buf;
    s.in.done = 0;
    struct stat st;
    s.inknown = fstat(fileno(fp), &st) == 0;
    s.indev = s.inknown ? st.st_dev : 0;
    s.inino = s.inknown ? st.st_ino : 0;
    tablereset(s);

    int c = next(s.in);
    while (c != -1) {
        if (c == '<') {
            if (!tag(s))
                break;
            c = next(s.in);
        } else if (!s.incell) {
            c = skippast(s.in, '<') ? '<' : -1;
        } else {
            c = celltext(s, c);
        }
    }
    endofinput(s);
}
