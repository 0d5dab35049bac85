// The open elements of HTML's rules, kept as lxml's parser keeps them: the
// end tags that a start tag implies, the html, head, body and p elements it
// makes up, end tags that close what is open inside them unless something
// stronger is in the way, and unmatched ones ignored. No tree is built: an
// open element is a record on a stack, and what pandas reads of a table is
// gathered as its elements open and close.
//
//   htmlpass p; starthtml(p, displayedonly, texts);
//   htmlfeed(p, data, n) ...;   // pieces of any size
//   htmlend(p);
//
// Tables that have ended wait in p.t.done, an inner one before the table
// around it.
#pragma once

#include "htmlgrid.h"
#include "htmlnames.h"
#include "htmlscan.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <new>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

constexpr int htmldepthmax = 256;   // the parser stops at an element deeper than this

constexpr auto htmlcloses = [] {
    struct {
        bool by[htmlnamecount][htmlnamecount];   // [open][new]: the new start tag closes the open element
        // [open][new]: the new start tag neither closes the open element
        // nor is html, head or body, as nearly every one in a body
        bool plain[htmlnamecount][htmlnamecount];
    } t{};
    for (const htmlclosepair &c : htmlclosepairs)
        t.by[c.old][c.now] = true;
    for (int i = 0; i < htmlnamecount; i++)
        for (int k = 0; k < htmlnamecount; k++)
            t.plain[i][k] = !t.by[i][k] && k != t_html && k != t_head && k != t_body;
    return t;
}();

