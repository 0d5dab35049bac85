// The private HtmlParser type: HTML's rules over one input, fed in pieces
// on the caller's thread with the interpreter let go, each table that has
// ended handed back as a tuple of what pandas reads of it.
#pragma once

#include <Python.h>

#include "../../convert/htmltree.h"
#include "thread.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <new>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

// Included once, by _cellsift.cpp.
namespace {

struct htmlahead;

struct htmlobject {
    PyObject_HEAD
    htmlpass *p;
    int links;                  // sections whose cells carry their link: 1 head, 2 body, 4 foot
    bool flat;                  // tables' rows as one list of cells and its rows' ends
    bool texts;
    bool busy;
    bool stopped;               // its thread was stopped before the input ended
    htmlahead *a;               // the pass on a thread of its own, while it runs
};

// The pass over a whole input on a thread of its own, a piece at a time,
// each table it ends kept for the interpreter's thread to take: that one
// makes the Python objects meanwhile, and the pass never waits for it.
struct htmlahead {
    pthread_t thread;
    pid_t pid;                  // of the process that started the thread
    htmlpass *p;
    Py_buffer data;
    size_t piece;
    std::mutex mu;              // over what follows
    std::condition_variable cv;
    std::vector<htmltable> ready;
    std::vector<htmltable> spent;  // taken and made objects, for the pass to keep their room
    bool ended = false, nomem = false, stop = false;
};

int htmlinit(PyObject *self, PyObject *args, PyObject *kw)
{
    htmlobject *o = reinterpret_cast<htmlobject *>(self);
    static const char *names[] = {"displayed_only", "links", "texts", "flat", nullptr};
    int displayedonly = 1, links = 0, texts = 0, flat = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "|pipp", const_cast<char **>(names), &displayedonly, &links, &texts,
                                     &flat))
        return -1;
    if (o->p) {
        PyErr_SetString(PyExc_RuntimeError, "parser already made");
        return -1;
    }
    o->p = new (std::nothrow) htmlpass;
    if (!o->p) {
        PyErr_NoMemory();
        return -1;
    }
    starthtml(*o->p, displayedonly != 0, texts != 0);
    o->links = links;
    o->flat = flat != 0;
    o->texts = texts != 0;
    o->busy = false;
    o->stopped = false;
    o->a = nullptr;
    return 0;
}

void htmlstop(htmlobject *o);

void htmlfree(PyObject *self)
{
    htmlobject *o = reinterpret_cast<htmlobject *>(self);
    htmlstop(o);
    delete o->p;
    Py_TYPE(self)->tp_free(self);
}

PyObject *pytext(std::string_view s)
{
    return PyUnicode_DecodeUTF8(s.data(), Py_ssize_t(s.size()), "replace");
}

// Whether the bytes are all below 0x80, eight at a time.
bool isascii(const char *p, size_t n)
{
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        any |= w;
    }
    for (; i < n; i++)
        any |= (unsigned char)p[i];
    return !(any & 0x8080808080808080ull);
}

// A text of the page: ASCII is already what a str of one byte a character
// holds, copied in with no decoding. One character is the interpreter's own
// shared str of it.
PyObject *textpy(std::string_view s)
{
    if (s.size() <= 1 || !isascii(s.data(), s.size()))
        return pytext(s);
    PyObject *o = PyUnicode_New(Py_ssize_t(s.size()), 127);
    if (o)
        memcpy(PyUnicode_1BYTE_DATA(o), s.data(), s.size());
    return o;
}

