// The cells and rows that the element stack of htmltree.h takes at once,
// as the tokenizer hands them over from their "<": most cells of most
// tables are a plain start tag, plain text, perhaps in one element such as
// <b> or <a href>, and their end tags, in a row. Such a cell goes where
// its elements would put it, with none made, and so do the cells and rows
// after it that are as plain; anything else is left to the usual way, as
// if never looked at. The element stack includes this file at its end.
#pragma once

#include "htmltree.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The bytes that may stand in a cell's text read whole: all but those
// that end a run of text and 0xEF, which may begin a U+FFFE or U+FFFF.
constexpr auto htmlcellbytes = [] {
    struct {
        bool in[256];
    } t{};
    for (int c = 0; c < 256; c++)
        t.in[c] = !htmltextstops.in[c] && c != 0xEF;
    return t;
}();

// How many of the 16 bytes from p are such bytes before the first that is
// not, or 16.
__attribute__((always_inline)) inline int cellspan(const unsigned char *p)
{
#if defined(__SSE2__)
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i stop = _mm_or_si128(insetsse2(v, textbytes<true>()), _mm_cmpeq_epi8(v, _mm_set1_epi8(char(0xEF))));
    return __builtin_ctz(unsigned(_mm_movemask_epi8(stop)) | 0x10000u);
#else
    int i = 0;
    while (i < 16 && htmlcellbytes.in[p[i]])
        i++;
    return i;
#endif
}

// The element of a plain start tag taken at once opens as any would: out
// of line, as the cells taken whole leave few.
__attribute__((noinline)) inline void htmltree::openplain(htmltag t)
{
    place(t, nullptr, 2, false);
}

// The elements that may stand around a cell's text, as <b> or <a href>,
// taken with the cell: none that reads its attributes, but a link's href,
// holds text apart, has no end tag or closes something at its end.
constexpr auto htmlinline = [] {
    struct {
        bool is[htmlnamecount];
    } t{};
    for (int i = 1; i < htmlnamecount; i++)
        t.is[i] = !(htmltags.bits[i] & (g_records | g_empty | g_head | g_frames | g_more)) && !htmlrawnames.name[i] &&
                  i != t_html && i != t_head && i != t_body;
    t.is[t_a] = true;
    return t;
}();

// The rest of a start tag from q, after its name, before stop: blanks and
// attributes, each of a name of under 8 bytes that starts with a letter
// and a value in double quotes, and ">". Returns where it ends, after the
// ">", or null for any other, or for an attribute an element reads: a
// style or a span. href, when asked for, gets the first href's value as
// written, with no reference in it. Reads up to 24 bytes past stop.
__attribute__((always_inline)) inline const unsigned char *plaintag(const unsigned char *q, const unsigned char *stop,
                                                                  const unsigned char **href, size_t *hreflen)
{
    constexpr uint64_t style = htmlword("style"), colspan = htmlword("colspan"), rowspan = htmlword("rowspan"),
                       hrefword = htmlword("href"), hrefeq = htmlword("href=\"");
    for (;;) {
        if (q >= stop)
            return nullptr;
        if (*q == '>')
            break;
        if (!htmlblank(*q))
            return nullptr;
        while (htmlblank(*q) && q < stop)
            q++;
        if (q >= stop)
            return nullptr;
        if (*q == '>')
            break;
        uint64_t low, dots;
        if (!htmlletter(*q))
            return nullptr;
        // href=", the most, known as one word; any other name read.
        uint64_t six;
        memcpy(&six, q, 8);
        bool link;
        if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && ((six | 0x20202020u) & 0xFFFFFFFFFFFFull) == hrefeq) {
            link = href && !*href;
            q += 6;
        } else {
            int n = nameword(q, low, dots);
            if (n == 8 || q[n] != '=' || q[n + 1] != '"' || (n == 5 && low == style) ||
                (n == 7 && (low == colspan || low == rowspan)))
                return nullptr;
            link = href && !*href && n == 4 && low == hrefword;
            q += n + 2;
        }
        const unsigned char *value = q;
        // The value's end, its quote or a 0, 16 bytes at a time; a link's
        // with no reference before it.
#if defined(__SSE2__)
        for (;;) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
            unsigned end = unsigned(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_setzero_si128()))));
            int k = __builtin_ctz(end | 0x10000u);
            if (link && (unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')))) & ((1u << k) - 1)))
                return nullptr;
            q += k;
            if (k < 16)
                break;
            if (q >= stop)
                return nullptr;
        }
#else
        for (;;) {
            int k = quoteend(q, '"');
            q += k;
            if (k < 16)
                break;
            if (q >= stop)
                return nullptr;
        }
        if (link && memchr(value, '&', size_t(q - value)))
            return nullptr;
#endif
        if (*q != '"')
            return nullptr;
        if (link) {
            *href = value;
            *hreflen = size_t(q - value);
        }
        q++;
    }
    return q + 1;
}

