// The Python module's engine: the pass run over pieces with the interpreter
// let go, or over a whole page on a thread of its own; each table gathered
// as the bytes of its file with the places of its cells and references, and
// made a Python Table once it has ended.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <structmember.h>

#include "../convert/gettables.h"
#include "../convert/names.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <pthread.h>
#include <unistd.h>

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

struct runner;

struct parserobject {
    PyObject_HEAD
    pass *s;
    gather *g;
    runner *w;               // null but while the pass runs on a thread of its own
    std::unordered_map<long long, PyObject *> *inner;  // tables ended inside another, until it names them
    std::string *encoding;   // null: cells as bytes
    bool utf8;
    bool busy;
};

// The n bytes at p as a str of one byte a character, none above most.
PyObject *bytestr(const unsigned char *p, size_t n, unsigned most)
{
    PyObject *str = PyUnicode_New(Py_ssize_t(n), Py_UCS4(most));
    if (!str)
        return nullptr;
    // Cells are short: a call to memcpy would cost more than the copy. A
    // new str of one byte a character is compact, its bytes straight after
    // its record.
    auto *to = most < 128 ? reinterpret_cast<unsigned char *>(reinterpret_cast<PyASCIIObject *>(str) + 1)
                          : reinterpret_cast<unsigned char *>(reinterpret_cast<PyCompactUnicodeObject *>(str) + 1);
    if (n > 16) {
        memcpy(to, p, n);
    } else if (n >= 8) {
        memcpy(to, p, 8);
        memcpy(to + n - 8, p + n - 8, 8);
    } else if (n >= 4) {
        memcpy(to, p, 4);
        memcpy(to + n - 4, p + n - 4, 4);
    } else if (n) {
        to[0] = p[0];
        to[n / 2] = p[n / 2];
        to[n - 1] = p[n - 1];
    }
    return str;
}

// A name made from the path given, as Python decodes paths.
PyObject *pathtext(const std::string &name)
{
    auto *p = reinterpret_cast<const unsigned char *>(name.data());
    if (ascii(p, name.size()))
        return bytestr(p, name.size(), 0);
    return PyUnicode_DecodeFSDefaultAndSize(name.data(), Py_ssize_t(name.size()));
}

// A cell's text decoded in the page's encoding, bad bytes as U+FFFD, each
// reference the character of its byte: the marks [m, e) are the cell's.
PyObject *decodedcell(const parserobject *o, const table &t, size_t a, size_t b, size_t m, size_t e)
{
    const char *base = reinterpret_cast<const char *>(t.bytes.p);
    auto decode = [o](const char *p, size_t n) {
        return o->utf8 ? PyUnicode_DecodeUTF8(p, Py_ssize_t(n), "replace")
                       : PyUnicode_Decode(p, Py_ssize_t(n), o->encoding->c_str(), "replace");
    };
    if (m == e)
        return decode(base + a, b - a);
    PyObject *parts = PyList_New(0);
    if (!parts)
        return nullptr;
    size_t at = a;
    for (; m < e; m++) {
        const mark &k = t.marks[m];
        PyObject *own = decode(base + at, k.at - at);
        PyObject *it = k.nested ? PyUnicode_DecodeFSDefaultAndSize(base + k.at, Py_ssize_t(k.len))
                                : PyUnicode_FromOrdinal(int(k.value));
        bool ok = own && it && PyList_Append(parts, own) == 0 && PyList_Append(parts, it) == 0;
        Py_XDECREF(own);
        Py_XDECREF(it);
        if (!ok) {
            Py_DECREF(parts);
            return nullptr;
        }
        at = k.at + k.len;
    }
    PyObject *rest = decode(base + at, b - at);
    if (!rest || PyList_Append(parts, rest) != 0) {
        Py_XDECREF(rest);
        Py_DECREF(parts);
        return nullptr;
    }
    Py_DECREF(rest);
    PyObject *empty = PyUnicode_FromStringAndSize("", 0);
    PyObject *joined = empty ? PyUnicode_Join(empty, parts) : nullptr;
    Py_XDECREF(empty);
    Py_DECREF(parts);
    return joined;
}