// A section's cells, made once for all the places its spans copy them to:
// as lists of rows, or else into the flat list of the table's cells from
// at on, with the ends of its rows in ends from row on.
PyObject *pygrid(const htmltable &t, const htmlgrid &g, bool links, PyObject *flat = nullptr, size_t at = 0,
                 PyObject *ends = nullptr, size_t row = 0)
{
    const std::vector<htmlcell> &pool = t.pool;
    std::vector<PyObject *> cells(pool.size(), nullptr);
    PyObject *rows = flat ? flat : PyList_New(Py_ssize_t(g.ends.size()));
    bool ok = rows != nullptr;
    for (size_t k = 0; ok && k < g.cells.size(); k++) {
        size_t i = size_t(g.cells[k]);
        if (cells[i])
            continue;
        const htmlcell &c = pool[i];
        PyObject *text = textpy(celltext(t, c));
        if (text && links) {
            PyObject *href = c.hashref ? textpy(cellhref(t, c)) : (Py_INCREF(Py_None), Py_None);
            PyObject *pair = href ? PyTuple_Pack(2, text, href) : nullptr;
            Py_XDECREF(href);
            Py_DECREF(text);
            text = pair;
        }
        cells[i] = text;
        ok = text != nullptr;
    }
    if (ok && flat) {
        for (size_t k = 0; k < g.cells.size(); k++) {
            PyObject *c = cells[size_t(g.cells[k])];
            Py_INCREF(c);
            PyList_SET_ITEM(flat, Py_ssize_t(at + k), c);
        }
        for (size_t r = 0; ok && r < g.ends.size(); r++) {
            PyObject *end = PyLong_FromSize_t(at + g.ends[r]);
            ok = end != nullptr;
            if (ok)
                PyTuple_SET_ITEM(ends, Py_ssize_t(row + r), end);
        }
    }
    size_t from = 0;
    for (size_t r = 0; ok && !flat && r < g.ends.size(); r++) {
        size_t end = g.ends[r];
        PyObject *list = PyList_New(Py_ssize_t(end - from));
        if (!list) {
            ok = false;
            break;
        }
        for (size_t k = from; k < end; k++) {
            PyObject *c = cells[size_t(g.cells[k])];
            Py_INCREF(c);
            PyList_SET_ITEM(list, Py_ssize_t(k - from), c);
        }
        from = end;
        PyList_SET_ITEM(rows, Py_ssize_t(r), list);
    }
    for (PyObject *c : cells)
        Py_XDECREF(c);
    if (!ok) {
        if (!flat)
            Py_XDECREF(rows);
        return nullptr;
    }
    if (flat)
        Py_RETURN_NONE;
    return rows;
}

// A flat table: (cells, ends, (head rows, body rows)), the cells of all
// the rows in one list, with no list of each row to make and free.
bool pyflat(const htmltable &t, int links, PyObject *&cells, PyObject *&ends, PyObject *&counts)
{
    const htmlgrid *g[3] = {&t.head, &t.body, &t.foot};
    size_t n = 0, rows = 0;
    for (const htmlgrid *s : g) {
        n += s->cells.size();
        rows += s->ends.size();
    }
    cells = PyList_New(Py_ssize_t(n));
    ends = cells ? PyTuple_New(Py_ssize_t(rows)) : nullptr;
    counts = ends ? Py_BuildValue("(nn)", Py_ssize_t(t.head.ends.size()), Py_ssize_t(t.body.ends.size())) : nullptr;
    size_t at = 0, row = 0;
    for (int k = 0; counts && k < 3; k++) {
        // Until filled, the list and tuple hold nulls: freed so, they skip them.
        PyObject *done = pygrid(t, *g[k], links & (1 << k), cells, at, ends, row);
        if (!done)
            break;
        Py_DECREF(done);
        at += g[k]->cells.size();
        row += g[k]->ends.size();
        if (k == 2)
            return true;
    }
    Py_CLEAR(cells);
    Py_CLEAR(ends);
    Py_CLEAR(counts);
    return false;
}

// (order, attrs, hidden, matched, texts, head, body, foot), or for a flat
// table (..., texts, cells, ends, counts)
PyObject *pytable(const htmltable &t, int links, bool texts, bool flat)
{
    PyObject *attrs = PyDict_New();
    if (!attrs)
        return nullptr;
    for (auto &a : t.attrs) {
        PyObject *k = textpy(a.first), *v = textpy(a.second);
        int bad = !k || !v || PyDict_SetItem(attrs, k, v) < 0;
        Py_XDECREF(k);
        Py_XDECREF(v);
        if (bad) {
            Py_DECREF(attrs);
            return nullptr;
        }
    }
    PyObject *list = Py_None;
    Py_INCREF(list);
    if (texts) {
        Py_DECREF(list);
        list = PyList_New(Py_ssize_t(t.texts.size()));
        for (size_t i = 0; list && i < t.texts.size(); i++) {
            PyObject *s = textpy(t.texts[i]);
            if (!s) {
                Py_CLEAR(list);
                break;
            }
            PyList_SET_ITEM(list, Py_ssize_t(i), s);
        }
    }
    PyObject *head = nullptr, *body = nullptr, *foot = nullptr;
    if (!flat) {
        head = pygrid(t, t.head, links & 1);
        body = pygrid(t, t.body, links & 2);
        foot = pygrid(t, t.foot, links & 4);
    } else {
        pyflat(t, links, head, body, foot);
    }
    PyObject *res = nullptr;
    if (list && head && body && foot)
        res = Py_BuildValue("(LOOOOOOO)", t.order, attrs, t.hidden ? Py_True : Py_False,
                            t.matched ? Py_True : Py_False, list, head, body, foot);
    Py_DECREF(attrs);
    Py_XDECREF(list);
    Py_XDECREF(head);
    Py_XDECREF(body);
    Py_XDECREF(foot);
    return res;
}