#if defined(__SSE2__)
// A bit for each of the 32 bytes from p that is the byte at its place from
// q.
__attribute__((always_inline)) inline uint64_t samebits(const unsigned char *p, const unsigned char *q)
{
    auto same = [](const unsigned char *a, const unsigned char *b) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
        __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
        return uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))));
    };
    return same(p, q) | same(p + 16, q + 16) << 16;
}
#endif

// Whether the n bytes at p, n at most 32, are those at q; 32 may be read
// from each.
__attribute__((always_inline)) inline bool samebytes(const unsigned char *p, const unsigned char *q, int n)
{
#if defined(__SSE2__)
    uint64_t need = (uint64_t(1) << n) - 1;
    return (samebits(p, q) & need) == need;
#else
    return memcmp(p, q, size_t(n)) == 0;
#endif
}

// Whether the bytes at p are a seam's, m's need marking them among the 32
// read from each; never for a seam with none.
template <class seamtype> __attribute__((always_inline)) inline bool sameseam(const unsigned char *p, const seamtype &m)
{
#if defined(__SSE2__)
    return (samebits(p, m.bytes) & m.need) == m.need;
#else
    return m.len && memcmp(p, m.bytes, size_t(m.len)) == 0;
#endif
}

// The reference after a "&" at p, as the tokenizer reads one in text: what
// it gives added to b. Returns the bytes read after the "&", or -1 for one
// left to the usual way. Reads up to 16 bytes past stop.
__attribute__((always_inline)) inline int cellref(const unsigned char *p, const unsigned char *stop, htmlbuf &b)
{
    const unsigned char *q = p;
    unsigned char out[htmlentitymax + 3] = {};
    size_t n;
    if (*q == '#') {
        bool hex = (q[1] | 0x20) == 'x';
        q += hex ? 2 : 1;
        unsigned v = 0;
        for (;; q++) {
            if (q >= stop)
                return -1;
            unsigned char c = *q;
            int d = refdigit(c, hex);
            if (d < 0)
                break;
            v = refgrow(v, d, hex);
        }
        if (*q == ';')
            q++;
        n = htmlischar(v) ? size_t(htmlutf8(v, out)) : 0;
    } else if (htmlletter(*q)) {
        int len = 0;
#if defined(__SSE2__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // The name's letters and digits found at once, and its bytes as
        // the word that the names are known by.
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
        __m128i low = _mm_or_si128(c, _mm_set1_epi8(0x20));
        __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(low, _mm_set1_epi8('a' - 1)),
                                       _mm_cmplt_epi8(low, _mm_set1_epi8('z' + 1)));
        __m128i digit =
            _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(c, _mm_set1_epi8('9' + 1)));
        unsigned name = unsigned(_mm_movemask_epi8(_mm_or_si128(letter, digit)));
        len = __builtin_ctz(~name | 1u << (htmlentitymax + 1));
        int i = 0;
        if (q[len] == ';' && len <= htmlentitymax) {
            uint64_t w;
            memcpy(&w, q, 8);
            i = htmlentityword(len == 8 ? w : w & ((uint64_t(1) << (8 * len)) - 1));
        }
        if (i) {
            // Its character's bytes as kept, with no test of its size.
            memcpy(out, htmlrefslots.utf8[i], 4);
            n = htmlrefslots.utf8len[i];
            q += len + 1;
        } else {
#else
        while ((htmlletter(q[len]) || htmldigit(q[len])) && len <= htmlentitymax)
            len++;
        unsigned v = q[len] == ';' && len <= htmlentitymax ? htmlentity(reinterpret_cast<const char *>(q), len) : 0;
        if (v) {
            n = size_t(htmlutf8(v, out));
            q += len + 1;
        } else {
#endif
            // Not one the parser decodes: as written.
            out[0] = '&';
            memcpy(out + 1, q, size_t(len));
            n = size_t(len) + 1;
            q += len;
        }
    } else {
        out[0] = '&';
        n = 1;
    }
    // A character that might be U+FFFE or U+FFFF with what follows is left
    // to the usual way, which drops those.
    if (n && out[0] == 0xEF)
        return -1;
    memcpy(htmlroom(b, sizeof out), out, sizeof out);
    b.len += n;
    return int(q - p);
}

