// The private Parser type: the pass over one input, fed in pieces on the
// caller's thread with the interpreter let go, or started on a thread of
// its own and taken from.
#pragma once

#include "thread.h"

#include <string>

// Included once, by _cellsift.cpp: the module is one translation unit, so
// that the pass's handler is inlined into it.
namespace {

int parserinit(PyObject *self, PyObject *args, PyObject *kw)
{
    parserobject *o = reinterpret_cast<parserobject *>(self);
    static const char *names[] = {"name", "encoding", "charmap", "asciisafe", nullptr};
    Py_buffer name;
    PyObject *encoding = nullptr, *charmap = nullptr;
    int asciisafe = 0;
    if (!maininterp())
        return -1;
    if (!PyArg_ParseTupleAndKeywords(args, kw, "y*O|Op", const_cast<char **>(names), &name, &encoding, &charmap,
                                     &asciisafe))
        return -1;
    bool made = o->s != nullptr;
    bool nul = memchr(name.buf, 0, size_t(name.len)) != nullptr;
    bool wrong = (encoding != Py_None && !PyUnicode_Check(encoding)) ||
                 (charmap && charmap != Py_None && (!PyUnicode_Check(charmap) || PyUnicode_GetLength(charmap) != 256));
    if (made || nul || wrong) {
        PyBuffer_Release(&name);
        PyErr_SetString(made ? PyExc_RuntimeError : nul ? PyExc_ValueError : PyExc_TypeError,
                        made  ? "parser already made"
                        : nul ? "embedded null byte in name"
                              : "encoding: a str or None; charmap: a str of 256 characters");
        return -1;
    }
    // A parser whose making failed may be made again.
    Py_XSETREF(o->inner, PyDict_New());
    Py_XSETREF(o->encoding, encoding == Py_None ? nullptr : PyUnicode_AsASCIIString(encoding));
    Py_XSETREF(o->charmap, charmap && charmap != Py_None ? Py_NewRef(charmap) : nullptr);
    if (!o->inner || (encoding != Py_None && !o->encoding)) {
        PyBuffer_Release(&name);
        return -1;
    }
    o->s = new (std::nothrow) pass;
    o->g = new (std::nothrow) gather;
    bool ok = o->s && o->g;
    if (ok) {
        // The C++ runtime's data for this thread, made now while memory was
        // just found: the first exception a thread throws makes it, and
        // where the C library cannot, it ends the process. Only a name or
        // a message made on this thread may throw.
        (void)std::uncaught_exceptions();
        try {
            setprefix(o->g->prefix, std::string(static_cast<const char *>(name.buf), size_t(name.len)).c_str());
        } catch (const std::exception &) {
            ok = false;
        }
    }
    PyBuffer_Release(&name);
    // What the names of the tables made are made from, when asked for.
    if (ok)
        Py_XSETREF(o->prefix, PyBytes_FromStringAndSize(o->g->prefix.data(), Py_ssize_t(o->g->prefix.size())));
    if (!ok || !o->prefix) {
        delete o->s;
        delete o->g;
        o->s = nullptr;
        o->g = nullptr;
        if (!ok)
            PyErr_NoMemory();
        return -1;
    }
    startpass(*o->s);
    o->utf8 = o->encoding && !o->charmap && strcmp(PyBytes_AS_STRING(o->encoding), "utf-8") == 0;
    o->g->askascii = o->encoding && asciisafe;
    o->g->refs = !o->encoding ? norefs : asciisafe ? highrefs : allrefs;
    return 0;
}

void parserfree(PyObject *self)
{
    parserobject *o = reinterpret_cast<parserobject *>(self);
    stoprunner(o);
    Py_XDECREF(o->inner);
    Py_XDECREF(o->encoding);
    Py_XDECREF(o->charmap);
    Py_XDECREF(o->into);
    Py_XDECREF(o->prefix);
    delete o->s;
    delete o->g;
    Py_TYPE(self)->tp_free(self);
}

bool claim(parserobject *o, bool running = false)
{
    const char *refused = running == (o->w != nullptr) ? nullptr : running ? "parser not started" : "parser runs on its own";
    return claimfor(o->s != nullptr, refused, o->busy);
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
    Py_BEGIN_ALLOW_THREADS
    feed(*o->s, *o->g, b.buf, size_t(b.len));
    Py_END_ALLOW_THREADS
    PyBuffer_Release(&b);
    // Held while the tables are made: making them may run other threads.
    PyObject *got = taken(o);
    o->busy = false;
    return got;
}

PyObject *parserfinish(PyObject *self, PyObject *)
{
    parserobject *o = reinterpret_cast<parserobject *>(self);
    if (!claim(o))
        return nullptr;
    finish(*o->s, *o->g);
    o->g->closeall();
    PyObject *got = taken(o);
    o->busy = false;
    return got;
}

PyObject *parserstart(PyObject *self, PyObject *args)
{
    parserobject *o = reinterpret_cast<parserobject *>(self);
    PyObject *arg;
    Py_ssize_t ahead = 0;
    if (!PyArg_ParseTuple(args, "O|n", &arg, &ahead) || !claim(o))
        return nullptr;
    o->busy = false;
    runner *w = new (std::nothrow) runner;
    if (!w)
        return PyErr_NoMemory();
    if (PyBool_Check(arg)) {
        delete w;
        PyErr_SetString(PyExc_TypeError, "start: a file descriptor or bytes, not a bool");
        return nullptr;
    } else if (PyLong_Check(arg)) {
        int over = 0;
        long long fd = PyLong_AsLongLongAndOverflow(arg, &over);
        if (fd < 0 || fd > INT_MAX || over) {
            delete w;
            if (!PyErr_Occurred())
                PyErr_SetString(PyExc_ValueError, "start: not a file descriptor");
            return nullptr;
        }
        w->fd = int(fd);
    } else if (PyObject_GetBuffer(arg, &w->data, PyBUF_SIMPLE) != 0) {
        delete w;
        return nullptr;
    }
    w->pid = getpid();
    if (ahead > Py_ssize_t(heldmax))
        w->ahead = size_t(ahead);
    if (w->ahead > o->g->keepmost)
        o->g->keepmost = w->ahead;
    w->s = o->s;
    w->g = o->g;
    if (!startthread(&w->thread, run, w)) {
        if (w->fd < 0)
            PyBuffer_Release(&w->data);
        delete w;
        Py_RETURN_FALSE;
    }
    o->w = w;
    Py_RETURN_TRUE;
}

PyObject *parsertake(PyObject *self, PyObject *args)
{
    parserobject *o = reinterpret_cast<parserobject *>(self);
    Py_ssize_t most = 0;
    if (!PyArg_ParseTuple(args, "|n", &most) || !claim(o, true))
        return nullptr;
    runner &w = *o->w;
    // A child made by fork has the parser but not its thread, and maybe
    // not even a lock that can be taken.
    if (w.pid != getpid()) {
        o->busy = false;
        PyErr_SetString(PyExc_RuntimeError, "the parser was started in another process");
        return nullptr;
    }
    list<table> got{};
    list<said> said{};
    bool ended = false, nomem = false;
    int err = 0;
    // A while at most, so that the interpreter can see to its signals.
    Py_BEGIN_ALLOW_THREADS
    {
        std::unique_lock<std::mutex> lock(w.mu);
        w.cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return w.ready.len || w.msgs.len || w.ended; });
        // The first tables up to most bytes, and the messages with them.
        size_t n = 0, bytes = 0;
        if (most > 0) {
            while (n < w.ready.len && (n == 0 || bytes < size_t(most)))
                bytes += tablebytes(w.ready.p[n++]);
        }
        if (most <= 0 || n == w.ready.len || !grow(got, n)) {
            std::swap(got, w.ready);
            std::swap(said, w.msgs);
            w.held = 0;
        } else {
            memcpy(static_cast<void *>(got.p), w.ready.p, n * sizeof(table));
            got.len = n;
            w.ready.len -= n;
            memmove(static_cast<void *>(w.ready.p), w.ready.p + n, w.ready.len * sizeof(table));
            w.held -= bytes;
        }
        // Done only once all is taken.
        ended = w.ended && !w.ready.len, err = w.err, nomem = w.nomem;
        w.cv.notify_all();
    }
    Py_END_ALLOW_THREADS
    bool failed = ended && (err || nomem) && !got.len && !said.len;
    // Held while the tables are made: making them may run other threads,
    // and one of them may want to stop the pass.
    PyObject *batch = failed ? nullptr : pyended(o, got, said);
    freelist(said);
    // Their room goes back to the pass, which also frees what it does not
    // keep; without room to say so, it is let go here.
    {
        std::lock_guard<std::mutex> lock(w.mu);
        if (!w.back.len)
            std::swap(w.back, got);
        else if (grow(w.back, got.len))
            for (size_t i = 0; i < got.len; i++)
                w.back.p[w.back.len++] = got.p[i];
        else
            freetables(got);
    }
    freelist(got);
    o->busy = false;
    if (failed) {
        if (nomem)
            return PyErr_NoMemory();
        errno = err;
        return PyErr_SetFromErrno(PyExc_OSError);
    }
    if (!batch)
        return nullptr;
    PyObject *done = PyBool_FromLong(ended && !err && !nomem);
    PyObject *res = PyTuple_Pack(3, PyTuple_GET_ITEM(batch, 0), PyTuple_GET_ITEM(batch, 1), done);
    Py_DECREF(done);
    Py_DECREF(batch);
    return res;
}

