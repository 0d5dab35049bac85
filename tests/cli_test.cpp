// The command line: banner, usage, the loop over the arguments, and what
// happens when the file system will not do what is asked.
#include "cases.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/wait.h>

const std::string banner = "Cellsift v1.0\n";
const std::string onetable = "<table><tr><td>a</td></tr></table>";

TEST(CommandLine, NoArgumentsGivesUsage)
{
    result r = run({}, "");
    EXPECT_EQ(banner, r.out);
    EXPECT_EQ(std::string("usage: ") + CELLSIFT_BIN + " <HTML-file> [...]\n", r.err);
    EXPECT_EQ(255, r.status);
    EXPECT_TRUE(r.files.empty());
}

TEST(CommandLine, UsageNamesTheProgramAsCalled)
{
    scratch sc;
    std::string cmd = "cd '" + sc.dir + "' && ln -s '" + CELLSIFT_BIN + "' sift && ./sift 2>err";
    EXPECT_EQ(255, WEXITSTATUS(system(cmd.c_str())));
    EXPECT_EQ("usage: ./sift <HTML-file> [...]\n", sc.read("err"));
}

TEST(CommandLine, EachArgumentInTurn)
{
    result r = run({{"a.html", onetable}, {"b.htm", onetable + onetable}}, "a.html missing.html b.htm");
    EXPECT_EQ(banner + "writing HTML table to file: a.t00\n"
                       "writing HTML table to file: b.t00\nwriting HTML table to file: b.t01\n",
              r.out);
    EXPECT_EQ("error: cannot open missing.html\n", r.err);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(3u, r.files.size());
}

TEST(CommandLine, SamePrefixLaterInputReplacesTheFiles)
{
    result r = run({{"a.htm", onetable + onetable}, {"a.html", "<table><td>new</td></table>"}}, "a.htm a.html");
    EXPECT_EQ("new\n", r.files["a.t00"]);
    EXPECT_EQ("a\n", r.files["a.t01"]);
}

// Once read as an empty file without a word.
TEST(CommandLine, DirectoryIsNotAnInput)
{
    result r = run({{"b.html", onetable}}, "d.html b.html", "mkdir d.html");
    EXPECT_EQ("error: cannot open d.html\n", r.err);
    EXPECT_EQ(banner + "writing HTML table to file: b.t00\n", r.out);
    EXPECT_EQ(0, r.status);
}

TEST(CommandLine, NameLongerThanThePathBuffer)
{
    std::string name = std::string(200, 'd') + "/" + std::string(200, 'b');
    result r = run({{name + ".html", onetable + "<table><td><table></table></table>"}}, name + ".html");
    EXPECT_EQ(banner + "writing HTML table to file: " + name + ".t00\nwriting HTML table to file: " + name +
                  ".t01\nwriting HTML table to file: " + name + ".t02\n",
              r.out);
    EXPECT_EQ("a\n", r.files[name + ".t00"]);
    EXPECT_EQ("<" + name + ".t02>\n", r.files[name + ".t01"]);
    EXPECT_EQ("", r.err);
}

// Each open table fills its own buffer: an outer table's bytes, half a
// buffer before a nested table and more after it, stay in order around a
// nested table of several buffers, at every depth.
TEST(CommandLine, NestedTablesLongerThanABuffer)
{
    std::string inner = repeat("<tr><td>0123456789abcdef</td><td>x</td></tr>", 2000);
    std::string want = repeat("0123456789abcdef\tx\n", 2000);
    std::string page = "<table><tr><td>" + repeat("outer ", 1500) + "<table>" + inner + "</table>" +
                       "<table><td>" + repeat("mid ", 3000) + "<table>" + inner + "</table>" + repeat("end ", 2500) +
                       "</table></td><td>" + repeat("last ", 4000) + "</table>";
    result r = run({{"page.html", page}}, "page.html");
    // The rest of a cell after a nested table is dropped, and the space
    // owed before it.
    std::string words = repeat("outer ", 1500), mid = repeat("mid ", 3000), last = repeat("last ", 4000);
    words.pop_back();
    mid.pop_back();
    last.pop_back();
    EXPECT_EQ(words + "<page.t01><page.t02>\t" + last + "\n", r.files["page.t00"]);
    EXPECT_EQ(want, r.files["page.t01"]);
    EXPECT_EQ(mid + "<page.t03>\n", r.files["page.t02"]);
    EXPECT_EQ(want, r.files["page.t03"]);
    EXPECT_EQ("", r.err);
}

