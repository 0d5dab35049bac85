// The module's handler: each table the pass gives gathered as the bytes of
// its file, with the places of its cells, rows and references, and kept
// once it has ended until Python takes it. Knows nothing of Python.
//
// Nothing here throws: an allocation that fails sets the handler's nomem,
// the pass is refused its next table, and what was gathered goes. A C++
// exception would have to be thrown on the pass's own thread, and the first
// one a thread throws needs memory of its own, which the C library cannot
// find under the same shortage: it ends the process.
#pragma once

#include "../../convert/gettables.h"
#include "../../convert/names.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// Included once, by _cellsift.cpp: the module is one translation unit, so
// that the pass's handler is inlined into it.
namespace {

// A growable array of plain records, which may be moved by realloc.
template <class T> struct list {
    T *p;
    size_t len;
    size_t cap;
};

// Room for n more records, made: false when there is no memory for it.
// Kept out of the scan, where it is seldom wanted.
template <class T> __attribute__((noinline)) bool regrow(list<T> &l, size_t n)
{
    // Most tables are small: they start small.
    size_t want = l.cap ? l.cap * 2 : sizeof(T) == 1 ? 256 : 8;
    while (want - l.len < n)
        want *= 2;
    void *q = realloc(static_cast<void *>(l.p), want * sizeof(T));
    if (!q)
        return false;
    l.p = static_cast<T *>(q);
    l.cap = want;
    return true;
}

// Room for n more records: false when there is no memory for it.
template <class T> inline bool grow(list<T> &l, size_t n)
{
    return l.cap - l.len >= n || regrow(l, n);
}

template <class T, class V> bool push(list<T> &l, const V &v)
{
    if (!grow(l, 1))
        return false;
    l.p[l.len++] = T(v);
    return true;
}

template <class T> void freelist(list<T> &l)
{
    free(static_cast<void *>(l.p));
    l = list<T>{};
}

// A run of a table's bytes that is not the page's own text: decoded
// references, each the character of its byte, or a nested table's name.
struct mark {
    size_t at;
    size_t len;
    long long value;   // the nested table's number
    bool nested;
};

// Which references a table keeps marks for: none when cells are bytes; the
// bytes above ASCII where the page's encoding gives an ASCII byte its own
// character whatever stands before it (UTF-8 and the one-byte encodings);
// else every one.
enum refmarks { norefs, highrefs, allrefs };

struct table {
    long long num;
    size_t depth;                // tables still open around it when it ended
    bool ascii;                  // its bytes from the page and the names in it are all ASCII, in an
                                 // encoding where each is the character of its code point
    list<unsigned char> bytes;   // as the command writes the table's file
    list<size_t> ends;           // where each cell ends: at a tab, or at a line break that ends its row too
    list<size_t> rows;           // the place in ends of each row's last cell
    list<mark> marks;
};

// The memory a table's room holds.
size_t tablebytes(const table &t)
{
    return sizeof(table) + t.bytes.cap + (t.ends.cap + t.rows.cap) * sizeof(size_t) + t.marks.cap * sizeof(mark);
}

void freetable(table &t)
{
    freelist(t.bytes);
    freelist(t.ends);
    freelist(t.rows);
    freelist(t.marks);
}

void freetables(list<table> &l)
{
    for (size_t i = 0; i < l.len; i++)
        freetable(l.p[i]);
    freelist(l);
}

// A message of the pass, and the table it names.
struct said {
    passmessage kind;
    long long num;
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
    for (size_t i = 0; i < t.marks.len; i++) {
        const mark &m = t.marks.p[i];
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
    table stack[maxlevel] = {};  // the open tables, innermost last
    size_t open = 0;
    list<table> done = {};       // ended since they were last taken
    list<table> kept = {};       // taken, their room kept for tables to come
    size_t keptbytes = 0;        // the memory their room holds
    size_t keepmost = 256 << 10; // and the most it may: about what a batch of tables holds, as
                                 // the pass's thread lets wait by default
    list<said> messages = {};
    list<unsigned char> *cur = nullptr;  // the current table's bytes
    bool askascii = false;       // the page's encoding is one where tables' ascii is worth finding
    refmarks refs = allrefs;
    bool nomem = false;          // an allocation failed: nothing more is gathered
    unsigned char scratch[16];   // where text goes once nomem is set

    gather() = default;
    gather(const gather &) = delete;
    gather &operator=(const gather &) = delete;
    ~gather()
    {
        for (table &t : stack)
            freetable(t);
        freetables(done);
        freetables(kept);
        freelist(messages);
    }

    void settop() { cur = open && !nomem ? &stack[open - 1].bytes : nullptr; }
    void fail()
    {
        nomem = true;
        cur = nullptr;
    }
    // The open tables end at once, with the input.
    void closeall()
    {
        open = 0;
        settop();
    }
    bool begin(long long num)
    {
        if (nomem)
            return false;
        table &t = stack[open++];
        if (!t.bytes.p && kept.len) {
            t = kept.p[--kept.len];
            keptbytes -= tablebytes(t);
        }
        t.num = num;
        t.bytes.len = 0;
        t.ends.len = 0;
        t.rows.len = 0;
        t.marks.len = 0;
        settop();
        return true;
    }
    void end(long long)
    {
        table &t = stack[open - 1];
        if (!nomem) {
            if (push(t.rows, t.ends.len) && push(t.ends, t.bytes.len) && push(t.bytes, '\n')) {
                t.depth = open - 1;
                // Found here, on the pass's own thread when it has one.
                t.ascii = askascii && asciitable(t);
                if (push(done, t))
                    t = table{};
                else
                    fail();
            } else {
                fail();
            }
        }
        open--;
        settop();
    }
    void row()
    {
        if (!cur)
            return;
        table &t = stack[open - 1];
        if (!push(t.rows, t.ends.len) || !push(t.ends, cur->len) || !push(*cur, '\n'))
            fail();
    }
    void cell()
    {
        if (cur && (!push(stack[open - 1].ends, cur->len) || !push(*cur, '\t')))
            fail();
    }
    void text(const unsigned char *p, size_t n)
    {
        if (!cur || !n)
            return;
        if (!grow(*cur, n))
            return fail();
        memcpy(cur->p + cur->len, p, n);
        cur->len += n;
    }
    unsigned char *spare()
    {
        if (cur && grow(*cur, 16))
            return cur->p + cur->len;
        fail();
        return scratch;
    }
    void used(size_t n)
    {
        if (cur)
            cur->len += n;
    }
    void ref(unsigned char b)
    {
        if (!cur)
            return;
        table &t = stack[open - 1];
        if (refs == allrefs || (refs == highrefs && b >= 0x80)) {
            // A run of references is one mark.
            mark *last = t.marks.len ? &t.marks.p[t.marks.len - 1] : nullptr;
            if (last && !last->nested && last->at + last->len == cur->len)
                last->len++;
            else if (!push(t.marks, mark{cur->len, 1, 0, false}))
                return fail();
        }
        if (!push(*cur, b))
            fail();
    }
    void nested(long long num)
    {
        if (!cur)
            return;
        // "<" and the table's name, at most 20 digits, and ">".
        size_t at = cur->len;
        if (!grow(*cur, prefix.size() + 24) || !push(stack[open - 1].marks, mark{at, 0, num, true}))
            return fail();
        cur->p[cur->len++] = '<';
        memcpy(cur->p + cur->len, prefix.data(), prefix.size());
        cur->len += prefix.size();
        char num20[24];
        char *d = num20 + sizeof num20;
        long long n = num;
        if (n == -1) {
            *--d = '-';
            *--d = '-';
        } else {
            do {
                *--d = char('0' + n % 10);
                n /= 10;
            } while (n);
            if (d == num20 + sizeof num20 - 1)
                *--d = '0';
        }
        memcpy(cur->p + cur->len, d, size_t(num20 + sizeof num20 - d));
        cur->len += size_t(num20 + sizeof num20 - d);
        cur->p[cur->len++] = '>';
        stack[open - 1].marks.p[stack[open - 1].marks.len - 1].len = cur->len - at;
    }
    void say(passmessage kind, long long num)
    {
        if (!nomem && !push(messages, said{kind, num}))
            fail();
    }
    void deep() { say(deepmessage, -2); }
    void unmatched(long long num) { say(unmatchedmessage, num); }
    void missing(long long num) { say(missingmessage, num); }
};

// The room of tables taken is kept for the tables to come, about as much
// as a batch of them holds, but not a great table's; the rest is freed.
// Room made anew is grown step by step: with each batch's room freed and
// made again, the pass spent a fifth of its time in the allocator.
void reuse(gather &g, list<table> &taken)
{
    for (size_t i = 0; i < taken.len; i++) {
        table &t = taken.p[i];
        size_t room = tablebytes(t);
        if (g.keptbytes + room <= g.keepmost && t.bytes.cap <= (1 << 20) && push(g.kept, t)) {
            g.keptbytes += room;
            continue;
        }
        freetable(t);
    }
    taken.len = 0;
}

}  // namespace
