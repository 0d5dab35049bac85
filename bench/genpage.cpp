// Writes a deterministic benchmark page to standard output.
//   genpage typical|cells|sparse|reference MIB [SEED]    (MIB may be NNk, in KiB)
// typical: prose, scripts, links and many data tables with attributes,
// references and comments, some nested; cells: nearly all table cells;
// sparse: long prose with a table about once every eight megabytes;
// reference: a generated API reference, a table of about every 1.5 KiB,
// most of them a table of a function's parameters inside a table of labels,
// between lists of members of hundreds of rows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Builds an HTML page in one string, s, to which a set of small writers append whole elements,
// until the size asked for is reached. The writers nest: main calls those for paragraphs, tables
// and members, and these call the ones for words, cell values, names and anchors. Every choice
// comes from rnd, which steps the one shared state here, so adding, dropping or moving a single
// draw changes all that follows it. main mixes the optional seed in before the first draw, writes
// s out whenever it grows past 1 MiB, and cuts what remains at the end to the size wanted.
static uint64_t seed = 0x9E3779B97F4A7C15ull;

// An xorshift step, then a remainder, giving 0 to n - 1; n must not be zero. A state of zero would
// stay zero for good, while a nonzero one never becomes zero, since each of the three steps can be
// undone.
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

// Appends n words, each followed by a separator, so the text ends in a space or a line break and
// the next piece needs none before it. About one word in 40 has a character reference joined
// straight to it, as in "data&amp;".
static void prose(std::string &s, int n)
{
    for (int i = 0; i < n; i++) {
        s += words[rnd(sizeof words / sizeof *words)];
        if (rnd(40) == 0)
            s += refs[rnd(sizeof refs / sizeof *refs)];
        s += rnd(12) == 0 ? ",\n" : " ";
    }
}

// 30 to 89 words, a link, then 10 to 29 more.
static void paragraph(std::string &s)
{
    s += "<p class=\"text\">";
    prose(s, 30 + rnd(60));
    s += " <a href=\"https://example.org/item/" + std::to_string(rnd(100000)) + "\" title=\"more\">read more</a>";
    prose(s, 10 + rnd(20));
    s += "</p>\n";
}

// The loop's bare "<" is there inside the script, so the page holds a "<" that starts no tag.
static void script(std::string &s)
{
    s += "<script type=\"text/javascript\">\nvar x = 0; for (var i = 0; i < 10; i++) { x += i * 2; }\n"
         "document.getElementById('n" + std::to_string(rnd(1000)) + "').className = 'on';\n</script>\n";
}

// Picks one of six forms with equal chance. None of them holds a table, so nesting comes from
// table() alone.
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

// depth counts the tables around this one and stops the recursion: from 0, a table may hold one at
// depth 1, and that one at depth 2, which holds none. Callers that want flat tables pass 2.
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
            // A nested table takes the place of the cell's value. At depth 2 the test ends before
            // rnd is called, so flat tables make no draw here.
            if (depth < 2 && rnd(60) == 0)
                table(s, 2, 2, depth + 1);
            else
                cellvalue(s);
            s += "</td>";
        }
        // The inner "--" does not end the comment, as no ">" follows it; only the final "-->"
        // does.
        if (rnd(20) == 0)
            s += "<!-- checked -- ok -->";
        s += "</tr>\n";
    }
    s += "</tbody>\n</table>\n";
}

static const char *names[] = {"first", "last", "value", "pred", "comp", "alloc", "count", "iter", "pos", "key",
                              "node", "size", "hint", "buf", "result", "len", "n", "x"};
// These are already escaped for HTML, so they go into the page as they stand; a new entry with
// "<", ">" or "&" must be escaped here too.
static const char *types[] = {"_ForwardIterator", "_RandomAccessIterator", "_Tp", "const _Tp &amp;", "size_t",
                              "_Distance", "_Compare", "bool", "void", "_OutputIterator", "std::pair&lt; _T1, _T2 &gt;"};

// n must be the number of entries in from. The result is a std::string so that callers can join it
// to literals with +.
static std::string pick(const char **from, unsigned n)
{
    return from[rnd(n)];
}

// Gives "__first" or, half the time, two parts as in "__first_last"; both parts may be the same
// word.
static std::string ident()
{
    std::string s = "__" + pick(names, sizeof names / sizeof *names);
    if (rnd(2))
        s += "_" + pick(names, sizeof names / sizeof *names);
    return s;
}

static std::string anchor()
{
    static const char hex[] = "0123456789abcdef";
    std::string s = "a";
    for (int i = 0; i < 32; i++)
        s += hex[rnd(16)];
    return s;
}

static std::string type()
{
    return pick(types, sizeof types / sizeof *types);
}

