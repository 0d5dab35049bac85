// The markup scanner: the pass over an input fed in pieces of any size. It
// means one byte at a time, and reads whole runs at a time where only one
// kind of byte can end the run. Every state survives between two pieces: a
// piece may end inside a tag name, a skip, a comment or a reference.
//
//   pass s; startpass(s);
//   feed(s, h, data, n) ...;   // any number of times, false once abandoned
//   finish(s, h);
//
// or, to read straight into the pass's own buffer, room(s) and feedroom(s,
// h, n) in place of feed.
#pragma once

#include "blocks.h"
#include "handler.h"
#include "pass.h"
#include "readref.h"
#include "tablestack.h"

#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>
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

// What a tag's first two bytes tell, by both at once: most tags are told
// there, and the rest after a byte or three more. The three kinds met most
// are told apart by one compare, with the one above or below: a cell's
// end, its start, then a tag that does not count.
enum : unsigned char { tagcell, tagend, tagother, tagrow, tagtable, tagcomment };

// What the byte after "</t" tells: d, h or r end a cell, and a may begin
// the end of a table.
enum : unsigned char { endother, endcell, endtable };

// Both in one table, so that one register holds where both are.
constexpr auto tagbytes = [] {
    struct {
        unsigned char kind[1 << 16];
        unsigned char end[256];
    } t{};
    for (auto &k : t.kind)
        k = tagother;
    // Both cases of a letter.
    auto set = [&](int a, int b, unsigned char kind) {
        int as[2] = {a, a >= 'a' && a <= 'z' ? a - 32 : a};
        int bs[2] = {b, b >= 'a' && b <= 'z' ? b - 32 : b};
        for (int x : as)
            for (int y : bs)
                t.kind[x | y << 8] = kind;
    };
    set('t', 'd', tagcell);
    set('t', 'h', tagcell);
    set('t', 'r', tagrow);
    set('t', 'a', tagtable);
    set('/', 't', tagend);
    set('!', '-', tagcomment);
    for (int b : {'d', 'h', 'r', 'D', 'H', 'R'})
        t.end[b] = endcell;
    t.end[int('a')] = endtable;
    t.end[int('A')] = endtable;
    return t;
}();

// The kernel that marks where tags start and end: a word for the "<" of
// each 64 bytes, and one for the ">".
inline markfn tagmarker(simdpath path)
{
    return eachmarker<'<', '>'>(path);
}

inline void startpass(pass &s)
{
    s.level = -1;
    s.skipped = 0;
    s.tablecount = 0;
    s.named = -2;
    s.incell = nullptr;
    s.hastext = 0;
    s.pendspace = 0;
    s.mode = intext;
    s.dashes = 0;
    s.stopped = false;
    s.carry = 0;
    s.mark = tagmarker(chosenpath());
    settop(s);
}

// Makes the pass mark its pieces the given way from here on, or the widest
// narrower one the processor runs: the tests run every way.
inline void setpath(pass &s, simdpath path)
{
    s.mark = tagmarker(path);
}

// The body of a comment, after "<!--": it ends at a ">" straight after two or
// more dashes. Returns the byte after that ">", or null when the piece ends
// first, with the dashes just before its end kept for the next.
inline const unsigned char *comment(pass &s, const unsigned char *p, const unsigned char *e)
{
    long dashes = s.dashes;
    for (;;) {
        const unsigned char *hit = static_cast<const unsigned char *>(memchr(p, '>', size_t(e - p)));
        const unsigned char *stop = hit ? hit : e;
        const unsigned char *q = stop;
        while (q > p && q[-1] == '-')
            q--;
        dashes = (q == p ? dashes : 0) + (stop - q);
        if (dashes > 2)
            dashes = 2;
        if (!hit) {
            s.dashes = static_cast<unsigned char>(dashes);
            s.mode = incomment;
            return nullptr;
        }
        p = hit + 1;
        if (dashes >= 2) {
            s.mode = intext;
            return p;
        }
        dashes = 0;
    }
}

