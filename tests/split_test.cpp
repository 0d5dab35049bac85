// The pass gives the same files however the input is cut into reads: every
// tag, comment, white-space run and reference survives a refill anywhere.
#include "cases.h"
#include "events.h"
#include "harness.h"
#include "inprocess.h"

#include <gtest/gtest.h>

// The golden documents, and references of every kind cut anywhere.
static std::vector<golden> documents()
{
    std::vector<golden> all;
    for (auto *cases : allgolden)
        all.insert(all.end(), cases->begin(), cases->end());
    all.push_back({"references", "<table><tr><td> &amp;&&amp;&am &nbsp;x&#169;&bogus;&frac12; &#12x&lt;b&gt; </td></tr></table>",
                   {{"page.t00", "&&&&am \xA0x\xA9&bogus;\xBD &#12x<b>\n"}}, ""});
    all.push_back({"reference at the end", "<table><tr><td>a&amp", {{"page.t00", "a&amp\n"}},
                   "error: table end tag missing in page.t00\n"});
    return all;
}

// Runs the pass in-process over html with reads of at most readsize bytes;
// returns the table files, with the scratch folder taken out of the
// references, and what went to standard error.
static std::map<std::string, std::string> convert(const scratch &sc, const std::string &html, size_t readsize,
                                                  std::string &err)
{
    sc.write("page.html", html);
    err = passover(sc.path("page.html"), sc.path("page.t"), readsize).err;
    for (size_t at; (at = err.find(sc.dir + "/")) != std::string::npos;)
        err.erase(at, sc.dir.size() + 1);
    std::map<std::string, std::string> files = takefiles(sc.dir);
    for (auto &f : files)
        for (size_t at; (at = f.second.find(sc.dir + "/")) != std::string::npos;)
            f.second.erase(at, sc.dir.size() + 1);
    return files;
}

TEST(Reads, AnyCutGivesTheSameFiles)
{
    scratch sc;
    for (auto &g : documents()) {
        SCOPED_TRACE(g.what);
        std::map<std::string, std::string> want(g.files.begin(), g.files.end());
        for (size_t size = 1; size <= g.html.size() + 1; size++) {
            std::string err;
            auto got = convert(sc, g.html, size, err);
            EXPECT_EQ(want, got) << "reads of " << size;
            EXPECT_EQ(g.err, err) << "reads of " << size;
            if (want != got)
                break;
        }
    }
}

// All the documents as one, so that states meet refills in more places.
TEST(Reads, LongDocumentInReadsOfManySizes)
{
    scratch sc;
    std::string html;
    for (auto &g : documents())
        if (g.err.empty())
            html += g.html;
    std::string err;
    auto whole = convert(sc, html, 0, err);
    ASSERT_GT(whole.size(), 30u);
    for (size_t size = 1; size < html.size(); size += 7) {
        auto got = convert(sc, html, size, err);
        ASSERT_EQ(whole, got) << "reads of " << size;
    }
}

// Fed in pieces of any size, empty ones too, the pass gives the events of
// one piece, also when a table is refused midway.
TEST(Pieces, RandomPiecesGiveTheSameEvents)
{
    std::vector<std::string> all;
    for (auto &g : documents())
        all.push_back(g.html);
    std::string joined;
    for (auto &h : all)
        joined += h;
    all.push_back(joined);
    all.push_back(repeat(joined, 40));   // pieces past the buffer's size
    for (size_t i = 0; i < all.size(); i++) {
        const std::string &html = all[i];
        for (long long refuse : {-1LL, 0LL, 3LL}) {
            std::string whole = events(html, {}, refuse);
            for (unsigned seed = 0; seed < 20; seed++)
                ASSERT_EQ(whole, events(html, randompieces(html.size(), seed), refuse))
                    << "document " << i << " seed " << seed << ": " << show(html.substr(0, 200));
            ASSERT_EQ(whole, events(html, std::vector<size_t>(html.size(), 1), refuse)) << "document " << i;
        }
    }
}

// Every way of marking a piece that this processor runs gives the events
// of the portable way, in any pieces: bytes that matter in every place of a
// block, and across blocks.
TEST(Pieces, EveryWayOfMarkingGivesTheSameEvents)
{
    std::string joined;
    for (auto &g : documents())
        joined += g.html;
    std::vector<std::string> all = {joined, repeat(joined, 40)};
    // Each byte that matters at each place of a 64-byte block, among others.
    for (const char *b : {"<", ">", "&", " ", "\t", "<td>", "</td>", "<!--", "-->"})
        for (size_t at = 0; at < 130; at++)
            all.push_back("<table><tr><td>" + std::string(at, 'x') + b + "y z\n</td><td>" + std::string(at % 7, ' ') + b);
    for (int path = simdsse2; path < simdpaths; path++) {
        if (!canrun(simdpath(path)))
            continue;
        SCOPED_TRACE(pathname[path]);
        for (size_t i = 0; i < all.size(); i++) {
            const std::string &html = all[i];
            std::string want = events(html, {}, -1, simdportable);
            ASSERT_EQ(want, events(html, {}, -1, simdpath(path))) << show(html.substr(0, 200));
            for (unsigned seed = 0; seed < 5; seed++)
                ASSERT_EQ(want, events(html, randompieces(html.size(), seed), -1, simdpath(path)))
                    << "seed " << seed << ": " << show(html.substr(0, 200));
        }
    }
}

// What the events say of a document, once: the order the command's files
// are written in, and the refusal that abandons the rest.
TEST(Pieces, EventsInOrder)
{
    const std::string html = "<table><tr><td>a &amp;b<table><td>x</table>c</td><td>d</table></table>"
                             "<table></table>";
    EXPECT_EQ("open 0\ntext a \nref 38\ntext b\nopen 1\ntext x\nclose 1\nnested 1\ncell\ntext d\nclose 0\n"
              "unmatched 0\nopen 2\nclose 2\n",
              events(html, {}));
    EXPECT_EQ("open 0\ntext a \nref 38\ntext b\nopen 1\nmissing 0\nclose 0\n", events(html, {}, 1));
}
