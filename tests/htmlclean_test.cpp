// A cell's text cleaned as pandas cleans it, held against that rule written
// out plainly: Python's strip(), then each match of [\r\n]+|\s{2,} made one
// space. The bytes are ASCII and the white space Python's: \t to \r, \x1c
// to \x1f and the space. The quick ways of the cleaning each take texts of
// some lengths and some bytes, so the cases cross their edges: 16 and 32
// bytes, a word's 8, white space at either end and between.
#include "../convert/htmlgrid.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

bool white(unsigned char c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
}

std::string byrule(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && white((unsigned char)s[a]))
        a++;
    while (b > a && white((unsigned char)s[b - 1]))
        b--;
    std::string out;
    for (size_t i = a; i < b;) {
        unsigned char c = (unsigned char)s[i];
        size_t j = i;
        // The regex tries its first branch before its second.
        while (j < b && (s[j] == '\r' || s[j] == '\n'))
            j++;
        if (j == i)
            while (j < b && white((unsigned char)s[j]))
                j++;
        if (j > i && (c == '\r' || c == '\n' || j - i >= 2)) {
            out += ' ';
            i = j;
        } else {
            out += char(c);
            i++;
        }
    }
    return out;
}

std::string cleaned(const std::string &s)
{
    // The text lies at the end of its room, padded as the cleaning asks,
    // with bytes after it that it must not take in.
    std::vector<unsigned char> in(s.begin(), s.end());
    in.insert(in.end(), cleanpad, 'x');
    std::vector<char> out(s.size() + cleanpad, '#');
    size_t n = cleantext(in.data(), s.size(), out.data());
    return std::string(out.data(), n);
}

TEST(HtmlClean, CasesAtTheEdgesOfEachWay)
{
    const std::string cases[] = {
        "",
        " ",
        "\n",
        "42%",
        "317788.42",
        "a b",
        "a  b",
        "a\nb",
        "a\n b",
        "a \nb",
        "a\r\nb",
        "a\tb",
        "a\t\tb",
        "a\x0b"
        "b",
        "a\x1c"
        "b",
        " a",
        "\na",
        "a ",
        "a \n \n",
        "market,\nsouth,\n",
        "the region figures revenue ",
        "fifteen bytes.x",
        "sixteen bytes.xy",
        "seventeen bytes.x",
        "sixteen bytes.x ",
        "fifteen bytes. \n",
        "thirty-one bytes of text, here.",
        "thirty-two bytes of text, here..",
        "thirty-three bytes of text, here.",
        "thirty-one bytes of text here, ",
        "a b c d e f g h i j k l m n o p q",
        "word\x7f"
        "word",
        "caf\xc3\xa9 au lait",
        "a\n\nb",
        "a \n\n b",
    };
    for (const std::string &s : cases)
        EXPECT_EQ(cleaned(s), byrule(s)) << "text [" << s << "]";
}

TEST(HtmlClean, RandomTextsAsTheRule)
{
    // Mostly letters, so that words form, with every kind of white space,
    // a control byte and DEL among them.
    const char bytes[] = "aaaaaaaabbbbcc..,,     \n\n\r\t\x0b\x0c\x1c\x1f\x01\x7f";
    std::mt19937 rng(7);
    for (int k = 0; k < 200000; k++) {
        size_t n = rng() % 41;
        std::string s;
        for (size_t i = 0; i < n; i++)
            s += bytes[rng() % (sizeof bytes - 1)];
        std::string want = byrule(s);
        ASSERT_EQ(cleaned(s), want) << "text of " << n << " bytes [" << s << "]";
    }
}

} // namespace
