// Hostile and broken input: extreme nesting and counts, every byte value,
// documents cut anywhere, gigabytes through a pipe, and a file system that
// refuses. Nothing crashes, every message is one line, and no file is
// damaged that the user did not ask to have written.
#include "cases.h"
#include "harness.h"
#include "inprocess.h"

#include <gtest/gtest.h>
#include <unistd.h>

TEST(Hostile, MillionDeepNesting)
{
    const int depth = 1000000;
    result r = run({{"page.html", repeat("<table><tr><td>x", depth) + repeat("</table>", depth)}}, "page.html");
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("error: nesting depth exceeds 8 - ignored.\n", r.err);
    ASSERT_EQ(8u, r.files.size());
    EXPECT_EQ("x<page.t01>\n", r.files["page.t00"]);
    EXPECT_EQ("x<page.t-->\n", r.files["page.t07"]);
}

TEST(Hostile, MillionDeepNestingLeftOpen)
{
    result r = run({{"page.html", repeat("<table>", 1000000)}}, "page.html");
    EXPECT_EQ(0, r.status);
    ASSERT_EQ(8u, r.files.size());
    EXPECT_EQ("\n", r.files["page.t07"]);
    EXPECT_EQ(std::string::npos, r.err.find("unmatched"));
    EXPECT_EQ(0u, r.err.find("error: nesting depth exceeds 8 - ignored.\nerror: table end tag missing in page.t07\n"));
}

TEST(Hostile, HundredThousandTables)
{
    const int count = 100000;
    result r = run({{"page.html", repeat("<table><tr><td>n</td></tr></table>", count)}}, "page.html");
    EXPECT_EQ(0, r.status);
    ASSERT_EQ(size_t(count), r.files.size());
    for (const char *name : {"page.t00", "page.t99", "page.t100", "page.t9999", "page.t10000", "page.t99999"})
        EXPECT_EQ("n\n", r.files[name]) << name;
    EXPECT_EQ(std::string::npos, r.out.find("page.t100000"));
    EXPECT_EQ("", r.err);
}

TEST(Hostile, EveryByteValue)
{
    std::string all, want;
    for (int b = 0; b < 256; b++)
        if (b != '<' && b != '&')
            all += char(b);
    // In a cell, each run of white space becomes one space: 0x09 to 0x0D
    // are one run, 0x20 another.
    for (int b = 0; b < 256; b++) {
        if (b == '<' || b == '&' || (b >= 0x0A && b <= 0x0D))
            continue;
        want += b == 0x09 || b == 0x20 ? ' ' : char(b);
    }
    result r = run({{"page.html", all + "<table>" + all + "<tr><td>" + all + "</td></tr></table>" + all}}, "page.html");
    EXPECT_EQ(show(want + "\n"), show(r.files["page.t00"]));
    EXPECT_EQ("", r.err);
}

// Runs the pass in-process on every beginning of html; checks what holds
// however the input ends.
static void cutanywhere(const std::string &html)
{
    scratch sc;
    for (size_t cut = 0; cut <= html.size(); cut++) {
        sc.write("page.html", html.substr(0, cut));
        caught c = passover(sc.path("page.html"), sc.path("page.t"), 0);
        const std::string head = "writing HTML table to file: ";
        for (size_t at = 0; at < c.out.size(); at = c.out.find('\n', at) + 1) {
            std::string line = c.out.substr(at, c.out.find('\n', at) - at);
            ASSERT_EQ(0u, line.rfind(head, 0)) << line << " cut at " << cut;
            std::string name = line.substr(head.size());
            std::string bytes = sc.read(name.substr(sc.dir.size() + 1));
            EXPECT_TRUE(!bytes.empty() && bytes.back() == '\n') << name << " cut at " << cut;
            unlink(name.c_str());
        }
        for (size_t at = 0; at < c.err.size(); at = c.err.find('\n', at) + 1)
            EXPECT_EQ(0, c.err.compare(at, 7, "error: ")) << c.err << " cut at " << cut;
        EXPECT_EQ(std::string::npos, c.err.find("unmatched")) << "cut at " << cut;
    }
}

