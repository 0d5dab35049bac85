// The module's handler: each table the pass gives gathered as the bytes of
// its file, with the places of its cells, rows and references, and kept
// once it has ended until Python takes it. Knows nothing of Python.
#pragma once

#include "../../convert/gettables.h"
#include "../../convert/names.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

// Included once, by _cellsift.cpp: the module is one translation unit, so
// that the pass's handler is inlined into it.
namespace {

// A place in a table's bytes that is not the page's own text.
struct mark {
    size_t at;
    size_t len;
    long long value;   // the decoded byte, or the nested table's number
    bool nested;
};

// Bytes that text is copied into straight, a block at a time.
struct bytebuf {
    unsigned char *p = nullptr;
    size_t len = 0;
    size_t cap = 0;

    bytebuf() = default;
    bytebuf(bytebuf &&o) noexcept : p(o.p), len(o.len), cap(o.cap) { o.p = nullptr, o.len = o.cap = 0; }
    bytebuf &operator=(bytebuf &&o) noexcept
    {
        std::swap(p, o.p), std::swap(len, o.len), std::swap(cap, o.cap);
        return *this;
    }
    ~bytebuf() { free(p); }

    // Room for n more bytes.
    void room(size_t n)
    {
        if (cap - len >= n)
            return;
        size_t want = cap ? cap * 2 : 256;
        while (want - len < n)
            want *= 2;
        void *q = realloc(p, want);
        if (!q)
            throw std::bad_alloc();
        p = static_cast<unsigned char *>(q);
        cap = want;
    }
    void put(unsigned char c)
    {
        room(1);
        p[len++] = c;
    }
    void append(const void *q, size_t n)
    {
        room(n);
        memcpy(p + len, q, n);
        len += n;
    }
};

struct table {
    long long num;
    size_t depth;              // tables still open around it when it ended
    bool ascii;                // its bytes from the page and the names in it are all ASCII, in an
                               // encoding where each is the character of its code point
    bytebuf bytes;             // as the command writes the table's file
    std::vector<size_t> ends;  // where each cell ends: at a tab, or at a line break that ends its row too
    std::vector<size_t> rows;  // the place in ends of each row's last cell
    std::vector<mark> marks;
};

// Whether the n bytes at p are all ASCII.
bool ascii(const unsigned char *p, size_t n)
{
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        uint64_t w, v;
        memcpy(&w, p + i, 8);
        memcpy(&v, p + i + 8, 8);
        high |= w | v;
    }
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        high |= w;
    }
    for (; i < n; i++)
        high |= p[i];
    return !(high & 0x8080808080808080u);
}

// Whether every byte of the table that the page gave, and every name of a
// nested table, is ASCII: then each byte of it is the character of its code
// point, in UTF-8 and ISO 8859-1 alike, and so is each decoded reference.
bool asciitable(const table &t)
{
    size_t at = 0;
    for (const mark &m : t.marks) {
        if (!ascii(t.bytes.p + at, m.at - at))
            return false;
        at = m.nested ? m.at : m.at + m.len;
    }
    return ascii(t.bytes.p + at, t.bytes.len - at);
}

// The module's handler: each open table gathered, and each ended one kept
// until Python takes it.
struct gather {
    std::string prefix;
    std::vector<table> stack;  // the open tables, innermost last
    std::vector<table> done;   // ended since they were last taken
    std::vector<table> kept;   // taken, their room kept for tables to come
    std::vector<std::pair<passmessage, long long>> messages;
    bytebuf *cur = nullptr;    // the current table's bytes
    bool askascii = false;     // the page's encoding is one where tables' ascii is worth finding

    void settop() { cur = stack.empty() ? nullptr : &stack.back().bytes; }
    bool begin(long long num)
    {
        if (kept.empty()) {
            stack.emplace_back();
        } else {
            stack.push_back(std::move(kept.back()));
            kept.pop_back();
        }
        table &t = stack.back();
        t.num = num;
        t.bytes.len = 0;
        t.ends.clear();
        t.rows.clear();
        t.marks.clear();
        settop();
        return true;
    }
    void end(long long)
    {
        table &t = stack.back();
        t.rows.push_back(t.ends.size());
        t.ends.push_back(t.bytes.len);
        t.bytes.put('\n');
        t.depth = stack.size() - 1;
        // Found here, on the pass's own thread when it has one.
        t.ascii = askascii && asciitable(t);
        done.push_back(std::move(t));
        stack.pop_back();
        settop();
    }
    void row()
    {
        table &t = stack.back();
        t.rows.push_back(t.ends.size());
        t.ends.push_back(cur->len);
        cur->put('\n');
    }
    void cell()
    {
        stack.back().ends.push_back(cur->len);
        cur->put('\t');
    }
    void text(const unsigned char *p, size_t n) { cur->append(p, n); }
    unsigned char *spare()
    {
        cur->room(16);
        return cur->p + cur->len;
    }
    void used(size_t n) { cur->len += n; }
    void ref(unsigned char b)
    {
        stack.back().marks.push_back({cur->len, 1, b, false});
        cur->put(b);
    }
    void nested(long long num)
    {
        std::string name = "<" + tablename(prefix, num) + ">";
        stack.back().marks.push_back({cur->len, name.size(), num, true});
        cur->append(name.data(), name.size());
    }
    void deep() { messages.emplace_back(deepmessage, -2); }
    void unmatched(long long num) { messages.emplace_back(unmatchedmessage, num); }
    void missing(long long num) { messages.emplace_back(missingmessage, num); }
};

using saidlist = std::vector<std::pair<passmessage, long long>>;

// A few tables' room is kept for the tables to come, but not a great table's.
void reuse(gather &g, std::vector<table> &taken)
{
    for (table &t : taken)
        if (g.kept.size() < 64 && t.bytes.cap <= (1 << 20))
            g.kept.push_back(std::move(t));
    taken.clear();
}

}  // namespace
