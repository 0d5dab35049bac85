// The output name prefix of an input name.
#include "../cli/prefix.h"
#include "../convert/names.h"
#include <string>

#include <gtest/gtest.h>

TEST(Prefix, NamingRule)
{
    const struct {
        const char *arg;
        const char *prefix;
    } cases[] = {
        {"page.html", "page.t"},
        {"dir\\page.html", "dir\\page.t"},
        {"page", "page.t"},
        {"a.b.c", "a.b.t"},
        {"page.", "page.t"},
        {".hidden", ".t"},
        {"./x/page", ".t"},          // only the backslash separates directories
        {"x.d/page", "x.t"},
        {"x.d\\page", "x.d\\page.t"},
        {"a\\b.c\\d.e", "a\\b.c\\d.t"},
        {"", ".t"},
        {"dir/page.html", "dir/page.t"},
    };
    for (auto &c : cases) {
        setprefix(c.arg);
        EXPECT_EQ(c.prefix, outname) << c.arg;
        EXPECT_EQ(outname.size(), fnum) << c.arg;
    }
}

// Once copied into a fixed 256-byte buffer without a check.
TEST(Prefix, LongNames)
{
    std::string arg(5000, 'x');
    setprefix((arg + ".html").c_str());
    EXPECT_EQ(arg + ".t", outname);
    setprefix(arg.c_str());
    EXPECT_EQ(arg + ".t", outname);
    EXPECT_EQ(arg.size() + 2, fnum);
}

// Each number written over the name before, longer or shorter than it.
TEST(Prefix, TableNumbers)
{
    const struct {
        long long num;
        const char *name;
    } cases[] = {
        {0, "page.t00"},      {7, "page.t07"},       {10, "page.t10"},     {99, "page.t99"},
        {100, "page.t100"},   {-1, "page.t--"},      {999, "page.t999"},   {1000, "page.t1000"},
        {5, "page.t05"},      {-2, "page.t"},        {12345, "page.t12345"}, {100001, "page.t100001"},
        {9223372036854775807LL, "page.t9223372036854775807"},            {1000000000000000000LL, "page.t1000000000000000000"},
        {42, "page.t42"},
    };
    std::string name = "page.t";
    for (auto &c : cases) {
        setnum(name, 6, c.num);
        EXPECT_EQ(c.name, name) << c.num;
    }
}
