// Documents with the table files they must give, read as page.html. Shared by
// the end-to-end tests and the tests that cut the input into reads.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Holds a table of conversion cases as plain data: each pairs an input page with the table files
// and error text it must give. Cases are grouped by theme into constant lists, and one last list
// of pointers lets a test loop over all the groups without naming them. A small string repeater
// builds the deeply nested pages here and the long pages of the command-line tests. The cases are
// filled by position in braces, so the order of the fields is part of every entry: swapping two
// string fields would still compile and quietly swap input and expectation.
struct golden {
    // Label that tells one case from another. Every entry gives a string literal, which lives as
    // long as the program, so a bare pointer is enough; a label built at run time would need an
    // owner that outlives the lists.
    const char *what;
    // The whole input, byte for byte. It is a string object with its own length because a page may
    // hold a NUL: that case joins its parts with + '\0' +, since a single literal turned into a
    // string would stop at the first NUL. It may also be empty, as in "empty input", which expects
    // no table file at all.
    std::string html;
    // Pairs of file name and full contents. A vector keeps the order, which a map would lose: an
    // outer table stands before the one nested in it, although the inner one ends first. Cells are
    // parted by tabs and each line ends in a line feed, so two rows of two cells give
    // "a\tb\nc\td\n" and a table without rows still gives "\n". A table past the depth limit has
    // no entry; it shows only as "<page.t-->" in the file of the table around it.
    std::vector<std::pair<std::string, std::string>> files;   // in the order opened
    // The complete error text, line feeds included, in the order of reporting; empty when the page
    // gives no errors. Tables still open at the end of input are named from the innermost
    // outwards: nine unclosed ones give one line about the depth, then eight from page.t07 down to
    // page.t00, and none for the ignored ninth.
    std::string err;
};

// Joins n copies of s end to end with nothing between them, so a separator has to be part of s, as
// in repeat("mid ", 3000), whose result ends in a space. A count of zero or less gives an empty
// string.
inline std::string repeat(const std::string &s, int n)
{
    std::string r;
    // The test sees the count before it is lowered: for n = 2 it compares 2, 1 and 0 with zero,
    // and so appends twice.
    while (n-- > 0)
        r += s;
    return r;
}

const std::string deep9 = repeat("<table><tr><td>", 9) + "deep" + repeat("</td></tr></table>", 9);

// Tables, rows and cells; separators come from start tags.
inline const std::vector<golden> structure = {
    {"two rows of two cells", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>",
     {{"page.t00", "a\tb\nc\td\n"}}, ""},
    {"empty table", "<table></table>", {{"page.t00", "\n"}}, ""},
    {"two empty rows", "<table><tr></tr><tr></tr></table>", {{"page.t00", "\n\n"}}, ""},
    {"empty cells keep their tabs", "<table><tr><td></td><td></td><td>x</td></tr></table>",
     {{"page.t00", "\t\tx\n"}}, ""},
    {"upper-case tags", "<TABLE><TR><TD>A</TD></TR></TABLE>", {{"page.t00", "A\n"}}, ""},
    {"text outside cells is dropped",
     "before<table>a<tr>b<td>in</td>c<td>in2</td>d</tr>e</table>after<td>x</td>",
     {{"page.t00", "in\tin2\n"}}, ""},
    {"row end ends the cell", "<table><tr><td>a</tr>lost<tr><td>b</table>", {{"page.t00", "a\nb\n"}}, ""},
    {"cell before any row", "<table><td>a</td><td>b</td></table>", {{"page.t00", "a\tb\n"}}, ""},
    // Once glued into the row's first cell as "ab".
    {"cell before the first row keeps its own line", "<table><td>a</td><tr><td>b</td></tr></table>",
     {{"page.t00", "a\nb\n"}}, ""},
    {"empty cell before the first row writes nothing", "<table><td></td><tr><td>b</td></tr></table>",
     {{"page.t00", "b\n"}}, ""},
    {"thead right after table", "<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>d</td></tr></tbody></table>",
     {{"page.t00", "h\nd\n"}}, ""},
    {"thead after a row adds an empty cell", "<table><tr><td>a</td></tr><thead><tr><th>h</th></tr></table>",
     {{"page.t00", "a\t\nh\n"}}, ""},
    {"two tables in a row", "<table><tr><td>1</td></tr></table><p>x</p><table><tr><td>2</td></tr></table>",
     {{"page.t00", "1\n"}, {"page.t01", "2\n"}}, ""},
    {"row and cell tags after the last table do nothing",
     "<table><tr><td>a</td></tr></table><tr><td>lost</td></tr>", {{"page.t00", "a\n"}}, ""},
};