// Where a comment ends, after its ">", from p right after its "<!--", as
// the tokenizer ends one: at the first ">" after "--" or "--!" past the
// "<!--". Looks no further than 64 bytes nor past stop; null where not
// found.
inline const unsigned char *commentend(const unsigned char *p, const unsigned char *stop)
{
    const unsigned char *end = stop - p > 64 ? p + 64 : stop;
    for (const unsigned char *q = p; q < end; q++) {
        if (*q != '>')
            continue;
        long n = q - p;
        if ((n >= 2 && q[-1] == '-' && q[-2] == '-') || (n >= 3 && q[-1] == '!' && q[-2] == '-' && q[-3] == '-'))
            return q + 1;
    }
    return nullptr;
}

// Whether the end tag of t, "</", its name in either case and ">", is at
// p; reads 10 bytes from p.
inline bool htmlendis(const unsigned char *p, htmltag t)
{
    if (p[0] != '<' || p[1] != '/')
        return false;
    if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        // As the current element's end is matched: the bytes may differ by
        // the bit of case, and only where the name has a letter.
        uint64_t w;
        memcpy(&w, p + 2, 8);
        uint64_t d = (w ^ htmlendwords.word[t]) & htmlendwords.mask[t];
        return !(d & ~htmlendwords.letters[t]);
    }
    int n = htmlslots.len[t];
    if (p[2 + n] != '>')
        return false;
    for (int i = 0; i < n; i++)
        if (htmlnamelow.c[p[2 + i]] != (unsigned char)htmlnames[t][i])
            return false;
    return true;
}

// How many of the 16 bytes from p are blanks that text between two cells
// is made of, space, tab, line feed and carriage return, before the first
// that is not, or 16.
__attribute__((always_inline)) inline int blankspan(const unsigned char *p)
{
#if defined(__SSE2__)
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i sp = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    __m128i tr = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    __m128i b = _mm_or_si128(sp, tr);
    return __builtin_ctz(~unsigned(_mm_movemask_epi8(b)) | 0x10000u);
#else
    int i = 0;
    while (i < 16 && (p[i] == ' ' || p[i] == '\n' || p[i] == '\t' || p[i] == '\r'))
        i++;
    return i;
#endif
}

// The end of a plain start tag at p, after its "<", whose name is 2 bytes:
// known at once when it is one of the last two seen, else read, and kept
// in the place of the older.
__attribute__((always_inline)) inline const unsigned char *seentag(htmltagseen &last, const unsigned char *p,
                                                                 const unsigned char *stop)
{
    if (last.len[0] && samebytes(p, last.bytes[0], last.len[0]))
        return p + last.len[0];
    if (last.len[1] && samebytes(p, last.bytes[1], last.len[1]))
        return p + last.len[1];
    const unsigned char *end = plaintag(p + 2, stop, nullptr, nullptr);
    if (end && end - p <= 32) {
        int k = last.next;
        last.next ^= 1;
        last.len[k] = int(end - p);
        memcpy(last.bytes[k], p, size_t(end - p));
    }
    return end;
}

// A row's start tag of plain attributes, as most are, where it closes
// nothing: its element opens at once, in the place of the row that has
// just ended when inplace. known: where the tag ends, when read already.
// Returns the bytes taken, or 0.
__attribute__((always_inline)) inline int htmltree::wholerow(const unsigned char *p, const unsigned char *e,
                                                           bool inplace, const unsigned char *known)
{
    // In place, the parent is the one the row before opened in, and it has
    // not changed since.
    if (!inplace && (open <= 1 || open > htmldepthmax || html < 10 || !htmlcloses.plain[stack[open - 1].tag][t_tr]))
        return 0;
    const unsigned char *start = known ? known : seentag(lastrow, p, e - 24);
    if (!start)
        return 0;
    if (ptag == t_table)
        dropattrs();
    ptag = t_tr;
    if (inplace)
        reopenrow();
    else
        openplain(t_tr);
    return int(start - p);
}

