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
    auto put = [&](const std::string &html) {
        std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
        FILE *f = fopen(path.c_str(), "wb");
        if (!f)
            return false;
        fwrite(html.data(), 1, html.size(), f);
        fclose(f);
        return true;
    };
    for (auto *cases : allgolden)
        for (auto &g : *cases) {
            if (!put(g.html))
                return 1;
            // The same with room after it, as HTML's rules take a cell at
            // once only with 64 bytes at hand, and with blanks between its
            // tags, which are the text of a row or of the cell around.
            if (g.html.find("<t") == std::string::npos)
                continue;
            std::string blanks;
            for (char c : g.html) {
                blanks += c;
                if (c == '>')
                    blanks += "\t";
            }
            std::string room(80, ' ');
            if (!put(g.html + room) || !put(blanks + room))
                return 1;
        }
    return 0;
}
