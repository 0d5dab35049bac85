// Writes the test documents into a directory, one file each, as the fuzzer's
// first corpus.
#include "../tests/cases.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: seeds DIR\n");
        return 2;
    }
    int n = 0;
    for (auto *cases : allgolden)
        for (auto &g : *cases) {
            std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
            FILE *f = fopen(path.c_str(), "wb");
            if (!f)
                return 1;
            fwrite(g.html.data(), 1, g.html.size(), f);
            fclose(f);
        }
    return 0;
}