PyObject *parserkeep(PyObject *self, PyObject *arg)
{
    parserobject *o = reinterpret_cast<parserobject *>(self);
    if (!PyList_Check(arg)) {
        PyErr_SetString(PyExc_TypeError, "keep: a list is wanted");
        return nullptr;
    }
    if (o->busy) {
        PyErr_SetString(PyExc_RuntimeError, "parser in use by another thread");
        return nullptr;
    }
    Py_XSETREF(o->into, Py_NewRef(arg));
    Py_RETURN_NONE;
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
    {"start", parserstart, METH_VARARGS,
     "start(fd or bytes, ahead=0) -> bool: runs the pass over the whole input on a thread of its own, from the "
     "descriptor's place to its end, holding back once the tables not yet taken hold 256 KiB, or ahead bytes "
     "if more; False when no thread is to be had."},
    {"take", parsertake, METH_VARARGS,
     "take(most=0) -> (tables, messages, done): what the started pass has given since, its first tables of "
     "most bytes if most is given; waits a while for it."},
    {"keep", parserkeep, METH_O,
     "keep(list): the tables made from here on go into list, each at its number, with None where a table "
     "still open will go, in place of the tables that feed, finish and take give."},
    {"stop", parserstop, METH_NOARGS, "stop(): ends the started pass, and waits for its thread."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace
