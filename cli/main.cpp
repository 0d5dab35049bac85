// Cellsift: writes every table of the HTML files named on the command line to
// a tab-separated text file of its own.
#include "gettables.h"
#include "lines.h"
#include "prefix.h"

#include <cstdio>
#include <sys/stat.h>

int main(int argc, char **argv)
{
    static const char banner[] = "Cellsift v1.0\n";
    outline(banner, sizeof banner - 1);
    if (argc <= 1) {
        errline("usage: %s <HTML-file> [...]\n", argc > 0 ? argv[0] : "cellsift");
        return 255;
    }
    for (int i = 1; i < argc; i++) {
        setprefix(argv[i]);
        FILE *in = fopen(argv[i], "rb");
        struct stat st;
        // A directory opens, but reads as nothing.
        if (in && (fstat(fileno(in), &st) != 0 || S_ISDIR(st.st_mode))) {
            fclose(in);
            in = nullptr;
        }
        if (!in) {
            errline("error: cannot open %s\n", argv[i]);
            continue;
        }
        gettables(in, argv[i]);
        fclose(in);
    }
    flushout();
    return 0;
}
