// Fuzz target: HTML's rules over arbitrary bytes, fed in one piece, a byte
// at a time and in random pieces. Checks what must hold for every input:
// the same tables either way, and with the text marked each way the
// processor runs, each table ending once, in the order of its
// end, and no cell's text starting or ending with white space.
#include "../convert/htmltree.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

static void fail(const char *what)
{
    fprintf(stderr, "invariant broken: %s\n", what);
    abort();
}

// Whether the text starts and ends with no Python white space.
static bool trimmed(std::string_view s)
{
    if (s.empty())
        return true;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(s.data()), *e = b + s.size();
    int len;
    if (pyspace(utf8at(b, e, len)))
        return false;
    const unsigned char *q = e - 1;
    while (q > b && (*q & 0xC0) == 0x80)
        q--;
    return !pyspace(utf8at(q, e, len)) || q + len != e;
}

static void put(std::string &out, std::string_view s)
{
    out += std::to_string(s.size());
    out += ':';
    out += s;
}

static void putgrid(std::string &out, const htmltable &t, const htmlgrid &g)
{
    const std::vector<htmlcell> &pool = t.pool;
    out += 'g';
    size_t from = 0;
    for (size_t end : g.ends) {
        out += 'r';
        for (; from < end; from++) {
            int k = g.cells[from];
            if (k < 0 || size_t(k) >= pool.size())
                fail("a cell out of its pool");
            const htmlcell &c = pool[size_t(k)];
            if (c.text + c.textlen + c.hreflen > t.chars.size())
                fail("a cell's text out of its table's chars");
            if (!trimmed(celltext(t, c)))
                fail("a cell's text with white space at an end");
            put(out, celltext(t, c));
            out += c.hashref ? 'h' : '-';
            put(out, cellhref(t, c));
        }
    }
}

// Every table of the pass, written out, for feeding the input in the given
// pieces (none: in one).
static std::string run(const std::string &in, const std::vector<size_t> &pieces, bool displayedonly, bool texts,
                       simdpath path = chosenpath())
{
    htmlpass *p = new htmlpass;
    starthtml(*p, displayedonly, texts, path);
    std::string out;
    std::vector<long long> seen;
    auto take = [&] {
        for (const htmltable &t : p->t.done) {
            seen.push_back(t.order);
            out += "t" + std::to_string(t.order) + (t.hidden ? "H" : "-") + (t.matched ? "M" : "-");
            for (auto &a : t.attrs) {
                put(out, a.first);
                put(out, a.second);
            }
            for (auto &x : t.texts)
                put(out, x);
            putgrid(out, t, t.head);
            putgrid(out, t, t.body);
            putgrid(out, t, t.foot);
        }
        // Fed in pieces, the tables to come are made in the room of these,
        // which fed in one they never are.
        htmlreuse(p->t, p->t.done);
    };
    size_t at = 0;
    for (size_t n : pieces) {
        if (n > in.size() - at)
            n = in.size() - at;
        htmlfeed(*p, in.data() + at, n);
        at += n;
        take();
    }
    htmlfeed(*p, in.data() + at, in.size() - at);
    take();
    htmlend(*p);
    take();
    if (p->t.open != 0 || p->t.ntables || p->t.nrows || p->t.ncells)
        fail("records left open at the end");
    delete p;
    // Each table once; numbers from 0 with none missing.
    std::vector<bool> once(seen.size(), false);
    for (long long k : seen) {
        if (k < 0 || size_t(k) >= seen.size() || once[size_t(k)])
            fail("table numbers not each once");
        once[size_t(k)] = true;
    }
    return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in(reinterpret_cast<const char *>(data), size);
    unsigned seed = 0;
    for (unsigned char c : in)
        seed = seed * 31 + c;
    bool displayedonly = seed & 1, texts = seed & 2;
    std::string whole = run(in, {}, displayedonly, texts);
    std::vector<size_t> bytes(size, 1);
    if (run(in, bytes, displayedonly, texts) != whole)
        fail("feeding a byte at a time changed the tables");
    std::mt19937 g(seed);
    std::vector<size_t> pieces;
    for (size_t sum = 0; sum < size;) {
        size_t n = g() % 4 == 0 ? g() % 300 : g() % 9;
        pieces.push_back(n);
        sum += n;
    }
    if (run(in, pieces, displayedonly, texts) != whole)
        fail("feeding in pieces changed the tables");
    // Pieces of a block and more, so that whole blocks are marked too.
    for (int w = 0; w < simdpaths; w++)
        if (w != chosenpath() && canrun(simdpath(w)) &&
            run(in, {size_t(g() % 200), size_t(g() % 200)}, displayedonly, texts, simdpath(w)) != whole)
            fail("another way of marking changed the tables");
    return 0;
}
