// The marks of a piece: every kernel the processor runs gives, for any
// bytes, a bit for exactly the bytes of the set, white space included when
// asked for; the same bits as a plain look at each byte.
#include "../convert/blocks.h"
#include "../convert/htmlmarks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

static bool white(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whether a byte is in a set, one byte at a time.
template <bool ws, unsigned char... b> static bool plainin(unsigned char c, byteset<ws, b...>)
{
    return ((c == b) || ...) || (ws && white(c));
}

// The HTML tokenizer's text stops: every control byte but tab, line feed
// and carriage return, "<", and "&" when asked.
template <bool amp> static bool plainin(unsigned char c, textbytes<amp>)
{
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == '<' || (amp && c == '&');
}

template <class set> static std::vector<uint64_t> plainmarks(const std::string &bytes, set)
{
    std::vector<uint64_t> m(bytes.size() / 64);
    for (size_t i = 0; i < m.size() * 64; i++)
        if (plainin(static_cast<unsigned char>(bytes[i]), set()))
            m[i / 64] |= uint64_t(1) << (i % 64);
    return m;
}

// Every byte value, and runs of the bytes sets are made of, in every place
// of a word.
static std::string somebytes(unsigned seed)
{
    std::mt19937 g(seed);
    std::string s;
    for (int b = 0; b < 256; b++)
        s += char(b);
    const std::string often = "<>&- \t\n\v\f\r=\"x";
    // Odd and even counts of words, for kernels that take two a turn.
    while (s.size() < 64 * (37 + seed % 4))
        s += g() % 2 ? often[g() % often.size()] : char(g());
    return s;
}

template <class set> static void samemarks(const char *what)
{
    SCOPED_TRACE(what);
    for (unsigned seed = 0; seed < 20; seed++) {
        std::string bytes = somebytes(seed);
        std::vector<uint64_t> want = plainmarks(bytes, set());
        for (int path = 0; path < simdpaths; path++) {
            if (!canrun(simdpath(path)))
                continue;
            SCOPED_TRACE(pathname[path]);
            // From every place, so that loads meet every alignment.
            for (size_t at : {size_t(0), size_t(1), size_t(7), size_t(33)}) {
                std::string piece = bytes.substr(at) + std::string(at, 'x');
                std::vector<uint64_t> got(want.size());
                markerfor<set>(simdpath(path))(reinterpret_cast<const unsigned char *>(piece.data()), got.size(),
                                                 got.data());
                ASSERT_EQ(plainmarks(piece, set()), got) << "seed " << seed << " from " << at;
            }
        }
    }
}

TEST(Blocks, EveryKernelMarksExactlyTheSet)
{
    samemarks<byteset<false, '<', '>'>>("< and >, one bit apart");
    samemarks<byteset<false, '<', '&'>>("< and &");
    samemarks<byteset<false, '-', '>', 'x'>>("three bytes");
    samemarks<byteset<true, '<', '&'>>("< and & and white space");
    samemarks<byteset<true>>("white space alone");
    samemarks<byteset<false, 0x80, 0xFF>>("bytes of the top half");
    samemarks<textbytes<true>>("the end of HTML text, with &");
    samemarks<textbytes<false>>("the end of raw text");
}

// A word for each of two bytes, side by side: on every kernel, the bits of
// a plain look for each byte alone, with the bytes in every place of a word
// and loads at every alignment.
template <unsigned char a, unsigned char b> static void sameeach(const char *what)
{
    SCOPED_TRACE(what);
    for (unsigned seed = 0; seed < 20; seed++) {
        std::string bytes = somebytes(seed);
        for (size_t at : {size_t(0), size_t(1), size_t(7), size_t(33)}) {
            std::string piece = bytes.substr(at) + std::string(at, 'x');
            std::vector<uint64_t> wanta = plainmarks(piece, byteset<false, a>());
            std::vector<uint64_t> wantb = plainmarks(piece, byteset<false, b>());
            std::vector<uint64_t> want;
            for (size_t k = 0; k < wanta.size(); k++) {
                want.push_back(wanta[k]);
                want.push_back(wantb[k]);
            }
            for (int path = 0; path < simdpaths; path++) {
                if (!canrun(simdpath(path)))
                    continue;
                SCOPED_TRACE(pathname[path]);
                // One word more than asked for, which the kernel leaves alone.
                std::vector<uint64_t> got(want.size() + 2, 0x5555);
                eachmarker<a, b>(simdpath(path))(reinterpret_cast<const unsigned char *>(piece.data()), wanta.size(),
                                                 got.data());
                ASSERT_EQ(0x5555u, got[want.size()]) << "seed " << seed << " from " << at;
                got.resize(want.size());
                ASSERT_EQ(want, got) << "seed " << seed << " from " << at;
            }
        }
    }
}

TEST(Blocks, EveryKernelMarksEachByteApart)
{
    sameeach<'<', '>'>("< and >, one bit apart");
    sameeach<'>', '<'>("the same the other way round");
    sameeach<'<', '&'>("< and &");
    sameeach<0x00, 0x80>("0 and 0x80, the top bit apart");
    sameeach<0x7F, 0xFF>("0x7F and 0xFF");
}

// A way the processor lacks falls back to the widest narrower one it runs;
// the chosen way is one it runs.
TEST(Blocks, ChosenWaysRun)
{
    EXPECT_TRUE(canrun(simdportable));
    EXPECT_TRUE(canrun(chosenpath()));
    for (int path = 0; path < simdpaths; path++)
        EXPECT_NE(nullptr, (markerfor<byteset<false, '<'>>(simdpath(path))));
}
