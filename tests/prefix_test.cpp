// The output name prefix of an input name.
#include "../cli/prefix.h"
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
