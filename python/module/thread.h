// The pass on a thread of its own, over an input that the module holds (a
// regular file, or bytes), while the interpreter's thread makes Python
// objects of the tables it has ended.
#pragma once

#include "objects.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <pthread.h>
#include <unistd.h>

// Included once, by _cellsift.cpp: the module is one translation unit, so
// that the pass's handler is inlined into it.
namespace {

// The pass holds back once the tables
// waiting to be taken hold heldmax bytes, unless its owner allows more:
// memory stays flat however long the input, and the tables are taken while
// their bytes are still in the cache.
constexpr size_t heldmax = 256 << 10;

// Passes on threads of their own at once, in the whole process: each
// generator left suspended would hold one. The others are scanned on the
// caller's thread.
constexpr int threadsmax = 8;
std::atomic<int> threadsrunning{0};

// The thread's stack: the pass needs little, and under a limit on address
// space the default of several megabytes may not be had.
constexpr size_t stacksize = 512 << 10;

struct runner {
    pthread_t thread;
    pass *s;
    gather *g;
    pid_t pid = 0;           // of the process that started the thread
    int fd = -1;             // read from, or else
    Py_buffer data{};        // scanned
    size_t at = 0;
    size_t ahead = heldmax;  // bytes of tables the pass may hold before they are taken

    std::mutex mu;           // over what follows
    std::condition_variable cv;
    list<table> ready{};     // ended, to be taken
    list<said> msgs{};
    list<table> back{};      // taken: room for the pass to fill again
    size_t held = 0;         // bytes in ready
    bool ended = false;      // the pass is over, or failed
    bool stop = false;       // the owner wants no more
    int err = 0;             // errno of a failed read
    bool nomem = false;

    ~runner()
    {
        freetables(ready);
        freetables(back);
        freelist(msgs);
    }
};

// The thread's body. Nothing here throws: see gather.h.
void *run(void *arg)
{
    runner &w = *static_cast<runner *>(arg);
    pass &s = *w.s;
    gather &g = *w.g;
    // So that top -H and the like tell it from the interpreter's own.
    pthread_setname_np(pthread_self(), "cellsift pass");
    bool ended = false;
    int err = 0;
    list<table> back{};  // the room of tables taken, to be kept or freed
    while (!ended) {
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
        if (g.nomem)
            ended = true;
        if (ended)
            g.closeall();
        {
            std::lock_guard<std::mutex> lock(w.mu);
            if (!g.nomem && grow(w.ready, g.done.len) && grow(w.msgs, g.messages.len)) {
                for (size_t i = 0; i < g.done.len; i++) {
                    table &t = g.done.p[i];
                    w.held += tablebytes(t);
                    w.ready.p[w.ready.len++] = t;
                }
                g.done.len = 0;
                for (size_t i = 0; i < g.messages.len; i++)
                    w.msgs.p[w.msgs.len++] = g.messages.p[i];
                std::swap(back, w.back);
            } else {
                g.nomem = ended = true;
                freetables(g.done);
            }
            g.messages.len = 0;
            if (ended)
                w.ended = true, w.err = err, w.nomem = g.nomem;
            w.cv.notify_all();
        }
        // Not under the lock, which the interpreter's thread would wait for
        // meanwhile: freeing a batch's room takes a while.
        reuse(g, back);
        std::unique_lock<std::mutex> lock(w.mu);
        w.cv.wait(lock, [&] { return w.stop || w.held < w.ahead; });
        if (w.stop)
            break;
    }
    freelist(back);
    return nullptr;
}

// Starts body(arg) on a thread of its own, counted against threadsmax:
// false when none can be had.
bool startthread(pthread_t *thread, void *(*body)(void *), void *arg)
{
    if (threadsrunning.fetch_add(1) >= threadsmax) {
        threadsrunning.fetch_sub(1);
        return false;
    }
    pthread_attr_t attr;
    bool ok = pthread_attr_init(&attr) == 0;
    if (ok) {
        pthread_attr_setstacksize(&attr, stacksize);
        ok = pthread_create(thread, &attr, body, arg) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!ok)
        threadsrunning.fetch_sub(1);
    return ok;
}

// Tells the thread of w (a record with its thread, pid, lock and flags) to
// stop, and waits for it to end: false in a child made by fork, which has
// no such thread to wait for, nor may free the record. ended tells whether
// the pass had ended before.
template <class rec> bool jointhread(rec &w, bool &ended)
{
    ended = false;
    if (w.pid != getpid())
        return false;
    Py_BEGIN_ALLOW_THREADS
    {
        std::lock_guard<std::mutex> lock(w.mu);
        w.stop = true;
        ended = w.ended;
        w.cv.notify_all();
    }
    pthread_join(w.thread, nullptr);
    Py_END_ALLOW_THREADS
    threadsrunning.fetch_sub(1);
    return true;
}

// Takes the parser for this call: false, with the error set, where it was
// never made, refused says why not (if it does), or another thread has it.
bool claimfor(bool made, const char *refused, bool &busy)
{
    const char *why = !made ? "parser not made" : refused ? refused : busy ? "parser in use by another thread" : nullptr;
    if (why) {
        PyErr_SetString(PyExc_RuntimeError, why);
        return false;
    }
    busy = true;
    return true;
}

// Stops the pass's thread and waits for it to end.
void stoprunner(parserobject *o)
{
    runner *w = o->w;
    if (!w)
        return;
    o->w = nullptr;
    bool ended;
    bool ours = jointhread(*w, ended);
    if (w->fd < 0)
        PyBuffer_Release(&w->data);
    if (ours)
        delete w;
}

}  // namespace