// Names found by a hash of their bytes, taken as two words, in a table of
// slots built when the program is compiled.
constexpr unsigned htmlhash(uint64_t w0, uint64_t w1)
{
    return unsigned(((w0 ^ (w1 * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull) >> 55);
}

constexpr auto htmlslots = [] {
    struct {
        unsigned char tag[512];
        unsigned char len[htmlnamecount];
        uint64_t word[htmlnamecount][2];   // the name's bytes, the first lowest, zero after it
    } t{};
    for (int i = 1; i < htmlnamecount; i++) {
        int n = 0;
        while (htmlnames[i][n])
            n++;
        t.len[i] = (unsigned char)n;
        for (int k = 0; k < n; k++)
            t.word[i][k / 8] |= uint64_t((unsigned char)htmlnames[i][k]) << (8 * (k % 8));
        unsigned h = htmlhash(t.word[i][0], t.word[i][1]);
        while (t.tag[h])
            h = (h + 1) & 511u;
        t.tag[h] = (unsigned char)i;
    }
    return t;
}();

// The tag of a name of up to 10 bytes given as two words, zero after it,
// as htmlslots holds them.
inline htmltag htmlfind(uint64_t w0, uint64_t w1)
{
    for (unsigned h = htmlhash(w0, w1);; h = (h + 1) & 511u) {
        int i = htmlslots.tag[h];
        if (!i)
            return t_other;
        if (htmlslots.word[i][0] == w0 && htmlslots.word[i][1] == w1)
            return htmltag(i);
    }
}

// Names of one or two bytes, nearly every tag in a table, by their bytes
// alone.
constexpr auto htmlshort = [] {
    struct {
        unsigned char tag[1 << 16];
    } t{};
    for (int i = 1; i < htmlnamecount; i++) {
        const char *name = htmlnames[i];
        if (name[1] == 0 || name[2] == 0)
            t.tag[(unsigned char)name[0] | (unsigned char)name[1] << 8] = (unsigned char)i;
    }
    return t;
}();

// The tag of a name of n bytes whose first 16 are the two words, zero
// after the name, as the scanner gives them.
inline htmltag htmlname(const uint64_t *word, int n)
{
    if (n <= 2)
        return n > 0 ? htmltag(htmlshort.tag[word[0] & 0xFFFF]) : t_other;
    return n <= 10 ? htmlfind(word[0], word[1]) : t_other;
}

// The tag of the first n bytes of a name given as its first 16 bytes in
// two words.
inline htmltag htmllookup(const uint64_t *word, int n)
{
    if (n <= 0 || n > 10)
        return t_other;
    uint64_t w0 = word[0], w1 = word[1];
    if (n < 8) {
        w0 &= (uint64_t(1) << (8 * n)) - 1;
        w1 = 0;
    } else {
        w1 &= n == 8 ? 0 : (uint64_t(1) << (8 * (n - 8))) - 1;
    }
    return htmlfind(w0, w1);
}

// What the stack asks of a tag, looked up rather than compared.
enum : unsigned char {
    g_records = 1,   // it opens records of what pandas reads
    g_empty = 2,     // it has no content and no end tag
    g_head = 4,      // at the top it goes in the head
    g_frames = 8,    // it needs no body
    g_more = 16,     // its end may do more than drop it
};

constexpr auto htmltags = [] {
    struct {
        unsigned char bits[htmlnamecount];
        // How strongly an open element holds against an end tag that is
        // not its own: an end tag closes only elements of its own
        // strength or less.
        unsigned char priority[htmlnamecount];
    } t{};
    for (int i = 0; i < htmlnamecount; i++)
        t.priority[i] = 100;
    for (htmltag g : {t_table, t_tr, t_thead, t_td, t_th, t_a})
        t.bits[g] |= g_records;
    for (htmltag g : {t_area, t_base, t_basefont, t_br, t_col, t_frame, t_hr, t_img, t_input, t_isindex, t_link,
                      t_meta, t_param})
        t.bits[g] |= g_empty;
    for (htmltag g : {t_script, t_style, t_meta, t_link, t_title, t_base})
        t.bits[g] |= g_head;
    for (htmltag g : {t_noframes, t_frame, t_frameset})
        t.bits[g] |= g_frames;
    for (htmltag g : {t_table, t_tr, t_thead, t_td, t_th, t_br})
        t.bits[g] |= g_more;
    t.priority[t_div] = 150;
    t.priority[t_td] = t.priority[t_th] = 160;
    t.priority[t_tr] = 170;
    t.priority[t_thead] = t.priority[t_tbody] = t.priority[t_tfoot] = 180;
    t.priority[t_table] = 190;
    t.priority[t_head] = t.priority[t_body] = 200;
    t.priority[t_html] = 220;
    return t;
}();

inline int htmlpriority(htmltag t)
{
    return htmltags.priority[t];
}

inline bool htmlempty(htmltag t)
{
    return htmltags.bits[t] & g_empty;
}

// Attributes that, given with no value, take their name as the value.
inline bool htmlboolean(const char *name, int n)
{
    static const char *const names[] = {"checked", "compact", "declare", "defer", "disabled", "ismap", "multiple",
                                        "nohref", "noresize", "noshade", "nowrap", "readonly", "selected"};
    for (const char *b : names)
        if (int(strlen(b)) == n && memcmp(b, name, size_t(n)) == 0)
            return true;
    return false;
}

// The elements whose text is raw, by tag: asked after every tag.
constexpr auto htmlrawnames = [] {
    struct {
        const char *name[htmlnamecount];
    } t{};
    t.name[t_script] = "script";
    t.name[t_style] = "style";
    return t;
}();

// Depths and records' places are below htmldepthmax + 2, so each fits in
// a short, and an element in 32 bytes: the stack is read at every tag.
struct htmlelem {
    htmltag tag;
    unsigned char namelen;
    unsigned char first;        // its first text child: 0 none yet, 1 being read, 2 past or of no use
    bool hidden;                // its own style hides it (when hidden elements go)
    short hid;                  // depth of the deepest hidden element it is in, itself too; -1
    short tbody, tfoot;         // depth of the deepest <tbody>, <tfoot> it is in; -1
    short tailhid;              // text here is the tail of a hidden child at that depth; -1
    short table, row, cell;     // its records, or -1
    bool more;                  // its end does more than drop it: records, a hidden element's tail, texts or a <br>
    long long index;            // its place among all elements
};

// Room for n more bytes at the end: the growing, seldom, out of line.
__attribute__((noinline)) inline char *htmlgrow(htmlbuf &b, size_t n)
{
    size_t cap = b.cap ? b.cap : 256;
    while (cap - b.len <= n)
        cap *= 2;
    char *q = static_cast<char *>(realloc(b.p, cap));
    if (!q)
        throw std::bad_alloc();
    b.p = q;
    b.cap = cap;
    return b.p + b.len;
}

__attribute__((always_inline)) inline char *htmlroom(htmlbuf &b, size_t n)
{
    // Never quite full, so that a buffer with none yet grows too.
    if (b.cap - b.len <= n)
        return htmlgrow(b, n);
    return b.p + b.len;
}

__attribute__((always_inline)) inline void htmladd(htmlbuf &b, const void *p, size_t n)
{
    char *to = htmlroom(b, n);
    const char *from = static_cast<const char *>(p);
    // Most texts between two tags are short: copied in two words, or two
    // halves of one, that may overlap, with no call.
    if (n >= 8 && n <= 16) {
        uint64_t x, y;
        memcpy(&x, from, 8);
        memcpy(&y, from + n - 8, 8);
        memcpy(to, &x, 8);
        memcpy(to + n - 8, &y, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t x, y;
        memcpy(&x, from, 4);
        memcpy(&y, from + n - 4, 4);
        memcpy(to, &x, 4);
        memcpy(to + n - 4, &y, 4);
    } else if (n > 0 && n < 4) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    } else if (n > 16) {
        memcpy(to, from, n);
    }
    b.len += n;
}

// A cell that has ended, at the end of v, its text cleaned and its link
// after it at the end of chars; text may be read cleanpad bytes past n.
// once: the text's blocks as read already, when at most 32 bytes.
__attribute__((always_inline)) inline void putcell(std::vector<htmlcell> &v, htmlbuf &chars, const unsigned char *text,
                                                   size_t n, const char *href, size_t hreflen, bool th, bool hashref,
                                                   long colspan, long rowspan, const shorttext *once = nullptr)
{
    v.emplace_back();
    htmlcell &out = v.back();
    out.th = th;
    out.hashref = hashref;
    out.colspan = int16_t(colspan);
    out.rowspan = int32_t(rowspan);
    char *w = htmlroom(chars, n + hreflen + cleanpad);
    out.text = chars.len;
#if defined(__SSE2__)
    size_t len;
    if (once && n > 0 && shortclean(*once, text, n, w, len))
        out.textlen = len;
    else
        out.textlen = cleantext(text, n, w);
#else
    (void)once;
    out.textlen = cleantext(text, n, w);
#endif
    out.hreflen = hreflen;
    if (hreflen)
        memcpy(w + out.textlen, href, hreflen);
    chars.len += out.textlen + hreflen;
}

struct htmlcellrec {
    int depth;
    bool th, hidden, hashref;
    long colspan, rowspan;
    size_t raw;                 // where its text starts in the tree's raw
    std::string href;
};

struct htmlrowrec {
    long long key1, key2;       // where it sorts in a header
    long long index;
    bool pseudo;                // a <thead>'s own cells
    bool spans;                 // a cell of it spans more than one place
    int direct;                 // the one table it is in, once, written straight into; -1
    size_t first;               // where its cells start in that table's cells
    size_t chars;               // where its cells' texts start in the tree's rowchars
    std::vector<htmlcell> cells;
    std::vector<std::pair<int, unsigned char>> members;   // table records and sections
};

struct htmltablerec {
    long long order;
    int depth;
    bool hidden, matched;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<std::pair<long long, std::string>> texts;
    std::vector<htmlrow> rows;
    std::vector<htmlcell> cells;
    htmlbuf chars;
    int direct;                 // the open row that writes its cells here as they end; -1
    bool spans;                 // a cell of it spans more than one place
    size_t lastcells;           // the last table's in this record, when it ended
};

// The last two start tags of one kind as read, up to 32 bytes each: a
// table's first column often has its own, and its rows take turns.
struct htmltagseen {
    unsigned char bytes[2][32];
    int len[2];
    int next;                   // the one a new tag takes the place of
};

// The bytes from a cell's end tags to the next cell's start tag in its
// row, as last read after a cell of one kind: most rows repeat them, as
// "</td>", a line break and spaces, and "<td align=\"right\">", known
// again at one look.
struct htmlseam {
    unsigned char bytes[32];
    int len = 0;                // 0: none yet
    uint64_t need = uint64_t(1) << 32;   // the bits of its bytes in a 32-byte compare; one past them when none
    int blanks;                 // the blanks' bytes, after the end tags'
    int start;                  // from the cell's end to the end of the next cell's start tag
    htmltag in;                 // the element around the cell's text, or t_other
};

// The same from a row's end tag to its next row's first cell's start tag:
// "</tr>", blanks, "<tr class=\"odd\">", blanks, "<td>"; the rows of most
// tables take turns with two.
struct htmlrowseam {
    unsigned char bytes[32];
    int len = 0;                // 0: none yet
    uint64_t need = uint64_t(1) << 32;   // as a cell's seam has it
    int rowat, rowend, cellat;  // where the row's start tag starts and ends, and the cell's
};

// Where the end tags of the cell or row just taken start, while the next
// cell's start tag is read: the bytes between are a seam to keep, in slot
// or in place of the older row seam.
struct htmlseaming {
    const unsigned char *from;  // null: none to keep
    int ends, slot;
    htmltag in;
    bool row;
    int rowat, rowend, cellat;
};

// The attributes of the last table's start tag, after its name, up to its
// ">", as read: a page's tables mostly repeat one, read again at one look.
struct htmlattrsseen {
    unsigned char bytes[64];
    int len;                    // 0: none yet
    std::vector<std::pair<std::string, std::string>> attrs;
};

// What a start tag carries until its element opens.
enum : unsigned char { p_none, p_attr, p_style, p_href, p_colspan, p_rowspan };

struct htmltree {
    bool displayedonly, wanttexts;
    bool halt;
    int open;
    int html;                   // 3 once a head has opened, 10 once a body has
    int discarded;              // misplaced html, head and body tags whose end tags are ignored
    int roots;                  // html elements opened at the top
    bool dtd;                   // a declaration has been read: the document's first node
    bool leadnode;              // a comment or instruction came before the first element
    bool brtails;               // the <br> elements of the current root get pandas' line break
    long long elements, tablecount;
    htmlelem stack[htmldepthmax + 2];
    // The raw element's name when it is the current one, asked after
    // every tag. A script or a style holds text alone, no element, so
    // that an element's end never leaves one current.
    const char *rawtop;
    char names[htmldepthmax + 2][htmlnamemax];   // the open elements' names of no tag of ours

    // the start tag being read
    htmltag ptag;
    int pnamelen;
    char pname[htmlnamemax];
    bool pdiscard;
    bool pquick;                // its element opens the short way, as nearly every one does
    unsigned char pslot;
    bool pstyleseen, phidden, phrefseen, pcolseen, prowseen;
    bool pattrstyle;            // the table's attribute being read is its style
    bool pcolgiven, prowgiven;   // the flags side by side: cleared together at every start tag
    std::string pval, phref, pcol, prow;
    std::vector<std::pair<std::string, std::string>> pattrs;
    std::unordered_set<std::string> pnames;   // pattrs' names, once there are many
    htmlattrsseen lasttable;

    std::vector<htmltablerec> tables; // the first ntables are open; the rest kept for their room
    size_t ntables;
    std::vector<htmlrowrec> rows;     // the first nrows are open; the rest kept for their room
    std::vector<htmlcellrec> cells;   // the first ncells likewise
    size_t nrows, ncells;
    htmlbuf raw;                // the open cells' text, the innermost last
    htmlbuf rowchars;           // the open rows' cells' cleaned texts and links
    htmlbuf refcell;            // the text of a cell taken whole, its references decoded
    htmlsorting sorting;
    std::string capture;        // the first text child being read
    // The last cells' and rows' start tags taken at once, after their
    // "<", when they fit: a table's cells and rows mostly repeat them.
    htmltagseen lastcell, lastrow;
    htmlseam seams[8];          // by the cell's tag and the element around its text
    htmlrowseam rowseams[2];
    int rowseamnext;            // the one a new row seam takes the place of
    // What a new element's first text child starts as: 2, none to read,
    // when texts are not kept and the innermost table has matched (or
    // there is none), as its match then stays; else 0.
    unsigned char quietfirst;
    unsigned char nonchar;      // bytes read of a U+FFFE or U+FFFF in text
    std::vector<htmltable> done;
    std::vector<htmltable> kept;    // tables the caller has taken, kept for their room
    size_t keptbytes;

    // The scanner's handler.
    void text(const unsigned char *p, size_t n);
    void reftext(const unsigned char *p, size_t n);
    void roottext(const unsigned char *p, size_t n);
    void lt()
    {
        static const unsigned char b = '<';
        intext(&b, 1);
    }
    void starttag(const char *name, int n, int k, const uint64_t *w);
    void dropattrs();
    void startrules(const char *name, int n, int k, const uint64_t *w);
    unsigned char attrname(const char *name, int n, uint64_t w);
    unsigned char keptattr(const char *name, int n, uint64_t w, bool isstyle);
    void attrbytes(const unsigned char *p, size_t n) { pval.append(reinterpret_cast<const char *>(p), n); }
    void attrend(bool given, bool hide);
    void attrsread(const unsigned char *from, const unsigned char *to);
    void keepattrs(const unsigned char *from, const unsigned char *to);
    int sameattrs(const unsigned char *p, const unsigned char *e);
    void tagend(bool selfclose);
    void endtag(const char *name, int n, const uint64_t *w);
    int endcurrent(const unsigned char *p, const unsigned char *e);
    int wholecell(const unsigned char *p, const unsigned char *e);
    const unsigned char *onecell(const unsigned char *at, const unsigned char *stop, htmlelem &top,
                                 std::vector<htmlcell> &cellsto, htmlbuf &charsto, htmlcellrec *outer,
                                 const unsigned char **opened, const unsigned char *known, htmlseaming &seaming,
                                 const htmlseam **seam);
    int wholerow(const unsigned char *p, const unsigned char *e, bool inplace = false,
                 const unsigned char *known = nullptr);
    void reopenrow();
    void nextrow(htmltablerec &t, htmlrowrec &r, htmlelem &x);
    void rowagain(htmlelem &parent, htmlelem &x, htmlrowrec &r);
    bool blanksquiet(const htmlelem &e) const;
    const unsigned char *quietblanks(const unsigned char *q, const unsigned char *stop, const htmlelem &e) const;
    const unsigned char *seamblanks(const unsigned char *q, const unsigned char *r, const unsigned char *e,
                                    const htmlelem &x) const;
    void blanksto(const unsigned char *from, const unsigned char *to);
    void openplain(htmltag t);
    void node();
    void doctype() { dtd = true; }
    void eof();
    const char *rawname() const { return rawtop; }
    bool rawclose(const char *name, int n, const uint64_t *w);
    bool halted() const { return halt; }

    void autoclose(htmltag t);
    void implied(htmltag t);
    bool push(htmltag t, const char *name, int n, bool hidden);
    void place(htmltag t, const char *name, int n, bool hidden);
    void pop();
    void popmore();
    void childnode();
    void finishfirst(htmlelem &e);
    bool nonchartail(unsigned char b);
    bool matches(const unsigned char *p, size_t n);
    void firsttext(htmltablerec &t, const unsigned char *p, size_t n);
    void nowmatched(const htmltablerec &t)
    {
        if (t.matched && !wanttexts && &t == &tables[ntables - 1])
            quietfirst = 2;
    }
    int texttable(const htmlelem &e) const;
    void intext(const unsigned char *p, size_t n);
    void paragraph();
    void openrecords(htmlelem &e);
    void opentable(htmlelem &e);
    void writesinto(htmlrowrec &r, int k);
    void endcell(htmlelem &e);
    void endrow(htmlelem &e);
    void enddirect(htmlrowrec &r);
    void endtable();
};

inline void starttree(htmltree &t, bool displayedonly, bool wanttexts)
{
    t.displayedonly = displayedonly;
    t.wanttexts = wanttexts;
    t.halt = false;
    t.open = 0;
    t.rawtop = nullptr;
    t.html = 0;
    t.discarded = 0;
    t.roots = 0;
    t.dtd = t.leadnode = false;
    t.brtails = true;
    t.elements = 0;
    t.nonchar = 0;
    t.lastcell = t.lastrow = htmltagseen{};
    t.lasttable.len = 0;
    for (htmlseam &m : t.seams)
        m = htmlseam{};
    for (htmlrowseam &m : t.rowseams)
        m = htmlrowseam{};
    t.rowseamnext = 0;
    t.quietfirst = wanttexts ? 0 : 2;
    t.tablecount = 0;
    t.tables.clear();
    t.ntables = 0;
    t.rows.clear();
    t.cells.clear();
    t.nrows = t.ncells = 0;
    t.ptag = t_other;
    t.pattrs.clear();
    t.pnames.clear();
    t.raw.len = t.rowchars.len = 0;
    htmlroom(t.raw, 0);
    htmlroom(t.rowchars, 0);
    t.refcell.len = 0;
    htmlroom(t.refcell, 0);
    t.done.clear();
    t.kept.clear();
    t.keptbytes = 0;
}

// The room of tables taken is kept for the tables to come, as much as a
// few batches hold but not a great table's; the rest is freed. With each
// table's room made anew and freed, a tenth of the pass went to the
// allocator.
constexpr size_t htmlkeepmost = size_t(4) << 20;

inline void htmlreuse(htmltree &t, std::vector<htmltable> &taken)
{
    try {
        for (htmltable &x : taken) {
            size_t room = htmltablebytes(x);
            if (t.keptbytes + room > htmlkeepmost || x.pool.capacity() > 4096 || x.chars.capacity() > (1u << 16))
                continue;
            x.attrs.clear();
            x.texts.clear();
            t.kept.push_back(std::move(x));
            t.keptbytes += room;
        }
    } catch (const std::bad_alloc &) {
        // What could not be kept is freed, as the rest.
    }
    taken.clear();
}

// Start tags that imply the end of the current element end it, as long as
// they do.
inline void htmltree::autoclose(htmltag t)
{
    if (t == t_other)
        return;
    while (open > 0 && htmlcloses.by[stack[open - 1].tag][t])
        pop();
}

// The html, head and body elements that a start tag needs open.
inline void htmltree::implied(htmltag t)
{
    if (t == t_html)
        return;
    if (open == 0)
        push(t_html, "html", 4, false);
    if (t == t_body || t == t_head)
        return;
    if (open <= 1 && (htmltags.bits[t] & g_head)) {
        if (html >= 3)
            return;
        push(t_head, "head", 4, false);
    } else if (!(htmltags.bits[t] & g_frames)) {
        if (html >= 10)
            return;
        for (int i = 0; i < open; i++)
            if (stack[i].tag == t_body || stack[i].tag == t_head)
                return;
        push(t_body, "body", 4, false);
    }
}

// Text in no element, or right in html or head, opens a paragraph first.
inline void htmltree::paragraph()
{
    if (open > 0 && stack[open - 1].tag != t_html && stack[open - 1].tag != t_head)
        return;
    autoclose(t_p);
    implied(t_p);
    push(t_p, "p", 1, false);
}

// The table whose matched flag and texts an element's first text counts
// for: the innermost one around it, or -1.
__attribute__((always_inline)) inline int htmltree::texttable(const htmlelem &e) const
{
    int k = e.table >= 0 ? e.table - 1 : int(ntables) - 1;
    return k;
}

// Whether b begins or goes on with a U+FFFE or U+FFFF (EF BF BE, EF BF
// BF), which the parser drops from text; the bytes read of one are kept
// from piece to piece.
inline bool htmltree::nonchartail(unsigned char b)
{
    if (b == 0xEF && nonchar == 0)
        nonchar = 1;
    else if (b == 0xBF && nonchar == 1)
        nonchar = 2;
    else if ((b == 0xBE || b == 0xBF) && nonchar == 2)
        nonchar = 0;
    else
        return false;
    return true;
}

// Whether text holds a character the default pattern ".+" matches: any but
// a line feed, and U+FFFE and U+FFFF, which the parser drops.
inline bool htmltree::matches(const unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (p[i] != '\n' && !nonchartail(p[i]))
            return true;
    return false;
}

// Text where an element's first text child may start: it starts at the
// first character the parser keeps, so text of U+FFFE and U+FFFF alone
// starts none, and a character begun in the bytes before goes with it.
inline void htmltree::firsttext(htmltablerec &t, const unsigned char *p, size_t n)
{
    size_t i = 0;
    if (nonchar || (n && p[0] == 0xEF))
        while (i < n && nonchartail(p[i]))
            i++;
    if (i == n)
        return;
    stack[open - 1].first = 1;
    if (wanttexts) {
        capture.assign("\xEF\xBF", nonchar);
        capture.append(reinterpret_cast<const char *>(p + i), n - i);
    }
    bool begun = nonchar != 0;
    nonchar = 0;
    if (!t.matched) {
        t.matched = begun || matches(p + i, n - i);
        nowmatched(t);
    }
}

// The first text child as the parser keeps it: with no U+FFFE or U+FFFF.
inline void dropnonchars(std::string &s)
{
    if (s.find('\xEF') == std::string::npos)
        return;
    size_t w = 0;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\xEF' && i + 2 < s.size() && s[i + 1] == '\xBF' && (s[i + 2] == '\xBE' || s[i + 2] == '\xBF')) {
            i += 2;
            continue;
        }
        s[w++] = s[i];
    }
    s.resize(w);
}

