// The tokenizer of HTML's rules: markup read as lxml's parser reads it, fed
// in pieces of any size. Every state is a small record that survives
// between two pieces, so a piece may end anywhere: inside a name, a quoted
// value, a reference, a comment or a script.
//
// It tells its handler (the element stack of htmltree.h) what it finds:
//   text(p, n)            text bytes, as written, in the current element
//   reftext(p, n)         what a reference in text gives
//   lt()                  a "<" that starts no markup, as text
//   starttag(name, n, k, w)  a start tag's name, lower case, before its
//                         attributes; k bytes of it are the name as the
//                         parser first looks ahead at it; w its first 16
//                         bytes as two words, the first byte lowest
//   attrname(name, n, w)  an attribute's name (w: its first 8 bytes as a
//                         word, the first lowest); returns what to keep of its
//                         value: a_keep for the bytes, a_style for the test
//                         of a hidden element
//   attrbytes(p, n)       decoded bytes of a kept value
//   attrend(given, hide)  a kept attribute ends (one attrname did not
//                         answer a_drop); given: it had a value
//   tagend(selfclose)     the start tag ends, with "/>" or not
//   endtag(name, n, w)    an end tag
//   endcurrent(p, e)      an end tag at p, after "</", if it is the current
//                         element's and ends right after its name: done,
//                         and returns the bytes it took; else 0
//   wholecell(p, e)       a cell at p, after "<", "td" or "th" and a blank
//                         or ">": what the handler takes of it at once, its
//                         start tag or the whole cell, and maybe what
//                         follows it up to a tag's end, done, and returns
//                         the bytes it took; else 0. 64 bytes from p are in
//                         the piece
//   wholerow(p, e)        the same for a row, "tr": its start tag at once
//   node()                a comment or a processing instruction
//   doctype()             a document type declaration
//   eof()                 the input ends, here or at a byte 0
//   rawname()             the name of the current element when its text is
//                         raw (script, style), else null
//   rawclose(name, n, w)  a start tag right at the start of raw text closes
//                         the raw element: done if so, and returns true
//   halted()              the handler has stopped the input
#pragma once

#include "htmlentities.h"
#include "htmlmarks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

enum : unsigned char { a_drop = 0, a_keep = 1, a_style = 2 };

enum : unsigned char {
    h_text, h_lt, h_tagname, h_attrs, h_slash, h_bogus, h_bogusslash, h_aname, h_afteraname, h_beforeval,
    h_valq, h_valu, h_endstart, h_endname, h_endafter, h_endskip, h_bang, h_bangdash, h_doctypekw, h_comment,
    h_pi, h_piname, h_pibody, h_doctype, h_rawstart, h_rawstartlt, h_rawstartname, h_raw, h_rawlt, h_rawend,
    h_refamp, h_refhash, h_refname, h_refdec, h_refhex, h_done,
};

constexpr int htmlnamemax = 100;   // the parser's longest name; more is cut

// The sets of bytes the tokenizer walks to, a block at a time: what ends
// text, raw text, a value in double or in single quotes, and a comment.
enum : unsigned char { m_text, m_raw, m_dq, m_sq, m_gt, m_kinds };

struct htmlscan {
    unsigned char st;
    unsigned char ret;          // the state a reference returns to
    bool runstart;              // a content item starts at the next byte
    char name[htmlnamemax + 1];
    int namelen;
    uint64_t word[2];           // name's first 16 bytes, the first lowest, zero after
    int prefixlen;
    char aname[htmlnamemax + 1];
    char written[htmlnamemax + 1];   // a name at the start of raw text, as written
    int anamelen;
    uint64_t aword;             // aname's first 8 bytes, as word is name's
    unsigned char amode;        // what the handler keeps of the value
    bool given;                 // the attribute has a value
    bool cut;                   // an invalid reference ended the value
    unsigned char quote;
    int stylematch;             // bytes of "display:none" matched
    bool stylehit;
    char ref[htmlentitymax + 2];
    int reflen;
    unsigned refval;
    int kw;                     // bytes matched of a keyword or a raw end tag
    unsigned char dtphase;
    unsigned char dtquote;
    unsigned char last[3];      // the last bytes of a comment, newest last
    int commentlen;             // its bytes so far, up to 3
    const char *raw;            // the raw element's name while in its text, else null
    int rawlen;
    unsigned char prolog;       // 0 before a declaration, 1 after it, 2 in content
    bool afterdt;               // a declaration in content has just ended
    markfn mark[m_kinds];       // each set's kernel
};

// A name is kept as bytes and, for the handler's look-ups, as words too:
// made as it grows, they are read whole rather than pieced together from
// bytes just written.
inline void namefirst(htmlscan &s, char c)
{
    s.name[0] = c;
    s.namelen = 1;
    s.word[0] = (unsigned char)c;
    s.word[1] = 0;
}

inline void nameadd(htmlscan &s, char c)
{
    if (s.namelen < 16)
        s.word[s.namelen >> 3] |= uint64_t((unsigned char)c) << (8 * (s.namelen & 7));
    s.name[s.namelen++] = c;
}

inline void startscan(htmlscan &s, simdpath path = chosenpath())
{
    memset(&s, 0, sizeof s);
    s.st = h_text;
    s.runstart = true;
    s.mark[m_text] = textmarker<true>(path);
    s.mark[m_raw] = textmarker<false>(path);
    s.mark[m_dq] = markerfor<byteset<false, '"', '&', 0>>(path);
    s.mark[m_sq] = markerfor<byteset<false, '\'', '&', 0>>(path);
    s.mark[m_gt] = markerfor<byteset<false, '>', 0>>(path);
}

// The marks of one piece: each set's block last marked, 64 bytes from the
// piece's start, kept while the walk is in it. A block cut by the piece's
// end is marked from a copy padded with 0, which is in every set.
struct htmlblocks {
    const unsigned char *base, *end;
    const unsigned char *at[m_kinds];
    uint64_t bits[m_kinds];
};

inline void startblocks(htmlblocks &m, const unsigned char *p, const unsigned char *e)
{
    m.base = p;
    m.end = e;
    for (int k = 0; k < m_kinds; k++)
        m.at[k] = nullptr;
}

