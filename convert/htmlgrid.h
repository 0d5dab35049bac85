// Tables as pandas reads them from lxml's tree: the rows of each section,
// the leading rows of only <th> taken as the header when there is no
// <thead> row, colspan and rowspan copied into the cells they cover, and
// each cell's text with white space cleaned up as pandas cleans it.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A cell as its row holds it: its text (white space already cleaned) and
// its first link's, when hashref, lie one after the other in the chars of
// whoever holds the cell, so that no cell owns memory of its own.
struct htmlcell {
    size_t text, textlen, hreflen;   // the link follows the text
    int32_t rowspan;
    int16_t colspan;                 // both as capped, and as small
    bool th;
    bool hashref;
};
static_assert(sizeof(htmlcell) == 32, "cells are written and copied by the million");

// Sections a row belongs to in one table.
enum : unsigned char { s_head = 1, s_body = 2, s_root = 4, s_foot = 8 };

// A row as a table holds it until it ends: its section, where it sorts in
// it, and its cells, count of them from first in the table's cells.
struct htmlrow {
    unsigned char section;
    long long key1, key2;
    size_t first, count;
};

// A section's expanded rows: cells by their place in the table's pool, the
// rows one after another, each ending where ends says.
struct htmlgrid {
    std::vector<int> cells;
    std::vector<size_t> ends;
};

// Bytes that grow at the end and are cut back to a mark: the open cells'
// text, and the cleaned texts of the open rows' cells, each a stack; and
// an ended table's texts, which change places with its record's.
struct htmlbuf {
    char *p = nullptr;
    size_t len = 0, cap = 0;
    htmlbuf() = default;
    htmlbuf(const htmlbuf &) = delete;
    htmlbuf &operator=(const htmlbuf &) = delete;
    htmlbuf(htmlbuf &&o) noexcept : p(o.p), len(o.len), cap(o.cap) { o.p = nullptr, o.len = o.cap = 0; }
    htmlbuf &operator=(htmlbuf &&o) noexcept
    {
        std::swap(p, o.p);
        std::swap(len, o.len);
        std::swap(cap, o.cap);
        return *this;
    }
    ~htmlbuf() { free(p); }
    const char *data() const { return p; }
    size_t size() const { return len; }
    size_t capacity() const { return cap; }
};

// A table that has ended, as the caller gets it.
struct htmltable {
    long long order;
    std::vector<std::pair<std::string, std::string>> attrs;
    bool hidden;
    bool matched;
    std::vector<std::string> texts;
    htmlbuf chars;                  // the cells' texts and links
    std::vector<htmlcell> pool;     // every cell once, however many places its spans fill
    htmlgrid head, body, foot;
};

// The memory a table holds, about.
inline size_t htmltablebytes(const htmltable &t)
{
    size_t n = sizeof t + t.chars.capacity() + t.pool.capacity() * sizeof(htmlcell) +
               t.attrs.capacity() * sizeof t.attrs[0] + t.texts.capacity() * sizeof(std::string);
    for (const htmlgrid *g : {&t.head, &t.body, &t.foot})
        n += g->cells.capacity() * sizeof(int) + g->ends.capacity() * sizeof(size_t);
    return n;
}

inline std::string_view celltext(const htmltable &t, const htmlcell &c)
{
    return std::string_view(t.chars.data() + c.text, c.textlen);
}

inline std::string_view cellhref(const htmltable &t, const htmlcell &c)
{
    return std::string_view(t.chars.data() + c.text + c.textlen, c.hreflen);
}

// Python's white space, which str.strip() and the pattern \s both use.
inline bool pyspace(unsigned v)
{
    return (v >= 0x09 && v <= 0x0D) || (v >= 0x1C && v <= 0x20) || v == 0x85 || v == 0xA0 || v == 0x1680 ||
           (v >= 0x2000 && v <= 0x200A) || v == 0x2028 || v == 0x2029 || v == 0x202F || v == 0x205F ||
           v == 0x3000;
}

// The code point at p (before e) and its length; a byte that starts no
// sequence is one character of its own, outside Unicode.
constexpr unsigned notutf8 = 0x80000000u;