inline void htmltree::finishfirst(htmlelem &e)
{
    if (e.first == 1 && wanttexts) {
        dropnonchars(capture);
        int k = texttable(e);
        if (k >= 0)
            tables[size_t(k)].texts.push_back({e.index, capture});
    }
    e.first = 2;
}

// A child node starts in the current element: its first text child, and a
// hidden child's tail, are over.
inline void htmltree::childnode()
{
    if (open == 0)
        return;
    htmlelem &top = stack[open - 1];
    if (top.first == 1)
        finishfirst(top);
    top.tailhid = -1;
    nonchar = 0;
}

// An element opens: out of line, for those that may stop the parser or are
// roots, html, head or body.
__attribute__((noinline)) inline bool htmltree::push(htmltag t, const char *name, int n, bool hidden)
{
    if (open > htmldepthmax) {
        // The parser stops here; what is open ends.
        halt = true;
        while (open > 0)
            pop();
        return false;
    }
    if (t == t_head && html < 3)
        html = 3;
    if (t == t_body && html < 10)
        html = 10;
    if (open == 0) {
        // A root after the first goes into the document's first node: the
        // first root, where pandas looks for <br>, or the declaration or
        // comment before it.
        if (roots > 0)
            brtails = !dtd && !leadnode;
        roots++;
    }
    place(t, name, n, hidden);
    return true;
}