TEST(Hostile, DocumentsCutAnywhere)
{
    cutanywhere("<!DOCTYPE x><table class='a>b'><tr><th>h &amp; &nbsp &#169; x</th>"
                "<td><!-- c -- > --->v<table><tr><td>in&lt;</td></tr></table>t</td></tr>"
                "<TR><TD>  a \n b &frac12;</TD></TR></table>");
}

// A gigabyte through a pipe, one open table with a row per line and prose
// between the rows: memory does not grow with the input.
TEST(Hostile, GigabyteThroughAFifoInConstantMemory)
{
    scratch sc;
    // Each writer holds its FIFO open a moment after the last byte, while
    // the program waits for more with every buffer in use.
    const std::string feed = "( printf '<table><tr><td>first</td></tr></table><table>'; "
                             "yes '<tr><td>x &amp; y</td></tr><p class=\"prose\">words with <a href=\"#\">a link</a>"
                             " and &nbsp; more words</p>' | head -c 1073741824; printf '</table>'; sleep 0.3 ) > big.html &";
    ASSERT_EQ(0, system(("cd '" + sc.dir + "' && mkfifo big.html small.html && { " + feed + " }").c_str()));
    memuse big = sampled(sc.dir, "big.html", "out");
    ASSERT_EQ(0, system(("cd '" + sc.dir + "' && { ( printf '<table><td>x</table>'; sleep 0.3 ) > small.html & }").c_str()));
    memuse small = sampled(sc.dir, "small.html", "out.small");
    ASSERT_GT(big.anon, 0);
    ASSERT_GT(small.anon, 0);
    EXPECT_EQ("first\n", sc.read("big.t00"));
    EXPECT_EQ("Cellsift v1.0\nwriting HTML table to file: big.t00\nwriting HTML table to file: big.t01\n",
              sc.read("out"));
    std::string rows = sc.read("big.t01");
    EXPECT_GT(rows.size(), 60000000u);
    EXPECT_EQ(0u, rows.find("x & y\nx & y\n"));
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(big.rss, 4096) << "KiB";
    // A gigabyte against a few bytes: what grows is the table buffer the
    // small input leaves mostly untouched. Growth with the input, even a
    // byte for every 16 KiB read, would be 64 MiB here.
    EXPECT_LT(big.anon, small.anon + 64) << big.anon << " KiB against " << small.anon << " KiB";
#endif
    RecordProperty("rss_kib_1gib", int(big.rss));
    RecordProperty("anon_kib_1gib", int(big.anon));
    RecordProperty("anon_kib_small", int(small.anon));
}

// A pipe is converted as its bytes arrive: a table's file is complete once
// its end tag has come, while the writer is still waiting to go on.
TEST(Hostile, PipeConvertedAsItsBytesArrive)
{
    result r = run({}, "in.html",
                   "mkfifo in.html && { ( exec 3>in.html; printf '<table><td>a</table>' >&3; "
                   "for i in $(seq 100); do [ -s in.t00 ] && break; sleep 0.1; done; "
                   "[ -s in.t00 ] && echo early > seen; printf '<table><td>b</table>' >&3 ) & }");
    EXPECT_EQ("early\n", r.files["seen"]);
    EXPECT_EQ("a\n", r.files["in.t00"]);
    EXPECT_EQ("b\n", r.files["in.t01"]);
}

// The directory of a table file goes away while the input is being read.
TEST(Hostile, TableFileInADirectoryThatNoLongerExists)
{
    result r = run({{"next.html", "<table><td>n</table>"}}, "d/in.html next.html",
                   "mkdir d && mkfifo d/in.html && "
                   "{ ( exec 3>d/in.html; rm -rf d; printf '<table><tr><td>a</table>' >&3 ) >/dev/null 2>&1 & }");
    EXPECT_EQ("error: cannot open d/in.t00 - aborting input file.\n", r.err);
    EXPECT_EQ("n\n", r.files["next.t00"]);
    EXPECT_EQ(0, r.status);
}
