// The table files, progress lines and messages for one input file, and the
// same again when another input file has gone before in the same run.
#include "cases.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

static void expectfiles(const golden &g, const result &r)
{
    for (auto &f : g.files) {
        auto got = r.files.find(f.first);
        if (got == r.files.end())
            ADD_FAILURE() << f.first << " not written";
        else
            EXPECT_EQ(show(f.second), show(got->second)) << f.first;
    }
    EXPECT_EQ(g.files.size(), r.files.size()) << "files written";
}

static void check(const std::vector<golden> &cases)
{
    for (auto &g : cases) {
        SCOPED_TRACE(g.what);
        SCOPED_TRACE("input: " + show(g.html));
        result r = run({{"page.html", g.html}}, "page.html");
        expectfiles(g, r);
        std::vector<std::string> names;
        for (auto &f : g.files)
            names.push_back(f.first);
        EXPECT_EQ(show(progress(names)), show(r.out));
        EXPECT_EQ(show(g.err), show(r.err));
        EXPECT_EQ(0, r.status);
    }
}

TEST(Tables, Structure) { check(structure); }
TEST(Tables, Nesting) { check(nesting); }
TEST(Tables, StructuralErrors) { check(errors); }
TEST(Tables, TagRecognition) { check(tags); }
TEST(Tables, Comments) { check(comments); }
TEST(Tables, WhiteSpace) { check(whitespace); }

// An input that ends in the worst state there is (inside a cell of an ignored
// table, inside a comment) must leave nothing behind for the next one.
TEST(Tables, NothingCarriesOverToTheNextInput)
{
    const std::string first = repeat("<table><tr><td>", 10) + "text<!-- ";
    result alone = run({{"first.html", first}}, "first.html");
    for (auto *cases : allgolden)
        for (auto &g : *cases) {
            SCOPED_TRACE(g.what);
            result r = run({{"first.html", first}, {"page.html", g.html}}, "first.html page.html");
            for (auto &f : alone.files)
                r.files.erase(f.first);
            expectfiles(g, r);
            std::vector<std::string> names;
            for (auto &f : g.files)
                names.push_back(f.first);
            EXPECT_EQ(show(alone.out + progress(names).substr(14)), show(r.out));
            EXPECT_EQ(show(alone.err + g.err), show(r.err));
        }
}

TEST(Tables, NumbersTakeThreeDigitsFrom100)
{
    result r = run({{"page.html", repeat("<table><tr><td>n</td></tr></table>", 101)}}, "page.html");
    ASSERT_EQ(101u, r.files.size());
    EXPECT_EQ(1u, r.files.count("page.t09"));
    EXPECT_EQ(1u, r.files.count("page.t99"));
    EXPECT_EQ(1u, r.files.count("page.t100"));
    EXPECT_EQ("n\n", r.files["page.t100"]);
    EXPECT_NE(std::string::npos, r.out.find("file: page.t99\nwriting HTML table to file: page.t100\n"));
}

// Each table's name is made from the one before, its number counted on in
// place: across every carry into a new digit, with nines in the prefix that
// no carry may reach, and with nested tables named both as the last table
// begun and as one begun before others.
TEST(Tables, NumbersCountedOnFromTheNameBefore)
{
    std::string page;
    std::vector<std::string> names;
    std::map<std::string, std::string> want;
    auto name = [](int n) { return std::string("9.9t.t") + (n < 10 ? "0" : "") + std::to_string(n); };
    for (int n = 0; n < 1002;) {
        int outer = n++;
        names.push_back(name(outer));
        if (outer % 10 == 8 || outer % 100 >= 97) {
            // A table with two nested ones, the first holding a third.
            int a = n++, b = n++, c = n++;
            page += "<table><tr><td><table><tr><td><table></table></td></tr></table></td><td><table></table></td></tr></table>";
            for (int m : {a, b, c})
                names.push_back(name(m));
            want[name(outer)] = "<" + name(a) + ">\t<" + name(c) + ">\n";
            want[name(a)] = "<" + name(b) + ">\n";
        } else {
            page += "<table><tr><td>" + std::to_string(outer) + "</td></tr></table>";
            want[name(outer)] = std::to_string(outer) + "\n";
        }
    }
    result r = run({{"9.9t.html", page}}, "9.9t.html");
    EXPECT_EQ(progress(names), r.out);
    for (auto &w : want)
        EXPECT_EQ(w.second, r.files[w.first]) << w.first;
}

TEST(Tables, NestedReferenceKeepsTheDirectoryPart)
{
    result r = run({{"page.html", "<table><tr><td><table></table></td></tr></table>"}}, "./page.html");
    EXPECT_EQ("<./page.t01>\n", r.files["page.t00"]);
    result sub = run({{"page.html", "<table><tr><td><table></table></td></tr></table>"}}, "sub/page.html",
                     "mkdir -p sub && mv page.html sub/");
    EXPECT_EQ("<sub/page.t01>\n", sub.files["sub/page.t00"]);
    EXPECT_EQ("\n", sub.files["sub/page.t01"]);
}