// The element on top of the stack, with room for it there.
__attribute__((always_inline)) inline void htmltree::place(htmltag t, const char *name, int n, bool hidden)
{
    // The element is made whole before it is stored: a byte stored in
    // the stack could be any member of the tree to the compiler, which
    // would read them all again after each.
    int o = open;
    htmlelem x;
    x.hid = x.tbody = x.tfoot = -1;
    nonchar = 0;
    if (o > 0) {
        // A child node starts in the parent (as childnode() has it).
        htmlelem &top = stack[o - 1];
        if (top.first == 1)
            finishfirst(top);
        top.tailhid = -1;
        x.hid = top.hid;
        x.tbody = top.tbody;
        x.tfoot = top.tfoot;
    }
    if (t == t_other)
        memcpy(names[o], name, size_t(n));
    x.tag = t;
    x.namelen = (unsigned char)n;
    // Its first text counts only for the table around it, unless texts
    // are kept.
    x.first = quietfirst;
    x.hidden = hidden && displayedonly;
    if (x.hidden)
        x.hid = short(o);
    if (t == t_tbody)
        x.tbody = short(o);
    if (t == t_tfoot)
        x.tfoot = short(o);
    x.tailhid = -1;
    x.table = x.row = x.cell = -1;
    x.more = x.hidden || wanttexts || (htmltags.bits[t] & g_more);
    x.index = elements++;
    htmlelem &e = stack[o];
    e = x;
    open++;
    rawtop = htmlrawnames.name[t];
    if (htmltags.bits[t] & g_records)
        openrecords(e);
}

