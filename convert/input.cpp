// Block reads of the input, with the read error reported once.
#include "input.h"

bool fill(input &in)
{
    if (in.done == 2) {
        fflush(stdout);
        fprintf(stderr, "error: cannot read %s\n", in.name);
        in.done = 3;
    }
    if (in.done)
        return false;
    size_t n = fread(in.buf, 1, in.readsize, in.fp);
    if (n < in.readsize)
        // A short read is the last one: keep its bytes, and say why it was
        // short only when they have been used, in order with the output.
        in.done = ferror(in.fp) ? 2 : 1;
    if (n == 0)
        return fill(in);
    in.pos = in.buf;
    in.end = in.buf + n;
    memset(in.buf + n, '<', inpad);
    return true;
}