// The first byte of set k from p on, or the piece's end.
template <int k> inline const unsigned char *marked(const htmlscan &s, htmlblocks &m, const unsigned char *p)
{
    for (;;) {
        size_t off = size_t(p - m.base);
        const unsigned char *b = p - (off & 63);
        if (m.at[k] != b) {
            m.at[k] = b;
            if (m.end - b >= 64) {
                s.mark[k](b, 1, &m.bits[k]);
            } else {
                unsigned char pad[64] = {};
                memcpy(pad, b, size_t(m.end - b));
                s.mark[k](pad, 1, &m.bits[k]);
            }
        }
        uint64_t w = m.bits[k] >> (off & 63);
        if (w) {
            const unsigned char *q = p + __builtin_ctzll(w);
            return q < m.end ? q : m.end;
        }
        p = b + 64;
        if (p >= m.end)
            return m.end;
    }
}

constexpr auto htmlblanks = [] {
    struct {
        bool in[256];
    } t{};
    t.in[(unsigned char)' '] = t.in[(unsigned char)'\t'] = t.in[(unsigned char)'\n'] = t.in[(unsigned char)'\r'] = true;
    return t;
}();

inline bool htmlblank(unsigned char c)
{
    return htmlblanks.in[c];
}

inline bool htmlletter(unsigned char c)
{
    return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

inline bool htmldigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// The bytes that end a run of text, as the text marks have them.
constexpr auto htmltextstops = [] {
    struct {
        bool in[256];
    } t{};
    for (int c = 0; c < 0x20; c++)
        t.in[c] = c != '\t' && c != '\n' && c != '\r';
    t.in[(unsigned char)'<'] = t.in[(unsigned char)'&'] = true;
    return t;
}();

// The bytes before the first that ends a run of text among the 16 from p,
// or 16.
inline int textspanplain(const unsigned char *p)
{
    int i = 0;
#pragma GCC unroll 16
    for (; i < 16; i++)
        if (htmltextstops.in[p[i]])
            break;
    return i;
}

#if defined(__SSE2__)
// Whether each byte lies in [lo, lo + span], as one unsigned compare of its
// distance from lo.
__attribute__((always_inline)) inline __m128i bytesin(__m128i v, char lo, char span)
{
    __m128i d = _mm_sub_epi8(v, _mm_set1_epi8(lo));
    return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(span)), d);
}

// The same in one block: the text marks' own test of the bytes.
__attribute__((always_inline)) inline int textspansse2(const unsigned char *p)
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    return __builtin_ctz(unsigned(_mm_movemask_epi8(insetsse2(v, textbytes<true>()))) | 0x10000u);
}
#endif

__attribute__((always_inline)) inline int textspan(const unsigned char *p)
{
#if defined(__SSE2__)
    return textspansse2(p);
#else
    return textspanplain(p);
#endif
}

