// The markup scanner: one pass over the input, a byte at a time in meaning,
// whole runs at a time where only one kind of byte can end the run.
#include "gettables.h"

#include "input.h"
#include "readref.h"
#include "tablestack.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Byte classes of cell text. Our own, not the C library's: those depend on
// the locale, and here white space is exactly six bytes.
enum : unsigned char { plain, space, other };

constexpr auto bytes = [] {
    struct {
        unsigned char c[256];
    } t{};
    for (int b : {' ', '\t', '\n', '\v', '\f', '\r'})
        t.c[b] = space;
    t.c[int('<')] = other;
    t.c[int('&')] = other;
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
// more dashes. Leaves the input after that ">", or at its end.
static void comment(input &in)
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
                return;
            dashes = 0;
        } else {
            in.pos = in.end;
            if (!fill(in))
                return;
        }
    }
}

// Tag recognition a byte at a time, for a tag that may run past the end of
// the buffer. Returns false when the input file must be abandoned.
static bool slowtag(pass &s)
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
        if ((c = next(in)) == '-' && (c = next(in)) == '-') {
            comment(in);
            return true;
        }
    }
    if (c != '>' && c != -1)
        skippast(in, '>');
    return true;
}

#if defined(__SSE2__)
// The bytes of v that are not plain text, as a bit mask.
static inline unsigned notplain(__m128i v)
{
    __m128i ctl = _mm_sub_epi8(v, _mm_set1_epi8(9));
    ctl = _mm_cmpeq_epi8(_mm_min_epu8(ctl, _mm_set1_epi8(4)), ctl);   // 0x09 to 0x0D
    __m128i sp = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
    __m128i lt = _mm_cmpeq_epi8(v, _mm_set1_epi8('<'));
    __m128i amp = _mm_cmpeq_epi8(v, _mm_set1_epi8('&'));
    return unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(ctl, sp), _mm_or_si128(lt, amp))));
}
#endif

// Copies the run of cell text that starts at p, whose first byte is plain,
// to the table as it stands: plain bytes, and single spaces between them,
// which the white-space rule would write unchanged. Returns the run's end.
// The "<" after the buffer's end stops the run there.
static inline const unsigned char *copyrun(tablerec &t, const unsigned char *p)
{
#if defined(__SSE2__)
    // Block by block: each is stored whole, and the length counts only the
    // bytes of the run. A space is kept when a plain byte follows it in the
    // same block; one in the last place ends the run, and the scanner takes
    // it from there as usual.
    size_t len = t.len;
    for (;; p += 16, len += 16) {
        if (len > outsize - 16) {
            t.len = len;
            flushtable(t);
            len = 0;
        }
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(t.buf + len), v);
        unsigned here = notplain(v);
        unsigned space = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
        unsigned stop = here & ~(space & ~(here >> 1) & 0x7FFF);
        if (stop) {
            unsigned n = unsigned(__builtin_ctz(stop));
            t.len = len + n;
            return p + n;
        }
    }
#else
    const unsigned char *q = p + 1;
    for (;;) {
        while (bytes.c[*q] == plain)
            q++;
        if (*q == ' ' && bytes.c[q[1]] == plain)
            q += 2;
        else
            break;
    }
    putrun(t, p, size_t(q - p));
    return q;
#endif
}

// Whether the byte is the given lower-case letter in either case. Setting
// bit 5 makes only the upper-case partner equal to a lower-case letter.
static inline bool letter(unsigned char c, char lower)
{
    return (c | 0x20) == lower;
}

// The main loop keeps its place in the input in p and e, for speed, and
// hands it to in only around the calls that read the input themselves.
#define SAVE() (in.pos = p)
#define LOAD() (p = in.pos, e = in.end)

// Refills the buffer once p has reached its end; false at end of input.
#define REFILL() (SAVE(), fill(in) ? (LOAD(), true) : false)

void gettables(FILE *fp, const char *name, size_t readsize)
{
    // Made afresh for every input file.
    pass s;
    input &in = s.in;
    startinput(in, fp, name, readsize);
    tablereset(s);

    const unsigned char *p, *e;
    LOAD();
    for (;;) {
        if (*p == '<') {
            // Tags often follow each other straight away. This may be the
            // "<" after the buffer: the tag code below finds that out.
            p++;
        } else if (!s.incell) {
            // Outside cells only a "<" matters.
            while ((p = find(p, e, '<')) == e)
                if (!REFILL())
                    goto done;
            p++;
        } else {
            // Cell text. White space owes one space, written only before a
            // following visible byte, so runs collapse and the cell's ends
            // are trimmed.
            tablerec &t = *s.incell;
            for (;;) {
                // Runs end most often at a tag.
                unsigned char c = *p++;
                if (c == '<')
                    break;
                if (bytes.c[c] == space) {
                    s.pendspace = s.hastext;
                    continue;
                }
                // A visible byte: the owed space goes first.
                if (s.pendspace) {
                    put(t, ' ');
                    s.pendspace = 0;
                }
                s.hastext = 1;
                if (c == '&') {
                    SAVE();
                    readref(s);
                    LOAD();
                } else {
                    p = copyrun(t, p - 1);
                }
            }
        }

        // A tag, after its "<". It counts by the prefix of its name: <thead>
        // starts a cell, <track> a row. Only the listed bytes are compared;
        // the first one that does not fit is the last one read, and the skip
        // up to ">" starts there. The name is read straight from the buffer:
        // the "<" bytes after its end match nothing, so a name cut there
        // stops at the end, with nothing done, and is read again below.
        const unsigned char *tag = p;
        const unsigned char *last;
        if (letter(p[0], 't')) {
            if (letter(p[1], 'a')) {
                last = !letter(p[2], 'b') ? p + 2 : !letter(p[3], 'l') ? p + 3 : p + 4;
                if (last == p + 4 && letter(p[4], 'e') && !tablestart(s))
                    break;
            } else {
                last = p + 1;
                if (letter(p[1], 'd') || letter(p[1], 'h'))
                    cellstart(s);
                else if (letter(p[1], 'r'))
                    rowstart(s);
            }
        } else if (p[0] == '/') {
            if (!letter(p[1], 't')) {
                last = p + 1;
            } else if (letter(p[2], 'a')) {
                last = !letter(p[3], 'b') ? p + 3 : !letter(p[4], 'l') ? p + 4 : p + 5;
                if (last == p + 5 && letter(p[5], 'e'))
                    tableend(s);
            } else {
                last = p + 2;
                if (letter(p[2], 'd') || letter(p[2], 'h') || letter(p[2], 'r'))
                    cellend(s);
            }
        } else if (p[0] == '!') {
            last = p[1] != '-' ? p + 1 : p + 2;
            if (last == p + 2 && p[2] == '-') {
                in.pos = p + 3;
                comment(in);
                LOAD();
                continue;
            }
        } else {
            last = p;
        }
        p = last + 1;
        if (*last != '>') {
            // Most often the ">" comes straight after the name.
            if (*p != '>' && (p = find(p, e, '>')) == e) {
                if (last >= e) {
                    if (tag > e) {
                        // The "<" was the one after the buffer.
                        if (!REFILL())
                            goto done;
                        continue;
                    }
                    // The name runs on into the next read.
                    in.pos = tag;
                    bool go = slowtag(s);
                    LOAD();
                    if (!go)
                        break;
                    continue;
                }
                do
                    if (!REFILL())
                        goto done;
                while ((p = find(p, e, '>')) == e);
            }
            p++;
        }
    }
done:
    endofinput(s);
}