PyObject *htmllist(htmlobject *o, const std::vector<htmltable> &got)
{
    PyObject *list = PyList_New(Py_ssize_t(got.size()));
    if (!list)
        return nullptr;
    for (size_t i = 0; i < got.size(); i++) {
        PyObject *t = pytable(got[i], o->links, o->texts, o->flat);
        if (!t) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, Py_ssize_t(i), t);
    }
    return list;
}

PyObject *htmltaken(htmlobject *o)
{
    std::vector<htmltable> got;
    got.swap(o->p->t.done);
    PyObject *list = htmllist(o, got);
    htmlreuse(o->p->t, got);
    return list;
}

bool htmlclaim(htmlobject *o)
{
    return claimfor(o->p != nullptr, o->stopped ? "parser stopped before the input ended" : nullptr, o->busy);
}

PyObject *htmlfeedpy(PyObject *self, PyObject *arg)
{
    htmlobject *o = reinterpret_cast<htmlobject *>(self);
    Py_buffer b;
    if (PyObject_GetBuffer(arg, &b, PyBUF_SIMPLE) != 0)
        return nullptr;
    if (!htmlclaim(o)) {
        PyBuffer_Release(&b);
        return nullptr;
    }
    bool ok = true;
    // The pass touches nothing of Python.
    Py_BEGIN_ALLOW_THREADS
    try {
        htmlfeed(*o->p, b.buf, size_t(b.len));
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    Py_END_ALLOW_THREADS
    o->busy = false;
    PyBuffer_Release(&b);
    if (!ok)
        return PyErr_NoMemory();
    return htmltaken(o);
}

PyObject *htmlfinishpy(PyObject *self, PyObject *)
{
    htmlobject *o = reinterpret_cast<htmlobject *>(self);
    if (!htmlclaim(o))
        return nullptr;
    bool ok = true;
    try {
        htmlend(*o->p);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    o->busy = false;
    if (!ok)
        return PyErr_NoMemory();
    return htmltaken(o);
}

// The thread's body: nothing here throws but bad_alloc, caught.
void *htmlrun(void *arg)
{
    htmlahead &a = *static_cast<htmlahead *>(arg);
    pthread_setname_np(pthread_self(), "cellsift html");
    // The C++ runtime's record of this thread's exceptions, which a throw
    // needs, made now: made only when the pass throws for want of memory,
    // it could not be, and the process would abort.
    (void)std::uncaught_exceptions();
    const char *data = static_cast<const char *>(a.data.buf);
    size_t at = 0, len = size_t(a.data.len);
    bool ended = false, nomem = false;
    while (!ended) {
        try {
            if (at < len) {
                size_t n = std::min(a.piece, len - at);
                htmlfeed(*a.p, data + at, n);
                at += n;
            } else {
                htmlend(*a.p);
                ended = true;
            }
        } catch (const std::bad_alloc &) {
            nomem = ended = true;
        }
        std::vector<htmltable> &done = a.p->t.done;
        std::lock_guard<std::mutex> lock(a.mu);
        if (a.ready.empty()) {
            a.ready.swap(done);
        } else {
            try {
                a.ready.insert(a.ready.end(), std::make_move_iterator(done.begin()), std::make_move_iterator(done.end()));
            } catch (const std::bad_alloc &) {
                nomem = ended = true;
            }
        }
        done.clear();
        htmlreuse(a.p->t, a.spent);
        if (ended)
            a.ended = true, a.nomem = nomem;
        a.cv.notify_all();
        if (a.stop)
            break;
    }
    return nullptr;
}

// ahead(data, piece) -> whether the pass now reads all of data on a
// thread of its own, piece bytes at a time, for take() to take its tables;
// False where no thread is to be had, and the parser is as it was.
PyObject *htmlaheadpy(PyObject *self, PyObject *args)
{
    htmlobject *o = reinterpret_cast<htmlobject *>(self);
    PyObject *arg;
    Py_ssize_t piece;
    if (!PyArg_ParseTuple(args, "On", &arg, &piece))
        return nullptr;
    if (piece <= 0) {
        PyErr_SetString(PyExc_ValueError, "ahead: the pieces must have bytes");
        return nullptr;
    }
    // Short of memory, the C library may be unable to give a thread of its
    // own what a throw needs, and aborts the process: under a limit on the
    // address space or the data, where running short is to be expected,
    // the pass stays on the caller's thread.
    struct rlimit lim;
    for (int r : {RLIMIT_AS, RLIMIT_DATA})
        if (getrlimit(r, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
            Py_RETURN_FALSE;
    htmlahead *a = new (std::nothrow) htmlahead;
    if (!a)
        return PyErr_NoMemory();
    if (PyObject_GetBuffer(arg, &a->data, PyBUF_SIMPLE) != 0) {
        delete a;
        return nullptr;
    }
    if (!htmlclaim(o)) {
        PyBuffer_Release(&a->data);
        delete a;
        return nullptr;
    }
    a->p = o->p;
    a->piece = size_t(piece);
    a->pid = getpid();
    bool ok = startthread(&a->thread, htmlrun, a);
    if (!ok) {
        o->busy = false;
        PyBuffer_Release(&a->data);
        delete a;
        Py_RETURN_FALSE;
    }
    // Busy until the thread is over: feed and finish are refused meanwhile.
    o->a = a;
    Py_RETURN_TRUE;
}

// Stops the pass's thread, if any, and waits for it to end.
void htmlstop(htmlobject *o)
{
    htmlahead *a = o->a;
    if (!a)
        return;
    o->a = nullptr;
    o->busy = false;
    bool ended;
    bool ours = jointhread(*a, ended);
    o->stopped = !ended;
    PyBuffer_Release(&a->data);
    if (ours)
        delete a;
}

// take() -> the tables the thread of ahead() has ended since the last
// take(), waiting for one at least, or None once they have all been taken.
PyObject *htmltakepy(PyObject *self, PyObject *)
{
    htmlobject *o = reinterpret_cast<htmlobject *>(self);
    htmlahead *a = o->a;
    if (!a || a->pid != getpid()) {
        PyErr_SetString(PyExc_RuntimeError, a ? "parser's thread is in another process" : "parser not reading ahead");
        return nullptr;
    }
    std::vector<htmltable> got;
    bool ended, nomem;
    Py_BEGIN_ALLOW_THREADS
    {
        std::unique_lock<std::mutex> lock(a->mu);
        a->cv.wait(lock, [&] { return a->ended || !a->ready.empty(); });
        got.swap(a->ready);
        ended = a->ended;
        nomem = a->nomem;
    }
    Py_END_ALLOW_THREADS
    if (!got.empty()) {
        PyObject *list = htmllist(o, got);
        std::lock_guard<std::mutex> lock(a->mu);
        if (a->spent.empty())
            a->spent.swap(got);
        return list;
    }
    htmlstop(o);
    if (nomem)
        return PyErr_NoMemory();
    (void)ended;
    Py_RETURN_NONE;
}

PyObject *htmlstoppy(PyObject *self, PyObject *)
{
    htmlstop(reinterpret_cast<htmlobject *>(self));
    Py_RETURN_NONE;
}

PyMethodDef htmlmethods[] = {
    {"feed", htmlfeedpy, METH_O, "feed(data) -> tables: reads the next piece of the input, UTF-8."},
    {"finish", htmlfinishpy, METH_NOARGS, "finish() -> tables: the input has ended."},
    {"ahead", htmlaheadpy, METH_VARARGS,
     "ahead(data, piece) -> bool: the pass reads all of data, UTF-8, on a thread of its own."},
    {"take", htmltakepy, METH_NOARGS, "take() -> tables, or None once all are taken: what ahead()'s pass has ended."},
    {"stop", htmlstoppy, METH_NOARGS, "stop(): stops ahead()'s pass, and waits for its thread to end."},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject htmltype{};

// Fills in and adds the type; false with an exception set.
bool addhtmltype(PyObject *m)
{
    Py_SET_REFCNT(&htmltype, 1);
    htmltype.tp_name = "cellsift._cellsift.HtmlParser";
    htmltype.tp_basicsize = sizeof(htmlobject);
    htmltype.tp_flags = Py_TPFLAGS_DEFAULT;
    htmltype.tp_doc = "HtmlParser(displayed_only, links, texts, flat): HTML's rules over one input, fed in pieces.";
    htmltype.tp_new = PyType_GenericNew;
    htmltype.tp_init = htmlinit;
    htmltype.tp_dealloc = htmlfree;
    htmltype.tp_methods = htmlmethods;
    if (PyType_Ready(&htmltype) < 0)
        return false;
    Py_INCREF(&htmltype);
    if (PyModule_AddObject(m, "HtmlParser", reinterpret_cast<PyObject *>(&htmltype)) < 0) {
        Py_DECREF(&htmltype);
        return false;
    }
    return true;
}

}  // namespace