// Most elements end with nothing to do but drop them.
__attribute__((always_inline)) inline void htmltree::pop()
{
    nonchar = 0;
    rawtop = nullptr;
    if (!stack[open - 1].more) {
        open--;
        return;
    }
    popmore();
}

__attribute__((noinline)) inline void htmltree::popmore()
{
    htmlelem &e = stack[open - 1];
    // Its first text matters here only as one of the texts kept.
    if (wanttexts) {
        if (e.first == 1) {
            finishfirst(e);
        } else if (e.first == 0) {
            int k = texttable(e);
            if (k >= 0)
                tables[size_t(k)].texts.push_back({e.index, std::string()});
        }
    }
    if (e.cell >= 0)
        endcell(e);
    if (e.row >= 0)
        endrow(e);
    if (e.table >= 0)
        endtable();
    open--;
    if (open == 0)
        return;
    htmlelem &parent = stack[open - 1];
    if (e.hidden)
        parent.tailhid = open;
    if (e.tag == t_br && brtails && (open >= 2 || roots > 1)) {
        // pandas puts a line break before the text after every <br>.
        static const unsigned char lf = '\n';
        intext(&lf, 1);
    }
}

// Records of what pandas reads, for an element that has just opened.
inline void htmltree::openrecords(htmlelem &e)
{
    // Cells and links, most of the records, here; tables and rows apart.
    if (e.tag == t_td || e.tag == t_th) {
        int d = open - 1;
        if (d > 0 && stack[d - 1].row >= 0) {
            if (ncells == cells.size())
                cells.emplace_back();
            htmlcellrec &c = cells[ncells];
            c.raw = raw.len;
            if (!c.href.empty())
                c.href.clear();
            c.depth = d;
            c.th = e.tag == t_th;
            c.hidden = e.hidden;
            c.hashref = false;
            // Most cells give no span: 1, with no call.
            c.colspan = c.rowspan = 1;
            if (pcolgiven || prowgiven) {
                c.colspan = pcolgiven && !pcol.empty() ? spanvalue(pcol, true, colspanmax) : 1;
                c.rowspan = prowgiven && !prow.empty() ? spanvalue(prow, true, rowspanmax) : 1;
                if (c.colspan != 1 || c.rowspan != 1)
                    rows[size_t(stack[d - 1].row)].spans = true;
            }
            e.cell = short(ncells++);
        }
        return;
    }
    if (e.tag == t_a) {
        if (phrefseen && ncells > 0) {
            htmlcellrec &c = cells[ncells - 1];
            if (!c.hashref && e.hid <= c.depth) {
                c.hashref = true;
                c.href = phref;
            }
        }
        return;
    }
    opentable(e);
}

// The open row r, the next of the open rows, writes its cells straight
// into table k's as they end.
inline void htmltree::writesinto(htmlrowrec &r, int k)
{
    htmltablerec &t = tables[size_t(k)];
    r.direct = k;
    r.first = t.cells.size();
    t.direct = int(nrows);
}

// The records of a table, a row or a <thead>, which are few.
__attribute__((noinline)) inline void htmltree::opentable(htmlelem &e)
{
    int d = open - 1;
    const htmlelem *parent = d > 0 ? &stack[d - 1] : nullptr;
    if (e.tag == t_table) {
        e.table = int(ntables);
        // The cells go to the caller with the table: room for them is made
        // anew, as much as the last table in the record had and more, so
        // that they seldom grow.
        size_t cellroom = 32;
        if (ntables == tables.size()) {
            tables.emplace_back();
            tables.back().rows.reserve(8);
        } else {
            cellroom = std::min(std::max(cellroom, 2 * tables[ntables].lastcells), size_t(4096));
        }
        htmltablerec &r = tables[ntables++];
        r.order = tablecount++;
        r.depth = d;
        r.hidden = phidden;
        r.matched = false;
        quietfirst = 0;
        r.direct = -1;
        r.spans = false;
        // The attributes change places with the room the last table's
        // left, as the cells do at its end.
        r.attrs.swap(pattrs);
        pattrs.clear();
        r.texts.clear();
        r.rows.clear();
        r.cells.clear();
        r.cells.reserve(cellroom);
        r.chars.len = 0;
        return;
    }
    if (ntables == 0)
        return;
    if (e.tag == t_tr || e.tag == t_thead) {
        if (nrows == rows.size())
            rows.emplace_back();
        htmlrowrec &r = rows[nrows];
        r.cells.clear();
        r.members.clear();
        r.chars = rowchars.len;
        r.index = e.index;
        r.pseudo = e.tag == t_thead;
        r.spans = false;
        if (r.pseudo) {
            r.key1 = e.index;
            r.key2 = LLONG_MAX;
        } else {
            r.key1 = parent && parent->tag == t_thead ? parent->index : 0;
            r.key2 = e.index;
        }
        for (size_t i = 0; i < ntables; i++) {
            int dt = tables[i].depth;
            if (e.hid > dt)
                continue;
            unsigned char sec = 0;
            if (r.pseudo) {
                sec = s_head;
            } else {
                if (parent && parent->tag == t_thead && d - 1 > dt)
                    sec |= s_head;
                if (e.tbody > dt)
                    sec |= s_body;
                if (d - 1 == dt)
                    sec |= s_root;
                if (e.tfoot > dt)
                    sec |= s_foot;
            }
            if (sec)
                r.members.push_back({int(i), sec});
        }
        // A row in one section of one table, the usual one, ends in that
        // table's cells: written there as its cells end, unless another
        // row already is.
        r.direct = -1;
        if (r.members.size() == 1) {
            auto [k, sec] = r.members[0];
            htmltablerec &t = tables[size_t(k)];
            if (!r.pseudo && !(sec & (sec - 1)) && t.direct < 0)
                writesinto(r, k);
        }
        e.row = int(nrows++);
    }
}