// The blanks from q that text between two cells or rows is made of, up to
// stop, and where they end.
__attribute__((always_inline)) inline const unsigned char *pastblanks(const unsigned char *q, const unsigned char *stop)
{
    while (q < stop) {
        int k = blankspan(q);
        q += k;
        if (k < 16)
            break;
    }
    return q;
}

// Whether a start tag "<t" and a second letter, second or other in either
// case, is at q, its name ending in a blank or ">", with more than 64
// bytes at hand after its "<" as the tokenizer asks.
__attribute__((always_inline)) inline bool tstartat(const unsigned char *q, const unsigned char *e, char second,
                                                    char other)
{
    if (e - q <= 65)
        return false;
    // The name's two bytes made lower case by their bit of case, which
    // makes no other byte one of these letters.
    uint32_t w;
    memcpy(&w, q, 4);
    if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
        w = (w | 0x202000u) & 0xFFFFFFu;
    else
        w = uint32_t(q[0]) | uint32_t(q[1] | 0x20) << 8 | uint32_t(q[2] | 0x20) << 16;
    constexpr uint32_t lt = uint32_t('<') | uint32_t('t') << 8;
    return (w == (lt | uint32_t(second) << 16) || w == (lt | uint32_t(other) << 16)) &&
           (q[3] == '>' || htmlblank(q[3]));
}

// Whether "<tbody>", in either case, is at q; reads 8 bytes.
__attribute__((always_inline)) inline bool tbodyat(const unsigned char *q)
{
    uint64_t w;
    memcpy(&w, q, 8);
    if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
        return ((w | 0x0000202020202000ull) & 0x00FFFFFFFFFFFFFFull) == htmlword("<tbody>");
    return q[0] == '<' && htmlnamelow.c[q[1]] == 't' && htmlnamelow.c[q[2]] == 'b' && htmlnamelow.c[q[3]] == 'o' &&
           htmlnamelow.c[q[4]] == 'd' && htmlnamelow.c[q[5]] == 'y' && q[6] == '>';
}

// Whether blank text in e, right after an element's start or end, would
// change nothing but the outer cell's text, if any: e's first text child
// is over, or it counts for no table, or for one that has matched already,
// with no texts kept.
__attribute__((always_inline)) inline bool htmltree::blanksquiet(const htmlelem &e) const
{
    if (e.first == 2)
        return true;
    if (wanttexts)
        return false;
    int k = texttable(e);
    return k < 0 || tables[size_t(k)].matched;
}

// The end of the blanks from q, up to stop, or null if they are there and
// not quiet in e.
__attribute__((always_inline)) inline const unsigned char *
htmltree::quietblanks(const unsigned char *q, const unsigned char *stop, const htmlelem &e) const
{
    const unsigned char *r = pastblanks(q, stop);
    return r == q || blanksquiet(e) ? r : nullptr;
}

// The same for blanks from q to r known from a seam, r the "<" of a start
// tag that a seam holds: null too where the tokenizer would not hand the
// tag over whole, with 64 bytes or fewer after its "<" before e.
__attribute__((always_inline)) inline const unsigned char *
htmltree::seamblanks(const unsigned char *q, const unsigned char *r, const unsigned char *e, const htmlelem &x) const
{
    return (r == q || blanksquiet(x)) && e - r > 65 ? r : nullptr;
}

// Blank text [from, to) in the current element, taken with what follows
// it: the outer cell's text too, unless a hidden element lies between.
__attribute__((always_inline)) inline void htmltree::blanksto(const unsigned char *from, const unsigned char *to)
{
    if (ncells == 0 || to == from)
        return;
    const htmlelem &x = stack[open - 1];
    int h = x.hid > x.tailhid ? x.hid : x.tailhid;
    if (h <= cells[ncells - 1].depth)
        htmladd(raw, from, size_t(to - from));
}

// What a row opened in the place of the one before, element x in parent
// and record r, has new of its element and record; the rest is the row
// before's.
__attribute__((always_inline)) inline void htmltree::rowagain(htmlelem &parent, htmlelem &x, htmlrowrec &r)
{
    // A child node starts in the parent, whose first text is over.
    parent.tailhid = -1;
    nonchar = 0;
    rawtop = nullptr;
    x.first = quietfirst;
    x.tailhid = -1;
    x.index = elements++;
    r.cells.clear();
    r.chars = rowchars.len;
    r.index = x.index;
    r.spans = false;
    r.key2 = x.index;
}

