// Reads an input file into the pass. A read returns what has arrived, so a
// pipe is converted as its bytes come, and a read error is reported where it
// happens.
#include "gettables.h"

#include "../convert/gettables.h"
#include "lines.h"
#include "tablefiles.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

// The pass and its handler, made afresh for every input file. As globals,
// with the scan built into the function below, their fields are reached
// without a register to hold where they are.
static pass s;
static tablefiles &h = tables;

[[gnu::flatten, gnu::noinline]] static bool feedpiece(size_t n)
{
    return feedroom(s, h, n);
}

#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__)
// The same, built for the processors that mark with AVX2: with three-operand
// vector instructions and BMI's bit instructions the scan takes fewer
// instructions per tag.
[[gnu::flatten, gnu::noinline, gnu::target("avx2,bmi,bmi2")]] static bool feedpiecewide(size_t n)
{
    return feedroom(s, h, n);
}

static bool widescan()
{
    return chosenpath() >= simdavx2 && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}
#else
static bool feedpiecewide(size_t n)
{
    return feedpiece(n);
}

static bool widescan()
{
    return false;
}
#endif

void gettables(FILE *in, const char *name, size_t readsize)
{
    int fd = fileno(in);
    startpass(s);
    startfiles(h, fd);
    // The whole buffer is taken at once, so that memory stays the same
    // whatever the size of the input.
    memset(s.buf, '<', sizeof s.buf);
    size_t size = readsize && readsize < insize ? readsize : insize;
    bool (*feed)(size_t) = widescan() ? feedpiecewide : feedpiece;
    for (;;) {
        ssize_t n = read(fd, room(s), size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            errline("error: cannot read %s\n", name);
        }
        if (n <= 0 || !feed(size_t(n)))
            break;
    }
    finish(s, h);
}