// The bytes of a tag or attribute name.
constexpr auto htmlnamebytes = [] {
    struct {
        bool in[256];
    } t{};
    for (int c = 0; c < 256; c++)
        t.in[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                  c == '-' || c == '_' || c == '.';
    return t;
}();

// The bytes of a name made lower case, and 0 for any other byte.
constexpr auto htmlnamelow = [] {
    struct {
        unsigned char c[256];
    } t{};
    for (int c = 0; c < 256; c++)
        if (htmlnamebytes.in[c])
            t.c[c] = (unsigned char)(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    return t;
}();

inline bool htmlnamebyte(unsigned char c)
{
    return htmlnamebytes.in[c];
}

inline char htmllower(unsigned char c)
{
    return char(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
}

// The code points that the parser keeps from a reference.
inline bool htmlischar(unsigned v)
{
    return v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v <= 0xD7FF) || (v >= 0xE000 && v <= 0xFFFD) ||
           (v >= 0x10000 && v <= 0x10FFFF);
}

constexpr int htmlutf8(unsigned v, unsigned char *out)
{
    if (v < 0x80) {
        out[0] = (unsigned char)v;
        return 1;
    }
    if (v < 0x800) {
        out[0] = (unsigned char)(0xC0 | (v >> 6));
        out[1] = (unsigned char)(0x80 | (v & 0x3F));
        return 2;
    }
    if (v < 0x10000) {
        out[0] = (unsigned char)(0xE0 | (v >> 12));
        out[1] = (unsigned char)(0x80 | ((v >> 6) & 0x3F));
        out[2] = (unsigned char)(0x80 | (v & 0x3F));
        return 3;
    }
    out[0] = (unsigned char)(0xF0 | (v >> 18));
    out[1] = (unsigned char)(0x80 | ((v >> 12) & 0x3F));
    out[2] = (unsigned char)(0x80 | ((v >> 6) & 0x3F));
    out[3] = (unsigned char)(0x80 | (v & 0x3F));
    return 4;
}

// A reference's name of up to 8 bytes as one word, the first byte lowest.
constexpr uint64_t htmlrefword(const char *name, int n)
{
    uint64_t w = 0;
    for (int i = 0; i < n; i++)
        w |= uint64_t((unsigned char)name[i]) << (8 * i);
    return w;
}

constexpr unsigned htmlrefhash(uint64_t w)
{
    return unsigned((w * 0x9E3779B97F4A7C15ull) >> 54);
}

// The named references by the hash of their word, in slots built when the
// program is compiled: the entry's number, from 1; 0 is no entry. Each
// entry's character is kept as UTF-8 too, its bytes and their count.
constexpr auto htmlrefslots = [] {
    struct {
        unsigned short slot[1024];
        uint64_t word[htmlentitycount + 1];
        unsigned char utf8[htmlentitycount + 1][4];
        unsigned char utf8len[htmlentitycount + 1];
    } t{};
    for (int i = 0; i < htmlentitycount; i++) {
        int n = 0;
        while (htmlentities[i].name[n])
            n++;
        uint64_t w = htmlrefword(htmlentities[i].name, n);
        t.word[i + 1] = w;
        t.utf8len[i + 1] = (unsigned char)htmlutf8(htmlentities[i].code, t.utf8[i + 1]);
        unsigned h = htmlrefhash(w);
        while (t.slot[h])
            h = (h + 1) & 1023u;
        t.slot[h] = (unsigned short)(i + 1);
    }
    return t;
}();

// The entry of the named reference whose name is w, as htmlrefword()
// makes it, from 1, or 0.
inline int htmlentityword(uint64_t w)
{
    for (unsigned h = htmlrefhash(w);; h = (h + 1) & 1023u) {
        int i = htmlrefslots.slot[h];
        if (!i || htmlrefslots.word[i] == w)
            return i;
    }
}

// The code point of a named reference, or 0.
inline unsigned htmlentity(const char *name, int n)
{
    static_assert(htmlentitymax <= 8, "a reference's name fits a word");
    if (n <= 0 || n > htmlentitymax)
        return 0;
    uint64_t w = 0;
    memcpy(&w, name, size_t(n));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    int i = htmlentityword(w);
    return i ? htmlentities[i - 1].code : 0;
}

// A digit of a numeric reference, decimal or hexadecimal, or -1.
inline int refdigit(unsigned char c, bool hex)
{
    if (htmldigit(c))
        return c - '0';
    if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
        return (c | 0x20) - 'a' + 10;
    return -1;
}

// A numeric reference's value with one more digit; past Unicode it stops
// growing, out of range whatever follows.
inline unsigned refgrow(unsigned v, int d, bool hex)
{
    return v < 0x110000 ? v * (hex ? 16 : 10) + unsigned(d) : v;
}

// The state content goes on in after an item: raw text in a script or a
// style, else plain text.
template <class H> __attribute__((always_inline)) inline void content(htmlscan &s, H &h)
{
    s.runstart = true;
    if (h.halted()) {
        s.st = h_done;
        return;
    }
    // The name is kept only for raw text, the one place it is read; out of
    // it, none.
    if (const char *raw = h.rawname()) {
        s.raw = raw;
        s.rawlen = int(strlen(raw));
        s.st = h_rawstart;
    } else {
        s.raw = nullptr;
        s.st = h_text;
    }
}

// The same after an end tag. One read in plain text leaves no raw element
// current: none holds an element, as a start tag in raw text is read only
// when it has closed the raw element. So only one read in raw text asks.
template <class H> __attribute__((always_inline)) inline void endcontent(htmlscan &s, H &h)
{
    if (s.raw) {
        content(s, h);
        return;
    }
    s.runstart = true;
    s.st = h.halted() ? h_done : h_text;
}

// Bytes of an attribute value, once decoded.
template <class H> inline void valuebytes(htmlscan &s, H &h, const unsigned char *p, size_t n)
{
    if (s.cut)
        return;
    if (s.amode & a_style) {
        // Spaces are taken out before the test, as the reader of the
        // hidden elements does; no other white space.
        static const char want[] = "display:none";
        for (size_t i = 0; i < n && !s.stylehit; i++) {
            unsigned char c = p[i];
            if (c == ' ')
                continue;
            if (c == (unsigned char)want[s.stylematch])
                s.stylematch++;
            else
                s.stylematch = c == 'd' ? 1 : 0;
            if (s.stylematch == 12)
                s.stylehit = true;
        }
    }
    if (s.amode & a_keep)
        h.attrbytes(p, n);
}

// What a reference gives, to text or to a value.
template <class H> inline void refout(htmlscan &s, H &h, const unsigned char *p, size_t n)
{
    if (s.ret == h_text)
        h.reftext(p, n);
    else
        valuebytes(s, h, p, n);
}

// A numeric reference has ended: its code point, or nothing (in a value,
// the parser's buffer ends there).
template <class H> inline void refnumber(htmlscan &s, H &h)
{
    if (htmlischar(s.refval)) {
        unsigned char out[4];
        refout(s, h, out, size_t(htmlutf8(s.refval, out)));
    } else if (s.ret == h_text) {
        s.runstart = true;
    } else {
        s.cut = true;
    }
}

// A named reference that is not decoded stays as written.
template <class H> inline void refliteral(htmlscan &s, H &h)
{
    unsigned char out[htmlentitymax + 3];
    out[0] = '&';
    memcpy(out + 1, s.ref, size_t(s.reflen));
    refout(s, h, out, size_t(s.reflen) + 1);
}

template <class H> inline void attrstart(htmlscan &s, H &h)
{
    s.amode = h.attrname(s.aname, s.anamelen, s.aword);
    // A value no one keeps is read with none of these.
    if (s.amode != a_drop) {
        s.given = false;
        s.cut = false;
        s.stylematch = 0;
        s.stylehit = false;
    }
}

template <class H> inline void attrfinish(htmlscan &s, H &h)
{
    if (s.amode != a_drop)
        h.attrend(s.given, s.stylehit);
}

// The start tag's end: its element, and raw text after a script or style.
template <class H> __attribute__((always_inline)) inline void tagfinish(htmlscan &s, H &h, bool selfclose)
{
    h.tagend(selfclose);
    content(s, h);
}

template <class H> __attribute__((always_inline)) inline void endfinish(htmlscan &s, H &h)
{
    h.endtag(s.name, s.namelen, s.word);
    endcontent(s, h);
}

// A byte 0 where the parser looks for the next item ends its input.
template <class H> inline void halt(htmlscan &s, H &h)
{
    h.eof();
    s.st = h_done;
}

// The run of name bytes from p, lowered, added to the len bytes of name,
// up to htmlnamemax, and the first 8 * words of them to word; returns where
// it stopped. The counts stay in registers while it runs; dot tells of a
// "." among the bytes added.
inline const unsigned char *namerun(const unsigned char *p, const unsigned char *e, char *name, int &len,
                                    uint64_t *word, int words, bool &dot)
{
    int n = len;
    uint64_t w0 = word[0], w1 = words > 1 ? word[1] : 0;
    unsigned char l;
    bool d = false;
    while (p < e && (l = htmlnamelow.c[*p]) && n < htmlnamemax) {
        if (n < 8)
            w0 |= uint64_t(l) << (8 * n);
        else if (n < 16)
            w1 |= uint64_t(l) << (8 * (n - 8));
        d |= l == '.';
        name[n++] = char(l);
        p++;
    }
    len = n;
    word[0] = w0;
    if (words > 1)
        word[1] = w1;
    dot = d;
    return p;
}

// A name's first 8 bytes from p read as one word, when 8 bytes are at
// hand: returns how many of them are name bytes, 8 if the name may go on;
// low gets those bytes lowered and 0 after them, dots a high bit at each
// ".". Each byte's tests are sums that set its high bit, as its low seven
// bits are at or above a bound, with no carry into the next byte.
inline int namewordplain(const unsigned char *p, uint64_t &low, uint64_t &dots)
{
    constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    uint64_t w;
    memcpy(&w, p, 8);
    uint64_t x = w & ~high, lx = x | 0x20 * ones;
    auto ge = [](uint64_t v, unsigned lo) { return v + (0x80 - lo) * ones; };
    uint64_t letter = ge(lx, 'a') & ~ge(lx, 'z' + 1);
    uint64_t digitcolon = ge(x, '0') & ~ge(x, ':' + 1);
    uint64_t dashdot = ge(x, '-') & ~ge(x, '.' + 1);
    uint64_t under = ge(x, '_') & ~ge(x, '_' + 1);
    uint64_t in = (letter | digitcolon | dashdot | under) & ~w & high;
    uint64_t out = ~in & high;
    int n = out ? __builtin_ctzll(out) >> 3 : 8;
    uint64_t keep = n == 8 ? ~0ull : (uint64_t(1) << (8 * n)) - 1;
    uint64_t upper = ge(x, 'A') & ~ge(x, 'Z' + 1) & in;
    low = (w | upper >> 2) & keep;
    dots = ge(x, '.') & ~ge(x, '.' + 1) & in & keep;
    return n;
}

#if defined(__SSE2__)
// The same reading in vector registers: a range is one compare there, and
// its bounds come from memory rather than as wide constants built each time.
__attribute__((always_inline)) inline int namewordsse2(const unsigned char *p, uint64_t &low, uint64_t &dots)
{
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    __m128i in = _mm_or_si128(_mm_or_si128(bytesin(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 25), bytesin(v, '0', 10)),
                              _mm_or_si128(bytesin(v, '-', 1), _mm_cmpeq_epi8(v, _mm_set1_epi8('_'))));
    // The upper half is 0, no name byte: a name of all 8 stops at the 9th.
    int n = __builtin_ctz(~unsigned(_mm_movemask_epi8(in)));
    __m128i lowered = _mm_or_si128(v, _mm_and_si128(bytesin(v, 'A', 25), _mm_set1_epi8(0x20)));
    __m128i dotbits = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')), _mm_set1_epi8(char(0x80)));
    uint64_t w, d;
    _mm_storel_epi64(reinterpret_cast<__m128i *>(&w), lowered);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(&d), dotbits);
    uint64_t keep = n == 8 ? ~0ull : (uint64_t(1) << (8 * n)) - 1;
    low = w & keep;
    dots = d & keep;
    return n;
}
#endif

__attribute__((always_inline)) inline int nameword(const unsigned char *p, uint64_t &low, uint64_t &dots)
{
#if defined(__SSE2__)
    return namewordsse2(p, low, dots);
#else
    return namewordplain(p, low, dots);
#endif
}

// Where the first byte q or 0 is among the 16 from p, or 16: two words
// tested whole, in which the lowest byte found is exact.
__attribute__((always_inline)) inline int quoteend(const unsigned char *p, unsigned char q)
{
    constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    for (int i = 0; i < 2; i++) {
        uint64_t w;
        memcpy(&w, p + 8 * i, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        w = __builtin_bswap64(w);
#endif
        uint64_t v = w ^ (q * ones);
        uint64_t hit = (((w - ones) & ~w) | ((v - ones) & ~v)) & high;
        if (hit)
            return 8 * i + (__builtin_ctzll(hit) >> 3);
    }
    return 16;
}

// A name of fewer than 8 bytes, as nameword read it, taken whole.
__attribute__((always_inline)) inline void wordname(htmlscan &s, uint64_t low, int n)
{
    memcpy(s.name, &low, 8);
    s.namelen = n;
    s.word[0] = low;
    s.word[1] = 0;
}

// The state's code is reached straight from the one before when the piece
// goes on, with c the byte at p; the state is kept for the next piece.
#define htmlgo(state, label) \
    do {                     \
        s.st = state;        \
        if (p == e)          \
            return;          \
        c = *p;              \
        goto label;          \
    } while (0)

// The same where the code at label sets the state itself before anything
// reads it: the state is written only if the piece ends here.
#define htmljump(state, label) \
    do {                       \
        if (p == e) {          \
            s.st = state;      \
            return;            \
        }                      \
        c = *p;                \
        goto label;            \
    } while (0)

// After an item: straight on in text, else by the state content chose.
#define htmlcontent()              \
    {                              \
        if (s.st != h_text)        \
            continue;              \
        htmljump(h_text, l_text);  \
    }

// Scans the piece [p, e). Returns where it stopped: e, unless the input has
// been stopped.
template <class H> void htmlfeed(htmlscan &s, H &h, const unsigned char *p, const unsigned char *e)
{
    static const unsigned char space = ' ';
    const unsigned char *q;
    int tn, tk;   // a start tag's name's bytes and its prefix's
    // Where the attributes of the start tag being read begin, when in this
    // piece.
    const unsigned char *tagfrom = nullptr;
    htmlblocks m;
    startblocks(m, p, e);
    // The quick readings look up to 16 bytes ahead: before room, with a
    // block to spare, they need no count of the bytes left.
    const unsigned char *room = e - p > 64 ? e - 64 : p;
    while (p < e) {
        unsigned char c = *p;
        switch (s.st) {
        case h_text:
        l_text:
            // Between two tags there is often no text at all.
            if (c == '<') {
                p++;
                htmljump(h_lt, l_lt);
            }
            // A short run, as most between two tags are, is walked a byte
            // at a time, unrolled where 16 bytes are at hand; the marks
            // take over from its 16th byte.
            if (p < room) {
                int i = textspan(p);
                q = i < 16 ? p + i : marked<m_text>(s, m, p + 16);
            } else {
                q = p;
                while (q < e && !htmltextstops.in[*q])
                    q++;
            }
            if (q > p) {
                // Blanks before the first element are skipped, not read
                // as text.
                if (s.prolog < 2) {
                    for (const unsigned char *b = p; b < q; b++)
                        if (!htmlblank(*b))
                            s.prolog = 2;
                    s.runstart = s.prolog < 2 && s.runstart;
                } else {
                    s.runstart = false;
                }
                h.text(p, size_t(q - p));
                s.afterdt = false;
                p = q;
                if (p == e)
                    return;
                c = *p;
            }
            if (c == '<') {
                p++;
                htmljump(h_lt, l_lt);
            } else if (c == '&') {
                s.prolog = 2;
                s.afterdt = false;
                s.ret = h_text;
                p++;
                htmlgo(h_refamp, l_refamp);
            } else if (c == 0) {
                // Inside a run the parser reads it as a space; where an
                // item starts, as the end of its input.
                if (s.runstart) {
                    halt(s, h);
                    return;
                }
                h.text(&space, 1);
            } else {
                s.runstart = false;   // a control byte, dropped
                s.afterdt = false;
            }
            p++;
            continue;
        case h_lt:
        l_lt:
            if (s.prolog < 2 || s.afterdt) {
                // Once in content with no declaration just ended, neither
                // changes at a tag.
                if (s.afterdt && c != '!' && c != '?' && !htmlletter(c)) {
                    // Right after a declaration in content the parser takes
                    // even an end tag's "<" as text.
                    h.lt();
                    s.afterdt = false;
                    s.prolog = 2;
                    s.st = h_text;
                    continue;
                }
                s.afterdt = s.afterdt && c == '!';
                if (c != '!' && c != '?')
                    s.prolog = 2;
            }
            if (c == '/') {
                p++;
                htmljump(h_endstart, l_endstart);
            } else if (htmlletter(c)) {
                if (p < room) {
                    // A cell, "<td" or "<th" and a blank or ">", may be
                    // taken whole.
                    int k;
                    if ((c | 0x20) == 't' && (p[2] == '>' || htmlblank(p[2])) &&
                        ((((p[1] | 0x20) == 'd' || (p[1] | 0x20) == 'h') && (k = h.wholecell(p, e)) > 0) ||
                         ((p[1] | 0x20) == 'r' && (k = h.wholerow(p, e)) > 0))) {
                        p += k;
                        s.st = h_text;
                        s.runstart = true;
                        htmljump(h_text, l_text);
                    }
                    // Most names in a table are of one or two letters:
                    // taken whole, with no walk.
                    unsigned char l1 = htmlnamelow.c[p[1]];
                    if (!l1 || (l1 != '.' && !htmlnamelow.c[p[2]])) {
                        int n = l1 ? 2 : 1;
                        unsigned w = (c | 0x20) | unsigned(l1) << 8;
                        // The name's two bytes as one store, where the word's
                        // first byte is lowest in memory too.
                        if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
                            memcpy(s.name, &w, 2);
                        } else {
                            s.name[0] = char(c | 0x20);
                            s.name[1] = char(l1);
                        }
                        s.word[0] = w;
                        s.word[1] = 0;
                        tn = tk = n;
                        p += n;
                        c = *p;
                        goto l_tagready;
                    }
                }
                if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && p < room) {
                    uint64_t low, dots;
                    int n = nameword(p, low, dots);
                    if (n < 8) {
                        wordname(s, low, n);
                        tn = n;
                        tk = dots ? __builtin_ctzll(dots) >> 3 : n;
                        p += n;
                        c = *p;
                        goto l_tagready;
                    }
                }
                s.prefixlen = -1;
                namefirst(s, htmllower(c));
                p++;
                htmlgo(h_tagname, l_tagname);
            } else if (c == '!') {
                s.st = h_bang;
            } else if (c == '?') {
                s.st = h_pi;
            } else {
                h.lt();
                s.st = h_text;
                s.runstart = true;
                continue;
            }
            p++;
            continue;
        case h_tagname:
        l_tagname:
            {
                int from = s.namelen;
                bool dot;
                p = namerun(p, e, s.name, s.namelen, s.word, 2, dot);
                if (dot && s.prefixlen < 0)
                    s.prefixlen = int(static_cast<const char *>(memchr(s.name + from, '.', size_t(s.namelen - from))) - s.name);
                if (p == e)
                    return;
                c = *p;
            }
            tn = s.namelen;
            tk = s.prefixlen < 0 ? s.namelen : s.prefixlen;
        l_tagready:
            // A start tag's name is read no more once handed over: the
            // quick readings keep its counts in registers.
            h.starttag(s.name, tn, tk, s.word);
            if (c == '>') {
                // A tag of no attributes, the most common.
                p++;
                tagfinish(s, h, false);
                htmlcontent();
            }
            if (int k = h.sameattrs(p, e)) {
                p += k;
                tagfinish(s, h, false);
                htmlcontent();
            }
            tagfrom = p;
            [[fallthrough]];
        case h_attrs:
        l_attrs:
            // Reached with no state written: each way on writes its own.
            while (htmlblank(c)) {
                if (++p == e) {
                    s.st = h_attrs;
                    return;
                }
                c = *p;
            }
            if (c == '>') {
                p++;
                h.attrsread(tagfrom, p);
                tagfinish(s, h, false);
                htmlcontent();
            } else if (c == '/') {
                p++;
                s.st = h_slash;
            } else if (c == 0) {
                h.tagend(false);
                halt(s, h);
                return;
            } else if (htmlletter(c) || c == '_' || c == ':' || c == '.') {
                if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && p < room) {
                    uint64_t low, dots;
                    int n = nameword(p, low, dots);
                    if (n < 8) {
                        memcpy(s.aname, &low, 8);
                        s.anamelen = n;
                        s.aword = low;
                        p += n;
                        c = *p;
                        goto l_anamed;
                    }
                }
                s.aname[0] = htmllower(c);
                s.aword = (unsigned char)s.aname[0];
                s.anamelen = 1;
                p++;
                htmlgo(h_aname, l_aname);
            } else {
                s.st = h_bogus;
            }
            continue;
        case h_slash:
            if (c == '>') {
                p++;
                tagfinish(s, h, true);
                htmlcontent();
            } else {
                s.st = h_bogus;
            }
            continue;
        case h_bogus:
            // An attribute that is no name: skipped to a blank or the end.
            if (htmlblank(c)) {
                s.st = h_attrs;
            } else if (c == '>') {
                p++;
                tagfinish(s, h, false);
                htmlcontent();
            } else if (c == '/') {
                s.st = h_bogusslash;
            } else if (c == 0) {
                h.tagend(false);
                halt(s, h);
                return;
            }
            p++;
            continue;
        case h_bogusslash:
            if (c == '>') {
                p++;
                tagfinish(s, h, true);
                htmlcontent();
            } else {
                s.st = h_bogus;
            }
            continue;
        case h_aname:
        l_aname:
            {
                bool dot;
                p = namerun(p, e, s.aname, s.anamelen, &s.aword, 1, dot);
                if (p == e)
                    return;
                c = *p;
            }
        l_anamed:
            attrstart(s, h);
            [[fallthrough]];
        case h_afteraname:
            while (htmlblank(c)) {
                if (++p == e) {
                    s.st = h_afteraname;
                    return;
                }
                c = *p;
            }
            if (c == '=') {
                s.given = true;
                if (p < room && (p[1] == '"' || p[1] == '\'')) {
                    // Mostly the quote follows at once.
                    s.quote = p[1];
                    p += 2;
                    c = *p;
                    goto l_valq;
                }
                p++;
                htmlgo(h_beforeval, l_beforeval);
            }
            attrfinish(s, h);
            goto l_attrs;
        case h_beforeval:
        l_beforeval:
            while (htmlblank(c)) {
                if (++p == e)
                    return;
                c = *p;
            }
            if (c == '"' || c == '\'') {
                s.quote = c;
                p++;
                htmlgo(h_valq, l_valq);
            }
            s.st = h_valu;
            continue;
        case h_valq:
        l_valq:
            if (s.amode == a_drop) {
                // A value no one keeps, mostly a short one: its references
                // change nothing, and only its quote or a byte 0 ends it.
                if (p < room) {
                    int k = quoteend(p, s.quote);
                    if (k < 16) {
                        p += k;
                        c = *p;
                        goto l_valend;
                    }
                } else {
                    const unsigned char *stop = e - p > 16 ? p + 16 : e;
                    q = p;
                    while (q < stop && *q != s.quote && *q != 0)
                        q++;
                    if (q < stop) {
                        p = q;
                        c = *p;
                        goto l_valend;
                    }
                }
            }
            q = s.quote == '"' ? marked<m_dq>(s, m, p) : marked<m_sq>(s, m, p);
            if (q > p) {
                valuebytes(s, h, p, size_t(q - p));
                p = q;
                if (p == e) {
                    s.st = h_valq;
                    return;
                }
                c = *p;
            }
        l_valend:
            if (c == '&') {
                s.ret = h_valq;
                s.st = h_refamp;
                p++;
            } else if (c == 0) {
                attrfinish(s, h);
                h.tagend(false);
                halt(s, h);
                return;
            } else {
                p++;
                attrfinish(s, h);
                htmljump(h_attrs, l_attrs);
            }
            continue;
        case h_valu:
            q = p;
            while (q < e && !htmlblank(*q) && *q != '>' && *q != '&' && *q != 0)
                q++;
            if (q > p) {
                valuebytes(s, h, p, size_t(q - p));
                p = q;
                continue;
            }
            if (c == '&') {
                s.ret = h_valu;
                s.st = h_refamp;
                p++;
                continue;
            }
            attrfinish(s, h);
            if (c == 0) {
                h.tagend(false);
                halt(s, h);
                return;
            }
            s.st = h_attrs;
            goto l_attrs;
        case h_endstart:
        l_endstart:
            if (int k = h.endcurrent(p, e)) {
                p += k;
                endcontent(s, h);
                htmlcontent();
            }
            if (htmlletter(c) || c == '_' || c == ':' || c == '.') {
                if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && p < room) {
                    uint64_t low, dots;
                    int n = nameword(p, low, dots);
                    if (n < 8) {
                        wordname(s, low, n);
                        p += n;
                        c = *p;
                        goto l_endnamed;
                    }
                }
                namefirst(s, htmllower(c));
                p++;
                htmlgo(h_endname, l_endname);
            }
            // "</" and no name: only those two bytes go.
            endcontent(s, h);
            continue;
        case h_endname:
        l_endname:
            {
                bool dot;
                p = namerun(p, e, s.name, s.namelen, s.word, 2, dot);
                if (p == e)
                    return;
                c = *p;
            }
        l_endnamed:
            if (c == '>') {
                p++;
                endfinish(s, h);
                htmlcontent();
            }
            s.st = h_endafter;
            [[fallthrough]];
        case h_endafter:
            while (htmlblank(c)) {
                if (++p == e)
                    return;
                c = *p;
            }
            s.st = h_endskip;
            [[fallthrough]];
        case h_endskip:
            // Up to ">", quotes and all.
            q = p;
            while (q < e && *q != '>' && *q != 0)
                q++;
            p = q;
            if (p == e)
                continue;
            if (*p == 0) {
                h.endtag(s.name, s.namelen, s.word);
                halt(s, h);
                return;
            }
            p++;
            endfinish(s, h);
            htmlcontent();
        case h_bang:
            if (c == '-') {
                s.st = h_bangdash;
                p++;
            } else if ((c | 0x20) == 'd' && !s.afterdt) {
                s.ref[0] = char(c);
                s.kw = 1;
                s.st = h_doctypekw;
                p++;
            } else {
                static const unsigned char bang = '!';
                h.lt();
                h.text(&bang, 1);
                s.runstart = false;
                s.afterdt = false;
                s.prolog = 2;
                s.st = h_text;
            }
            continue;
        case h_bangdash:
            if (c == '-') {
                s.st = h_comment;
                s.commentlen = 0;
                s.afterdt = false;
                p++;
            } else {
                static const unsigned char bang[] = "!-";
                s.afterdt = false;
                s.prolog = 2;
                h.lt();
                h.text(bang, 2);
                s.runstart = false;
                s.st = h_text;
            }
            continue;
        case h_doctypekw: {
            static const char kw[] = "doctype";
            if ((c | 0x20) == kw[s.kw] && htmlletter(c)) {
                s.ref[s.kw] = char(c);
                p++;
                if (++s.kw == 7) {
                    h.doctype();
                    s.dtphase = 0;
                    s.st = h_doctype;
                    s.afterdt = s.prolog > 0;
                    s.prolog = s.prolog == 0 ? 1 : 2;
                }
                continue;
            }
            // Not a declaration: the bytes read are text after all.
            static const unsigned char bang = '!';
            s.prolog = 2;
            h.lt();
            h.text(&bang, 1);
            h.text(reinterpret_cast<const unsigned char *>(s.ref), size_t(s.kw));
            s.runstart = false;
            s.st = h_text;
            continue;
        }
        case h_comment: {
            // Ends at a ">" after "--" or "--!", the dashes after "<!--".
            const unsigned char *q = marked<m_gt>(s, m, p);
            while (q < e && *q != '>')
                q = marked<m_gt>(s, m, q + 1);
            const unsigned char *stop = q;
            if (q == e)
                q = nullptr;
            for (const unsigned char *b = stop - 3 > p ? stop - 3 : p; b < stop; b++) {
                s.last[0] = s.last[1];
                s.last[1] = s.last[2];
                s.last[2] = *b;
            }
            long len = s.commentlen + (stop - p);
            s.commentlen = len > 3 ? 3 : int(len);
            if (!q) {
                p = e;
                continue;
            }
            p = q + 1;
            int n = s.commentlen;
            bool ends = (n >= 2 && s.last[1] == '-' && s.last[2] == '-') ||
                        (n >= 3 && s.last[0] == '-' && s.last[1] == '-' && s.last[2] == '!');
            if (ends) {
                h.node();
                content(s, h);
            } else {
                s.last[0] = s.last[1];
                s.last[1] = s.last[2];
                s.last[2] = '>';
                if (s.commentlen < 3)
                    s.commentlen++;
            }
            continue;
        }
        case h_pi:
            if (htmlletter(c) || c == '_' || c == ':' || c >= 0x80) {
                s.st = h_piname;
                p++;
            } else {
                content(s, h);   // "<?" and no name: only those go
            }
            continue;
        case h_piname:
            if (htmlnamebyte(c) || c >= 0x80) {
                p++;
                continue;
            }
            s.st = h_pibody;
            continue;
        case h_pibody: {
            const unsigned char *q = marked<m_gt>(s, m, p);
            while (q < e && *q != '>')
                q = marked<m_gt>(s, m, q + 1);
            if (q == e) {
                p = e;
                continue;
            }
            p = q + 1;
            h.node();
            content(s, h);
            continue;
        }
        case h_doctype:
            // Its name, then a public or system literal in quotes, which
            // may hold ">", then anything up to ">".
            switch (s.dtphase) {
            case 0:
            case 2:
                if (htmlblank(c)) {
                    p++;
                } else if (s.dtphase == 0 && (htmlnamebyte(c) || c >= 0x80)) {
                    s.dtphase = 1;
                } else if ((c | 0x20) == 's' || (c | 0x20) == 'p') {
                    s.dtphase = (c | 0x20) == 's' ? 3 : 4;
                    s.kw = 1;
                    p++;
                } else {
                    s.dtphase = 9;
                }
                continue;
            case 1:
                if (htmlnamebyte(c) || c >= 0x80)
                    p++;
                else
                    s.dtphase = 2;
                continue;
            case 3:
            case 4: {
                const char *kw = s.dtphase == 3 ? "system" : "public";
                if ((c | 0x20) == kw[s.kw] && htmlletter(c)) {
                    p++;
                    if (++s.kw == 6) {
                        s.dtphase = s.dtphase == 3 ? 5 : 10;
                    }
                } else {
                    s.dtphase = 9;
                }
                continue;
            }
            case 5:    // before the system literal
            case 10:   // before the public literal
            case 7:    // before the system literal after a public one
                if (htmlblank(c)) {
                    p++;
                } else if (c == '"' || c == '\'') {
                    s.dtquote = c;
                    s.dtphase = s.dtphase == 10 ? 6 : 8;
                    p++;
                } else {
                    s.dtphase = 9;
                }
                continue;
            case 6:
            case 8:
                if (c == 0) {
                    halt(s, h);
                    return;
                }
                if (c == s.dtquote)
                    s.dtphase = s.dtphase == 6 ? 7 : 9;
                p++;
                continue;
            default:
                if (c == 0) {
                    halt(s, h);
                    return;
                }
                p++;
                if (c == '>')
                    content(s, h);
                continue;
            }
        case h_rawstart:
            // Where raw text starts, an end tag is read as one, and a start
            // tag may close the raw element.
            if (c == '<') {
                s.st = h_rawstartlt;
                p++;
            } else if (c == 0) {
                halt(s, h);
                return;
            } else {
                s.st = h_raw;
            }
            continue;
        case h_rawstartlt:
            if (c == '/') {
                s.st = h_endstart;
                p++;
            } else if (htmlletter(c) || c == '_' || c == ':') {
                namefirst(s, htmllower(c));
                s.written[0] = char(c);
                s.st = h_rawstartname;
                p++;
            } else {
                static const unsigned char lt = '<';
                h.text(&lt, 1);
                s.st = h_raw;
            }
            continue;
        case h_rawstartname:
            if ((htmlnamebyte(c) && c != '.') && s.namelen < htmlnamemax) {
                s.written[s.namelen] = char(c);
                nameadd(s, htmllower(c));
                p++;
                continue;
            }
            if (htmlletter((unsigned char)s.name[0]) && h.rawclose(s.name, s.namelen, s.word)) {
                s.prefixlen = -1;
                s.st = h_tagname;
                continue;
            }
            {
                static const unsigned char lt = '<';
                h.text(&lt, 1);
                h.text(reinterpret_cast<const unsigned char *>(s.written), size_t(s.namelen));
            }
            s.st = h_raw;
            continue;
        case h_raw: {
            const unsigned char *q = marked<m_raw>(s, m, p);
            if (q > p) {
                h.text(p, size_t(q - p));
                p = q;
                continue;
            }
            if (c == '<')
                s.st = h_rawlt;
            else if (c == 0)
                h.text(&space, 1);
            p++;
            continue;
        }
        case h_rawlt:
            if (c == '/') {
                s.kw = 0;
                s.st = h_rawend;
                p++;
            } else {
                static const unsigned char lt = '<';
                h.text(&lt, 1);
                s.st = h_raw;
            }
            continue;
        case h_rawend:
            // "</" and the raw element's name, in any case, end the text;
            // the end tag is then read whole, with whatever name follows.
            if (htmllower(c) == s.raw[s.kw]) {
                s.ref[s.kw] = char(c);
                p++;
                if (++s.kw == s.rawlen) {
                    namefirst(s, s.raw[0]);
                    for (int i = 1; i < s.rawlen; i++)
                        nameadd(s, s.raw[i]);
                    s.st = h_endname;
                }
                continue;
            }
            {
                static const unsigned char lt[] = "</";
                h.text(lt, 2);
                h.text(reinterpret_cast<const unsigned char *>(s.ref), size_t(s.kw));
            }
            s.st = h_raw;
            continue;
        case h_refamp:
        l_refamp:
            if (c == '#') {
                s.st = h_refhash;
                s.refval = 0;
                p++;
            } else if (htmlletter(c)) {
                s.ref[0] = char(c);
                s.reflen = 1;
                p++;
                htmlgo(h_refname, l_refname);
            } else {
                static const unsigned char amp = '&';
                refout(s, h, &amp, 1);
                s.st = s.ret;
                if (s.ret == h_text)
                    s.runstart = true;
            }
            continue;
        case h_refname:
        l_refname:
            while ((htmlletter(c) || htmldigit(c)) && s.reflen <= htmlentitymax) {
                s.ref[s.reflen++] = char(c);
                if (++p == e)
                    return;
                c = *p;
            }
            if (c == ';' && s.reflen <= htmlentitymax) {
                unsigned v = htmlentity(s.ref, s.reflen);
                if (v) {
                    unsigned char out[4];
                    refout(s, h, out, size_t(htmlutf8(v, out)));
                    p++;
                    s.st = s.ret;
                    if (s.ret == h_text) {
                        s.runstart = true;
                        htmlgo(h_text, l_text);
                    }
                    continue;
                }
            }
            // Not one the parser decodes: as written, and what follows is
            // read as usual (a longer name goes on as plain text).
            refliteral(s, h);
            s.st = s.ret;
            if (s.ret == h_text)
                s.runstart = true;
            continue;
        case h_refhash:
            if (c == 'x' || c == 'X') {
                s.st = h_refhex;
                p++;
            } else {
                s.st = h_refdec;
            }
            continue;
        case h_refdec:
        case h_refhex: {
            int d = refdigit(c, s.st == h_refhex);
            if (d >= 0) {
                s.refval = refgrow(s.refval, d, s.st == h_refhex);
                p++;
                continue;
            }
            if (c == ';')
                p++;
            refnumber(s, h);
            s.st = s.ret;
            if (s.ret == h_text)
                s.runstart = true;
            continue;
        }
        default:
            return;
        }
    }
}