// A list of members: a heading row, then for each member its row, at times
// its template line and a row of description, and a separator.
static void memberdecls(std::string &s, int rows)
{
    s += "<table class=\"memberdecls\">\n<tr class=\"heading\"><td colspan=\"2\"><h2 class=\"groupheader\">"
         "<a id=\"func-members\" name=\"func-members\"></a>\nFunctions</h2></td></tr>\n";
    for (int r = 0; r < rows; r++) {
        // Drawn once for each member and repeated in all its rows and in its link, which ties them
        // together. A member takes two to five rows: its own and the separator, with the template,
        // enum and description rows each left to chance.
        std::string a = anchor();
        if (rnd(3) == 0)
            s += "<tr class=\"memitem:" + a + "\"><td class=\"memTemplParams\" colspan=\"2\">template&lt;typename " +
                 type() + " &gt; </td></tr>\n";
        s += "<tr class=\"memitem:" + a + "\"><td class=\"memItemLeft\" align=\"right\" valign=\"top\">" + type() +
             "&#160;</td><td class=\"memItemRight\" valign=\"bottom\"><a class=\"el\" href=\"a01655.html#" + a +
             "\">" + ident() + "</a> (" + type() + " " + ident() + ", " + type() + " " + ident() + ")</td></tr>\n";
        if (rnd(8) == 0) {
            s += "<tr class=\"memitem:" + a + "\"><td class=\"memItemLeft\" align=\"right\" valign=\"top\">enum &#160;</td>"
                 "<td class=\"memItemRight\" valign=\"bottom\">" + ident() + " { <br />\n";
            // n is drawn once, in the loop's initialiser; a draw in the condition would change the
            // bound at each turn. It gives 2 to 13 names, with a break after every fourth.
            for (int i = 0, n = 2 + rnd(12); i < n; i++)
                s += (i ? ", " : "&#160;&#160;") + std::string("<b>") + ident() + "</b>\n" + (i % 4 == 3 ? ", <br />\n" : "");
            s += "<br />\n }</td></tr>\n";
        }
        if (rnd(3) == 0) {
            s += "<tr class=\"memdesc:" + a + "\"><td class=\"mdescLeft\">&#160;</td><td class=\"mdescRight\">";
            prose(s, 5 + rnd(20));
            s += "<br /></td></tr>\n";
        }
        s += "<tr class=\"separator:" + a + "\"><td class=\"memSeparator\" colspan=\"2\">&#160;</td></tr>\n";
    }
    s += "</table>\n";
}

