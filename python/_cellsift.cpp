// The Python module's engine: the pass run over pieces with the interpreter
// let go, each table gathered as the bytes of its file with the places of
// its cells and references, and handed to Python as rows once it has ended.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "../convert/gettables.h"
#include "../convert/names.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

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
    bytebuf bytes;             // as the command writes the table's file
    std::vector<size_t> ends;  // where each cell ends: at a tab, or at a line break that ends its row too
    std::vector<mark> marks;
};

// The module's handler: each open table gathered, and each ended one kept
// until Python takes it.
struct gather {
    std::string prefix;
    std::vector<table> stack;  // the open tables, innermost last
    std::vector<table> done;   // ended since they were last taken
    std::vector<std::pair<passmessage, long long>> messages;
    bytebuf *cur = nullptr;    // the current table's bytes

    void settop() { cur = stack.empty() ? nullptr : &stack.back().bytes; }
    bool begin(long long num)
    {
        stack.emplace_back();
        stack.back().num = num;
        settop();
        return true;
    }
    void end(long long)
    {
        table &t = stack.back();
        t.ends.push_back(t.bytes.len);
        t.bytes.put('\n');
        t.depth = stack.size() - 1;
        done.push_back(std::move(t));
        stack.pop_back();
        settop();
    }
    void row()
    {
        stack.back().ends.push_back(cur->len);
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

struct parserobject {
    PyObject_HEAD
    pass *s;
    gather *g;
    std::string *encoding;   // null: cells as bytes
    bool utf8;
    bool asciitext;          // ASCII bytes are ASCII characters, and so are references
    bool busy;
};

// Whether the n bytes at p are all ASCII.
bool ascii(const char *p, size_t n)
{
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        high |= w;
    }
    for (; i < n; i++)
        high |= (unsigned char)(p[i]);
    return !(high & 0x8080808080808080u);
}

// A cell's text: bytes, or str with each reference the character of its
// byte and the page's own bytes decoded, bad ones as U+FFFD. mi is the first
// mark not before the cell, and is moved past the cell's marks.
PyObject *celltext(const parserobject *o, const table &t, size_t a, size_t b, size_t &mi)
{
    const char *base = reinterpret_cast<const char *>(t.bytes.p);
    if (!o->encoding) {
        while (mi < t.marks.size() && t.marks[mi].at < b)
            mi++;
        return PyBytes_FromStringAndSize(base + a, Py_ssize_t(b - a));
    }
    auto decode = [o](const char *p, size_t n) {
        return o->utf8 ? PyUnicode_DecodeUTF8(p, Py_ssize_t(n), "replace")
                       : PyUnicode_Decode(p, Py_ssize_t(n), o->encoding->c_str(), "replace");
    };
    // Most cells are ASCII but for their references, and then each byte is
    // the character of its code point, for the references and for UTF-8 and
    // ISO 8859-1 text alike: one copy makes the string.
    if (o->asciitext) {
        size_t end = mi;
        unsigned char most = 0;
        bool plain = true;
        size_t at = a;
        for (; end < t.marks.size() && t.marks[end].at < b; end++) {
            const mark &m = t.marks[end];
            plain = plain && ascii(base + at, m.at - at) && (!m.nested || ascii(base + m.at, m.len));
            if (!m.nested && (unsigned char)(m.value) > most)
                most = (unsigned char)(m.value);
            at = m.at + m.len;
        }
        if (plain && ascii(base + at, b - at)) {
            mi = end;
            PyObject *str = PyUnicode_New(Py_ssize_t(b - a), most);
            if (str)
                memcpy(PyUnicode_DATA(str), base + a, b - a);
            return str;
        }
    }
    if (mi == t.marks.size() || t.marks[mi].at >= b)
        return decode(base + a, b - a);
    PyObject *parts = PyList_New(0);
    if (!parts)
        return nullptr;
    size_t at = a;
    for (; mi < t.marks.size() && t.marks[mi].at < b; mi++) {
        const mark &m = t.marks[mi];
        PyObject *own = decode(base + at, m.at - at);
        PyObject *it = m.nested ? PyUnicode_DecodeFSDefaultAndSize(base + m.at, Py_ssize_t(m.len))
                                : PyUnicode_FromOrdinal(int(m.value));
        bool ok = own && it && PyList_Append(parts, own) == 0 && PyList_Append(parts, it) == 0;
        Py_XDECREF(own);
        Py_XDECREF(it);
        if (!ok) {
            Py_DECREF(parts);
            return nullptr;
        }
        at = m.at + m.len;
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

// The rows of a table, a list of cell texts each; and in nested, (row,
// column, number) for each cell that names a table. A table whose file is
// one line break has no rows.
PyObject *pyrows(const parserobject *o, const table &t, PyObject *nested)
{
    PyObject *rows = PyList_New(0);
    if (!rows || t.bytes.len <= 1)
        return rows;
    const unsigned char *bytes = t.bytes.p;
    size_t mi = 0, a = 0, c = 0, r = 0;
    for (size_t i = 0; i < t.ends.size();) {
        // The cells of this row, counted first so the row is made whole.
        size_t k = i;
        while (bytes[t.ends[k]] != '\n')
            k++;
        PyObject *row = PyList_New(Py_ssize_t(k - i + 1));
        if (!row || PyList_Append(rows, row) != 0) {
            Py_XDECREF(row);
            Py_DECREF(rows);
            return nullptr;
        }
        Py_DECREF(row);
        for (c = 0; i <= k; i++, c++) {
            size_t b = t.ends[i];
            for (size_t m = mi; m < t.marks.size() && t.marks[m].at < b; m++)
                if (t.marks[m].nested && t.marks[m].value >= 0) {
                    PyObject *n = Py_BuildValue("(nnL)", Py_ssize_t(r), Py_ssize_t(c), t.marks[m].value);
                    if (!n || PyList_Append(nested, n) != 0) {
                        Py_XDECREF(n);
                        Py_DECREF(rows);
                        return nullptr;
                    }
                    Py_DECREF(n);
                }
            PyObject *cell = celltext(o, t, a, b, mi);
            if (!cell) {
                Py_DECREF(rows);
                return nullptr;
            }
            PyList_SET_ITEM(row, Py_ssize_t(c), cell);
            a = b + 1;
        }
        r++;
    }
    return rows;
}

// A table for Python: (number, name, rows, nested, bytes, depth), bytes
// None but with encoding=None.
PyObject *pytable(const parserobject *o, const std::string &prefix, const table &t)
{
    PyObject *nested = PyList_New(0);
    PyObject *rows = nested ? pyrows(o, t, nested) : nullptr;
    PyObject *raw = !rows ? nullptr
                    : o->encoding ? Py_NewRef(Py_None)
                                  : PyBytes_FromStringAndSize(reinterpret_cast<const char *>(t.bytes.p),
                                                              Py_ssize_t(t.bytes.len));
    std::string name = tablename(prefix, t.num);
    PyObject *pyname = raw ? PyUnicode_DecodeFSDefaultAndSize(name.data(), Py_ssize_t(name.size())) : nullptr;
    if (!pyname) {
        Py_XDECREF(raw);
        Py_XDECREF(rows);
        Py_XDECREF(nested);
        return nullptr;
    }
    return Py_BuildValue("(LNNNNn)", t.num, pyname, rows, nested, raw, Py_ssize_t(t.depth));
}

PyObject *takenall(parserobject *o);

// The tables that have ended and the messages given, since last taken.
PyObject *taken(parserobject *o)
{
    // Millions of rows may be made here, and the collector would look at
    // every one each time it runs: an ending cannot make a cycle, and no
    // other code runs before the collector is on again.
    int collecting = PyGC_Disable();
    PyObject *got = takenall(o);
    if (collecting)
        PyGC_Enable();
    return got;
}

PyObject *takenall(parserobject *o)
{
    gather &g = *o->g;
    PyObject *tables = PyList_New(0), *messages = PyList_New(0);
    bool ok = tables && messages;
    for (size_t i = 0; ok && i < g.done.size(); i++) {
        PyObject *t = pytable(o, g.prefix, g.done[i]);
        ok = t && PyList_Append(tables, t) == 0;
        Py_XDECREF(t);
    }
    for (size_t i = 0; ok && i < g.messages.size(); i++) {
        std::string text = messagetext(g.messages[i].first, g.prefix, g.messages[i].second);
        PyObject *m = PyUnicode_DecodeFSDefaultAndSize(text.data(), Py_ssize_t(text.size()));
        ok = m && PyList_Append(messages, m) == 0;
        Py_XDECREF(m);
    }
    g.done.clear();
    g.messages.clear();
    if (!ok) {
        Py_XDECREF(tables);
        Py_XDECREF(messages);
        return nullptr;
    }
    return Py_BuildValue("(NN)", tables, messages);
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
    o->asciitext = o->utf8 || (encoding && std::string(encoding) == "iso8859-1");
    return 0;
}

void parserfree(PyObject *self)
{
    parserobject *o = reinterpret_cast<parserobject *>(self);
    delete o->s;
    delete o->g;
    delete o->encoding;
    Py_TYPE(self)->tp_free(self);
}

bool claim(parserobject *o)
{
    if (!o->s) {
        PyErr_SetString(PyExc_RuntimeError, "parser not made");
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

PyMethodDef parsermethods[] = {
    {"feed", parserfeed, METH_O, "feed(data) -> (tables, messages): scans the next piece of the input."},
    {"finish", parserfinish, METH_NOARGS, "finish() -> (tables, messages): the input has ended."},
    {nullptr, nullptr, 0, nullptr},
};

// The Parser type, filled in when the module is made: it lives as long as
// the interpreter.
PyTypeObject parsertype{};

PyModuleDef moduledef = {
    PyModuleDef_HEAD_INIT, "_cellsift", "The pass of cellsift, for the cellsift package.", -1,
    nullptr, nullptr, nullptr, nullptr, nullptr,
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
    PyObject *m = PyModule_Create(&moduledef);
    if (!m)
        return nullptr;
    Py_INCREF(&parsertype);
    if (PyModule_AddObject(m, "Parser", reinterpret_cast<PyObject *>(&parsertype)) < 0) {
        Py_DECREF(&parsertype);
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