inline unsigned utf8at(const unsigned char *p, const unsigned char *e, int &len)
{
    unsigned c = p[0];
    if (c < 0x80) {
        len = 1;
        return c;
    }
    if (e - p < 2) {
        len = 1;
        return c | notutf8;
    }
    if ((c & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
        len = 2;
        return ((c & 0x1F) << 6) | (p[1] & 0x3F);
    }
    if ((c & 0xF0) == 0xE0 && e - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
        len = 3;
        return ((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    }
    if ((c & 0xF8) == 0xF0 && e - p >= 4 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 &&
        (p[3] & 0xC0) == 0x80) {
        len = 4;
        return ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    }
    len = 1;
    return c | notutf8;
}

// pandas' clean-up of a cell's text: stripped, then every run of line
// breaks, and every other run of two or more white-space characters, made
// one space; a single tab or no-break space between words stays. Code
// points U+FFFE and U+FFFF, which the parser drops from text, go too.
inline bool cleanspace(const unsigned char *p, const unsigned char *e, int &len)
{
    if (*p < 0x80) {
        len = 1;
        return (*p >= 0x09 && *p <= 0x0D) || (*p >= 0x1C && *p <= 0x20);
    }
    return pyspace(utf8at(p, e, len));
}

// The white space of Python's among the bytes below 0x80, by byte.
constexpr auto asciispace = [] {
    struct {
        bool is[256];
    } t{};
    for (int c = 0x09; c <= 0x0D; c++)
        t.is[c] = true;
    for (int c = 0x1C; c <= 0x20; c++)
        t.is[c] = true;
    return t;
}();

// Bytes that may be read past the end of a text cleantext() reads, and
// written past the end of what it writes: a cell's text, short as most
// are, is then taken a block or a word at a time to its end.
constexpr size_t cleanpad = 16;

// The same clean-up in one pass of text whose white space is all below
// 0x80, the common case: a character above that goes through as it is.
// False, with nothing of use written, at white space above 0x80 or at a
// byte that may start U+FFFE or U+FFFF. Reads up to cleanpad bytes past
// the text and writes as many past its room for n bytes.
inline bool cleanascii(const unsigned char *b, size_t n, char *out, size_t &len)
{
    const unsigned char *e = b + n;
    char *w = out;
    while (b < e && asciispace.is[*b])
        b++;
    for (const unsigned char *p = b; p < e;) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        {
            // Eight bytes at a time up to the first one that is white
            // space or above 0x7F, each flagged by its top bit: a byte
            // below 0x21 borrows into it, and no byte before the first
            // flagged one borrows at all. The bytes past the end borrow
            // from none before it, and are not looked at.
            uint64_t x;
            memcpy(&x, p, 8);
            uint64_t flags = ((x - 0x2121212121212121ull) | x) & 0x8080808080808080ull;
            memcpy(w, p, 8);
            size_t left = size_t(e - p);
            unsigned k = flags ? unsigned(__builtin_ctzll(flags)) >> 3 : 8;
            if (k >= left) {
                w += left;
                break;
            }
            p += k;
            w += k;
            if (k == 8)
                continue;
        }
#else
        {
            while (p < e && (unsigned char)(*p - 0x21) < 0x5F)
                *w++ = char(*p++);
            if (p == e)
                break;
        }
#endif
        unsigned char c = *p;
        if (c >= 0x80) {
            int len;
            if (c == 0xEF || pyspace(utf8at(p, e, len)))
                return false;
            for (int i = 0; i < len; i++)
                *w++ = char(*p++);
            continue;
        }
        if (!asciispace.is[c]) {
            *w++ = char(c);
            p++;
            continue;
        }
        // Mostly one space between two words: it stays.
        if (c == ' ' && p + 1 < e && !asciispace.is[p[1]]) {
            *w++ = ' ';
            p++;
            continue;
        }
        // A run of white space: dropped at the end, else one space, but
        // for a single one that is no line break.
        const unsigned char *q = p + 1;
        if (c == '\r' || c == '\n')
            while (q < e && (*q == '\r' || *q == '\n'))
                q++;
        const unsigned char *r = q;
        while (r < e && asciispace.is[*r])
            r++;
        if (r == e)
            break;   // white space at the end is stripped
        if (c == '\r' || c == '\n') {
            *w++ = ' ';
            p = q;
        } else if (q < r) {
            *w++ = ' ';
            p = r;
        } else {
            *w++ = char(c);
            p = q;
        }
    }
    len = size_t(w - out);
    return true;
}

// The cleaned text of [b, b + n) written to out, which has room for n
// bytes and may be b itself; returns its length.
inline size_t cleanany(const unsigned char *b, size_t n, char *out)
{
    const unsigned char *e = b + n;
    // U+FFFE and U+FFFF are not text to the parser: taken out first, so
    // that the white space around them meets.
    if (memchr(b, 0xEF, n)) {
        char *w = out;
        bool any = false;
        for (const unsigned char *p = b; p < e; p++) {
            if (*p == 0xEF && e - p > 2 && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) {
                p += 2;
                any = true;
                continue;
            }
            *w++ = char(*p);
        }
        if (any)
            return cleanany(reinterpret_cast<const unsigned char *>(out), size_t(w - out), out);
    }
    int len;
    // Stripped: the ends found first.
    while (b < e && cleanspace(b, e, len))
        b += len;
    while (e > b) {
        const unsigned char *q = e - 1;
        if (*q >= 0x80)
            while (q > b && (*q & 0xC0) == 0x80 && e - q < 4)
                q--;
        if (!cleanspace(q, e, len) || q + len != e)
            break;
        e = q;
    }
    char *w = out;
    const unsigned char *run = b;   // bytes not yet written that stay as they are
    for (const unsigned char *p = b; p < e;) {
        unsigned char c = *p;
        if (c > ' ' && c < 0x80) {
            p++;
            continue;
        }
        if (c == '\r' || c == '\n') {
            memmove(w, run, size_t(p - run));
            w += p - run;
            while (p < e && (*p == '\r' || *p == '\n'))
                p++;
            *w++ = ' ';
            run = p;
            continue;
        }
        if (cleanspace(p, e, len)) {
            int next;
            if (p + len < e && cleanspace(p + len, e, next)) {
                memmove(w, run, size_t(p - run));
                w += p - run;
                while (p < e && cleanspace(p, e, next))
                    p += next;
                *w++ = ' ';
                run = p;
                continue;
            }
            p += len;
            continue;
        }
        p += len;
    }
    memmove(w, run, size_t(e - run));
    w += e - run;
    return size_t(w - out);
}

struct shorttext;

#if defined(__SSE2__)
// The blocks of a short text as read once: its bytes, its line breaks, and
// the masks of its white space and of the bytes it may not hold.
struct shorttext {
    __m128i v[2], breaks[2];
    uint32_t white, bad;
};

// Block i of 16 bytes from b read into s, its masks at their place.
__attribute__((always_inline)) inline void shortblock(const unsigned char *b, int i, shorttext &s)
{
    const __m128i sp = _mm_set1_epi8(' '), lf = _mm_set1_epi8('\n');
    s.v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 16 * i));
    s.breaks[i] = _mm_cmpeq_epi8(s.v[i], lf);
    uint32_t l = uint32_t(_mm_movemask_epi8(s.breaks[i]));
    s.white |= uint32_t(_mm_movemask_epi8(_mm_or_si128(s.breaks[i], _mm_cmpeq_epi8(s.v[i], sp)))) << (16 * i);
    // Below a space as signed bytes: the control bytes and all above
    // 0x7F, which are UTF-8 to look at.
    s.bad |= (uint32_t(_mm_movemask_epi8(_mm_cmplt_epi8(s.v[i], sp))) & ~l) << (16 * i);
}

