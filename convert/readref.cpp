// Character references: a walk down the constant trie, a byte at a time.
#include "readref.h"

#include "entity.h"
#include "input.h"
#include "tablestack.h"

// The root holds most keys: for each byte, the index of its root pair, or of
// the root's end pair.
constexpr auto rootpair = [] {
    struct {
        int16_t i[256];
    } r{};
    int end = 0;
    while (entity[end].key != -1)
        end++;
    for (int b = 0; b < 256; b++) {
        r.i[b] = int16_t(end);
        for (int k = 0; k < end; k++)
            if (entity[k].key == b)
                r.i[b] = int16_t(k);
    }
    return r;
}();

void readref(pass &s)
{
    tablerec &t = s.tables[s.level];
    input &in = s.in;
    const unsigned char *p = in.pos;
    // With the longest name and its ";" in the buffer, the bytes read so far
    // are the buffer itself, and nothing need be copied aside.
    if (in.end - p > 7) {
        int i = rootpair.i[*p];
        for (const unsigned char *q = p;; i = entity[i].value) {
            while (entity[i].key != -1 && entity[i].key != *q)
                i++;
            if (entity[i].key == -1) {
                // The byte that broke the match is read again by the scanner.
                putrun(t, p - 1, q - p + 1);
                in.pos = q;
                return;
            }
            if (*q++ == ';') {
                put(t, static_cast<unsigned char>(entity[i].value));
                in.pos = q;
                return;
            }
        }
    }
    unsigned char refbuf[8] = {'&'};
    int n = 1;
    int b = next(in);
    int i = b < 0 ? 0 : rootpair.i[b];
    for (;;) {
        if (b < 0 || entity[i].key == -1) {
            putrun(t, refbuf, n);
            if (b >= 0)
                in.pos--;
            return;
        }
        if (b == ';') {
            put(t, static_cast<unsigned char>(entity[i].value));
            return;
        }
        refbuf[n++] = static_cast<unsigned char>(b);
        i = entity[i].value;
        b = next(in);
        while (entity[i].key != -1 && entity[i].key != b)
            i++;
    }
}
