// The pass on a thread of its own, over an input that the module holds (a
// regular file, or bytes), while the interpreter's thread makes Python
// objects of the tables it has ended.
#pragma once

#include "objects.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <unistd.h>

// Included once, by _cellsift.cpp: the module is one translation unit, so
// that the pass's handler is inlined into it.
namespace {

// The pass holds back once the tables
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

}  // namespace