__attribute__((always_inline)) inline void htmltree::endcell(htmlelem &e)
{
    htmlcellrec &c = cells[ncells - 1];
    if (!c.hidden) {
        htmlrowrec &row = rows[size_t(stack[open - 2].row)];
        htmltablerec *t = row.direct >= 0 ? &tables[size_t(row.direct)] : nullptr;
        std::vector<htmlcell> &v = t ? t->cells : row.cells;
        htmlroom(raw, cleanpad);
        putcell(v, t ? t->chars : rowchars, reinterpret_cast<const unsigned char *>(raw.p + c.raw), raw.len - c.raw,
                c.href.data(), c.href.size(), c.th, c.hashref, c.colspan, c.rowspan);
    }
    // The text of a cell is in every cell around it, unless hidden there:
    // it stays where it is, at the end of the outer cell's.
    bool keep = false;
    if (ncells >= 2) {
        htmlcellrec &outer = cells[ncells - 2];
        if (e.hid <= outer.depth) {
            keep = true;
            if (!outer.hashref && c.hashref) {
                outer.hashref = true;
                outer.href = c.href;
            }
        }
    }
    if (!keep)
        raw.len = c.raw;
    ncells--;
}

// The row r, which wrote its cells straight into table t's, as t keeps it
// once ended.
__attribute__((always_inline)) inline void putdirect(htmltablerec &t, const htmlrowrec &r, size_t count)
{
    unsigned char b = r.members[0].second;
    htmlrow row;
    row.section = b;
    row.key1 = b == s_head ? r.key1 : 0;
    row.key2 = b == s_head ? r.key2 : r.index;
    row.first = r.first;
    row.count = count;
    t.rows.push_back(row);
}

// The last open row r, which wrote its cells straight into its table's.
__attribute__((always_inline)) inline void htmltree::enddirect(htmlrowrec &r)
{
    htmltablerec &t = tables[size_t(r.direct)];
    size_t count = t.cells.size() - r.first;
    if (!(r.pseudo && count == 0))
        putdirect(t, r, count);
    t.direct = -1;
    t.spans |= r.spans;
    nrows--;
}

inline void htmltree::endrow(htmlelem &)
{
    htmlrowrec &r = rows[nrows - 1];
    if (r.direct >= 0) {
        enddirect(r);
        return;
    }
    if (!(r.pseudo && r.cells.empty())) {
        // The row's texts lie together from r.chars: copied whole into each
        // table it is in, its cells moved by as much.
        const char *from = rowchars.p + r.chars;
        size_t n = rowchars.len - r.chars;
        for (auto &m : r.members)
            for (unsigned char b = 1; b <= s_foot; b <<= 1) {
                if (!(m.second & b))
                    continue;
                htmltablerec &t = tables[size_t(m.first)];
                htmlrow row;
                row.section = b;
                row.key1 = b == s_head ? r.key1 : 0;
                row.key2 = b == s_head ? r.key2 : r.index;
                row.count = r.cells.size();
                size_t at = t.chars.len;
                htmladd(t.chars, from, n);
                // A row of the table still open around this one has its
                // cells so far at the end: these go before them, where
                // they would be had that row waited for its end.
                size_t to = t.direct >= 0 ? rows[size_t(t.direct)].first : t.cells.size();
                row.first = to;
                t.cells.insert(t.cells.begin() + long(to), r.cells.begin(), r.cells.end());
                for (size_t i = to; i < to + row.count; i++)
                    t.cells[i].text = t.cells[i].text - r.chars + at;
                if (t.direct >= 0)
                    rows[size_t(t.direct)].first += row.count;
                t.rows.push_back(row);
                t.spans |= r.spans;
            }
    }
    rowchars.len = r.chars;
    nrows--;
}

inline void htmltree::endtable()
{
    htmltablerec &r = tables[ntables - 1];
    // The table is made in the room of one taken before, if any: its
    // records change places with the table record's.
    if (kept.empty()) {
        done.emplace_back();
    } else {
        keptbytes -= htmltablebytes(kept.back());
        done.push_back(std::move(kept.back()));
        kept.pop_back();
    }
    htmltable &t = done.back();
    t.order = r.order;
    t.attrs.swap(r.attrs);
    t.hidden = r.hidden;
    t.matched = r.matched;
    if (ntables >= 2) {
        htmltablerec &outer = tables[ntables - 2];
        outer.matched = outer.matched || r.matched;
        if (wanttexts)
            outer.texts.insert(outer.texts.end(), r.texts.begin(), r.texts.end());
    }
    if (wanttexts) {
        std::stable_sort(r.texts.begin(), r.texts.end(),
                         [](const std::pair<long long, std::string> &a, const std::pair<long long, std::string> &b) {
                             return a.first < b.first;
                         });
        for (auto &x : r.texts)
            t.texts.push_back(std::move(x.second));
    }
    r.lastcells = r.cells.size();
    sections(r.rows, r.cells, t, sorting, r.spans);
    // The texts go with the table, and the room of its texts before is
    // the record's for the next.
    std::swap(t.chars, r.chars);
    r.chars.len = 0;
    // The record stays for its room, unless a big table's would hold much
    // memory to no use; so does the room for cells the table's took the
    // place of, unless as big.
    if (r.cells.capacity() > 1024)
        std::vector<htmlcell>().swap(r.cells);
    if (r.rows.capacity() > (1u << 10) || r.chars.cap > (1u << 16))
        r = htmltablerec();
    ntables--;
    quietfirst = wanttexts || !(ntables == 0 || tables[ntables - 1].matched) ? 0 : 2;
}