// Nested tables: own files, the reference where the outer file has got to.
inline const std::vector<golden> nesting = {
    {"nested table in a cell drops the rest of the cell",
     "<table><tr><td>x <table><tr><td>in</td></tr></table> after</td><td>y</td></tr></table>",
     {{"page.t00", "x<page.t01>\ty\n"}, {"page.t01", "in\n"}}, ""},
    {"nested table between row and cell",
     "<table><tr><table><tr><td>x</td></tr></table><td>y</td></tr></table>",
     {{"page.t00", "<page.t01>y\n"}, {"page.t01", "x\n"}}, ""},
    {"nested table before the first row is a line of its own",
     "<table><table></table><tr><td>b</td></tr></table>",
     {{"page.t00", "<page.t01>\nb\n"}, {"page.t01", "\n"}}, ""},
    {"numbers follow start tags, whatever the depth",
     "<table><tr><td><table><tr><td><table></table></td></tr></table></td><td><table></table></td></tr></table>",
     {{"page.t00", "<page.t01>\t<page.t03>\n"}, {"page.t01", "<page.t02>\n"}, {"page.t02", "\n"}, {"page.t03", "\n"}},
     ""},
    {"ninth level is ignored and named --", deep9 + "<table><tr><td>next</td></tr></table>",
     {{"page.t00", "<page.t01>\n"}, {"page.t01", "<page.t02>\n"}, {"page.t02", "<page.t03>\n"},
      {"page.t03", "<page.t04>\n"}, {"page.t04", "<page.t05>\n"}, {"page.t05", "<page.t06>\n"},
      {"page.t06", "<page.t07>\n"}, {"page.t07", "<page.t-->\n"}, {"page.t08", "next\n"}},
     "error: nesting depth exceeds 8 - ignored.\n"},
    {"tables inside the ignored one only count",
     repeat("<table>", 8) + "<table><table><td>x</td></table></table>y<td>z" + repeat("</table>", 8),
     {{"page.t00", "<page.t01>\n"}, {"page.t01", "<page.t02>\n"}, {"page.t02", "<page.t03>\n"},
      {"page.t03", "<page.t04>\n"}, {"page.t04", "<page.t05>\n"}, {"page.t05", "<page.t06>\n"},
      {"page.t06", "<page.t07>\n"}, {"page.t07", "<page.t-->z\n"}},
     "error: nesting depth exceeds 8 - ignored.\n"},
};

// Structural errors: reported, and the pass goes on.
inline const std::vector<golden> errors = {
    {"end tag before any table names the bare prefix", "</table><table></table>", {{"page.t00", "\n"}},
     "error: unmatched table end tag (previous: page.t)\n"},
    {"end tag after a table names that table", "<table></table><table></table></table>",
     {{"page.t00", "\n"}, {"page.t01", "\n"}}, "error: unmatched table end tag (previous: page.t01)\n"},
    {"input ends inside two tables", "<table><tr><td>a<table><tr><td>b",
     {{"page.t00", "a\n"}, {"page.t01", "b\n"}},
     "error: table end tag missing in page.t01\nerror: table end tag missing in page.t00\n"},
    // Once left the eight files open and unfinished.
    {"input ends inside the ignored table", repeat("<table><tr><td>", 9) + "x",
     {{"page.t00", "\n"}, {"page.t01", "\n"}, {"page.t02", "\n"}, {"page.t03", "\n"}, {"page.t04", "\n"},
      {"page.t05", "\n"}, {"page.t06", "\n"}, {"page.t07", "\n"}},
     "error: nesting depth exceeds 8 - ignored.\n"
     "error: table end tag missing in page.t07\nerror: table end tag missing in page.t06\n"
     "error: table end tag missing in page.t05\nerror: table end tag missing in page.t04\n"
     "error: table end tag missing in page.t03\nerror: table end tag missing in page.t02\n"
     "error: table end tag missing in page.t01\nerror: table end tag missing in page.t00\n"},
    {"input ends inside a tag name", "<table><tr><td>a</td><t", {{"page.t00", "a\n"}},
     "error: table end tag missing in page.t00\n"},
    {"input ends inside a tag", "<table><tr><td>a<b class=", {{"page.t00", "a\n"}},
     "error: table end tag missing in page.t00\n"},
    {"input ends inside a comment", "<table><tr><td>a<!-- </table> --", {{"page.t00", "a\n"}},
     "error: table end tag missing in page.t00\n"},
    {"empty input", "", {}, ""},
};