// The first blocks of 16 bytes from b that n bytes fill, n at most 32.
__attribute__((always_inline)) inline void shortread(const unsigned char *b, size_t n, shorttext &s)
{
    s.white = s.bad = 0;
    shortblock(b, 0, s);
    if (n > 16)
        shortblock(b, 1, s);
    else
        // Never read for such a text, but set: the compiler cannot tell.
        s.v[1] = s.breaks[1] = _mm_setzero_si128();
}

// Whether the bytes of s that mask marks as bad are all above 0x7F, and
// none 0xEF, which may begin U+FFFE or U+FFFF: the text may still be of
// the plain kind, its characters above 0x7F words like any other.
__attribute__((always_inline)) inline bool shortwide(const shorttext &s, uint32_t mask)
{
    const __m128i ef = _mm_set1_epi8(char(0xEF));
    uint32_t high = uint32_t(_mm_movemask_epi8(s.v[0]));
    uint32_t stop = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(s.v[0], ef)));
    if (mask >> 16) {
        high |= uint32_t(_mm_movemask_epi8(s.v[1])) << 16;
        stop |= uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(s.v[1], ef))) << 16;
    }
    return !(((s.bad & ~high) | stop) & mask);
}

// Whether the character whose first byte is b[0], of the text's n bytes,
// may be one of Python's white space above 0x7F: U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F or U+3000, as utf8at()
// reads it, which takes a character written long for one. A yes may be
// wrong, where the bytes after are not UTF-8's, never a no.
__attribute__((always_inline)) inline bool widespace(const unsigned char *b, size_t n)
{
    unsigned c = b[0], d = n > 1 ? b[1] : 0, e = n > 2 ? b[2] : 0;
    if (c == 0xC0 || c == 0xC1 || c == 0xE0 || c == 0xF0)
        return true;
    if (c == 0xC2)
        return d == 0x85 || d == 0xA0;
    if (c == 0xE2)
        return (d == 0x80 && (e <= 0x8A || e == 0xA8 || e == 0xA9 || e == 0xAF)) || (d == 0x81 && e == 0x9F);
    return (c == 0xE1 && d == 0x9A && e == 0x80) || (c == 0xE3 && d == 0x80 && e == 0x80);
}