// Text in the current element: its first text child, and the cell it is
// in unless a hidden element lies between. Text comes between nearly every
// two tags: this and text() are built into the scanner's loop, no call.
__attribute__((always_inline)) inline void htmltree::intext(const unsigned char *p, size_t n)
{
    if (open == 0)
        return;
    htmlelem &e = stack[open - 1];
    if (e.first < 2 && ntables > 0) {
        int k = texttable(e);
        if (k >= 0 && e.first == 1) {
            if (wanttexts)
                capture.append(reinterpret_cast<const char *>(p), n);
            htmltablerec &t = tables[size_t(k)];
            if (!t.matched) {
                t.matched = (n && p[0] != '\n' && p[0] < 0x80) || matches(p, n);
                nowmatched(t);
            }
        } else if (k >= 0 && n && !nonchar && p[0] < 0xBE) {
            // The usual start: no byte of U+FFFE or U+FFFF to look at.
            e.first = 1;
            if (wanttexts)
                capture.assign(reinterpret_cast<const char *>(p), n);
            htmltablerec &t = tables[size_t(k)];
            if (!t.matched) {
                t.matched = p[0] != '\n' || matches(p, n);
                nowmatched(t);
            }
        } else if (k >= 0) {
            firsttext(tables[size_t(k)], p, n);
        }
    }
    if (ncells > 0) {
        htmlcellrec &c = cells[ncells - 1];
        int h = e.hid > e.tailhid ? e.hid : e.tailhid;
        if (h <= c.depth)
            htmladd(raw, p, n);
    }
}

__attribute__((always_inline)) inline void htmltree::text(const unsigned char *p, size_t n)
{
    if (open > 0 && stack[open - 1].tag != t_html && stack[open - 1].tag != t_head) {
        intext(p, n);
        return;
    }
    roottext(p, n);
}

// Text in no element, or right in html or head: a paragraph first unless
// it is blank.
__attribute__((noinline)) inline void htmltree::roottext(const unsigned char *p, size_t n)
{
    bool blank = true;
    for (size_t i = 0; i < n && blank; i++)
        blank = htmlblank(p[i]);
    if (!blank)
        paragraph();
    intext(p, n);
}

inline void htmltree::reftext(const unsigned char *p, size_t n)
{
    paragraph();
    intext(p, n);
}

// Only a table keeps attributes: those of one that did not open go.
__attribute__((noinline)) inline void htmltree::dropattrs()
{
    pattrs.clear();
    pnames.clear();
}

__attribute__((always_inline)) inline void htmltree::starttag(const char *name, int n, int k, const uint64_t *w)
{
    if (ptag == t_table)
        dropattrs();
    ptag = htmlname(w, n);
    pnamelen = n;
    pdiscard = pquick = false;
    pslot = p_none;
    pstyleseen = phidden = phrefseen = pcolseen = prowseen = false;
    pcolgiven = prowgiven = false;
    // Nearly every tag is in the body and ends nothing: no html, head or
    // body to make up, none to drop, and room for it on the stack.
    if (k == n && open > 1 && open <= htmldepthmax && html >= 10 && htmlcloses.plain[stack[open - 1].tag][ptag]) {
        pquick = true;
        if (ptag == t_other)
            memcpy(pname, name, size_t(n));
        return;
    }
    startrules(name, n, k, w);
}

__attribute__((noinline)) inline void htmltree::startrules(const char *name, int n, int k, const uint64_t *w)
{
    // The parser looks ahead at the name without its dots first.
    if (open > 0 && k != n)
        autoclose(htmllookup(w, k));
    if (ptag == t_other)
        memcpy(pname, name, size_t(n));
    autoclose(ptag);
    implied(ptag);
    pdiscard = (open > 0 && ptag == t_html) || (open != 1 && ptag == t_head);
    if (ptag == t_body)
        for (int i = 0; i < open; i++)
            if (stack[i].tag == t_body)
                pdiscard = true;
    if (pdiscard)
        discarded++;
}

// A name of up to 8 bytes as a word, the first byte lowest.
constexpr uint64_t htmlword(const char *name)
{
    uint64_t w = 0;
    for (int i = 0; name[i]; i++)
        w |= uint64_t((unsigned char)name[i]) << (8 * i);
    return w;
}

__attribute__((always_inline)) inline unsigned char htmltree::attrname(const char *name, int n, uint64_t w)
{
    // The names asked for, of up to 8 bytes, each compared as one word;
    // any other name matters only to a table.
    constexpr uint64_t style = htmlword("style"), href = htmlword("href"), colspan = htmlword("colspan"),
                       rowspan = htmlword("rowspan");
    bool isstyle = n == 5 && w == style;
    if (ptag != t_table && !isstyle && !(n == 4 && w == href) && !(n == 7 && (w == colspan || w == rowspan)))
        return a_drop;
    return keptattr(name, n, w, isstyle);
}

inline unsigned char htmltree::keptattr(const char *name, int n, uint64_t w, bool isstyle)
{
    constexpr uint64_t href = htmlword("href"), colspan = htmlword("colspan"), rowspan = htmlword("rowspan");
    pslot = p_none;
    pval.clear();
    unsigned char mode = a_drop;
    if (ptag == t_table) {
        // An attribute given again is dropped, as the parser drops it.
        if (pattrs.size() < 16) {
            for (auto &a : pattrs)
                if (int(a.first.size()) == n && memcmp(a.first.data(), name, size_t(n)) == 0)
                    return a_drop;
        } else {
            if (pnames.empty())
                for (auto &a : pattrs)
                    pnames.insert(a.first);
            if (!pnames.insert(std::string(name, size_t(n))).second)
                return a_drop;
        }
        if (pattrs.empty())
            pattrs.reserve(4);   // a table's few, in one allocation
        pattrs.emplace_back(std::piecewise_construct, std::forward_as_tuple(name, size_t(n)), std::forward_as_tuple());
        pslot = p_attr;
        pattrstyle = isstyle;
        mode = a_keep;
        if (isstyle && !pstyleseen)
            mode |= a_style;
        return mode;
    }
    if (isstyle) {
        if (pstyleseen || !displayedonly)
            return a_drop;
        pslot = p_style;
        return a_style;
    }
    // A link counts only for the cell it is in.
    if (ptag == t_a && n == 4 && w == href && !phrefseen && ncells > 0) {
        pslot = p_href;
        return a_keep;
    }
    if ((ptag == t_td || ptag == t_th) && n == 7 && w == colspan && !pcolseen) {
        pslot = p_colspan;
        return a_keep;
    }
    if ((ptag == t_td || ptag == t_th) && n == 7 && w == rowspan && !prowseen) {
        pslot = p_rowspan;
        return a_keep;
    }
    return a_drop;
}

