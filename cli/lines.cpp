// Whole lines on both output streams.
#include "lines.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

static_assert(PIPE_BUF >= 512, "a write this long is whole in a pipe");

static char out[PIPE_BUF];
static size_t outlen;
static int outtty = -1;   // whether standard output is a terminal; -1 not yet known

// Writes all of [p, p + n) to fd, in one write where the system takes it
// whole. A failed write loses the rest, as a closed pipe or full disk would.
static void writeall(int fd, const char *p, size_t n)
{
    while (n) {
        ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return;
        p += k;
        n -= size_t(k);
    }
}

void flushout()
{
    writeall(1, out, outlen);
    outlen = 0;
}

void outline(const char *p, size_t n)
{
    if (outtty < 0)
        outtty = isatty(1);
    if (outlen + n > sizeof out)
        flushout();
    if (n > sizeof out) {
        // Too long to be whole in a pipe anyway: in a write of its own.
        writeall(1, p, n);
        return;
    }
    memcpy(out + outlen, p, n);
    outlen += n;
    // Someone watching sees each line as it comes.
    if (outtty)
        flushout();
}

void errline(const char *fmt, const char *arg)
{
    flushout();
    int n = snprintf(nullptr, 0, fmt, arg);
    if (n < 0)
        return;
    std::string line(size_t(n) + 1, '\0');
    snprintf(&line[0], line.size(), fmt, arg);
    writeall(2, line.data(), size_t(n));
}
