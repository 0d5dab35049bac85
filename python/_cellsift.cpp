// The Python module's engine: the pass run over pieces with the interpreter
// let go, each table gathered as the bytes of its file with the places of
// its references, and handed to Python as rows once it has ended.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cellsift/cellsift.h>

#include <new>
#include <string>
#include <vector>

namespace {

// A place in a table's bytes that is not the page's own text.
struct mark {
    size_t at;
    size_t len;
    long long value;   // the decoded byte, or the nested table's number
    bool nested;
};

struct table {
    long long num;
    size_t depth;        // tables still open around it when it ended
    std::string bytes;   // as the command writes the table's file
    std::vector<mark> marks;
};

struct gather {
    std::string prefix;
    std::vector<table> open;   // innermost last
    std::vector<table> done;   // ended since they were last taken
    std::vector<std::pair<cellsift::message, long long>> messages;
};

bool onopen(void *u, long long num)
{
    gather &g = *static_cast<gather *>(u);
    g.open.emplace_back();
    g.open.back().num = num;
    return true;
}

void onclose(void *u, long long)
{
    gather &g = *static_cast<gather *>(u);
    g.open.back().bytes += '\n';
    g.open.back().depth = g.open.size() - 1;
    g.done.push_back(std::move(g.open.back()));
    g.open.pop_back();
}

void onrow(void *u) { static_cast<gather *>(u)->open.back().bytes += '\n'; }
void oncell(void *u) { static_cast<gather *>(u)->open.back().bytes += '\t'; }
void ontext(void *u, const char *p, size_t n) { static_cast<gather *>(u)->open.back().bytes.append(p, n); }

void onref(void *u, unsigned char b)
{
    table &t = static_cast<gather *>(u)->open.back();
    t.marks.push_back({t.bytes.size(), 1, b, false});
    t.bytes += char(b);
}

void onnested(void *u, long long num)
{
    gather &g = *static_cast<gather *>(u);
    table &t = g.open.back();
    std::string name = "<" + cellsift::tablename(g.prefix, num) + ">";
    t.marks.push_back({t.bytes.size(), name.size(), num, true});
    t.bytes += name;
}

void onmessage(void *u, cellsift::message kind, long long num)
{
    static_cast<gather *>(u)->messages.emplace_back(kind, num);
}

struct parserobject {
    PyObject_HEAD
    cellsift::parser *p;
    gather *g;
    std::string *encoding;   // null: cells as bytes
    bool utf8;
    bool busy;
};

// A cell's text: bytes, or str with each reference the character of its
// byte and the page's own bytes decoded, bad ones as U+FFFD.
PyObject *celltext(const parserobject *o, const table &t, size_t a, size_t b, size_t &mi)
{
    const char *base = t.bytes.data();
    if (!o->encoding)
        return PyBytes_FromStringAndSize(base + a, Py_ssize_t(b - a));
    auto decode = [o](const char *p, size_t n) {
        return o->utf8 ? PyUnicode_DecodeUTF8(p, Py_ssize_t(n), "replace")
                       : PyUnicode_Decode(p, Py_ssize_t(n), o->encoding->c_str(), "replace");
    };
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

// A table for Python: (number, name, rows, nested, bytes, depth), nested as
// a list of (row, column, number), bytes None but with encoding=None. A
// table whose file is one line break has no rows.
PyObject *pytable(const parserobject *o, const std::string &prefix, const table &t)
{
    PyObject *rows = PyList_New(0), *nested = PyList_New(0), *row = nullptr;
    if (!rows || !nested)
        goto fail;
    if (t.bytes.size() > 1) {
        size_t mi = 0, a = 0, end = t.bytes.size() - 1;
        Py_ssize_t r = 0, c = 0;
        row = PyList_New(0);
        if (!row)
            goto fail;
        for (size_t i = 0; i <= end; i++) {
            char ch = t.bytes[i];
            if (i < end && ch != '\t' && ch != '\n')
                continue;
            size_t k = mi;
            for (; k < t.marks.size() && t.marks[k].at < i; k++)
                if (t.marks[k].nested && t.marks[k].value >= 0) {
                    PyObject *n = Py_BuildValue("(nnL)", r, c, t.marks[k].value);
                    if (!n || PyList_Append(nested, n) != 0) {
                        Py_XDECREF(n);
                        goto fail;
                    }
                    Py_DECREF(n);
                }
            PyObject *cell = celltext(o, t, a, i, mi);
            if (!cell || PyList_Append(row, cell) != 0) {
                Py_XDECREF(cell);
                goto fail;
            }
            Py_DECREF(cell);
            mi = k;
            a = i + 1;
            c++;
            if (ch == '\n' || i == end) {
                if (PyList_Append(rows, row) != 0)
                    goto fail;
                Py_CLEAR(row);
                r++;
                c = 0;
                if (i < end && !(row = PyList_New(0)))
                    goto fail;
            }
        }
    }
    {
        PyObject *raw = o->encoding ? Py_NewRef(Py_None) : PyBytes_FromStringAndSize(t.bytes.data(), Py_ssize_t(t.bytes.size()));
        if (!raw)
            goto fail;
        std::string name = cellsift::tablename(prefix, t.num);
        PyObject *pyname = PyUnicode_DecodeFSDefaultAndSize(name.data(), Py_ssize_t(name.size()));
        if (!pyname) {
            Py_DECREF(raw);
            goto fail;
        }
        return Py_BuildValue("(LNNNNn)", t.num, pyname, rows, nested, raw, Py_ssize_t(t.depth));
    }
fail:
    Py_XDECREF(row);
    Py_XDECREF(rows);
    Py_XDECREF(nested);
    return nullptr;
}

// The tables that have ended and the messages given, since last taken.
PyObject *taken(parserobject *o)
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
        std::string text = cellsift::messagetext(g.messages[i].first, g.prefix, g.messages[i].second);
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
    if (o->p) {
        PyErr_SetString(PyExc_RuntimeError, "parser already made");
        return -1;
    }
    o->g = new (std::nothrow) gather;
    o->encoding = encoding ? new (std::nothrow) std::string(encoding) : nullptr;
    cellsift::handler h = {onopen, onclose, onrow, oncell, ontext, onref, onnested, onmessage};
    o->p = o->g && (!encoding || o->encoding) ? cellsift::newparser(h, o->g) : nullptr;
    if (!o->p) {
        PyErr_NoMemory();
        return -1;
    }
    o->g->prefix = cellsift::prefix(arg);
    o->utf8 = encoding && std::string(encoding) == "utf-8";
    return 0;
}

void parserfree(PyObject *self)
{
    parserobject *o = reinterpret_cast<parserobject *>(self);
    if (o->p)
        cellsift::freeparser(o->p);
    delete o->g;
    delete o->encoding;
    PyTypeObject *type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

bool claim(parserobject *o)
{
    if (!o->p) {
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
    // Threads convert pages side by side: the pass touches nothing of Python.
    bool ok = true;
    Py_BEGIN_ALLOW_THREADS
    try {
        cellsift::feed(o->p, b.buf, size_t(b.len));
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
        cellsift::finish(o->p);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    o->g->open.clear();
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

PyType_Slot parserslots[] = {
    {Py_tp_doc, const_cast<char *>("Parser(name, encoding): the pass over one input, fed in pieces.")},
    {Py_tp_new, reinterpret_cast<void *>(PyType_GenericNew)},
    {Py_tp_init, reinterpret_cast<void *>(parserinit)},
    {Py_tp_dealloc, reinterpret_cast<void *>(parserfree)},
    {Py_tp_methods, parsermethods},
    {0, nullptr},
};

PyType_Spec parserspec = {"cellsift._cellsift.Parser", sizeof(parserobject), 0, Py_TPFLAGS_DEFAULT, parserslots};

PyModuleDef moduledef = {
    PyModuleDef_HEAD_INIT, "_cellsift", "The pass of cellsift, for the cellsift package.", -1,
    nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__cellsift()
{
    PyObject *m = PyModule_Create(&moduledef);
    if (!m)
        return nullptr;
    PyObject *type = PyType_FromSpec(&parserspec);
    if (!type || PyModule_AddObject(m, "Parser", type) < 0) {
        Py_XDECREF(type);
        Py_DECREF(m);
        return nullptr;
    }
    return m;
}
