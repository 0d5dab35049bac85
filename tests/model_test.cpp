// The pass against its plain byte-at-a-time account, on the golden documents
// and on thousands of generated ones read in reads of many sizes. The
// account is checked first against the golden documents, so that a fault the
// two share cannot hide there.
#include "cases.h"
#include "harness.h"
#include "inprocess.h"
#include "model.h"

#include <gtest/gtest.h>
#include <random>

// Runs the real pass over html in sc with reads of at most readsize bytes,
// and takes the table files it wrote, by full name as the account names them.
static modelresult realpass(const scratch &sc, const std::string &html, size_t readsize)
{
    sc.write("page.html", html);
    caught c = passover(sc.path("page.html"), sc.path("page.t"), readsize);
    modelresult r;
    r.out = c.out;
    r.err = c.err;
    for (auto &f : takefiles(sc.dir))
        r.files[sc.path(f.first)] = f.second;
    return r;
}

static void expectsame(const modelresult &want, const modelresult &got, const std::string &html)
{
    EXPECT_EQ(want.files, got.files) << show(html);
    EXPECT_EQ(want.out, got.out) << show(html);
    EXPECT_EQ(want.err, got.err) << show(html);
}

TEST(Model, GivesTheGoldenFiles)
{
    for (auto *cases : allgolden)
        for (auto &g : *cases) {
            modelresult m = model(g.html, "page.t");
            std::map<std::string, std::string> want(g.files.begin(), g.files.end());
            EXPECT_EQ(want, m.files) << g.what;
            EXPECT_EQ(g.err, m.err) << g.what;
        }
}

// Pieces that meet each other in every order: the tags that count and their
// near misses, comments and their false ends, references whole, cut and
// wrong, white space, and bytes of every kind.
static const char *pieces[] = {
    "<table>", "<TABLE border='1'>", "<tablex", "<tab>", "</table>", "</TABLE >", "</tab", "<tr>", "<TR class=x>",
    "</tr>", "<td>", "<TD>", "<th>", "<thead>", "</td>", "</th>", "</thead>", "<tbody>", "<title>", "<t", "</t",
    "</", "<", ">", "<<td>", "< td>", "<td title='a>b'>", "<b>", "</b>", "<!--", "-->", "--->", "--", "-", "<!-->",
    "<!--->", "<!DOCTYPE html>", "<!-x>", "<!x>", "&", "&amp;", "&amp", "&am", "&AMP;", "&lt;", "&gt;", "&quot;",
    "&nbsp;", "&nbsp", "&#169;", "&#160;", "&#127;", "&#256;", "&#12", "&#", "&#x41;", "&frac12;", "&AElig;",
    "&aelig;", "&ETH;", "&eth;", "&yuml;", "&bogus;", "&&amp;", ";", " ", "  ", "\n", "\t", "\r\n", "\v\f", "a",
    "b c", "word", "42", "\xA0", "\xFF", "", "x\x80y", "text ", " text",
};

static std::string document(std::mt19937 &rng)
{
    std::uniform_int_distribution<size_t> pick(0, sizeof pieces / sizeof *pieces - 1);
    std::uniform_int_distribution<int> length(0, 120);
    std::string html;
    for (int n = length(rng); n > 0; n--) {
        size_t i = pick(rng);
        // NUL cannot stand in a C string: it is the one empty piece.
        html += *pieces[i] ? std::string(pieces[i]) : std::string(1, '\0');
    }
    // Deep nesting now and then, past the limit of eight.
    if (rng() % 8 == 0)
        html = repeat("<table><tr><td>x", int(rng() % 12)) + html + repeat("</table>", int(rng() % 12));
    return html;
}

TEST(Model, GeneratedDocumentsInReadsOfManySizes)
{
    scratch sc;
    std::mt19937 rng(20261218);
    const size_t sizes[] = {0, 1, 2, 3, 5, 8, 13, 64};
    for (int i = 0; i < 4000 && !HasFailure(); i++) {
        std::string html = document(rng);
        modelresult want = model(html, sc.path("page.t"));
        expectsame(want, realpass(sc, html, sizes[i % 8]), html);
    }
}