// Puts the table that the cell (r, c) names in nested, {(row, column):
// Table}, taken from those ended inside.
bool follow(const parserobject *o, PyObject *nested, size_t r, size_t c, long long num)
{
    auto at = o->inner->find(num);
    if (at == o->inner->end())
        return true;
    PyObject *inner = at->second;
    o->inner->erase(at);
    PyObject *row = PyLong_FromSize_t(r), *column = PyLong_FromSize_t(c);
    PyObject *place = row && column ? PyTuple_Pack(2, row, column) : nullptr;
    bool ok = place && PyDict_SetItem(nested, place, inner) == 0;
    Py_XDECREF(row);
    Py_XDECREF(column);
    Py_XDECREF(place);
    Py_DECREF(inner);
    return ok;
}

// How a table's cells become Python objects.
enum cellkind { asbytes, asplain, asdecoded };

// The rows of a table, a list of cell texts each, and in nested the tables
// its cells name.
template <cellkind kind> PyObject *pyrows(const parserobject *o, const table &t, PyObject *nested)
{
    const unsigned char *bytes = t.bytes.p;
    const size_t *ends = t.ends.data();
    const mark *marks = t.marks.data();
    const size_t nrows = t.rows.size(), nmarks = t.marks.size();
    PyObject *rows = PyList_New(Py_ssize_t(nrows));
    if (!rows)
        return nullptr;
    size_t mi = 0, a = 0, i = 0;
    // Where the next mark is, or past every cell.
    size_t markat = nmarks ? marks[0].at : SIZE_MAX;
    for (size_t r = 0; r < nrows; r++) {
        size_t k = t.rows[r];
        PyObject *row = PyList_New(Py_ssize_t(k - i + 1));
        if (!row) {
            Py_DECREF(rows);
            return nullptr;
        }
        PyList_SET_ITEM(rows, Py_ssize_t(r), row);
        for (size_t c = 0; i <= k; i++, c++) {
            size_t b = ends[i];
            size_t m = mi;
            unsigned most = 0;
            for (; markat < b; markat = ++mi < nmarks ? marks[mi].at : SIZE_MAX) {
                const mark &x = marks[mi];
                if (!x.nested) {
                    most |= unsigned(x.value);
                } else if (x.value >= 0 && !follow(o, nested, r, c, x.value)) {
                    Py_DECREF(rows);
                    return nullptr;
                }
            }
            PyObject *cell;
            if (kind == asbytes)
                cell = PyBytes_FromStringAndSize(reinterpret_cast<const char *>(bytes + a), Py_ssize_t(b - a));
            else if (kind == asplain)
                cell = bytestr(bytes + a, b - a, most);
            else
                cell = decodedcell(o, t, a, b, m, mi);
            if (!cell) {
                Py_DECREF(rows);
                return nullptr;
            }
            PyList_SET_ITEM(row, Py_ssize_t(c), cell);
            a = b + 1;
        }
    }
    return rows;
}

// A table whose file is one line break has no rows.
PyObject *pyrows(const parserobject *o, const table &t, PyObject *nested)
{
    if (t.bytes.len <= 1)
        return PyList_New(0);
    if (!o->encoding)
        return pyrows<asbytes>(o, t, nested);
    if (t.ascii)
        return pyrows<asplain>(o, t, nested);
    return pyrows<asdecoded>(o, t, nested);
}

// A Table's fields. The package's Table is made from this type, with its
// methods; the pass makes its tables as that class.
struct tableobject {
    PyObject_HEAD
    PyObject *number;
    PyObject *name;
    PyObject *rows;
    PyObject *nested;
    PyObject *tsv;     // the command's file, with encoding=None
};

PyTypeObject tabletype{};
PyTypeObject *tableclass = &tabletype;

