// Character references in cell text: the known names decode to one byte,
// anything else passes through unchanged.
#include "../convert/entity.h"
#include "chart.h"
#include "harness.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>

static std::string cell(const std::string &text)
{
    return "<table><tr><td>" + text + "</td></tr></table>";
}

// Gives the text of the only cell, without the line break that ends the file. A table file holds
// at least that line break, so an empty string here means that no file was written, which is kept
// apart from an empty cell.
static std::string converted(const std::string &text)
{
    result r = run({{"page.html", cell(text)}}, "page.html");
    std::string t = r.files["page.t00"];
    return t.empty() ? "(no file)" : t.substr(0, t.size() - 1);
}

// Cell texts with what each must give; a case without a name of its own is
// named by its text.
struct cellcase {
    const char *what;
    std::string text;
    std::string want;
};

static void expectcells(const std::vector<cellcase> &cases)
{
    for (auto &c : cases)
        EXPECT_EQ(show(c.want), show(converted(c.text))) << (c.what ? c.what : c.text.c_str());
}

TEST(References, EveryNameDecodesToItsByte)
{
    std::vector<std::pair<std::string, int>> names;
    std::istringstream in(chart);
    int value;
    std::string name;
    while (in >> value >> name)
        names.push_back({name, value});
    for (int v = 128; v < 256; v++)
        names.push_back({"#" + std::to_string(v), v});
    // There are 128 numeric names, #128 to #255, and 100 from the chart. The chart loop stops at
    // the first pair it cannot read, so a damaged chart shows here as a smaller count.
    ASSERT_EQ(228u, names.size());

    // One cell per name, all in one document.
    std::string html = "<table>", want;
    for (auto &n : names) {
        // Each name has a row of its own, so the file's lines stand in the order of names and can
        // be matched one by one.
        html += "<tr><td>&" + n.first + ";</td>";
        want += std::string(1, char(n.second)) + "\n";
    }
    result r = run({{"page.html", html + "</table>"}}, "page.html");
    std::string got = r.files["page.t00"];
    std::istringstream lines(got);
    std::string line;
    for (auto &n : names) {
        std::getline(lines, line);
        EXPECT_EQ(show(std::string(1, char(n.second))), show(line)) << "&" << n.first << ";";
    }
    EXPECT_EQ(show(want), show(got));
}

TEST(References, ValuesWorthPinning)
{
    expectcells({
        {nullptr, "&amp;", "&"},      {nullptr, "&lt;", "<"},       {nullptr, "&gt;", ">"},
        {nullptr, "&quot;", "\""},    {nullptr, "&nbsp;", "\xA0"},  {nullptr, "&#169;", "\xA9"},
        {nullptr, "&frac12;", "\xBD"}, {nullptr, "&AElig;", "\xC6"}, {nullptr, "&aelig;", "\xE6"},
        {nullptr, "&ETH;", "\xD0"},    {nullptr, "&eth;", "\xF0"},   {nullptr, "&THORN;", "\xDE"},
        {nullptr, "&thorn;", "\xFE"},  {nullptr, "&yuml;", "\xFF"},  {nullptr, "&#128;", "\x80"},
        {nullptr, "&#255;", "\xFF"},
    });
}

TEST(References, AnythingElsePassesUnchanged)
{
    // A failed match writes the bytes it had taken and leaves the byte that broke it to count as
    // usual: in "&amp&amp;" the second "&" starts a reference that decodes. The NUL case is joined
    // from parts because a NUL inside a literal would end the string there.
    expectcells({
        {"no ; then space", "&amp x", "&amp x"},
        {"no ; then spaces collapse", "a &nbsp  \n b", "a &nbsp b"},
        {"no ; then a tag", "&amp<b>x", "&ampx"},
        {"no ; then a reference", "&amp&amp;", "&amp&"},
        {"unknown name", "&bogus;", "&bogus;"},
        {"&& then a reference", "&&amp;", "&&"},
        {"upper case", "&AMP;", "&AMP;"},
        {"numeric below 128", "&#65;", "&#65;"},
        {"numeric 127", "&#127;", "&#127;"},
        {"numeric 256", "&#256;", "&#256;"},
        {"leading zero", "&#0160;", "&#0160;"},
        {"hexadecimal", "&#xA0;", "&#xA0;"},
        {"two digits", "&#16;", "&#16;"},
        {"four digits", "&#1600;", "&#1600;"},
        {"bare &", "a & b", "a & b"},
        {"& before white space at the end", "a &  ", "a &"},
        {"longest name cut short", "&frac1;", "&frac1;"},
        {"name too long", "&nbspx;", "&nbspx;"},
        {"prefix of two names", "&sup;", "&sup;"},
        {"a byte from 0x80 up breaks the match", "&am\xE9;", "&am\xE9;"},
        {"NUL breaks the match", std::string("&a") + '\0' + "mp;", std::string("&a") + '\0' + "mp;"},
    });
}

