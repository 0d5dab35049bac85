// The library: its callbacks, put together as the command puts its files
// together, give the golden documents' files and messages, whatever the
// pieces the input comes in; a refused table abandons the input.
#include "cases.h"
#include "events.h"

#include <cellsift/cellsift.h>

#include <gtest/gtest.h>

#include <map>

namespace {

// The table files, from the callbacks alone.
struct files {
    std::string prefix = "page.t";
    // A stack with the innermost open table last: text, row and cell marks go to back(), so begin
    // must have pushed an entry before any of them comes.
    std::vector<std::pair<long long, std::string>> open;
    std::map<std::string, std::string> done;
    std::string err;
    // No table is numbered -2, so by default begin refuses none.
    long long refuse = -2;
};

cellsift::handler callbacks()
{
    cellsift::handler h = {};
    h.begin = [](void *u, long long num) {
        files &f = *static_cast<files *>(u);
        // A refused table gets no entry, so end must not be called for it: it would pop the table
        // around it.
        if (num == f.refuse)
            return false;
        f.open.push_back({num, ""});
        return true;
    };
    h.end = [](void *u, long long num) {
        files &f = *static_cast<files *>(u);
        EXPECT_EQ(num, f.open.back().first);
        // The last line break is added here, since row and cell come only between rows and between
        // cells; a table with the single cell "a" gives "a\n".
        f.done[cellsift::tablename(f.prefix, num)] = f.open.back().second + "\n";
        f.open.pop_back();
    };
    h.row = [](void *u) { static_cast<files *>(u)->open.back().second += '\n'; };
    h.cell = [](void *u) { static_cast<files *>(u)->open.back().second += '\t'; };
    h.text = [](void *u, const char *p, size_t n) { static_cast<files *>(u)->open.back().second.append(p, n); };
    h.ref = [](void *u, unsigned char b) { static_cast<files *>(u)->open.back().second += char(b); };
    h.nested = [](void *u, long long num) {
        files &f = *static_cast<files *>(u);
        // The inner table has been popped by now, so back() is the table around it.
        f.open.back().second += "<" + cellsift::tablename(f.prefix, num) + ">";
    };
    h.message = [](void *u, cellsift::message kind, long long num) {
        files &f = *static_cast<files *>(u);
        f.err += cellsift::messagetext(kind, f.prefix, num) + "\n";
    };
    return h;
}

}  // namespace

TEST(Library, CallbacksGiveTheCommandsFiles)
{
    files f;
    cellsift::parser *p = cellsift::newparser(callbacks(), &f);
    ASSERT_NE(nullptr, p);
    for (auto *cases : allgolden)
        for (auto &g : *cases)
            for (unsigned seed : {0u, 1u, 2u}) {
                SCOPED_TRACE(g.what);
                // The parser holds the address of f, so f is emptied in place between inputs.
                f = files();
                // One parser for every input: finish makes it new again.
                size_t at = 0;
                // Seed 0 feeds the whole text at once and the others cut it; n is clamped so that
                // no piece runs past the end.
                for (size_t n : seed ? randompieces(g.html.size(), seed) : std::vector<size_t>{g.html.size()}) {
                    n = std::min(n, g.html.size() - at);
                    cellsift::feed(p, g.html.data() + at, n);
                    at += n;
                }
                // Tables still open are reported and closed by now, so the results can be compared
                // only after this call.
                cellsift::finish(p);
                std::map<std::string, std::string> want(g.files.begin(), g.files.end());
                EXPECT_EQ(want, f.done);
                EXPECT_EQ(g.err, f.err);
            }
    cellsift::freeparser(p);
}

TEST(Library, RefusedTableAbandonsTheInput)
{
    files f;
    f.refuse = 1;
    cellsift::parser *p = cellsift::newparser(callbacks(), &f);
    // Table 0 has taken "a" when table 1 is refused: it is reported and closed, and the last table
    // never opens. The refusal lasts into the next feed.
    const std::string html = "<table><tr><td>a<table><tr><td>b</table>c</table><table>";
    EXPECT_FALSE(cellsift::feed(p, html.data(), html.size()));
    EXPECT_FALSE(cellsift::feed(p, "<table>", 7));
    cellsift::finish(p);
    EXPECT_EQ((std::map<std::string, std::string>{{"page.t00", "a\n"}}), f.done);
    EXPECT_EQ("error: table end tag missing in page.t00\n", f.err);
    cellsift::freeparser(p);
}

TEST(Library, Names)
{
    EXPECT_EQ("page.t", cellsift::prefix("page.html"));
    // A slash is no separator here, so the dot in the folder name counts as the start of the
    // extension.
    EXPECT_EQ("x.t", cellsift::prefix("x.d/page"));
    // Numbers take at least two digits, -1 gives two dashes, and -2, as in the message below,
    // leaves the bare prefix.
    EXPECT_EQ("page.t07", cellsift::tablename("page.t", 7));
    EXPECT_EQ("page.t123", cellsift::tablename("page.t", 123));
    EXPECT_EQ("page.t--", cellsift::tablename("page.t", -1));
    EXPECT_EQ("error: unmatched table end tag (previous: page.t)",
              cellsift::messagetext(cellsift::unmatched, "page.t", -2));
    EXPECT_EQ("error: nesting depth exceeds 8 - ignored.", cellsift::messagetext(cellsift::deep, "page.t", -2));
}
