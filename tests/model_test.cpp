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

// Cell text is read a block of 16 bytes at a time: each fragment that stops
// or bends a run of text (white runs, single white bytes of each kind, known
// and unknown references, references cut by the end of a read) is put at
// every place in and across a block, after a leading run of either kind,
// with reads whose ends fall all around it.
TEST(Model, CellTextAtEveryPlaceInABlock)
{
    scratch sc;
    const char *fragments[] = {
        " ",     "  ",      "\n",       " \t ",        "\r\n  ", "\v", "\f", " \x01",   "\x1f ",
        "&amp;", "&amp;x",  "&mdash;",  "&mdash",      "&am",    "&",  " & ", "&#169;", "&&lt;",
        "&nbsp", " &gt; ", "a b c d ", "&frac12;&ETH;", "&bogus;x",
    };
    const size_t sizes[] = {0, 1, 2, 3, 5, 7, 9, 16, 17, 23};
    int done = 0;
    for (const char *f : fragments)
        for (size_t lead = 0; lead <= 33; lead++)
            for (const char *start : {"", " ", "\n\t"}) {
                std::string text = start + std::string(lead, lead % 3 ? 'x' : ' ') + f;
                std::string html = "<table><tr><td>" + text + "y</td><td>" + text + "</td><td>" + text +
                                   "<b>" + text + "</b></td></tr></table>";
                modelresult want = model(html, sc.path("page.t"));
                expectsame(want, realpass(sc, html, sizes[done++ % 10]), html);
                if (HasFailure())
                    return;
            }
}

// Rows and cells outside every table, or inside an ignored one, write
// nothing: long text with references of every kind, before, between and
// after tables, and around a ninth nested table, in reads of many sizes.
TEST(Model, NothingFromCellsOutsideTables)
{
    scratch sc;
    std::string junk = repeat("word &amp; &mdash &#169; \t x&bogus;y &am", 20) + "&nbsp";
    std::string stray = "<tr><td>" + junk + "<th>" + junk + "</td><tr>" + junk + "<td>";
    const std::string pages[] = {
        stray + "<table><tr><td>a</td></tr></table>" + stray + "<table><td>b" + stray,
        "<table><td>a</table>" + stray + "<td>" + junk,
        repeat("<table><tr><td>x", 8) + "<table>" + stray + "</table>" + stray + repeat("</table>", 8) + stray,
        stray + repeat("<table><tr><td>x", 9) + stray,
    };
    for (const std::string &html : pages)
        for (size_t size : {0, 1, 7, 64, 100}) {
            modelresult want = model(html, sc.path("page.t"));
            expectsame(want, realpass(sc, html, size), html);
        }
}
