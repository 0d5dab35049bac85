// Character references: a walk down the constant trie, a byte at a time.
#include "readref.h"

#include "entity.h"
#include "input.h"
#include "tablestack.h"

int readref(pass &s)
{
    tablerec &t = s.tables[s.level];
    unsigned char refbuf[8] = {'&'};
    int n = 1;
    int node = 0;
    for (;;) {
        int b = next(s.in);
        int i = node;
        while (entity[i].key != -1 && entity[i].key != b)
            i++;
        if (entity[i].key == -1) {
            putrun(t, refbuf, n);
            return b;
        }
        if (b == ';') {
            put(t, static_cast<unsigned char>(entity[i].value));
            return next(s.in);
        }
        refbuf[n++] = static_cast<unsigned char>(b);
        node = entity[i].value;
    }
}