// The element and records of a row right after a row of no style in one
// section of one table, in the same parent: those place() and opentable()
// would make, the most of which the row before left as they are.
inline void htmltree::reopenrow()
{
    htmlelem &parent = stack[open - 1];
    htmlelem &x = stack[open++];
    htmlrowrec &r = rows[nrows];
    rowagain(parent, x, r);
    writesinto(r, r.members[0].first);
    x.row = short(nrows++);
}

// The row x, of record r, that writes its cells into table t, ended and
// the next opened in its place, in one: as enddirect() and popping it,
// then reopenrow(), would leave them. Such a row is never a <thead>'s own,
// and a cell of it was the last tag taken, so no table's attributes wait.
__attribute__((always_inline)) inline void htmltree::nextrow(htmltablerec &t, htmlrowrec &r, htmlelem &x)
{
    putdirect(t, r, t.cells.size() - r.first);
    t.spans |= r.spans;
    ptag = t_tr;
    rowagain(stack[open - 2], x, r);
    r.first = t.cells.size();
}

// The cell at at, after its "<", in the row top, taken whole: written to
// cellsto and charsto, its text added to the outer cell's when outer is
// given, and where it ends returned. Or only its plain start tag taken,
// its element opened, and where the tag ends set in opened; or neither, and
// null, with nothing changed. known: where its start tag ends, when read
// already. A seam read before that follows the cell is set in seam; else
// seaming marks its end tags, to keep what follows them as one.
__attribute__((always_inline)) inline const unsigned char *
htmltree::onecell(const unsigned char *at, const unsigned char *stop, htmlelem &top, std::vector<htmlcell> &cellsto,
                  htmlbuf &charsto, htmlcellrec *outer, const unsigned char **opened, const unsigned char *known,
                  htmlseaming &seaming, const htmlseam **seam)
{
    htmltag tag = (at[1] | 0x20) == 'd' ? t_td : t_th;
    const unsigned char *start = known ? known : seentag(lastcell, at, stop);
    if (!start)
        return nullptr;
    if (seaming.from) {
        // The end tags of the cell before, the blanks after them and this
        // start tag, each as read.
        long len = start - seaming.from;
        if (len <= 32 && seaming.row) {
            htmlrowseam &m = rowseams[rowseamnext];
            rowseamnext ^= 1;
            memcpy(m.bytes, seaming.from, size_t(len));
            m.len = int(len);
            m.need = (uint64_t(1) << len) - 1;
            m.rowat = seaming.rowat;
            m.rowend = seaming.rowend;
            m.cellat = seaming.cellat;
        } else if (len <= 32) {
            htmlseam &m = seams[seaming.slot];
            memcpy(m.bytes, seaming.from, size_t(len));
            m.len = int(len);
            m.need = (uint64_t(1) << len) - 1;
            m.blanks = int(at - 1 - seaming.from) - seaming.ends;
            m.start = int(len) - seaming.ends;
            m.in = seaming.in;
        }
        seaming.from = nullptr;
    }
    const unsigned char *q = start;
    // One element around the text, if any, and its link.
    const unsigned char *href = nullptr;
    size_t hreflen = 0;
    // What the cell's end reads of it, set where it is found, so that no
    // later step asks again whether there is one: the end tags' length,
    // the seam's slot, and the last element the cell opens.
    bool inner = false;
    htmltag innertag = t_other, lasttag = tag;
    int ends = 5, slot = tag == t_th ? 4 : 0;
    if (q[0] == '<' && htmlletter(q[1]) && open < htmldepthmax) {
        // <a and <b, the most, known by their letter.
        unsigned char c = q[1] | 0x20;
        int n = 1;
        htmltag t;
        if ((c == 'a' || c == 'b') && (q[2] == '>' || htmlblank(q[2]))) {
            t = c == 'a' ? t_a : t_b;
        } else {
            uint64_t w[2] = {0, 0}, dots;
            n = nameword(q + 1, w[0], dots);
            t = n < 8 ? htmlname(w, n) : t_other;
        }
        if (t != t_other && htmlinline.is[t] && htmlcloses.plain[tag][t]) {
            if (const unsigned char *r = plaintag(q + 1 + n, stop, t == t_a ? &href : nullptr, &hreflen)) {
                inner = true;
                innertag = lasttag = t;
                ends += n + 3;
                slot |= t == t_b ? 1 : t == t_a ? 2 : 3;
                q = r;
            }
        }
    }
    // Its text, with its references decoded into refcell, if any. Most
    // are short and plain, read once for their end and their cleaning.
    const unsigned char *text = q, *from = q;
    bool refs = false;
    const shorttext *once = nullptr;
#if defined(__SSE2__)
    shorttext blocks;
    if (q < stop) {
        // Where the first "<" or "&" is, 16 bytes at a time, up to 32.
        auto ends = [&](int i) {
            __m128i v = blocks.v[i];
            return uint32_t(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')))));
        };
        blocks.white = blocks.bad = 0;
        shortblock(q, 0, blocks);
        uint32_t at = ends(0);
        if (!at) {
            shortblock(q, 1, blocks);
            at = ends(1) << 16;
        }
        int k = __builtin_ctz(at | 0x80000000u);
        uint32_t before = (1u << k) - 1;
        if (at && q[k] == '<' && (!(blocks.bad & before) || shortwide(blocks, before)) && q + k < stop) {
            once = &blocks;
            q += k;
        } else if (k < 16 && q[k] == '&' && q + k < stop && (k == 0 || cellspan(q) == k)) {
            // One reference, then text up to a "<" within 16 bytes, as
            // most cells that have one are: what the loop below makes of
            // it, with no loop. Each piece is under 16 bytes and copied as
            // 16, with room for all three and the pad.
            refcell.len = 0;
            char *w = htmlroom(refcell, 64);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(w), blocks.v[0]);
            refcell.len = size_t(k);
            int used = cellref(q + k + 1, stop, refcell);
            const unsigned char *r = q + k + 1 + used;
            int j = used < 0 ? 16 : cellspan(r);
            if (j < 16 && r[j] == '<' && r + j < stop) {
                memcpy(refcell.p + refcell.len, r, 16);
                refcell.len += size_t(j);
                refs = true;
                q = from = r + j;
            }
        }
    }
    if (!once && !refs)
#endif
    while (q < stop) {
        int k = cellspan(q);
        q += k;
        if (k == 16)
            continue;
        if (q >= stop || *q != '&')
            break;
        if (!refs)
            refcell.len = 0;
        refs = true;
        htmladd(refcell, from, size_t(q - from));
        int used = cellref(q + 1, stop, refcell);
        if (used < 0) {
            q = stop;
            break;
        }
        q += 1 + used;
        from = q;
    }
    const unsigned char *end = q;
    if (refs) {
        // None left where a reference ends the text, as the one taken
        // above does.
        if (q != from)
            htmladd(refcell, from, size_t(q - from));
        htmlroom(refcell, cleanpad);
        text = reinterpret_cast<const unsigned char *>(refcell.p);
        end = text + refcell.len;
    }
    size_t n = size_t(end - text);
    if (ptag == t_table)
        dropattrs();
    ptag = tag;
    const htmlseam &m = seams[slot];
    if (q + 32 <= stop && m.in == innertag && sameseam(q, m)) {
        *seam = &m;
    } else {
        if (q >= stop || (inner && !htmlendis(q, innertag)) || !htmlendis(q + ends - 5, tag)) {
            pcolgiven = prowgiven = false;
            openplain(tag);
            *opened = start;
            return nullptr;
        }
        // A row seam's places are not read in a cell's.
        seaming.from = q;
        seaming.ends = ends;
        seaming.slot = slot;
        seaming.in = innertag;
        seaming.row = false;
    }
    q += ends;
    // As the elements' starts would: a child node starts in the row.
    ptag = lasttag;
    if (top.first == 1)
        top.first = 2;
    top.tailhid = -1;
    nonchar = 0;
    elements += 1 + inner;
    // The text is the first text child of its element, which counts for
    // the table.
    if (quietfirst == 0 && n > 0) {
        htmltablerec &m = tables[ntables - 1];
        if (!m.matched) {
            m.matched = matches(text, n);
            nowmatched(m);
        }
    }
    putcell(cellsto, charsto, text, n, reinterpret_cast<const char *>(href), hreflen, tag == t_th, href != nullptr, 1,
            1, once);
    if (outer) {
        htmladd(raw, text, n);
        if (href && !outer->hashref) {
            outer->hashref = true;
            outer->href.assign(reinterpret_cast<const char *>(href), hreflen);
        }
    }
    rawtop = nullptr;
    return q;
}