#if defined(__SSE2__)
// The bytes of v that are not plain text, as a bit mask.
inline unsigned notplain(__m128i v)
{
    __m128i ctl = _mm_sub_epi8(v, _mm_set1_epi8(9));
    ctl = _mm_cmpeq_epi8(_mm_min_epu8(ctl, _mm_set1_epi8(4)), ctl);   // 0x09 to 0x0D
    __m128i sp = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
    __m128i lt = _mm_cmpeq_epi8(v, _mm_set1_epi8('<'));
    __m128i amp = _mm_cmpeq_epi8(v, _mm_set1_epi8('&'));
    return unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(ctl, sp), _mm_or_si128(lt, amp))));
}

// Where in v a run of cell text stops: at a byte that is not plain, but for
// a space with a plain byte after it in the block.
inline unsigned runstop(__m128i v)
{
    unsigned here = notplain(v);
    unsigned space = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
    return here & ~(space & ~(here >> 1) & 0x7FFF);
}
#endif

// The end of the run of cell text that starts at p, whose first byte is
// plain: plain bytes, and single spaces between them, which the white-space
// rule would write unchanged. The "<" after the piece stops the run there.
inline const unsigned char *runend(const unsigned char *p)
{
#if defined(__SSE2__)
    // A space is kept when a plain byte follows it in the same block; one in
    // the last place ends the run, and the scanner takes it from there as
    // usual.
    for (;; p += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        unsigned stop = runstop(v);
        if (stop)
            return p + __builtin_ctz(stop);
    }
#else
    const unsigned char *q = p + 1;
    for (;;) {
        while (bytes.c[*q] == plain)
            q++;
        if (*q == ' ' && bytes.c[q[1]] == plain)
            q += 2;
        else
            return q;
    }
#endif
}

// Whether the handler takes text straight into a buffer of its own:
//   unsigned char *spare()   where the next text byte goes, with room for 16
//   void used(size_t n)      n bytes have been put there
template <class H, class = void> struct takesblocks : std::false_type {};
template <class H>
struct takesblocks<H, std::void_t<decltype(std::declval<H &>().spare()), decltype(std::declval<H &>().used(0))>>
    : std::true_type {};

// Whether the handler makes room for a piece up front (see handler.h).
template <class H, class = void> struct roomperpiece : std::false_type {};
template <class H> struct roomperpiece<H, std::void_t<decltype(H::roomperpiece)>> : std::bool_constant<H::roomperpiece> {};

// Hands the run of cell text that starts at p to the handler, as runend
// finds it. Returns the run's end.
template <class H> inline const unsigned char *copyrun(H &h, const unsigned char *p)
{
#if defined(__SSE2__)
    if constexpr (takesblocks<H>::value) {
        // Found and copied in one pass: each block is stored whole, and
        // only the bytes of the run are counted.
        for (;; p += 16) {
            unsigned char *to = h.spare();
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to), v);
            unsigned stop = runstop(v);
            if (stop) {
                unsigned n = unsigned(__builtin_ctz(stop));
                h.used(n);
                return p + n;
            }
            h.used(16);
        }
    }
#endif
    const unsigned char *q = runend(p);
    h.text(p, size_t(q - p));
    return q;
}

// The place of the lowest bit set in a word not 0. The compiler's own clears
// the register first, and widens the count again, at every marked byte.
inline uint64_t lowbit(uint64_t bits)
{
#if defined(__x86_64__) && defined(__GNUC__)
    uint64_t i;
    __asm__("tzcnt %1, %0" : "=r"(i) : "r"(bits) : "cc");
    return i;
#else
    return uint64_t(__builtin_ctzll(bits));
#endif
}