// One member's documentation: its prototype, a table of the parameters
// (a row each, then the closing parenthesis), most often inside a table of
// labels; then prose, at times a table of parameters or of enumerators.
static void member(std::string &s)
{
    // The name is kept because the title and the prototype below both show it.
    std::string a = anchor(), name = ident();
    s += "<a id=\"" + a + "\" name=\"" + a + "\"></a>\n<h2 class=\"memtitle\"><span class=\"permalink\"><a href=\"#" + a +
         "\">&#9670;&nbsp;</a></span>" + name + "()</h2>\n\n<div class=\"memitem\">\n<div class=\"memproto\">\n";
    if (rnd(2))
        s += "<div class=\"memtemplate\">\ntemplate&lt;typename " + type() + " , typename " + type() + " &gt; </div>\n";
    // Kept in a variable because the outer table opened here is closed further down, and both
    // places must agree. Four members in five have it.
    bool labels = rnd(5) != 0;
    if (labels)
        s += "<table class=\"mlabels\">\n  <tr>\n  <td class=\"mlabels-left\">\n";
    s += "      <table class=\"memname\">\n        <tr>\n          <td class=\"memname\">" + type() + " std::" + name +
         " </td>\n          <td>(</td>\n";
    // 0 to 4 parameters. With none or one, the prototype is a single row that also holds the
    // closing parenthesis, its cells left empty for none.
    int params = rnd(5);
    if (params < 2) {
        s += "          <td class=\"paramtype\">" + (params ? type() + "&#160;" : std::string()) +
             "</td>\n          <td class=\"paramname\">" + (params ? "<em>" + ident() + "</em>" : std::string()) +
             "</td><td>)</td>\n          <td></td>\n        </tr>\n";
    } else {
        for (int i = 0; i < params; i++) {
            // The first parameter goes on in the row already opened with the function's name; each
            // later one opens a row with two empty cells in place of the name and the parenthesis.
            // Three parameters thus make four rows, the last for the closing parenthesis.
            if (i)
                s += "        <tr>\n          <td class=\"paramkey\"></td>\n          <td></td>\n";
            s += "          <td class=\"paramtype\">" + type() + "&#160;</td>\n          <td class=\"paramname\"><em>" +
                 ident() + "</em>" + (i + 1 < params ? ", " : "&#160;") + "</td>\n        </tr>\n";
        }
        s += "        <tr>\n          <td></td>\n          <td>)</td>\n          <td></td><td></td>\n        </tr>\n";
    }
    // The inner table has to end before the cell of the labels table around it is closed.
    s += "      </table>\n";
    if (labels)
        s += "  </td>\n  <td class=\"mlabels-right\">\n<span class=\"mlabels\"><span class=\"mlabel\">" +
             std::string(rnd(2) ? "inline" : "constexpr") + "</span></span>  </td>\n  </tr>\n</table>\n";
    s += "</div><div class=\"memdoc\">\n<p>";
    prose(s, 10 + rnd(40));
    s += "</p>\n";
    if (rnd(10) == 0) {
        s += "<dl class=\"params\"><dt>Parameters</dt><dd>\n  <table class=\"params\">\n";
        for (int i = 0, n = 1 + rnd(4); i < n; i++) {
            s += "    <tr><td class=\"paramname\">" + ident() + "</td><td>";
            prose(s, 3 + rnd(10));
            s += "</td></tr>\n";
        }
        s += "  </table>\n  </dd>\n</dl>\n";
    }
    if (rnd(60) == 0) {
        s += "<table class=\"fieldtable\">\n<tr><th colspan=\"2\">Enumerator</th></tr>";
        for (int i = 0, n = 2 + rnd(6); i < n; i++) {
            // Each enumerator has an anchor of its own, apart from the member's.
            std::string e = anchor();
            s += "<tr><td class=\"fieldname\"><a id=\"" + e + "\" name=\"" + e + "\"></a>" + ident() +
                 "&#160;</td><td class=\"fielddoc\"><p>";
            prose(s, 4 + rnd(12));
            s += "</p>\n</td></tr>\n";
        }
        s += "</table>\n";
    }
    s += "<p class=\"definition\">Definition at line <a class=\"el\" href=\"a00479_source.html#l" +
         std::to_string(rnd(9000)) + "\">" + std::to_string(rnd(9000)) +
         "</a> of file <a class=\"el\" href=\"a00479_source.html\">stl_algo.h</a>.</p>\n\n</div>\n</div>\n";
}

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: genpage typical|cells|sparse|reference MIB [SEED]\n");
        return 2;
    }
    const char *kind = argv[1];
    size_t sizelen = strlen(argv[2]);
    // atoll stops at the first character that is not a digit, so "64k" gives 64 * 1024 * 1 = 65536
    // bytes and "2" gives 2 * 1024 * 1024 = 2097152. The test of sizelen keeps an empty argument
    // from being read before its start.
    long long want = atoll(argv[2]) * 1024 * (sizelen && argv[2][sizelen - 1] == 'k' ? 1 : 1024);
    // The multiplier is odd, so different 64-bit seeds give different states. A seed of 0 leaves
    // the state as it is without one.
    if (argc == 4)
        seed ^= strtoull(argv[3], nullptr, 10) * 0x2545F4914F6CDD1Dull;
    std::string s;
    long long written = 0;
    s = "<!DOCTYPE html>\n<html><head><title>Benchmark</title>\n";
    // This kind starts with a layout table, ahead of the generated ones.
    if (!strcmp(kind, "reference"))
        s += "<table cellspacing=\"0\" cellpadding=\"0\">\n <tbody>\n <tr style=\"height: 56px;\">\n"
             "  <td id=\"projectalign\" style=\"padding-left: 0.5em;\">\n   <div id=\"projectname\">Library</div>\n"
             "  </td>\n </tr>\n </tbody>\n</table>\n";
    // Counts what is written and what is still held. The cast keeps the comparison signed, so that
    // a negative size ends the loop at once instead of turning into a huge one.
    while (written + (long long)s.size() < want) {
        if (!strcmp(kind, "cells")) {
            table(s, 50, 8, 2);
        } else if (!strcmp(kind, "reference")) {
            // One turn in 300 gives a list of 50 to 349 members, the others one member's
            // documentation.
            if (rnd(300) == 0)
                memberdecls(s, 50 + rnd(300));
            else
                member(s);
        } else if (!strcmp(kind, "sparse")) {
            // With 40 paragraphs a turn and a table in one turn of 96, tables lie some 3840
            // paragraphs apart on average.
            for (int i = 0; i < 40; i++)
                paragraph(s);
            if (rnd(96) == 0)
                table(s, 3, 3, 2);
        } else {
            // Any kind not named above also comes here. Each turn has 0 to 3 paragraphs, a script
            // one time in three, and always a table of 5 to 34 rows and 2 to 7 columns, which may
            // nest.
            for (int i = 0, n = rnd(4); i < n; i++)
                paragraph(s);
            if (rnd(3) == 0)
                script(s);
            table(s, 5 + rnd(30), 2 + rnd(6), 0);
        }
        // Keeps memory near 1 MiB whatever the size asked for. The size must be added to written
        // before s is cleared.
        if (s.size() > (1 << 20)) {
            fwrite(s.data(), 1, s.size(), stdout);
            written += s.size();
            s.clear();
        }
    }
    // The loop ends with at least want - written bytes held, so this only shortens s and never
    // pads it; the cut may fall inside a tag. When the last turn's write has already gone past
    // want, the difference is negative and nothing more is written.
    s.resize(want > written ? size_t(want - written) : 0);
    fwrite(s.data(), 1, s.size(), stdout);
    return 0;
}
