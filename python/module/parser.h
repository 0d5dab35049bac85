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

}  // namespace