PyMemberDef tablemembers[] = {
    {"number", T_OBJECT_EX, offsetof(tableobject, number), 0, "the table's number in the page"},
    {"name", T_OBJECT_EX, offsetof(tableobject, name), 0, "the name of the command's file for the table"},
    {"rows", T_OBJECT_EX, offsetof(tableobject, rows), 0, "a list of rows, each a list of cell texts"},
    {"nested", T_OBJECT_EX, offsetof(tableobject, nested), 0, "{(row, column): Table} of the tables cells name"},
    {"_tsv", T_OBJECT, offsetof(tableobject, tsv), 0, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

int tabletraverse(PyObject *self, visitproc visit, void *arg)
{
    // A subclass's own traverse visits its type.
    tableobject *t = reinterpret_cast<tableobject *>(self);
    Py_VISIT(t->number);
    Py_VISIT(t->name);
    Py_VISIT(t->rows);
    Py_VISIT(t->nested);
    Py_VISIT(t->tsv);
    return 0;
}

int tableclear(PyObject *self)
{
    tableobject *t = reinterpret_cast<tableobject *>(self);
    Py_CLEAR(t->number);
    Py_CLEAR(t->name);
    Py_CLEAR(t->rows);
    Py_CLEAR(t->nested);
    Py_CLEAR(t->tsv);
    return 0;
}

// A subclass's own dealloc lets go of its type.
void tablefree(PyObject *self)
{
    PyObject_GC_UnTrack(self);
    tableclear(self);
    Py_TYPE(self)->tp_free(self);
}

// A Table of the package's class, and inner[number] = it when it ended
// inside another table.
PyObject *pytable(const parserobject *o, const std::string &prefix, const table &t)
{
    PyObject *nested = PyDict_New();
    PyObject *rows = nested ? pyrows(o, t, nested) : nullptr;
    PyObject *raw = !rows || o->encoding ? nullptr
                    : PyBytes_FromStringAndSize(reinterpret_cast<const char *>(t.bytes.p), Py_ssize_t(t.bytes.len));
    std::string name = tablename(prefix, t.num);
    PyObject *pyname = rows && (raw || o->encoding)
                           ? pathtext(name)
                           : nullptr;
    PyObject *num = pyname ? PyLong_FromLongLong(t.num) : nullptr;
    auto *made = num ? reinterpret_cast<tableobject *>(tableclass->tp_alloc(tableclass, 0)) : nullptr;
    if (!made) {
        Py_XDECREF(num);
        Py_XDECREF(pyname);
        Py_XDECREF(raw);
        Py_XDECREF(rows);
        Py_XDECREF(nested);
        return nullptr;
    }
    made->number = num;
    made->name = pyname;
    made->rows = rows;
    made->nested = nested;
    made->tsv = raw;
    PyObject *table = reinterpret_cast<PyObject *>(made);
    if (t.depth) {
        try {
            PyObject *&held = (*o->inner)[t.num];
            Py_XSETREF(held, Py_NewRef(table));
        } catch (const std::bad_alloc &) {
            Py_DECREF(table);
            return PyErr_NoMemory();
        }
    }
    return table;
}

// A few tables' room is kept for the tables to come, but not a great table's.
void reuse(gather &g, std::vector<table> &taken)
{
    for (table &t : taken)
        if (g.kept.size() < 64 && t.bytes.cap <= (1 << 20))
            g.kept.push_back(std::move(t));
    taken.clear();
}

using saidlist = std::vector<std::pair<passmessage, long long>>;

// (tables, messages) for Python, of the tables that have ended and the
// messages given.
PyObject *pyended(const parserobject *o, const std::vector<table> &ended, const saidlist &said)
{
    const std::string &prefix = o->g->prefix;
    PyObject *tables = PyList_New(Py_ssize_t(ended.size())), *messages = PyList_New(Py_ssize_t(said.size()));
    if (!tables || !messages) {
        Py_XDECREF(tables);
        Py_XDECREF(messages);
        return nullptr;
    }
    // Millions of rows may be made here, and the collector would look at
    // every one each time it runs: an ending cannot make a cycle, and no
    // other code runs before the collector is on again.
    int collecting = PyGC_Disable();
    bool ok = true;
    for (size_t i = 0; ok && i < ended.size(); i++) {
        PyObject *t = pytable(o, prefix, ended[i]);
        ok = t != nullptr;
        if (ok)
            PyList_SET_ITEM(tables, Py_ssize_t(i), t);
    }
    for (size_t i = 0; ok && i < said.size(); i++) {
        std::string text = messagetext(said[i].first, prefix, said[i].second);
        PyObject *m = PyUnicode_DecodeFSDefaultAndSize(text.data(), Py_ssize_t(text.size()));
        ok = m != nullptr;
        if (ok)
            PyList_SET_ITEM(messages, Py_ssize_t(i), m);
    }
    if (collecting)
        PyGC_Enable();
    if (!ok) {
        Py_DECREF(tables);
        Py_DECREF(messages);
        return nullptr;
    }
    return Py_BuildValue("(NN)", tables, messages);
}

// What feed or finish gave.
PyObject *taken(parserobject *o)
{
    gather &g = *o->g;
    PyObject *got = pyended(o, g.done, g.messages);
    reuse(g, g.done);
    g.messages.clear();
    return got;
}

// The pass on a thread of its own, over an input that the module holds (a
// regular file, or bytes), while the interpreter's thread makes Python
// objects of the tables it has ended. The pass holds back once the tables
// waiting to be taken hold heldmax bytes: memory stays flat however long the
// input, and the tables are taken while their bytes are still in the cache.
constexpr size_t heldmax = 256 << 10;

struct runner {
    std::thread thread;
    pid_t pid = 0;           // of the process that started the thread
    int fd = -1;             // read from, or else
    Py_buffer data{};        // scanned
    size_t at = 0;

    std::mutex mu;           // over what follows
    std::condition_variable cv;
    std::vector<table> ready;    // ended, to be taken
    saidlist said;
    std::vector<table> back;     // taken: room for the pass to fill again
    size_t held = 0;             // bytes in ready
    bool ended = false;          // the pass is over, or failed
    bool stop = false;           // the owner wants no more
    int err = 0;                 // errno of a failed read
    bool nomem = false;
};

void run(pass &s, gather &g, runner &w)
{
    // So that top -H and the like tell it from the interpreter's own.
    pthread_setname_np(pthread_self(), "cellsift pass");
    bool ended = false, nomem = false;
    int err = 0;
    while (!ended) {
        try {
            size_t n = 0;
            if (w.fd >= 0) {
                ssize_t k;
                do
                    k = read(w.fd, room(s), insize);
                while (k < 0 && errno == EINTR);
                if (k < 0)
                    err = errno, ended = true;
                n = k > 0 ? size_t(k) : 0;
            } else {
                n = size_t(w.data.len) - w.at;
                if (n > insize)
                    n = insize;
                memcpy(room(s), static_cast<const char *>(w.data.buf) + w.at, n);
                w.at += n;
            }
            if (n)
                feedroom(s, g, n);
            else if (!ended)
                finish(s, g), ended = true;
        } catch (const std::exception &) {
            nomem = ended = true;
        }
        if (ended) {
            g.stack.clear();
            g.settop();
        }
        std::unique_lock<std::mutex> lock(w.mu);
        try {
            for (table &t : g.done) {
                size_t bytes = t.bytes.len + (t.ends.size() + t.rows.size()) * sizeof(size_t) +
                               t.marks.size() * sizeof(mark);
                w.ready.push_back(std::move(t));
                w.held += bytes;
            }
            w.said.insert(w.said.end(), g.messages.begin(), g.messages.end());
            reuse(g, w.back);
        } catch (const std::exception &) {
            nomem = ended = true;
        }
        g.done.clear();
        g.messages.clear();
        if (ended)
            w.ended = true, w.err = err, w.nomem = nomem;
        w.cv.notify_all();
        w.cv.wait(lock, [&] { return w.stop || w.held < heldmax; });
        if (w.stop)
            return;
    }
}

// Stops the pass's thread and waits for it to end.
void stoprunner(parserobject *o)
{
    runner *w = o->w;
    if (!w)
        return;
    o->w = nullptr;
    // A child made by fork has no such thread: it cannot be waited for, nor
    // its record freed.
    if (w->pid == getpid()) {
        Py_BEGIN_ALLOW_THREADS
        {
            std::lock_guard<std::mutex> lock(w->mu);
            w->stop = true;
            w->cv.notify_all();
        }
        if (w->thread.joinable())
            w->thread.join();
        Py_END_ALLOW_THREADS
    }
    if (w->fd < 0)
        PyBuffer_Release(&w->data);
    if (w->pid == getpid())
        delete w;
}

int parserinit(PyObject *self, PyObject *args, PyObject *kw)
{
    parserobject *o = reinterpret_cast<parserobject *>(self);
    static const char *names[] = {"name", "encoding", nullptr};
    Py_buffer name;
    const char *encoding = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "y*z", const_cast<char **>(names), &name, &encoding))
        return -1;
    std::string arg(static_cast<const char *>(name.buf), size_t(name.len));
    PyBuffer_Release(&name);
    if (o->s) {
        PyErr_SetString(PyExc_RuntimeError, "parser already made");
        return -1;
    }
    o->inner = new (std::nothrow) std::unordered_map<long long, PyObject *>;
    if (!o->inner) {
        PyErr_NoMemory();
        return -1;
    }
    o->s = new (std::nothrow) pass;
    o->g = new (std::nothrow) gather;
    o->encoding = encoding ? new (std::nothrow) std::string(encoding) : nullptr;
    if (!o->s || !o->g || (encoding && !o->encoding)) {
        PyErr_NoMemory();
        return -1;
    }
    startpass(*o->s);
    setprefix(o->g->prefix, arg.c_str());
    o->utf8 = encoding && std::string(encoding) == "utf-8";
    o->g->askascii = o->utf8 || (encoding && std::string(encoding) == "iso8859-1");
    return 0;
}