// An outer table takes its bytes again after a nested one that began in one
// piece of input and ended in the next, its buffer nearly full then: more
// than a piece's worth of its text follows.
TEST(CommandLine, OuterTableAfterANestedOneAcrossPieces)
{
    for (size_t before : {100000, 126000, 130000, 140000, 200000, 262000}) {
        std::string text1(before, 'a'), text2(200000, 'b'), inner(3000, 'y');
        std::string page = "<table><tr><td>" + text1 + "<table><tr><td>" + inner + "</table></td><td>" + text2 +
                           "</table>";
        result r = run({{"page.html", page}}, "page.html");
        EXPECT_EQ(text1 + "<page.t01>\t" + text2 + "\n", r.files["page.t00"]) << before;
        EXPECT_EQ(inner + "\n", r.files["page.t01"]) << before;
        EXPECT_EQ("", r.err) << before;
    }
}

// A nested table's name may be many times longer than the tags it stands
// for: thousands of long names in the cell of one short piece of input, with
// the text that follows each kept out. Names that fit the progress line are
// copied from it a block at a time, longer ones from the whole name.
TEST(CommandLine, NestedNamesFarLongerThanTheirTables)
{
    for (size_t half : {100, 200}) {
        std::string name = std::string(half, 'd') + "/" + std::string(half, 'b');
        const int n = 3000;
        result r = run({{name + ".html", "<table><tr><td>" + repeat("<table></table>dropped ", n) + "</table>"}},
                       name + ".html");
        std::string want;
        for (int i = 1; i <= n; i++) {
            std::string num = std::to_string(i);
            want += "<" + name + ".t" + std::string(num.size() < 2 ? 1 : 0, '0') + num + ">";
        }
        EXPECT_EQ(want + "\n", r.files[name + ".t00"]) << half;
        EXPECT_EQ("\n", r.files[name + ".t3000"]) << half;
        EXPECT_EQ("", r.err) << half;
    }
}

// Names about as long as the line they are put in before it is written.
TEST(CommandLine, ProgressLinesOfNamesNearTheLineBuffer)
{
    for (size_t n : {236, 237, 238, 239, 240, 250, 254, 255, 256, 257, 258}) {
        std::string name = std::string(100, 'd') + "/" + std::string(n - 101 - 4, 'b');
        result r = run({{name + ".html", onetable}}, name + ".html");
        ASSERT_EQ(n, (name + ".t00").size());
        EXPECT_EQ(banner + "writing HTML table to file: " + name + ".t00\n", r.out) << n;
        EXPECT_EQ("a\n", r.files[name + ".t00"]) << n;
    }
}

TEST(CommandLine, NamesTheFileSystemRefuses)
{
    // An input name over the file system's limit cannot be opened; an input
    // whose table file name would be over it opens, and the pass is abandoned.
    std::string toolong(300, 'n'), nearly(253, 'n');
    result r = run({{nearly, onetable}, {"b.html", onetable}}, toolong + " " + nearly + " b.html");
    EXPECT_EQ("error: cannot open " + toolong + "\nerror: cannot open " + nearly +
                  ".t00 - aborting input file.\n",
              r.err);
    EXPECT_EQ(banner + "writing HTML table to file: b.t00\n", r.out);
    EXPECT_EQ(0, r.status);
}

TEST(CommandLine, TableFileThatCannotBeCreatedAbandonsTheInput)
{
    // A directory in the table file's place: an open that fails even for root.
    result r = run({{"page.html", "<table><tr><td>a<table><tr><td>b</table></table><table></table>"},
                    {"next.html", onetable}},
                   "page.html next.html", "mkdir page.t01");
    EXPECT_EQ(banner + "writing HTML table to file: page.t00\nwriting HTML table to file: next.t00\n", r.out);
    EXPECT_EQ("error: cannot open page.t01 - aborting input file.\n"
              "error: table end tag missing in page.t00\n",
              r.err);
    EXPECT_EQ("a\n", r.files["page.t00"]);
    EXPECT_EQ(0u, r.files.count("page.t02"));
    EXPECT_EQ("a\n", r.files["next.t00"]);
}