// Most cells are a start tag of plain attributes and plain text, maybe in
// one element such as <b> or <a href>, and their end tags, in a row: such
// a cell, found whole from p (after its "<", with 64 bytes at hand), goes
// where its elements would put it, with none made, and so do the cells
// after it in the row, and the rows after it whose start tags are plain.
// Any other cell whose start tag is plain has only that taken, and its
// element opens as any would. Returns the bytes taken, or 0, with nothing
// changed.
inline int htmltree::wholecell(const unsigned char *p, const unsigned char *e)
{
    static_assert(htmlcloses.plain[t_tr][t_td] && htmlcloses.plain[t_tr][t_th], "a cell ends no row");
    static_assert(htmlcloses.plain[t_table][t_tbody], "a <tbody> ends nothing in a table");
    // Reads stop short of the end by 16 bytes and a cleaned text's pad.
    const unsigned char *stop = e - 16 - cleanpad;
    // at: the cell's name, after its "<"; taken: the end of what is taken
    // so far, a cell or a row's start tag.
    const unsigned char *at = p, *taken = p;
    // The outer cell's text as it was before the blanks ahead of this
    // cell: they are not taken with it if the cell is not.
    size_t rawback = raw.len;
    htmlseaming seaming{nullptr, 0, 0, t_other, false, 0, 0, 0};
    const unsigned char *known = nullptr;
    for (;;) {
        if (wanttexts || open <= 1 || open > htmldepthmax || html < 10) {
            raw.len = rawback;
            return int(taken - p);
        }
        htmlelem &top = stack[open - 1];
        if (top.tag != t_tr || top.row < 0) {
            raw.len = rawback;
            return int(taken - p);
        }
        // A table in a cell: its cells' texts, and the blanks between them,
        // are the outer cell's text too, unless a hidden element lies
        // between, and its first link is the outer cell's if it has none.
        htmlcellrec *outer = ncells > 0 ? &cells[ncells - 1] : nullptr;
        bool intoouter = outer && top.hid <= outer->depth;
        // A row in one section of one table writes its cells into that
        // table's; any other keeps them until its end, as an open cell
        // would at its end.
        htmlrowrec &row = rows[size_t(top.row)];
        htmltablerec *direct = row.direct >= 0 ? &tables[size_t(row.direct)] : nullptr;
        std::vector<htmlcell> &cellsto = direct ? direct->cells : row.cells;
        htmlbuf &charsto = direct ? direct->chars : rowchars;
        // A row of no style, in one section of one table, is followed by
        // rows in the same: the next opens in its place, with its records,
        // so that all read of them here holds for it too.
        const bool inplace = direct && !top.hidden && row.members.size() == 1;
        for (;;) {
            const unsigned char *q;
            for (;;) {
                const unsigned char *opened = nullptr;
                const htmlseam *seam = nullptr;
                q = onecell(at, stop, top, cellsto, charsto, intoouter ? outer : nullptr, &opened, known, seaming,
                            &seam);
                if (opened)
                    return int(opened - p);
                if (!q) {
                    raw.len = rawback;
                    return int(taken - p);
                }
                taken = q;
                // The next cell in the row, as the tokenizer would hand it
                // over, after the blanks between: text of the row, which
                // changes nothing when quiet, but an outer cell's. A seam read
                // before knows them and the cell's start tag.
                if (seam) {
                    if (!(q = seamblanks(q, q + seam->blanks, e, top)))
                        return int(taken - p);
                } else {
                    // A comment right after the cell, as before a row's end
                    // tag, is a node of the row that changes nothing kept
                    // there: passed over, and no seam is made of it.
                    if (q[0] == '<' && q[1] == '!' && q[2] == '-' && q[3] == '-') {
                        const unsigned char *z = commentend(q + 4, stop);
                        if (!z)
                            return int(taken - p);
                        childnode();
                        seaming.from = nullptr;
                        taken = q = z;
                    }
                    // Mostly the row's end tag, after its last cell.
                    if (q[0] == '<' && q[1] == '/')
                        break;
                    if (!(q = quietblanks(q, stop, top)))
                        return int(taken - p);
                    if (!tstartat(q, e, 'd', 'h'))
                        break;
                }
                // As blanksto() would, with what it reads known for the row.
                rawback = raw.len;
                if (intoouter)
                    htmladd(raw, taken, size_t(q - taken));
                at = q + 1;
                known = seam ? taken + seam->start : nullptr;
            }
            seaming.from = nullptr;
            // The row's end tag, the blanks after it, as in the row, and the
            // next row's start tag, and the blanks after that before its first
            // cell; or a row seam read before.
            if (e - q <= 65)
                return int(taken - p);
            const htmlrowseam *seam = nullptr;
            if (q + 32 <= stop)
                for (const htmlrowseam &m : rowseams)
                    if (sameseam(q, m)) {
                        seam = &m;
                        break;
                    }
            if (!seam && !htmlendis(q, t_tr))
                return int(taken - p);
            bool same = inplace;
            // The next row in place, from a row seam, with no outer cell to
            // take blanks and none to read in the parent or the next row:
            // all at once.
            if (same && seam && ncells == 0 && e - (q + seam->cellat) > 65 &&
                (seam->rowat == 5 || blanksquiet(stack[open - 2])) &&
                (seam->cellat == seam->rowend || quietfirst == 2)) {
                nextrow(*direct, row, top);
                taken = q + seam->rowend;
                at = q + seam->cellat + 1;
                known = q + seam->len;
                rawback = raw.len;
                continue;
            }
            blanksto(taken, q);
            if (same) {
                // Ends as popmore() would end it: no texts kept, no cell or
                // table of its own, not hidden.
                nonchar = 0;
                rawtop = nullptr;
                enddirect(row);
                open--;
            } else {
                pop();
            }
            const unsigned char *rowend = q;
            taken = q += 5;
            // Then, as the tokenizer would hand them over, the ends of the
            // sections and of the table after their last rows and a <tbody>,
            // with the blanks between, until the next row; or, from a row seam,
            // the blanks before it. The bytes from "</tr>" to the next cell
            // make a row seam to keep when so read with no section between.
            bool keep = !seam;
            if (seam) {
                if (!(q = seamblanks(q, rowend + seam->rowat, e, stack[open - 1])))
                    return int(taken - p);
            } else {
                for (;;) {
                    if (!(q = quietblanks(q, stop, stack[open - 1])))
                        return int(taken - p);
                    if (tstartat(q, e, 'r', 'r'))
                        break;
                    if (e - q <= 65)
                        return int(taken - p);
                    htmltag t = stack[open - 1].tag;
                    if ((t == t_tbody || t == t_thead || t == t_tfoot || t == t_table) && htmlendis(q, t)) {
                        blanksto(taken, q);
                        pop();
                        taken = q += 3 + htmlslots.len[t];
                        // What follows a table is its parent's, and may be
                        // more.
                        if (t == t_table || open <= 1)
                            return int(taken - p);
                    } else if (t == t_table && open <= htmldepthmax && tbodyat(q)) {
                        blanksto(taken, q);
                        if (ptag == t_table)
                            dropattrs();
                        ptag = t_tbody;
                        pcolgiven = prowgiven = false;
                        openplain(t_tbody);
                        taken = q += 7;
                    } else {
                        return int(taken - p);
                    }
                    same = keep = false;
                }
            }
            rawback = raw.len;
            blanksto(taken, q);
            const unsigned char *rowat = q;
            int k = wholerow(q + 1, e, same, seam ? rowend + seam->rowend : nullptr);
            if (k == 0) {
                raw.len = rawback;
                return int(taken - p);
            }
            taken = q += 1 + k;
            const unsigned char *rowstart = q;
            if (seam) {
                if (!(q = seamblanks(q, rowend + seam->cellat, e, stack[open - 1])))
                    return int(taken - p);
            } else {
                if (!(q = quietblanks(q, stop, stack[open - 1])))
                    return int(taken - p);
                if (!tstartat(q, e, 'd', 'h'))
                    return int(taken - p);
            }
            rawback = raw.len;
            blanksto(taken, q);
            at = q + 1;
            known = seam ? rowend + seam->len : nullptr;
            if (keep)
                seaming = {rowend, 0, 0, t_other, true, int(rowat - rowend), int(rowstart - rowend), int(q - rowend)};
            if (!same)
                break;
        }
    }
}