// Whether bits has a bit set, and if so the place of the lowest in place:
// the flag the search sets is the test, where the compiler would test the
// word again.
inline bool lowbitif(uint64_t bits, uint64_t &place)
{
#if defined(__x86_64__) && defined(__GNUC__)
    __asm__ goto("bsf %1, %0\n\tjz %l[none]" : "=r"(place) : "r"(bits) : "cc" : none);
    return true;
none:
    return false;
#else
    if (!bits)
        return false;
    place = uint64_t(__builtin_ctzll(bits));
    return true;
#endif
}

// Whether the byte is the given lower-case letter in either case. Setting
// bit 5 makes only the upper-case partner equal to a lower-case letter.
inline bool letter(unsigned char c, char lower)
{
    return (c | 0x20) == lower;
}

// Keeps the bytes [p, e) of a tag name or reference that the piece cut, just
// before where the next piece goes, and ends the scan of this one.
inline void keep(pass &s, const unsigned char *p, const unsigned char *e)
{
    size_t n = size_t(e - p);
    memmove(s.buf + carrymax - n, p, n);
    s.carry = n;
}

// The bytes quickcell and celltext test a block against, made once for the
// scan of a piece. The compiler would make them again at each cell, three
// instructions each, unless it is kept from seeing what they hold.
struct blockbytes {
#if defined(__SSE2__)
    __m128i blank = _mm_set1_epi8(' ');
    __m128i amp = _mm_set1_epi8('&');
    __m128i lt = _mm_set1_epi8('<');
    __m128i nine = _mm_set1_epi8(-9);
    __m128i four = _mm_set1_epi8(4);
    blockbytes()
    {
#if defined(__GNUC__)
        __asm__("" : "+x"(blank), "+x"(amp), "+x"(lt), "+x"(nine), "+x"(four));
#endif
    }
#endif
};

#if defined(__SSE2__)
// Two of them in memory, for quickcell's first test of a cell. The
// registers holding blockbytes do not last across a table's start or end,
// so they would be loaded from the stack at each cell; these are read by the
// test itself. They are made when the program starts, so that the compiler
// does not make them again in line.
struct alignas(16) blockconsts {
    __m128i blank, amp;
};
inline const blockconsts blocksof = {_mm_set1_epi8(' '), _mm_set1_epi8('&')};
#endif

// The first n bits, for n up to 16: one load where the processor has no
// instruction for it.
constexpr auto lowbits = [] {
    struct {
        unsigned m[17];
    } t{};
    for (int n = 0; n <= 16; n++)
        t.m[n] = (1u << n) - 1;
    return t;
}();

// The text [p, lt) of a cell, when it is short and one run of visible bytes
// and single spaces, perhaps with one space after it, as most are: written
// whole from one block, after a known reference whole if one comes first.
// Returns where the text not yet written starts: lt, or any place before
// it, left to celltext.
template <class H>
inline const unsigned char *quickcell(pass &s, H &h, const unsigned char *p, const unsigned char *lt, const blockbytes &k)
{
#if defined(__SSE2__)
    if constexpr (takesblocks<H>::value) {
        if (*p == '&') {
            // Its name, and the ";" after it, are before lt: "<" is in no
            // name.
            unsigned char value;
            int len = wholename(p + 1, value);
            if (len < 0)
                return p;
            if (s.pendspace) {
                *h.spare() = ' ';
                h.used(1);
                s.pendspace = 0;
            }
            s.hastext = 1;
            h.ref(value);
            p += len + 2;
            if (p == lt)
                return p;
        }
        size_t n = size_t(lt - p);
        if (n >= 16)
            return p;
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // Every byte up to a space counts as white here, and "&" with them:
        // a run with a control byte in it is left to the exact rule.
        __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, blocksof.blank), v);
        __m128i amp = _mm_cmpeq_epi8(v, blocksof.amp);
        unsigned odd = unsigned(_mm_movemask_epi8(_mm_or_si128(low, amp))) & lowbits.m[n];
        // Most text is visible bytes alone. Else only spaces, none first,
        // none beside another; a space last is owed.
        if (!odd && !s.pendspace) {
            s.hastext = 1;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(h.spare()), v);
            h.used(n);
            return lt;
        }
        unsigned owed = 0;
        if (odd) {
            unsigned sp = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, k.blank)));
            if (odd & (~sp | 1u | odd >> 1))
                return p;
            owed = odd >> (n - 1) & 1;
        }
        if (s.pendspace) {
            *h.spare() = ' ';
            h.used(1);
        }
        s.hastext = 1;
        s.pendspace = int(owed);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(h.spare()), v);
        h.used(n - owed);
        return lt;
    }