// Once truncated the input while reading it.
TEST(CommandLine, TableFileNeverReplacesTheInput)
{
    const std::string html = onetable + onetable;
    const struct {
        const char *what;
        std::string setup;
        std::string arg;
        std::string victim;
    } cases[] = {
        {"input named like its table file", "", "page.t00", "page.t00"},
        {"hard link", "ln page.t00 page.html", "page.html", "page.t00"},
        {"symbolic link as the table file", "mv page.t00 page.html && ln -s page.html page.t00", "page.html",
         "page.html"},
        {"symbolic link as the input", "mv page.t00 real && ln -s page.t00 page.html && mv real page.t00",
         "page.html", "page.t00"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        result r = run({{"page.t00", html}, {"other.html", onetable}}, c.arg + " other.html", c.setup);
        EXPECT_EQ("error: page.t00 would overwrite the input file - aborting input file.\n", r.err);
        EXPECT_EQ(banner + "writing HTML table to file: other.t00\n", r.out);
        EXPECT_EQ(1u, r.files.size()) << "only other.t00 written";
        EXPECT_EQ(0, r.status);
    }
}

TEST(CommandLine, SecondTableMayNotReplaceTheInputEither)
{
    result r = run({{"page.t01", "<table><tr><td>a<table>"}}, "page.t01");
    EXPECT_EQ("error: page.t01 would overwrite the input file - aborting input file.\n"
              "error: table end tag missing in page.t00\n",
              r.err);
    EXPECT_EQ("a\n", r.files["page.t00"]);
    EXPECT_EQ(1u, r.files.size());
}

TEST(CommandLine, ExistingTableFilesAreReplaced)
{
    const struct {
        const char *what;
        std::string setup;
        std::string file;
    } cases[] = {
        {"a longer file is cut to the new bytes", "printf '%4000s' x > page.t00", "page.t00"},
        {"a shorter file grows", "printf x > page.t00", "page.t00"},
        {"a file of the same length", "printf zz > page.t00", "page.t00"},
        {"a link to a file not there yet is followed", "ln -s made.txt page.t00", "made.txt"},
        {"a link to a file is followed", "printf 'old contents' > made.txt && ln -s made.txt page.t00", "made.txt"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        result r = run({{"page.html", onetable}}, "page.html", c.setup);
        EXPECT_EQ("", r.err);
        EXPECT_EQ("a\n", r.files[c.file]);
    }
}

// An existing table file is written over in place and cut to its new
// length: its inode, other links and mode stay, as when it was emptied.
TEST(CommandLine, ExistingTableFileKeepsItsInodeLinksAndMode)
{
    scratch sc;
    sc.write("page.html", onetable);
    std::string cmd = "cd '" + sc.dir + "' && printf '%4000s' x > page.t00 && chmod 640 page.t00 && ln page.t00 other"
                      " && ls -i page.t00 > before && '" + CELLSIFT_BIN + "' page.html > /dev/null"
                      " && ls -i page.t00 > after && stat -c '%a %h' page.t00 > mode";
    ASSERT_EQ(0, system(cmd.c_str()));
    EXPECT_EQ(sc.read("before"), sc.read("after"));
    EXPECT_EQ("640 2\n", sc.read("mode"));
    EXPECT_EQ("a\n", sc.read("other"));
}

// A write that fails part way, over a longer file: the file is cut to what
// was written, so that none of its old bytes stay behind the new ones.
TEST(CommandLine, FailedWriteOverAnExistingFileLeavesNoOldBytes)
{
    std::string text(5000, 'n');
    result r = run({{"page.html", "<table><tr><td>" + text + "</td></tr></table>"}}, "page.html",
                   "printf '%10000s' o > page.t00", "trap '' XFSZ; ulimit -f 2");
    EXPECT_EQ("error: cannot write page.t00\n", r.err);
    // As much as the limit let through (its unit differs between shells).
    const std::string &got = r.files["page.t00"];
    EXPECT_TRUE(got.size() >= 1024 && got.size() < text.size()) << got.size();
    EXPECT_EQ(text.substr(0, got.size()), got);
    EXPECT_EQ(0, r.status);
}

// Once a full disk gave truncated files and no word.
TEST(CommandLine, WriteFailureIsReported)
{
    result r = run({{"page.html", "<table><tr><td>a<table><td>b</table></table><table><td>c</table>"}},
                   "page.html", "ln -s /dev/full page.t01");
    EXPECT_EQ(banner + "writing HTML table to file: page.t00\nwriting HTML table to file: page.t01\n"
                       "writing HTML table to file: page.t02\n",
              r.out);
    EXPECT_EQ("error: cannot write page.t01\n", r.err);
    EXPECT_EQ("a<page.t01>\n", r.files["page.t00"]);
    EXPECT_EQ("c\n", r.files["page.t02"]);
    EXPECT_EQ(0, r.status);
}

TEST(CommandLine, WriteFailureAtEndOfInput)
{
    result r = run({{"page.html", "<table><tr><td>a"}}, "page.html", "ln -s /dev/full page.t00");
    EXPECT_EQ("error: table end tag missing in page.t00\nerror: cannot write page.t00\n", r.err);
}

TEST(CommandLine, ReadErrorIsReported)
{
    // Reading this file at its start fails with an I/O error.
    result r = run({{"b.html", onetable}}, "/proc/self/mem b.html");
    EXPECT_EQ("error: cannot read /proc/self/mem\n", r.err);
    EXPECT_EQ(banner + "writing HTML table to file: b.t00\n", r.out);
    EXPECT_EQ(0, r.status);
}

TEST(CommandLine, TooFewFileDescriptors)
{
    // Three standard streams and the input leave no descriptor for a table.
    result r = run({{"page.html", onetable}, {"b.html", onetable}}, "page.html b.html", "", "ulimit -n 4");
    EXPECT_EQ("error: cannot open page.t00 - aborting input file.\n"
              "error: cannot open b.t00 - aborting input file.\n",
              r.err);
    EXPECT_EQ(banner, r.out);
    // One for the outer table only: the nested one is refused.
    result one = run({{"page.html", "<table><tr><td>a<table><td>b</table>c</table>"}}, "page.html", "", "ulimit -n 5");
    EXPECT_EQ("error: cannot open page.t01 - aborting input file.\n"
              "error: table end tag missing in page.t00\n",
              one.err);
    EXPECT_EQ("a\n", one.files["page.t00"]);
}

TEST(CommandLine, ProgressAndErrorsInterleaveInOrder)
{
    scratch sc;
    sc.write("page.html", "<table></table></table><table>");
    std::string cmd = "cd '" + sc.dir + "' && '" + CELLSIFT_BIN + "' page.html >both 2>&1";
    ASSERT_EQ(0, system(cmd.c_str()));
    EXPECT_EQ(banner + "writing HTML table to file: page.t00\n"
                       "error: unmatched table end tag (previous: page.t00)\n"
                       "writing HTML table to file: page.t01\n"
                       "error: table end tag missing in page.t01\n",
              sc.read("both"));
}

// Once a log shared by many processes got lines such as "writing HTML table
// to filCellsift v1.0": standard output went in 4 KiB blocks that ended
// mid-line. Sixteen processes at once, into one file opened with and without
// O_APPEND and into one pipe: every line comes out whole, and once.
TEST(CommandLine, ProcessesSharingALogKeepEveryLineWhole)
{
    scratch sc;
    const int procs = 16, tables = 300;
    std::string page = repeat("<table><tr><td>x</td></tr></table>", tables);
    std::set<std::string> want;
    for (int i = 0; i < procs; i++) {
        // Names of differing lengths, so that lines straddle block ends.
        std::string dir = "d" + std::to_string(i) + std::string(size_t(i) * 13, 'x');
        sc.write(dir + "/page.html", page);
        for (int t = 0; t < tables; t++) {
            char num[16];
            snprintf(num, sizeof num, "%02d", t);
            want.insert("writing HTML table to file: " + dir + "/page.t" + num);
        }
    }
    const char *sinks[] = {"> log", ">> log", "| cat > log"};
    for (const char *sink : sinks) {
        SCOPED_TRACE(sink);
        std::string cmd = "cd '" + sc.dir + "' && rm -f log && { for d in d*; do '" + CELLSIFT_BIN +
                          "' \"$d/page.html\" & done; wait; } " + sink;
        ASSERT_EQ(0, system(cmd.c_str()));
        std::string log = sc.read("log");
        std::set<std::string> seen;
        int banners = 0;
        for (size_t at = 0; at < log.size();) {
            size_t end = log.find('\n', at);
            ASSERT_NE(std::string::npos, end) << "the log does not end with a line break";
            std::string line = log.substr(at, end - at);
            at = end + 1;
            if (line == "Cellsift v1.0") {
                banners++;
                continue;
            }
            ASSERT_EQ(1u, want.count(line)) << "broken line: " << line;
            ASSERT_TRUE(seen.insert(line).second) << "twice: " << line;
        }
        EXPECT_EQ(procs, banners);
        EXPECT_EQ(want.size(), seen.size());
    }
}
