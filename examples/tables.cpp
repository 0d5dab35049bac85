// An example of the library: reads HTML from standard input and prints each
// table as it ends, numbered, with a cell per line. Build it against an
// installed cellsift with the CMakeLists.txt beside it, or by hand:
//   g++ -std=c++17 tables.cpp $(pkg-config --cflags --libs cellsift)
#include <cellsift/cellsift.h>

#include <cstdio>
#include <string>
#include <vector>

// The text of the tables open at the moment, innermost last.
struct open {
    std::vector<std::string> text;
};

int main()
{
    open o;
    cellsift::handler h = {};
    h.begin = [](void *u, long long) {
        static_cast<open *>(u)->text.emplace_back();
        return true;
    };
    h.row = [](void *u) { static_cast<open *>(u)->text.back() += "\n"; };
    h.cell = [](void *u) { static_cast<open *>(u)->text.back() += " | "; };
    h.text = [](void *u, const char *p, size_t n) { static_cast<open *>(u)->text.back().append(p, n); };
    h.ref = [](void *u, unsigned char b) { static_cast<open *>(u)->text.back() += char(b); };
    h.nested = [](void *u, long long num) {
        static_cast<open *>(u)->text.back() += "[table " + std::to_string(num) + "]";
    };
    h.end = [](void *u, long long num) {
        open &o = *static_cast<open *>(u);
        printf("table %lld:\n%s\n", num, o.text.back().c_str());
        o.text.pop_back();
    };
    h.message = [](void *, cellsift::message kind, long long num) {
        fprintf(stderr, "%s\n", cellsift::messagetext(kind, "stdin.t", num).c_str());
    };

    cellsift::parser *p = cellsift::newparser(h, &o);
    if (!p)
        return 1;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, stdin)) > 0)
        cellsift::feed(p, buf, n);
    cellsift::finish(p);
    cellsift::freeparser(p);
    return 0;
}