inline void htmltree::attrend(bool given, bool hide)
{
    switch (pslot) {
    case p_attr: {
        std::pair<std::string, std::string> &a = pattrs.back();
        if (given)
            a.second = pval;
        else if (htmlboolean(a.first.data(), int(a.first.size())))
            a.second = a.first;
        if (pattrstyle) {
            pstyleseen = true;
            phidden = hide;
        }
        break;
    }
    case p_style:
        pstyleseen = true;
        phidden = hide;
        break;
    case p_href:
        phrefseen = true;
        // In place, as the cells' links are many: no string made.
        if (given)
            phref = pval;
        else
            phref.clear();
        break;
    case p_colspan:
        pcolseen = true;
        pcolgiven = given;
        pcol = pval;
        break;
    case p_rowspan:
        prowseen = true;
        prowgiven = given;
        prow = pval;
        break;
    default:
        break;
    }
    pslot = p_none;
}

// A start tag read to its ">" the usual way, with its attributes from
// from on in one piece: a table's are kept as written and as read, unless
// it has a style or too many for a look. Asked at every start tag with
// attributes, so only a table's goes out of line.
__attribute__((always_inline)) inline void htmltree::attrsread(const unsigned char *from, const unsigned char *to)
{
    if (ptag == t_table && from && to - from <= 64)
        keepattrs(from, to);
}

__attribute__((noinline)) inline void htmltree::keepattrs(const unsigned char *from, const unsigned char *to)
{
    if (pstyleseen || !pnames.empty())
        return;
    lasttable.len = int(to - from);
    memcpy(lasttable.bytes, from, size_t(to - from));
    lasttable.attrs = pattrs;
}

// The attributes of a table's start tag at p, right after its name, up to
// its ">", when they are the last table's as written: as read then, for
// the bytes alone decide them. Returns the bytes taken, or 0.
__attribute__((always_inline)) inline int htmltree::sameattrs(const unsigned char *p, const unsigned char *e)
{
    if (ptag != t_table)
        return 0;
    int n = lasttable.len;
    if (!n || e - p < n || memcmp(p, lasttable.bytes, size_t(n)) != 0)
        return 0;
    pattrs = lasttable.attrs;
    return n;
}

inline void htmltree::tagend(bool selfclose)
{
    if (pquick) {
        place(ptag, pname, pnamelen, phidden);
        if (selfclose || htmlempty(ptag))
            pop();
        return;
    }
    if (pdiscard) {
        // A misplaced tag opens nothing; its "/>" still closes the
        // current element.
        if (selfclose && open > 0)
            pop();
        return;
    }
    if (!push(ptag, pname, pnamelen, phidden))
        return;
    if (selfclose || htmlempty(ptag))
        pop();
}

inline void htmltree::endtag(const char *name, int n, const uint64_t *w)
{
    htmltag t = htmlname(w, n);
    if (discarded > 0 && (t == t_html || t == t_body || t == t_head)) {
        discarded--;
        return;
    }
    // Mostly the end tag is the current element's own.
    if (t != t_other && open > 0 && stack[open - 1].tag == t) {
        pop();
        return;
    }
    int i = open - 1;
    for (; i >= 0; i--) {
        const htmlelem &e = stack[i];
        if (e.tag == t && (t != t_other || (e.namelen == n && memcmp(names[i], name, size_t(n)) == 0)))
            break;
    }
    if (i < 0)
        return;
    int prio = htmlpriority(t);
    for (int j = open - 1; j > i; j--)
        if (htmlpriority(stack[j].tag) > prio)
            return;
    while (open > i)
        pop();
}

// Each name of under 8 bytes and ">" as a word, the first byte lowest, the
// bytes it covers, and the case bit of each of its letters.
constexpr auto htmlendwords = [] {
    struct {
        uint64_t word[htmlnamecount], mask[htmlnamecount], letters[htmlnamecount];
    } t{};
    for (int i = 1; i < htmlnamecount; i++) {
        int n = htmlslots.len[i];
        if (n >= 8)
            continue;
        for (int k = 0; k <= n; k++) {
            unsigned char c = k < n ? (unsigned char)htmlnames[i][k] : '>';
            t.word[i] |= uint64_t(c) << (8 * k);
            t.mask[i] |= uint64_t(0xFF) << (8 * k);
            if (c >= 'a' && c <= 'z')
                t.letters[i] |= uint64_t(0x20) << (8 * k);
        }
    }
    return t;
}();

// Most end tags close the current element and are written as its name and
// ">": those are matched against that name in place, with no name read.
// Returns the bytes taken, name and ">", or 0 for the usual way.
inline int htmltree::endcurrent(const unsigned char *p, const unsigned char *e)
{
    if (open == 0)
        return 0;
    htmltag t = stack[open - 1].tag;
    // A misplaced html, head or body may have an end tag to ignore.
    if (t == t_other || t == t_html || t == t_head || t == t_body)
        return 0;
    int n = htmlslots.len[t];
    if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && e - p >= 8 && n < 8) {
        // Name and ">" as one word: a byte may differ from the name's only
        // by the bit of case, and only where the name has a letter.
        uint64_t w;
        memcpy(&w, p, 8);
        uint64_t d = (w ^ htmlendwords.word[t]) & htmlendwords.mask[t];
        if (d & ~htmlendwords.letters[t])
            return 0;
    } else {
        if (e - p <= n || p[n] != '>')
            return 0;
        for (int i = 0; i < n; i++)
            if (htmlnamelow.c[p[i]] != (unsigned char)htmlnames[t][i])
                return 0;
    }
    pop();
    return n + 1;
}

inline void htmltree::node()
{
    if (open == 0 && roots == 0)
        leadnode = true;
    childnode();
}

inline void htmltree::eof()
{
    while (open > 0)
        pop();
}


inline bool htmltree::rawclose(const char *, int n, const uint64_t *w)
{
    htmltag t = htmlname(w, n);
    if (open == 0 || t == t_other || !htmlcloses.by[stack[open - 1].tag][t])
        return false;
    autoclose(t);
    return true;
}

// The whole pass: the tokenizer and the element stack.
struct htmlpass {
    htmlscan s;
    htmltree t;
};

inline void starthtml(htmlpass &p, bool displayedonly, bool wanttexts, simdpath path = chosenpath())
{
    startscan(p.s, path);
    starttree(p.t, displayedonly, wanttexts);
}

inline void htmlfeed(htmlpass &p, const void *data, size_t n)
{
    const unsigned char *b = static_cast<const unsigned char *>(data);
    htmlfeed(p.s, p.t, b, b + n);
}

inline void htmlend(htmlpass &p)
{
    htmlfinish(p.s, p.t);
}

#include "htmlwhole.h"