void parserfree(PyObject *self)
{
    parserobject *o = reinterpret_cast<parserobject *>(self);
    stoprunner(o);
    if (o->inner) {
        for (auto &held : *o->inner)
            Py_DECREF(held.second);
        delete o->inner;
    }
    delete o->s;
    delete o->g;
    delete o->encoding;
    Py_TYPE(self)->tp_free(self);
}

bool claim(parserobject *o, bool running = false)
{
    if (!o->s) {
        PyErr_SetString(PyExc_RuntimeError, "parser not made");
        return false;
    }
    if (running != (o->w != nullptr)) {
        PyErr_SetString(PyExc_RuntimeError, running ? "parser not started" : "parser runs on its own");
        return false;
    }
    if (o->busy) {
        PyErr_SetString(PyExc_RuntimeError, "parser in use by another thread");
        return false;
    }
    o->busy = true;
    return true;
}

PyObject *parserfeed(PyObject *self, PyObject *arg)
{
    parserobject *o = reinterpret_cast<parserobject *>(self);
    Py_buffer b;
    if (PyObject_GetBuffer(arg, &b, PyBUF_SIMPLE) != 0)
        return nullptr;
    if (!claim(o)) {
        PyBuffer_Release(&b);
        return nullptr;
    }
    bool ok = true;
    // Threads convert pages side by side: the pass touches nothing of Python.
    Py_BEGIN_ALLOW_THREADS
    try {
        feed(*o->s, *o->g, b.buf, size_t(b.len));
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    Py_END_ALLOW_THREADS
    o->busy = false;
    PyBuffer_Release(&b);
    if (!ok)
        return PyErr_NoMemory();
    return taken(o);
}

PyObject *parserfinish(PyObject *self, PyObject *)
{
    parserobject *o = reinterpret_cast<parserobject *>(self);
    if (!claim(o))
        return nullptr;
    bool ok = true;
    try {
        finish(*o->s, *o->g);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    o->g->stack.clear();
    o->g->settop();
    o->busy = false;
    if (!ok)
        return PyErr_NoMemory();
    return taken(o);
}

PyObject *parserstart(PyObject *self, PyObject *arg)
{
    parserobject *o = reinterpret_cast<parserobject *>(self);
    if (!claim(o))
        return nullptr;
    o->busy = false;
    runner *w = new (std::nothrow) runner;
    if (!w)
        return PyErr_NoMemory();
    if (PyLong_Check(arg)) {
        w->fd = PyLong_AsLong(arg);
        if (w->fd < 0) {
            delete w;
            if (!PyErr_Occurred())
                PyErr_SetString(PyExc_ValueError, "file descriptor cannot be a negative integer");
            return nullptr;
        }
    } else if (PyObject_GetBuffer(arg, &w->data, PyBUF_SIMPLE) != 0) {
        delete w;
        return nullptr;
    }
    w->pid = getpid();
    try {
        w->thread = std::thread(run, std::ref(*o->s), std::ref(*o->g), std::ref(*w));
    } catch (const std::exception &) {
        if (w->fd < 0)
            PyBuffer_Release(&w->data);
        delete w;
        PyErr_SetString(PyExc_RuntimeError, "cannot start a thread");
        return nullptr;
    }
    o->w = w;
    Py_RETURN_NONE;
}

PyObject *parsertake(PyObject *self, PyObject *)
{
    parserobject *o = reinterpret_cast<parserobject *>(self);
    if (!claim(o, true))
        return nullptr;
    runner &w = *o->w;
    // A child made by fork has the parser but not its thread, and maybe
    // not even a lock that can be taken.
    if (w.pid != getpid()) {
        o->busy = false;
        PyErr_SetString(PyExc_RuntimeError, "the parser was started in another process");
        return nullptr;
    }
    std::vector<table> got;
    saidlist said;
    bool ended = false, nomem = false;
    int err = 0;
    // A while at most, so that the interpreter can see to its signals.
    Py_BEGIN_ALLOW_THREADS
    {
        std::unique_lock<std::mutex> lock(w.mu);
        w.cv.wait_for(lock, std::chrono::milliseconds(100),
                      [&] { return !w.ready.empty() || !w.said.empty() || w.ended; });
        got.swap(w.ready);
        said.swap(w.said);
        w.held = 0;
        ended = w.ended, err = w.err, nomem = w.nomem;
        w.cv.notify_all();
    }
    Py_END_ALLOW_THREADS
    o->busy = false;
    bool failed = ended && (err || nomem) && got.empty() && said.empty();
    if (failed) {
        if (nomem)
            return PyErr_NoMemory();
        errno = err;
        return PyErr_SetFromErrno(PyExc_OSError);
    }
    PyObject *batch = pyended(o, got, said);
    // Their room goes back to the pass, which also frees what it does not
    // keep; without room to say so, it is let go here.
    try {
        std::lock_guard<std::mutex> lock(w.mu);
        if (w.back.empty())
            w.back.swap(got);
        else
            for (table &t : got)
                w.back.push_back(std::move(t));
    } catch (const std::bad_alloc &) {
    }
    if (!batch)
        return nullptr;
    PyObject *done = PyBool_FromLong(ended && !err && !nomem);
    PyObject *res = PyTuple_Pack(3, PyTuple_GET_ITEM(batch, 0), PyTuple_GET_ITEM(batch, 1), done);
    Py_DECREF(done);
    Py_DECREF(batch);
    return res;
}

PyObject *parserstop(PyObject *self, PyObject *)
{
    parserobject *o = reinterpret_cast<parserobject *>(self);
    if (o->busy) {
        PyErr_SetString(PyExc_RuntimeError, "parser in use by another thread");
        return nullptr;
    }
    stoprunner(o);
    Py_RETURN_NONE;
}

PyMethodDef parsermethods[] = {
    {"feed", parserfeed, METH_O, "feed(data) -> (tables, messages): scans the next piece of the input."},
    {"finish", parserfinish, METH_NOARGS, "finish() -> (tables, messages): the input has ended."},
    {"start", parserstart, METH_O,
     "start(fd or bytes): runs the pass over the whole input on a thread of its own, from the descriptor's "
     "place to its end."},
    {"take", parsertake, METH_NOARGS,
     "take() -> (tables, messages, done): what the started pass has given since; waits a while for it."},
    {"stop", parserstop, METH_NOARGS, "stop(): ends the started pass, and waits for its thread."},
    {nullptr, nullptr, 0, nullptr},
};

// The Parser type, filled in when the module is made: it lives as long as
// the interpreter.
PyTypeObject parsertype{};

// The package's Table class, which the pass makes its tables as.
PyObject *settableclass(PyObject *, PyObject *arg)
{
    if (!PyType_Check(arg) || !PyType_IsSubtype(reinterpret_cast<PyTypeObject *>(arg), &tabletype)) {
        PyErr_SetString(PyExc_TypeError, "tableclass: a subclass of _cellsift.Table is wanted");
        return nullptr;
    }
    Py_INCREF(arg);
    if (tableclass != &tabletype)
        Py_DECREF(tableclass);
    tableclass = reinterpret_cast<PyTypeObject *>(arg);
    Py_RETURN_NONE;
}

PyMethodDef modulemethods[] = {
    {"tableclass", settableclass, METH_O, "tableclass(cls): the class of the tables made, a subclass of Table."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef moduledef = {
    PyModuleDef_HEAD_INIT, "_cellsift", "The pass of cellsift, for the cellsift package.", -1,
    modulemethods, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__cellsift()
{
    Py_SET_REFCNT(&parsertype, 1);
    parsertype.tp_name = "cellsift._cellsift.Parser";
    parsertype.tp_basicsize = sizeof(parserobject);
    parsertype.tp_flags = Py_TPFLAGS_DEFAULT;
    parsertype.tp_doc = "Parser(name, encoding): the pass over one input, fed in pieces.";
    parsertype.tp_new = PyType_GenericNew;
    parsertype.tp_init = parserinit;
    parsertype.tp_dealloc = parserfree;
    parsertype.tp_methods = parsermethods;
    if (PyType_Ready(&parsertype) < 0)
        return nullptr;
    Py_SET_REFCNT(&tabletype, 1);
    tabletype.tp_name = "cellsift._cellsift.Table";
    tabletype.tp_basicsize = sizeof(tableobject);
    tabletype.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC;
    tabletype.tp_doc = "The fields of a table: number, name, rows, nested.";
    tabletype.tp_new = PyType_GenericNew;
    tabletype.tp_dealloc = tablefree;
    tabletype.tp_traverse = tabletraverse;
    tabletype.tp_clear = tableclear;
    tabletype.tp_members = tablemembers;
    if (PyType_Ready(&tabletype) < 0)
        return nullptr;
    PyObject *m = PyModule_Create(&moduledef);
    if (!m)
        return nullptr;
    Py_INCREF(&parsertype);
    Py_INCREF(&tabletype);
    if (PyModule_AddObject(m, "Parser", reinterpret_cast<PyObject *>(&parsertype)) < 0) {
        Py_DECREF(&parsertype);
        Py_DECREF(&tabletype);
        Py_DECREF(m);
        return nullptr;
    }
    if (PyModule_AddObject(m, "Table", reinterpret_cast<PyObject *>(&tabletype)) < 0) {
        Py_DECREF(&tabletype);
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