TEST(References, DecodedBytesStartNothing)
{
    // A decoded byte is not looked at again: "&amp;amp;" gives "&" and then the plain text "amp;".
    // It does count as text, so a space owed before it is written first.
    expectcells({
        {"a decoded < is no tag", "&lt;td&gt;x", "<td>x"},
        {"a decoded & is no reference", "&amp;amp;", "&amp;"},
        {"a decoded 0xA0 is no white space", " &nbsp; ", "\xA0"},
        {"the owed space comes before the reference", "a &amp; b", "a & b"},
        {"a reference counts as text for the space", "&nbsp;  x", "\xA0 x"},
        {"a reference after white space at the start", "  &amp;", "&"},
        {"numeric then a letter", "&#200;x", "\xC8x"},
    });
}

TEST(References, InputEndingInsideAReference)
{
    // The truncation ladder: each cut writes what was read and ends the pass.
    for (std::string cut : {"&acirc", "&acir", "&aci", "&ac", "&a", "&", "&#12", "&#"}) {
        // Nothing is closed, so the end of input must both write the part of the reference read so
        // far and close the table: "&#12" gives "x&#12" and a line break.
        result r = run({{"page.html", "<table><tr><td>x" + cut}}, "page.html");
        EXPECT_EQ("x" + cut + "\n", r.files["page.t00"]) << cut;
        EXPECT_EQ("error: table end tag missing in page.t00\n", r.err) << cut;
    }
}

TEST(References, OnlyInsideCells)
{
    // Five of the six references stand outside the cell: before the table, before the row, before
    // the cell, after it and after the table.
    result r = run({{"page.html", "&amp;<table>&amp;<tr>&lt;<td>&gt;</td>&quot;</tr></table>&nbsp;"}}, "page.html");
    EXPECT_EQ(">\n", r.files["page.t00"]);
}

// The trie: each node a run of pairs ended by -1, reached from one parent;
// ";" alone in its node; every name found by walking it.
TEST(References, TrieShape)
{
    std::map<int, int> parents;
    std::set<int> starts = {0};
    int nodes = 0;
    for (int i = 0; i < entitypairs; i++) {
        // An index just after a -1 begins a node and must already have been pointed to, so this
        // also requires each parent to stand before its children.
        if (starts.count(i) == 0 && (i == 0 || entity[i - 1].key == -1))
            ADD_FAILURE() << "node at " << i << " has no parent";
        if (entity[i].key == -1) {
            EXPECT_EQ(0, entity[i].value);
            nodes++;
            continue;
        }
        // The value of a ";" pair is the decoded byte; that of a letter or digit pair is the index
        // where the child node begins, so only those count as links.
        if (entity[i].key == ';') {
            EXPECT_TRUE(i == 0 || entity[i - 1].key == -1) << "';' not first in its node at " << i;
            EXPECT_EQ(-1, entity[i + 1].key) << "';' not alone in its node at " << i;
        } else {
            parents[entity[i].value]++;
            starts.insert(entity[i].value);
        }
    }
    EXPECT_EQ(entitynodes, nodes);
    EXPECT_EQ(-1, entity[entitypairs - 1].key);
    for (auto &p : parents)
        EXPECT_EQ(1, p.second) << "node " << p.first;
    // Each node but the root has a link by now, so a link into the middle of a node, or back to
    // the root, would make this count too large.
    EXPECT_EQ(size_t(entitynodes - 1), parents.size());
    for (int i = 0; i < entitycount; i++) {
        std::string name = std::string(entitylist.e[i].name) + ";";
        // Characters before the ";" move node to the child, and ";" gives the byte: "amp;" takes
        // three steps down and then reads 38. The starting -1 is no byte value, so it cannot pass
        // for a result.
        int node = 0, value = -1;
        for (char c : name) {
            int k = node;
            while (entity[k].key != -1 && entity[k].key != c)
                k++;
            ASSERT_NE(-1, entity[k].key) << name;
            if (c == ';')
                value = entity[k].value;
            else
                node = entity[k].value;
        }
        EXPECT_EQ(entitylist.e[i].value, value) << name;
    }
}