// The first n bytes of s, read from b, cleaned to out, n from 1 to 32 (out
// takes 32), and whether they were of the plain kind.
__attribute__((always_inline)) inline bool shortclean(const shorttext &s, const unsigned char *b, size_t n, char *out,
                                                      size_t &len)
{
    const __m128i sp = _mm_set1_epi8(' ');
    uint32_t in = n == 32 ? ~0u : (1u << n) - 1;
    uint32_t white = s.white & in;
    if (white & 1)
        return false;
    if (s.bad & in) {
        // Characters above 0x7F, few and seldom: none may be Python's
        // white space, which the masks of words do not see. Each is
        // looked at by its first byte, 0xC0 or above.
        if (!shortwide(s, in))
            return false;
        const __m128i cont = _mm_set1_epi8(char(0xBF));
        uint32_t first = uint32_t(_mm_movemask_epi8(_mm_cmpgt_epi8(s.v[0], cont)));
        if (n > 16)
            first |= uint32_t(_mm_movemask_epi8(_mm_cmpgt_epi8(s.v[1], cont))) << 16;
        for (uint32_t lead = first & s.bad & in; lead; lead &= lead - 1) {
            int i = __builtin_ctz(lead);
            if (widespace(b + i, n - size_t(i)))
                return false;
        }
    }
    // After the last byte of a word: the rest is white space, dropped.
    int m = 32 - __builtin_clz(in & ~white);
    uint32_t between = white & (m == 32 ? ~0u : (1u << m) - 1);
    if (between & (between >> 1))
        return false;
    for (int i = 0; i < 2; i++) {
        if (i == 1 && n <= 16)
            break;
        __m128i c = _mm_or_si128(_mm_andnot_si128(s.breaks[i], s.v[i]), _mm_and_si128(s.breaks[i], sp));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * i), c);
    }
    len = size_t(m);
    return true;
}

// Most cells' texts are short and plain: words of printable characters,
// one space or line break between two, perhaps white space after the last.
// Those are cleaned a block of 16 at a time, with no look at each byte:
// the line breaks made spaces, the white space at the end dropped. False,
// with nothing of use written, for any other text.
__attribute__((always_inline)) inline bool cleanshort(const unsigned char *b, size_t n, char *out, size_t &len)
{
    if (n == 0 || n > 32)
        return false;
    shorttext s;
    shortread(b, n, s);
    return shortclean(s, b, n, out, len);
}
#endif

