// Block reads of the input. A read returns what has arrived, so a pipe is
// converted as its bytes come, and a read error is reported where it happens.
#include "input.h"

#include <cerrno>
#include <unistd.h>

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
