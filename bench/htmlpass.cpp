// The pass of HTML's rules against the seed rules' pass over the same page
// in memory, each with the module's way of keeping what it finds: the seed
// pass's tables gathered as bytes, HTML's as rows of cells. Best of RUNS
// each, taken in turns, so both see the same machine.
//
//   htmlpass PAGE [RUNS]
#include "../convert/htmltree.h"
#include "../python/module/gather.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

static std::string slurp(const char *path)
{
    std::string s;
    FILE *f = fopen(path, "rb");
    if (!f)
        return s;
    char buf[1 << 16];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    fclose(f);
    return s;
}

constexpr size_t piece = 128 * 1024;

static double seconds(std::chrono::steady_clock::time_point a)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

// Both passes hand their ended tables on after every piece, as the module
// does, and count their cells so that nothing is left unused.
__attribute__((noinline)) static double seedpass(const std::string &page, long long &cells)
{
    auto t0 = std::chrono::steady_clock::now();
    pass *s = new pass;
    gather *g = new gather;
    startpass(*s);
    for (size_t at = 0; at < page.size(); at += piece) {
        feed(*s, *g, page.data() + at, std::min(piece, page.size() - at));
        for (size_t i = 0; i < g->done.len; i++)
            cells += (long long)(g->done.p[i].ends.len);
        reuse(*g, g->done);
    }
    finish(*s, *g);
    for (size_t i = 0; i < g->done.len; i++)
        cells += (long long)(g->done.p[i].ends.len);
    delete g;
    delete s;
    return seconds(t0);
}

__attribute__((noinline)) static double htmlrules(const std::string &page, long long &cells)
{
    auto t0 = std::chrono::steady_clock::now();
    htmlpass *p = new htmlpass;
    starthtml(*p, true, false);
    auto take = [&] {
        for (htmltable &t : p->t.done)
            cells += (long long)t.pool.size();
        htmlreuse(p->t, p->t.done);
    };
    for (size_t at = 0; at < page.size(); at += piece) {
        htmlfeed(*p, page.data() + at, std::min(piece, page.size() - at));
        take();
    }
    htmlend(*p);
    take();
    delete p;
    return seconds(t0);
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: htmlpass PAGE [RUNS]\n");
        return 2;
    }
    std::string page = slurp(argv[1]);
    int runs = argc > 2 ? atoi(argv[2]) : 5;
    double seed = 1e9, html = 1e9;
    long long seedcells = 0, htmlcells = 0;
    for (int i = 0; i < runs; i++) {
        seedcells = htmlcells = 0;
        seed = std::min(seed, seedpass(page, seedcells));
        html = std::min(html, htmlrules(page, htmlcells));
    }
    double mib = double(page.size()) / (1 << 20);
    printf("page %.1f MiB, best of %d\n", mib, runs);
    printf("seed rules  %7.3f s  %7.0f MiB/s  %lld cells and rows\n", seed, mib / seed, seedcells);
    printf("HTML rules  %7.3f s  %7.0f MiB/s  %lld cells\n", html, mib / html, htmlcells);
    printf("HTML / seed %7.2f\n", html / seed);
    return 0;
}