// Any text but the short plain ones, out of line.
__attribute__((noinline)) inline size_t cleanlong(const unsigned char *b, size_t n, char *out)
{
    size_t len;
    if (cleanascii(b, n, out, len))
        return len;
    return cleanany(b, n, out);
}

// The short way where it fits, else the long.
__attribute__((always_inline)) inline size_t cleaneither(const unsigned char *b, size_t n, char *out)
{
#if defined(__SSE2__)
    size_t len;
    if (cleanshort(b, n, out, len))
        return len;
#endif
    return cleanlong(b, n, out);
}

// A text that a no-break space leads, as "&nbsp;" in a cell often does:
// it goes as any white space there, and the rest is cleaned as if it were
// not, by the short way where it fits.
__attribute__((noinline)) inline size_t cleanaftersp(const unsigned char *b, size_t n, char *out)
{
    while (n >= 2 && b[0] == 0xC2 && b[1] == 0xA0) {
        b += 2;
        n -= 2;
    }
    return cleaneither(b, n, out);
}

// The same, with out apart from b, and cleanpad bytes past the ends of
// both to be read and written.
__attribute__((always_inline)) inline size_t cleantext(const unsigned char *b, size_t n, char *out)
{
    if (n >= 2 && b[0] == 0xC2 && b[1] == 0xA0)
        return cleanaftersp(b, n, out);
    return cleaneither(b, n, out);
}

// The number in a colspan or rowspan as Python's int() reads the text:
// white space around, a sign, digits with single underscores between.
// Where pandas would fail on a value, 1; and never more than max. pandas
// copies a cell as many times as written, so a few bytes could ask for
// more rows or columns than any memory holds: the caps are the ones
// browsers apply.
constexpr long colspanmax = 1000, rowspanmax = 65534;
static_assert(colspanmax <= INT16_MAX && rowspanmax <= INT32_MAX, "a cell holds its spans as capped");

inline long spanvalue(const std::string &v, bool given, long max)
{
    if (!given || v.empty())
        return 1;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(v.data());
    const unsigned char *e = p + v.size();
    int len;
    while (p < e && pyspace(utf8at(p, e, len)))
        p += len;
    while (e > p) {
        const unsigned char *q = e - 1;
        while (q > p && (*q & 0xC0) == 0x80)
            q--;
        if (!pyspace(utf8at(q, e, len)))
            break;
        e = q;
    }
    bool neg = false;
    if (p < e && (*p == '+' || *p == '-'))
        neg = *p++ == '-';
    if (p == e || *p < '0' || *p > '9')
        return 1;
    long n = 0;
    for (; p < e; p++) {
        if (*p == '_' && p + 1 < e && p[1] >= '0' && p[1] <= '9' && p[-1] != '_')
            continue;
        if (*p < '0' || *p > '9')
            return 1;
        if (n <= max)
            n = n * 10 + (*p - '0');
    }
    if (n > max)
        n = max;
    return neg ? -n : n;
}

