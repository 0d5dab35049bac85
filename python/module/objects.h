// Python objects of ended tables: the Table type's fields, each table's rows
// of cell texts (bytes, or str in the page's encoding), and the tables its
// cells name.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <structmember.h>

#include "gather.h"

#include <exception>
#include <new>
#include <string>

// Included once, by _cellsift.cpp: the module is one translation unit, so
// that the pass's handler is inlined into it.
namespace {

struct runner;

// The module's types and its Table class are the process's, not an
// interpreter's: a subinterpreter would take them over, and leave behind a
// class whose module is gone when it ends. It is refused the module.
bool maininterp()
{
    if (PyInterpreterState_Get() == PyInterpreterState_Main())
        return true;
    PyErr_SetString(PyExc_ImportError, "cellsift cannot be used in a subinterpreter");
    return false;
}

struct parserobject {
    PyObject_HEAD
    pass *s;
    gather *g;
    runner *w;               // null but while the pass runs on a thread of its own
    PyObject *inner;         // {number: Table} of tables ended inside another, until it names them
    PyObject *encoding;      // the codec's name as bytes; null: cells as bytes
    PyObject *charmap;       // a str of 256 characters, one a byte, to decode by in place of the codec
    PyObject *into;          // a list the tables go into, each at its number; null: they are handed back
    PyObject *prefix;        // the prefix of the tables' names, as bytes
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
        return o->utf8      ? PyUnicode_DecodeUTF8(p, Py_ssize_t(n), "replace")
               : o->charmap ? PyUnicode_DecodeCharmap(p, Py_ssize_t(n), o->charmap, "replace")
                            : PyUnicode_Decode(p, Py_ssize_t(n), PyBytes_AS_STRING(o->encoding), "replace");
    };
    if (m == e)
        return decode(base + a, b - a);
    PyObject *parts = PyList_New(0);
    if (!parts)
        return nullptr;
    size_t at = a;
    for (; m < e; m++) {
        const mark &k = t.marks.p[m];
        PyObject *own = decode(base + at, k.at - at);
        PyObject *it = k.nested ? PyUnicode_DecodeFSDefaultAndSize(base + k.at, Py_ssize_t(k.len))
                                : PyUnicode_DecodeLatin1(base + k.at, Py_ssize_t(k.len), nullptr);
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

// The tables the cell (r, c) names, taken from those ended inside, go to
// nested as they are met: the one Table, or while there are more, a list
// of them that ends as a tuple once the cell is done. named counts them.
// Most tables name none: nested is made for the first one named.
bool follow(const parserobject *o, PyObject *&nested, size_t r, size_t c, long long num, size_t &named)
{
    PyObject *key = PyLong_FromLongLong(num);
    if (!key)
        return false;
    PyObject *inner = PyDict_GetItemWithError(o->inner, key);
    if (!inner) {
        Py_DECREF(key);
        return !PyErr_Occurred();
    }
    if (!nested && !(nested = PyDict_New())) {
        Py_DECREF(key);
        return false;
    }
    Py_INCREF(inner);
    bool ok = PyDict_DelItem(o->inner, key) == 0;
    Py_DECREF(key);
    PyObject *row = ok ? PyLong_FromSize_t(r) : nullptr, *column = row ? PyLong_FromSize_t(c) : nullptr;
    PyObject *place = row && column ? PyTuple_Pack(2, row, column) : nullptr;
    PyObject *was = ok && place && named ? PyDict_GetItemWithError(nested, place) : nullptr;
    ok = ok && place && (named == 0 || was);
    if (ok && named == 0) {
        ok = PyDict_SetItem(nested, place, inner) == 0;
    } else if (ok && named == 1) {
        PyObject *both = PyList_New(2);
        if (both) {
            PyList_SET_ITEM(both, 0, Py_NewRef(was));
            PyList_SET_ITEM(both, 1, Py_NewRef(inner));
        }
        ok = both && PyDict_SetItem(nested, place, both) == 0;
        Py_XDECREF(both);
    } else if (ok) {
        ok = PyList_Append(was, inner) == 0;
    }
    named++;
    Py_XDECREF(row);
    Py_XDECREF(column);
    Py_XDECREF(place);
    Py_DECREF(inner);
    return ok;
}

// The list of the tables that the cell (r, c) names made a tuple.
bool followed(PyObject *nested, size_t r, size_t c)
{
    PyObject *place = Py_BuildValue("(nn)", Py_ssize_t(r), Py_ssize_t(c));
    PyObject *list = place ? PyDict_GetItemWithError(nested, place) : nullptr;
    PyObject *all = list ? PyList_AsTuple(list) : nullptr;
    bool ok = all && PyDict_SetItem(nested, place, all) == 0;
    Py_XDECREF(all);
    Py_XDECREF(place);
    return ok;
}

// Whether the bytes [a, b) of a cell that the page gave, and the names of
// the tables it names, are all ASCII: the marks [m, e) are the cell's.
bool asciicell(const table &t, size_t a, size_t b, size_t m, size_t e)
{
    size_t at = a;
    for (; m < e; m++) {
        const mark &k = t.marks.p[m];
        if (!ascii(t.bytes.p + at, k.at - at))
            return false;
        at = k.nested ? k.at : k.at + k.len;
    }
    return ascii(t.bytes.p + at, b - at);
}

// How a table's cells become Python objects.
enum cellkind { asbytes, asplain, asdecoded };

// The rows of a table, a list of cell texts each, and in nested, made if
// there are any, the tables its cells name.
template <cellkind kind> PyObject *pyrows(const parserobject *o, const table &t, PyObject *&nested)
{
    const unsigned char *bytes = t.bytes.p;
    const size_t *ends = t.ends.p;
    const mark *marks = t.marks.p;
    const size_t nrows = t.rows.len, nmarks = t.marks.len;
    PyObject *rows = PyList_New(Py_ssize_t(nrows));
    if (!rows)
        return nullptr;
    size_t mi = 0, a = 0, i = 0;
    // Where the next mark is, or past every cell.
    size_t markat = nmarks ? marks[0].at : SIZE_MAX;
    for (size_t r = 0; r < nrows; r++) {
        size_t k = t.rows.p[r];
        PyObject *row = PyList_New(Py_ssize_t(k - i + 1));
        if (!row) {
            Py_DECREF(rows);
            return nullptr;
        }
        // A list of str cannot be part of a cycle: the cycle collector need
        // never look at it, however many rows a page gives.
        PyObject_GC_UnTrack(row);
        PyList_SET_ITEM(rows, Py_ssize_t(r), row);
        for (size_t c = 0; i <= k; i++, c++) {
            size_t b = ends[i];
            size_t m = mi;
            unsigned most = 0;
            size_t named = 0;
            for (; markat < b; markat = ++mi < nmarks ? marks[mi].at : SIZE_MAX) {
                const mark &x = marks[mi];
                if (!x.nested) {
                    for (size_t j = 0; j < x.len; j++)
                        most |= bytes[x.at + j];
                } else if (x.value >= 0 && !follow(o, nested, r, c, x.value, named)) {
                    Py_DECREF(rows);
                    return nullptr;
                }
            }
            if (named > 1 && !followed(nested, r, c)) {
                Py_DECREF(rows);
                return nullptr;
            }
            PyObject *cell;
            if (kind == asbytes)
                cell = PyBytes_FromStringAndSize(reinterpret_cast<const char *>(bytes + a), Py_ssize_t(b - a));
            else if (kind == asplain)
                cell = bytestr(bytes + a, b - a, most);
            // In a table with text to decode, most cells are still ASCII,
            // with the character of each reference's byte: made as a plain
            // table's are, where ASCII bytes are their own characters.
            else if (o->g->askascii && asciicell(t, a, b, m, mi))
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
    // As its rows: a list of lists of str.
    PyObject_GC_UnTrack(rows);
    return rows;
}

// A table whose file is one line break has no rows.
PyObject *pyrows(const parserobject *o, const table &t, PyObject *&nested)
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
// A page gives tens of thousands of tables, and their fields that are not
// rows are seldom all looked at: for a table the pass made, its number and
// name are made when first asked for, from num and prefix, and so is its
// map of nested tables when its cells name none.
struct tableobject {
    PyObject_HEAD
    PyObject *number;
    PyObject *name;
    PyObject *rows;
    PyObject *nested;
    PyObject *tsv;     // the command's file, with encoding=None
    PyObject *prefix;  // the parser's, for a table the pass made; else null
    long long num;
};

PyTypeObject tabletype{};
PyTypeObject *tableclass = &tabletype;

PyMemberDef tablemembers[] = {
    {"rows", T_OBJECT_EX, offsetof(tableobject, rows), 0, "a list of rows, each a list of cell texts"},
    {"_tsv", T_OBJECT, offsetof(tableobject, tsv), 0, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// The field at offset in a Table, made by make if the pass made the table
// and it has not been made yet; AttributeError if it has never been set.
PyObject *getfield(PyObject *self, size_t offset, PyObject *(*make)(const tableobject *), const char *what)
{
    tableobject *t = reinterpret_cast<tableobject *>(self);
    PyObject *&field = *reinterpret_cast<PyObject **>(reinterpret_cast<char *>(self) + offset);
    if (!field && t->prefix) {
        PyObject *made = make(t);
        if (!made)
            return nullptr;
        // Making a name may run a codec, and another thread meanwhile.
        if (field)
            Py_DECREF(made);
        else
            field = made;
    }
    if (!field) {
        PyErr_Format(PyExc_AttributeError, "'Table' object has no attribute '%s'", what);
        return nullptr;
    }
    return Py_NewRef(field);
}

// Once set, a field stays: deleting a made one would only make it again.
int setfield(PyObject *self, PyObject *value, size_t offset, const char *what)
{
    if (!value) {
        PyErr_Format(PyExc_AttributeError, "cannot delete a Table's %s", what);
        return -1;
    }
    PyObject *&field = *reinterpret_cast<PyObject **>(reinterpret_cast<char *>(self) + offset);
    Py_XSETREF(field, Py_NewRef(value));
    return 0;
}

PyObject *makenumber(const tableobject *t)
{
    return PyLong_FromLongLong(t->num);
}

PyObject *makename(const tableobject *t)
{
    try {
        std::string name(PyBytes_AS_STRING(t->prefix), size_t(PyBytes_GET_SIZE(t->prefix)));
        setnum(name, name.size(), t->num);
        return pathtext(name);
    } catch (const std::exception &) {
        return PyErr_NoMemory();
    }
}

PyObject *makenested(const tableobject *)
{
    return PyDict_New();
}

PyObject *getnumber(PyObject *self, void *)
{
    return getfield(self, offsetof(tableobject, number), makenumber, "number");
}

PyObject *getname(PyObject *self, void *)
{
    return getfield(self, offsetof(tableobject, name), makename, "name");
}

PyObject *getnested(PyObject *self, void *)
{
    return getfield(self, offsetof(tableobject, nested), makenested, "nested");
}

int setnumber(PyObject *self, PyObject *value, void *)
{
    return setfield(self, value, offsetof(tableobject, number), "number");
}

int setname(PyObject *self, PyObject *value, void *)
{
    return setfield(self, value, offsetof(tableobject, name), "name");
}

int setnested(PyObject *self, PyObject *value, void *)
{
    return setfield(self, value, offsetof(tableobject, nested), "nested");
}

PyGetSetDef tablegetset[] = {
    {"number", getnumber, setnumber, "the table's number in the page", nullptr},
    {"name", getname, setname, "the name of the command's file for the table", nullptr},
    {"nested", getnested, setnested, "{(row, column): Table, or a tuple of them for a cell that names several}",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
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
    Py_VISIT(t->prefix);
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
    Py_CLEAR(t->prefix);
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
PyObject *pytable(const parserobject *o, const table &t)
{
    PyObject *nested = nullptr;
    PyObject *rows = pyrows(o, t, nested);
    PyObject *raw = !rows || o->encoding ? nullptr
                    : PyBytes_FromStringAndSize(reinterpret_cast<const char *>(t.bytes.p), Py_ssize_t(t.bytes.len));
    auto *made = rows && (raw || o->encoding) ? reinterpret_cast<tableobject *>(tableclass->tp_alloc(tableclass, 0))
                                              : nullptr;
    if (!made) {
        Py_XDECREF(raw);
        Py_XDECREF(rows);
        Py_XDECREF(nested);
        return nullptr;
    }
    made->rows = rows;
    made->nested = nested;
    made->tsv = raw;
    made->prefix = Py_NewRef(o->prefix);
    made->num = t.num;
    PyObject *table = reinterpret_cast<PyObject *>(made);
    // Nor can a table as made here, nor its map of nested tables: the
    // collector would go over every one of them each time it runs through
    // the oldest objects, a cache miss at each field, and a page can give
    // a hundred thousand tables. A dict that is given something that may
    // make a cycle is looked at again.
    PyObject_GC_UnTrack(table);
    if (nested)
        PyObject_GC_UnTrack(nested);
    if (t.depth) {
        bool ok = false;
        if (PyObject *key = PyLong_FromLongLong(t.num)) {
            ok = PyDict_SetItem(o->inner, key, table) == 0;
            Py_DECREF(key);
        }
        if (!ok) {
            Py_DECREF(table);
            return nullptr;
        }
    }
    return table;
}

// into[num] = t, the list filled with None up to there: the tables end
// nested first, and go in by number with no sorting. Takes t.
bool place(PyObject *into, long long num, PyObject *t)
{
    Py_ssize_t n = PyList_GET_SIZE(into);
    if (num < n) {
        PyObject *was = PyList_GET_ITEM(into, num);
        PyList_SET_ITEM(into, num, t);
        Py_XDECREF(was);
        return true;
    }
    bool ok = true;
    for (; ok && n < num; n++)
        ok = PyList_Append(into, Py_None) == 0;
    ok = ok && PyList_Append(into, t) == 0;
    Py_DECREF(t);
    return ok;
}

// (tables, messages) for Python, of the tables that have ended and the
// messages given; tables is empty when they go into the parser's list.
PyObject *pyended(const parserobject *o, const list<table> &ended, const list<said> &said)
{
    const std::string &prefix = o->g->prefix;
    PyObject *tables = PyList_New(o->into ? 0 : Py_ssize_t(ended.len)), *messages = PyList_New(Py_ssize_t(said.len));
    if (!tables || !messages) {
        Py_XDECREF(tables);
        Py_XDECREF(messages);
        return nullptr;
    }
    bool ok = true;
    for (size_t i = 0; ok && i < ended.len; i++) {
        PyObject *t = pytable(o, ended.p[i]);
        ok = t != nullptr;
        if (ok && o->into)
            ok = place(o->into, ended.p[i].num, t);
        else if (ok)
            PyList_SET_ITEM(tables, Py_ssize_t(i), t);
    }
    for (size_t i = 0; ok && i < said.len; i++) {
        PyObject *m = nullptr;
        try {
            std::string text = messagetext(said.p[i].kind, prefix, said.p[i].num);
            m = PyUnicode_DecodeFSDefaultAndSize(text.data(), Py_ssize_t(text.size()));
        } catch (const std::exception &) {
            PyErr_NoMemory();
        }
        ok = m != nullptr;
        if (ok)
            PyList_SET_ITEM(messages, Py_ssize_t(i), m);
    }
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
    if (g.nomem)
        return PyErr_NoMemory();
    PyObject *got = pyended(o, g.done, g.messages);
    reuse(g, g.done);
    g.messages.len = 0;
    return got;
}

}  // namespace
