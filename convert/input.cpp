// Block reads of the input. A read returns what has arrived, so a pipe is
// converted as its bytes come, and a read error is reported where it happens.
#include "input.h"

#include <cerrno>
#include <unistd.h>

void startinput(input &in, FILE *fp, const char *name, size_t readsize)
{
    in.fp = fp;
    in.name = name;
    in.readsize = readsize && readsize < insize ? readsize : insize;
    in.pos = in.end = in.buf;
    in.done = 0;
    // The whole buffer is taken at once, so that memory stays the same
    // whatever the size of the input.
    memset(in.buf, '<', sizeof in.buf);
}

bool fill(input &in)
{
    if (in.done)
        return false;
    ssize_t n;
    do
        n = read(fileno(in.fp), in.buf, in.readsize);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        in.done = 1;
        if (n < 0) {
            fflush(stdout);
            fprintf(stderr, "error: cannot read %s\n", in.name);
        }
        return false;
    }
    in.pos = in.buf;
    in.end = in.buf + n;
    memset(in.buf + n, '<', inpad);
    return true;
}