#endif
    (void)s, (void)h, (void)lt, (void)k;
    return p;
}

// How far the scanner reads a tag's name to tell what it is: the last byte
// it looks at. Only a piece cut inside the name needs this, so the walk
// does not keep it at every tag.
inline const unsigned char *namelast(const unsigned char *p)
{
    if (letter(p[0], 't')) {
        if (!letter(p[1], 'a'))
            return p + 1;
        return !letter(p[2], 'b') ? p + 2 : !letter(p[3], 'l') ? p + 3 : p + 4;
    }
    if (p[0] == '/') {
        if (!letter(p[1], 't'))
            return p + 1;
        if (!letter(p[2], 'a'))
            return p + 2;
        return !letter(p[3], 'b') ? p + 3 : !letter(p[4], 'l') ? p + 4 : p + 5;
    }
    if (p[0] == '!')
        return p[1] != '-' ? p + 1 : p + 2;
    return p;
}

// The text [p, lt) of a cell, lt its "<". White space owes one space,
// written only before a following visible byte, so runs collapse and the
// cell's ends are trimmed. Returns false when a reference runs into the end
// of the piece undecided, kept for the next one.
template <bool last, class H>
inline bool celltext(pass &s, H &h, const unsigned char *p, const unsigned char *lt, const unsigned char *e,
                     const blockbytes &k)
{
#if defined(__SSE2__)
    if constexpr (takesblocks<H>::value) {
        // A block at a time: a run of white space skipped, a reference, or
        // the visible bytes up to the first white run or "&", with the
        // single white bytes between them, each written as a space. The
        // "<" at lt stops every run.
        unsigned has = unsigned(s.hastext), pend = unsigned(s.pendspace);
        do {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            __m128i ctl = _mm_add_epi8(v, k.nine);
            ctl = _mm_cmpeq_epi8(_mm_min_epu8(ctl, k.four), ctl);   // 0x09 to 0x0D
            unsigned white = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, k.blank), ctl)));
            unsigned stops = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, k.amp), _mm_cmpeq_epi8(v, k.lt))));
            if (white & 1) {
                // A space is owed only after text.
                pend = has;
                p += __builtin_ctz(~white);
                continue;
            }
            if (pend) {
                *h.spare() = ' ';
                h.used(1);
                pend = 0;
            }
            has = 1;
            if (stops & 1) {
                unsigned char value;
                int len = wholename(p + 1, value);
                if (len > 0) {
                    h.ref(value);
                    p += len + 2;
                    continue;
                }
                // A reference that is not a known name whole, with its ";",
                // is the bytes as they stand, as the trie gives them too;
                // unless the piece ends within reach of the longest name,
                // and the next piece may yet complete it.
                if (e - p < 8) {
                    const unsigned char *after = walkref<last>(h, p + 1, e);
                    if (!after) {
                        s.hastext = 1;
                        s.pendspace = 0;
                        keep(s, p, e);
                        return false;
                    }
                    p = after;
                    continue;
                }
                stops &= ~1u;
            }
            // A white byte stays when a visible one follows it in the block.
            unsigned len = unsigned(__builtin_ctz(stops | (white & (white >> 1 | stops >> 1 | 0x8000)) | 0x10000));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(h.spare()), _mm_max_epu8(v, _mm_and_si128(ctl, k.blank)));
            h.used(len);
            p += len;
            // The white run after it, in the block.
            unsigned run = unsigned(__builtin_ctz(~white >> len));
            pend = run != 0;
            p += run;
        } while (p != lt);
        s.hastext = int(has);
        s.pendspace = int(pend);
        return true;
    }