#undef htmlgo
#undef htmljump
#undef htmlcontent

// The input has ended: what the last piece left open is decided as the
// parser decides it at the end of its input.
template <class H> void htmlfinish(htmlscan &s, H &h)
{
    for (;;) {
        switch (s.st) {
        case h_refamp: {
            static const unsigned char amp = '&';
            refout(s, h, &amp, 1);
            s.st = s.ret;
            continue;
        }
        case h_refname:
            refliteral(s, h);
            s.st = s.ret;
            continue;
        case h_refhash:
        case h_refdec:
        case h_refhex:
            refnumber(s, h);
            s.st = s.ret;
            continue;
        case h_lt:
            h.lt();
            break;
        case h_rawlt:
        case h_rawstartlt: {
            static const unsigned char lt = '<';
            h.text(&lt, 1);
            break;
        }
        case h_bang:
        case h_bangdash:
        case h_doctypekw: {
            static const unsigned char bang[] = "!-";
            h.lt();
            h.text(bang, s.st == h_bangdash ? 2 : 1);
            if (s.st == h_doctypekw)
                h.text(reinterpret_cast<const unsigned char *>(s.ref), size_t(s.kw));
            break;
        }
        case h_rawend: {
            static const unsigned char lt[] = "</";
            h.text(lt, 2);
            h.text(reinterpret_cast<const unsigned char *>(s.ref), size_t(s.kw));
            break;
        }
        case h_rawstartname:
            if (htmlletter((unsigned char)s.name[0]) && h.rawclose(s.name, s.namelen, s.word)) {
                h.starttag(s.name, s.namelen, s.namelen, s.word);
                h.tagend(false);
            } else {
                static const unsigned char lt = '<';
                h.text(&lt, 1);
                h.text(reinterpret_cast<const unsigned char *>(s.written), size_t(s.namelen));
            }
            break;
        case h_tagname:
            h.starttag(s.name, s.namelen, s.prefixlen < 0 ? s.namelen : s.prefixlen, s.word);
            h.tagend(false);
            break;
        case h_aname:
            attrstart(s, h);
            attrfinish(s, h);
            h.tagend(false);
            break;
        case h_afteraname:
        case h_beforeval:
        case h_valq:
        case h_valu:
            attrfinish(s, h);
            h.tagend(false);
            break;
        case h_attrs:
        case h_slash:
        case h_bogus:
        case h_bogusslash:
            h.tagend(false);
            break;
        case h_endname:
        case h_endafter:
        case h_endskip:
            h.endtag(s.name, s.namelen, s.word);
            break;
        case h_done:
            return;
        default:
            break;
        }
        break;
    }
    if (s.st != h_done && !h.halted())
        h.eof();
    s.st = h_done;
}