// Which tags count: by the prefix of their name.
inline const std::vector<golden> tags = {
    {"tags count by prefix",
     "<tablefoo><track><th>a</thead>x<td>b<tt>c</tt><tfoot>d<tbody>e< td>f<title>g</tablex>",
     {{"page.t00", "a\tbcdefg\n"}}, ""},
    {"attributes are skipped", "<table border=1><tr class=\"r\"><td align=left>a</td></tr></table>",
     {{"page.t00", "a\n"}}, ""},
    {"a > inside a quoted value ends the tag", "<table><tr><td title='a>b'>c</td></tr></table>",
     {{"page.t00", "b'>c\n"}}, ""},
    {"a < in text begins a tag", "<table><tr><td>a < b > c</td></tr></table>", {{"page.t00", "a c\n"}}, ""},
    {"<< makes the second part of the first tag", "<table><tr><<td>a</td></tr></table>", {{"page.t00", "\n"}}, ""},
    {"other tags inside a cell", "<table><tr><td><b>bold</b> and <a href=\"x\">link</a></td></tr></table>",
     {{"page.t00", "bold and link\n"}}, ""},
    {"declaration skipped to its first >", "<!DOCTYPE html><table><tr><td>a</td></tr></table>",
     {{"page.t00", "a\n"}}, ""},
};

// Comments: skipped whole, ending at two or more dashes and ">".
inline const std::vector<golden> comments = {
    {"comment with > and -- inside", "<table><tr><td>a<!-- x > y -- z -->b</td></tr></table>",
     {{"page.t00", "ab\n"}}, ""},
    {"<!--> does not end the comment", "<table><tr><td>a<!-->b-->c</td></tr></table>", {{"page.t00", "ac\n"}}, ""},
    {"<!---> does not end the comment", "<table><tr><td>a<!--->b-->c</td></tr></table>", {{"page.t00", "ac\n"}}, ""},
    {"three and more dashes end it", "<table><tr><td>a<!--x--->b<!------>c</td></tr></table>",
     {{"page.t00", "abc\n"}}, ""},
    {"one dash before > does not end it", "<table><tr><td>a<!-- -> -- > --->b</td></tr></table>",
     {{"page.t00", "ab\n"}}, ""},
    {"table tags inside a comment do nothing", "<table><tr><td>a<!-- </table><table> -->b</td></tr></table>",
     {{"page.t00", "ab\n"}}, ""},
    {"near comments are plain tags", "<table><tr><td>a<!->b<!x>c<!-x>d<! -- >e</td></tr></table>",
     {{"page.t00", "abcde\n"}}, ""},
};

// White space: trimmed at both ends of a cell, runs become one space.
inline const std::vector<golden> whitespace = {
    {"trimmed and collapsed", "<table><tr><td>  a\nb  </td></tr></table>", {{"page.t00", "a b\n"}}, ""},
    {"all six white-space bytes", "<table><tr><td>a \t\n\v\f\rb\t</td></tr></table>", {{"page.t00", "a b\n"}}, ""},
    {"cell of white space only", "<table><tr><td> \t\n </td><td>x</td></tr></table>", {{"page.t00", "\tx\n"}}, ""},
    {"space across skipped tags", "<table><tr><td>a <b> </b> b<i></i>c</td></tr></table>",
     {{"page.t00", "a bc\n"}}, ""},
    {"bytes from 0x80 up are text, 0xA0 too", "<table><tr><td>\xA0x\xFF \xC3\xA9\x85</td></tr></table>",
     {{"page.t00", "\xA0x\xFF \xC3\xA9\x85\n"}}, ""},
    {"NUL is text", std::string("<table><tr><td>a") + '\0' + "b</td></tr></table>",
     {{"page.t00", std::string("a\0b\n", 4)}}, ""},
};

// Points at the lists instead of copying them, so a loop takes two steps: over the pointers, then
// over the cases of each. None of the pointers is null. A new list has to be added here by hand,
// or a test that goes through this one will pass over its cases without a word.
inline const std::vector<const std::vector<golden> *> allgolden = {&structure, &nesting, &errors, &tags,
                                                                    &comments, &whitespace};