#endif
    (void)k;
    static const unsigned char blank = ' ';
    do {
        unsigned char c = *p;
        if (bytes.c[c] == space) {
            s.pendspace = s.hastext;
            p++;
            continue;
        }
        // A visible byte: the owed space goes first.
        if (s.pendspace) {
            if constexpr (takesblocks<H>::value) {
                *h.spare() = ' ';
                h.used(1);
            } else {
                h.text(&blank, 1);
            }
            s.pendspace = 0;
        }
        s.hastext = 1;
        if (c == '&') {
            const unsigned char *after = readref<last>(h, p + 1, e);
            if (!after) {
                keep(s, p, e);
                return false;
            }
            p = after;
        } else {
            p = copyrun(h, p);
        }
    } while (p != lt);
    return true;
}

// Scans the piece [p, e), followed by inpad bytes "<". last: the input ends
// with it, and it holds only what the piece before left. Returns false once
// the handler has refused a table.
//
// The piece is marked first, a bit for each "<" and one for each ">", and
// the scan walks from a tag's "<" to the first ">" after it, and on to the
// first "<" after that: outside cells, and inside a tag, no other byte is
// looked at. The walk is at a place of the current word: its marks before
// that place have been passed.
template <bool last, class H> bool scan(pass &s, H &h, const unsigned char *p, const unsigned char *e)
{
    static_assert(inpad >= 64 + 2, "the marks cover the byte after e and read a word past it");
    // At most carrymax + insize bytes: what pieceout counts on.
    if constexpr (roomperpiece<H>::value)
        h.piece();
    s.carry = 0;
    // The walk goes at most to the byte after e, which the last word marked
    // covers: the "<" at e ends any text, and a tag it starts ends the scan.
    // Past the last word, every byte is marked both ways, so that a search
    // for a ">" stops there, after e.
    const unsigned char *start = p;
    size_t words = size_t(e + 1 - start) / 64 + 1;
    s.mark(start, words, s.marks);
    s.marks[2 * words] = ~uint64_t(0);
    s.marks[2 * words + 1] = ~uint64_t(0);
    const uint64_t *w = s.marks;
    const unsigned char *base = start;
    uint64_t at = 0;
    // The walk taken on to the first "<" (kind 0) or ">" (kind 1) at or after
    // its place.
    auto tonext = [&](int kind) {
        uint64_t d;
        if (lowbitif(w[kind] >> at, d)) {
            at += d;
            return;
        }
        do {
            w += 2;
            base += 64;
        } while (!w[kind]);
        at = lowbit(w[kind]);
    };
    // The walk taken on to q, past what the scan has read without it.
    auto seek = [&](const unsigned char *q) {
        size_t off = size_t(q - start);
        w = s.marks + 2 * (off / 64);
        base = start + (off & ~size_t(63));
        at = off & 63;
    };
    if (s.mode == inskip) {
        tonext(1);
        if (base + at >= e)
            return true;
        p = base + at + 1;
        s.mode = intext;
    } else if (s.mode == incomment) {
        p = comment(s, p, e);
        if (!p)
            return true;
        seek(p);
    }
    // A ">" in text is part of the text, if any.
    tonext(0);
    const blockbytes k{};
    // The walk taken past the tag whose "<" is at lt, to the next one's:
    // false when the piece ends first, and the scan with it. Past e there
    // is no ">": the one found is past the marks.
    // Taken in line by hand: with a handler that inlines more of its own,
    // the compiler would call it at every tag.
    auto pasttag = [&](const unsigned char *lt) __attribute__((always_inline)) {
        uint64_t d;
        if (lowbitif(w[1] >> at, d)) {
            at += d;
        } else {
            do {
                w += 2;
                base += 64;
            } while (!w[1]);
            at = lowbit(w[1]);
            if (base + at >= e) {
                // The "<" was the one after the piece; or the name was cut
                // before it was decided, and nothing has been done yet; or
                // the skip goes on in the next piece.
                const unsigned char *tag = lt + 1;
                if (tag > e)
                    return false;
                if (namelast(tag) >= e) {
                    if (!last)
                        keep(s, lt, e);
                    return false;
                }
                s.mode = inskip;
                return false;
            }
        }
        p = base + at + 1;
        tonext(0);
        return true;
    };
    for (;;) {
        const unsigned char *lt = base + at;
        if (s.incell && lt != p) {
            p = quickcell(s, h, p, lt, k);
            if (p != lt && !celltext<last>(s, h, p, lt, e, k))
                return true;
        }
        // Tags after which no cell is open follow each other here, with no
        // look at the text between.
        for (;;) {
            // A tag, after its "<". It counts by the prefix of its name:
            // <thead> starts a cell, <track> a row. Only the listed bytes
            // are compared; the first one that does not fit is the last one
            // read, and none of them is a "<" or ">", so the tag ends at the
            // next ">" marked. The name is read straight from the piece: the
            // "<" bytes after its end match nothing, so a name cut there is
            // left undecided, with nothing done.
            const unsigned char *tag = lt + 1;
            unsigned char kind = tagbytes.kind[tag[0] | tag[1] << 8];
            if (kind <= tagend) {
                if (kind == tagend) {
                    unsigned char end = tagbytes.end[tag[2]];
                    if (end == endcell) {
                        cellend(s);
                        if (!pasttag(lt))
                            return true;
                        lt = base + at;
                        continue;
                    }
                    if (end == endtable && letter(tag[3], 'b') && letter(tag[4], 'l') && letter(tag[5], 'e')) {
                        tableend(s, h);
                        if (!pasttag(lt))
                            return true;
                        lt = base + at;
                        continue;
                    }
                } else {
                    cellstart(s, h);
                }
            } else if (kind != tagother) {
                if (kind == tagrow) {
                    rowstart(s, h);
                    if (!pasttag(lt))
                        return true;
                    lt = base + at;
                    continue;
                } else if (kind == tagtable) {
                    if (letter(tag[2], 'b') && letter(tag[3], 'l') && letter(tag[4], 'e') && !tablestart(s, h)) {
                        endofinput(s, h);
                        s.stopped = true;
                        return false;
                    }
                } else if (tag[2] == '-') {
                    // "<!-" and one more: a comment.
                    s.dashes = 0;
                    p = comment(s, tag + 3, e);
                    if (!p)
                        return true;
                    seek(p);
                    tonext(0);
                    break;
                }
            }
            if (!pasttag(lt))
                return true;
            break;
        }
    }
}

// Where the next piece may be read to, straight: insize bytes.
inline unsigned char *room(pass &s)
{
    return s.buf + carrymax;
}

// Scans the n bytes read to room(s). Returns false once the pass has been
// abandoned, and from then on.
template <class H> bool feedroom(pass &s, H &h, size_t n)
{
    if (s.stopped)
        return false;
    unsigned char *e = s.buf + carrymax + n;
    memset(e, '<', inpad);
    return scan<false>(s, h, s.buf + carrymax - s.carry, e);
}

// Scans a piece of the input, of any size.
template <class H> bool feed(pass &s, H &h, const void *data, size_t n)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    do {
        size_t k = n < insize ? n : insize;
        if (k)
            memcpy(room(s), p, k);
        if (!feedroom(s, h, k))
            return false;
        p += k;
        n -= k;
    } while (n);
    return true;
}

// The input has ended: what the last piece left is decided, and the open
// tables end.
template <class H> void finish(pass &s, H &h)
{
    if (s.stopped)
        return;
    if (s.carry) {
        unsigned char *e = s.buf + carrymax;
        memset(e, '<', inpad);
        if (!scan<true>(s, h, e - s.carry, e))
            return;
    }
    endofinput(s, h);
    s.stopped = true;
}