// pandas' _expand_colspan_rowspan over a section's rows; plain: no cell of
// the table spans more than one place.
inline void expand(std::vector<htmlrow *> &rows, const std::vector<htmlcell> &cells, htmlgrid &g, bool plain)
{
    if (plain) {
        // Each row its own cells.
        g.ends.resize(rows.size());
        size_t *end = g.ends.data(), at = 0;
        for (const htmlrow *r : rows)
            *end++ = at += r->count;
        g.cells.resize(at);
        // Rows mostly follow one another in the pool: each run of them is
        // one run of places.
        int *w = g.cells.data();
        for (size_t k = 0; k < rows.size();) {
            size_t first = rows[k]->first, last = first + rows[k]->count;
            for (k++; k < rows.size() && rows[k]->first == last; k++)
                last += rows[k]->count;
            for (size_t i = first; i < last; i++)
                *w++ = int(i);
        }
        return;
    }
    size_t total = 0;
    for (const htmlrow *r : rows)
        total += r->count;
    g.cells.clear();
    g.ends.clear();
    g.cells.reserve(total);
    g.ends.reserve(rows.size());
    struct carry {
        int index;
        int cell;
        long left;
    };
    std::vector<carry> remainder, next;
    for (htmlrow *r : rows) {
        next.clear();
        size_t at = 0;
        int index = 0;
        for (size_t i = r->first; i < r->first + r->count; i++) {
            const htmlcell &c = cells[i];
            while (at < remainder.size() && remainder[at].index <= index) {
                carry &k = remainder[at++];
                g.cells.push_back(k.cell);
                if (k.left > 1)
                    next.push_back({k.index, k.cell, k.left - 1});
                index++;
            }
            long colspan = c.colspan, rowspan = c.rowspan;
            int cell = int(i);
            for (long k = 0; k < colspan; k++) {
                g.cells.push_back(cell);
                if (rowspan > 1)
                    next.push_back({index, cell, rowspan - 1});
                index++;
            }
        }
        for (; at < remainder.size(); at++) {
            carry &k = remainder[at];
            g.cells.push_back(k.cell);
            if (k.left > 1)
                next.push_back({k.index, k.cell, k.left - 1});
        }
        g.ends.push_back(g.cells.size());
        remainder.swap(next);
    }
    while (!remainder.empty()) {
        next.clear();
        for (carry &k : remainder) {
            g.cells.push_back(k.cell);
            if (k.left > 1)
                next.push_back({k.index, k.cell, k.left - 1});
        }
        g.ends.push_back(g.cells.size());
        remainder.swap(next);
    }
}

// A table's rows made its three sections, as _parse_thead_tbody_tfoot
// makes them.
// The room sections() sorts rows in, kept from one table to the next.
struct htmlsorting {
    std::vector<htmlrow *> head, body, root, foot;
};

inline void sections(std::vector<htmlrow> &rows, std::vector<htmlcell> &cells, htmltable &t, htmlsorting &room,
                     bool spans = true)
{
    std::vector<htmlrow *> &head = room.head, &body = room.body, &root = room.root, &foot = room.foot;
    head.clear();
    body.clear();
    root.clear();
    foot.clear();
    for (htmlrow &r : rows) {
        if (r.section == s_head)
            head.push_back(&r);
        else if (r.section == s_body)
            body.push_back(&r);
        else if (r.section == s_root)
            root.push_back(&r);
        else
            foot.push_back(&r);
    }
    auto order = [](const htmlrow *a, const htmlrow *b) {
        return a->key1 != b->key1 ? a->key1 < b->key1 : a->key2 < b->key2;
    };
    // Rows mostly end in the order they start; those that do not, a nested
    // table's rows ended before the row around them, are few and near
    // their places, moved there one by one when the section is short.
    for (std::vector<htmlrow *> *v : {&head, &body, &root, &foot}) {
        if (std::is_sorted(v->begin(), v->end(), order))
            continue;
        if (v->size() > 64) {
            std::stable_sort(v->begin(), v->end(), order);
            continue;
        }
        for (size_t i = 1; i < v->size(); i++) {
            htmlrow *r = (*v)[i];
            size_t j = i;
            for (; j > 0 && order(r, (*v)[j - 1]); j--)
                (*v)[j] = (*v)[j - 1];
            (*v)[j] = r;
        }
    }
    body.insert(body.end(), root.begin(), root.end());
    if (head.empty()) {
        // Leading rows of only <th> are the header; a row of no cells is
        // one of them too.
        size_t k = 0;
        while (k < body.size() && std::all_of(cells.begin() + long(body[k]->first),
                                              cells.begin() + long(body[k]->first + body[k]->count),
                                              [](const htmlcell &c) { return c.th; }))
            k++;
        head.assign(body.begin(), body.begin() + long(k));
        body.erase(body.begin(), body.begin() + long(k));
    }
    expand(head, cells, t.head, !spans);
    expand(body, cells, t.body, !spans);
    expand(foot, cells, t.foot, !spans);
    // The cells go with the table; the room it had before is the
    // record's for the next.
    t.pool.swap(cells);
    cells.clear();
}
