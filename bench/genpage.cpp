// Writes a deterministic benchmark page to standard output.
//   genpage typical|cells|sparse MIB [SEED]    (MIB may be NNk, in KiB)
// typical: prose, scripts, links and many data tables with attributes,
// references and comments, some nested; cells: nearly all table cells;
// sparse: long prose with a table about once every eight megabytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static uint64_t seed = 0x9E3779B97F4A7C15ull;

static unsigned rnd(unsigned n)
{
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return unsigned(seed % n);
}

static const char *words[] = {"the", "data", "of", "table", "report", "annual", "value", "and", "in", "north",
                              "south", "revenue", "total", "per", "region", "market", "share", "growth", "to",
                              "a", "with", "figures", "quarter", "estimate", "for", "is", "by", "index"};
static const char *refs[] = {"&amp;", "&nbsp;", "&lt;", "&gt;", "&quot;", "&eacute;", "&#169;", "&copy;",
                             "&frac12;", "&mdash;", "&#8212;"};

static void prose(std::string &s, int n)
{
    for (int i = 0; i < n; i++) {
        s += words[rnd(sizeof words / sizeof *words)];
        if (rnd(40) == 0)
            s += refs[rnd(sizeof refs / sizeof *refs)];
        s += rnd(12) == 0 ? ",\n" : " ";
    }
}

static void paragraph(std::string &s)
{
    s += "<p class=\"text\">";
    prose(s, 30 + rnd(60));
    s += " <a href=\"https://example.org/item/" + std::to_string(rnd(100000)) + "\" title=\"more\">read more</a>";
    prose(s, 10 + rnd(20));
    s += "</p>\n";
}

static void script(std::string &s)
{
    s += "<script type=\"text/javascript\">\nvar x = 0; for (var i = 0; i < 10; i++) { x += i * 2; }\n"
         "document.getElementById('n" + std::to_string(rnd(1000)) + "').className = 'on';\n</script>\n";
}

static void cellvalue(std::string &s)
{
    switch (rnd(6)) {
    case 0: prose(s, 1 + rnd(4)); break;
    case 1: s += std::to_string(rnd(1000000)) + "." + std::to_string(rnd(100)); break;
    case 2: s += "<b>" + std::to_string(rnd(10000)) + "</b>"; break;
    case 3: s += refs[rnd(sizeof refs / sizeof *refs)]; s += std::to_string(rnd(999)); break;
    case 4: s += "<a href=\"/r/" + std::to_string(rnd(9999)) + "\">"; prose(s, 2); s += "</a>"; break;
    default: s += std::to_string(rnd(100)) + "%"; break;
    }
}

static void table(std::string &s, int rows, int cols, int depth)
{
    s += "<table class=\"data\" border=\"1\" cellpadding=\"2\">\n<thead><tr>";
    for (int c = 0; c < cols; c++)
        s += "<th scope=\"col\">Column " + std::to_string(c) + "</th>";
    s += "</tr></thead>\n<tbody>\n";
    for (int r = 0; r < rows; r++) {
        s += "  <tr class=\"" + std::string(r % 2 ? "odd" : "even") + "\">";
        for (int c = 0; c < cols; c++) {
            s += c == 0 ? "<td>" : "\n    <td align=\"right\">";
            if (depth < 2 && rnd(60) == 0)
                table(s, 2, 2, depth + 1);
            else
                cellvalue(s);
            s += "</td>";
        }
        if (rnd(20) == 0)
            s += "<!-- checked -- ok -->";
        s += "</tr>\n";
    }
    s += "</tbody>\n</table>\n";
}

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: genpage typical|cells|sparse MIB [SEED]\n");
        return 2;
    }
    const char *kind = argv[1];
    size_t sizelen = strlen(argv[2]);
    long long want = atoll(argv[2]) * 1024 * (sizelen && argv[2][sizelen - 1] == 'k' ? 1 : 1024);
    if (argc == 4)
        seed ^= strtoull(argv[3], nullptr, 10) * 0x2545F4914F6CDD1Dull;
    std::string s;
    long long written = 0;
    s = "<!DOCTYPE html>\n<html><head><title>Benchmark</title>\n";
    while (written + (long long)s.size() < want) {
        if (!strcmp(kind, "cells")) {
            table(s, 50, 8, 2);
        } else if (!strcmp(kind, "sparse")) {
            for (int i = 0; i < 40; i++)
                paragraph(s);
            if (rnd(96) == 0)
                table(s, 3, 3, 2);
        } else {
            for (int i = 0, n = rnd(4); i < n; i++)
                paragraph(s);
            if (rnd(3) == 0)
                script(s);
            table(s, 5 + rnd(30), 2 + rnd(6), 0);
        }
        if (s.size() > (1 << 20)) {
            fwrite(s.data(), 1, s.size(), stdout);
            written += s.size();
            s.clear();
        }
    }
    s.resize(want > written ? size_t(want - written) : 0);
    fwrite(s.data(), 1, s.size(), stdout);
    return 0;
}
