// The HTML tokenizer's quick readings of names and values, where the bytes
// are at hand, against its byte-at-a-time reading of the same input fed a
// byte to a piece, which never has them at hand.
#include "../convert/htmlscan.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Writes down every call, with the words a name is handed with.
struct recorder {
    std::string log;
    bool keepall = true;

    size_t lastput = std::string::npos;   // where the last text or value bytes start
    char lastkind = 0;

    // Text and a value's bytes come in as many calls as the pieces cut
    // them into: a call right after another of its kind goes on in it.
    void put(const char *what, const void *p, size_t n)
    {
        if ((*what == 't' || *what == 'v') && lastkind == *what && lastput == log.size()) {
            log.insert(log.size() - 1, static_cast<const char *>(p), n);
            lastput = log.size();
            return;
        }
        log += what;
        log += '[';
        log.append(static_cast<const char *>(p), n);
        log += ']';
        lastkind = *what;
        lastput = log.size();
    }
    void word(uint64_t w) { log += std::to_string(w) + ' '; }
    void text(const unsigned char *p, size_t n) { put("t", p, n); }
    void reftext(const unsigned char *p, size_t n) { put("r", p, n); }
    void lt() { log += "<"; }
    void starttag(const char *name, int n, int k, const uint64_t *w)
    {
        put("s", name, size_t(n));
        log += std::to_string(k) + ' ';
        word(w[0]);
        word(w[1]);
    }
    unsigned char attrname(const char *name, int n, uint64_t w)
    {
        put("a", name, size_t(n));
        word(w);
        // Kept or not by its first letter, so both ways of reading a value
        // are taken.
        return keepall || name[0] == 'k' ? a_keep : a_drop;
    }
    void attrbytes(const unsigned char *p, size_t n) { put("v", p, n); }
    void attrend(bool given, bool hide) { log += given ? "=" : "-", log += hide ? "h" : ""; }
    void tagend(bool selfclose) { log += selfclose ? "/>" : ">"; }
    void endtag(const char *name, int n, const uint64_t *w)
    {
        put("e", name, size_t(n));
        word(w[0]);
        word(w[1]);
    }
    int endcurrent(const unsigned char *, const unsigned char *) { return 0; }
    int wholecell(const unsigned char *, const unsigned char *) { return 0; }
    int wholerow(const unsigned char *, const unsigned char *) { return 0; }
    void attrsread(const unsigned char *, const unsigned char *) {}
    int sameattrs(const unsigned char *, const unsigned char *) { return 0; }
    void node() { log += "!"; }
    void doctype() { log += "D"; }
    void eof() { log += "$"; }
    const char *rawname() const { return nullptr; }
    bool rawclose(const char *, int, const uint64_t *) { return false; }
    bool halted() const { return false; }
};

std::string scan(const std::string &in, size_t piece, bool keepall)
{
    htmlscan s;
    startscan(s);
    recorder r;
    r.keepall = keepall;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(in.data());
    for (size_t at = 0; at < in.size(); at += piece)
        htmlfeed(s, r, b + at, b + std::min(in.size(), at + piece));
    htmlfinish(s, r);
    return r.log;
}

// Every byte, in every place of a name's first word, ends the name or goes
// on in it exactly as the table of name bytes says, and is lowered as it.
TEST(HtmlScan, NameWordAgreesWithTheNameBytes)
{
    // The plain reading is the one of machines with no vector unit: it is
    // held to the same table here.
    int (*const readers[])(const unsigned char *, uint64_t &, uint64_t &) = {
        namewordplain,
#if defined(__SSE2__)
        namewordsse2,
#endif
    };
    for (int at = 0; at < 8; at++) {
        for (int c = 0; c < 256; c++) {
            unsigned char bytes[8];
            memset(bytes, 'Q', 8);
            bytes[at] = (unsigned char)c;
            int want = 0;
            uint64_t wantlow = 0, wantdots = 0;
            while (want < 8 && htmlnamelow.c[bytes[want]]) {
                wantlow |= uint64_t(htmlnamelow.c[bytes[want]]) << (8 * want);
                if (bytes[want] == '.')
                    wantdots |= uint64_t(0x80) << (8 * want);
                want++;
            }
            for (auto read : readers) {
                uint64_t low, dots;
                int n = read(bytes, low, dots);
                ASSERT_EQ(n, want) << "byte " << c << " at " << at;
                ASSERT_EQ(low, wantlow) << "byte " << c << " at " << at;
                ASSERT_EQ(dots, wantdots) << "byte " << c << " at " << at;
            }
        }
    }
}

// Every byte, in every place of the 16 a short run of text is tested in,
// ends the run or not as the table of text stops says.
TEST(HtmlScan, TextSpanAgreesWithTheTextStops)
{
    int (*const readers[])(const unsigned char *) = {
        textspanplain,
#if defined(__SSE2__)
        textspansse2,
#endif
    };
    for (int at = 0; at < 16; at++) {
        for (int c = 0; c < 256; c++) {
            unsigned char bytes[16];
            memset(bytes, 'x', 16);
            bytes[at] = (unsigned char)c;
            int want = htmltextstops.in[c] ? at : 16;
            for (auto read : readers)
                ASSERT_EQ(read(bytes), want) << "byte " << c << " at " << at;
        }
    }
}

// Names of every length around a word's, of each kind of name byte and
// cut by each kind of byte, in start tags, attributes and end tags; and
// values no one keeps, ended by their quote or a 0 on either side of a
// word's end. Read whole, with room after, and a byte at a time.
TEST(HtmlScan, QuickReadingsAgreeWithTheBytewiseOnes)
{
    const std::string fills[] = {"a", "Z", "7", ":", "-", "_", ".", "x.Y"};
    const std::string cuts[] = {">", " ", "/", "=", "\t", "\xC3\xA9", "@", "[", "`", "{", "\"", std::string(1, '\0')};
    std::string tail = "<p>" + std::string(80, ' ') + "</p>";
    for (int len = 1; len <= 17; len++) {
        for (const std::string &f : fills) {
            std::string name;
            while ((int)name.size() < len)
                name += f;
            name.resize(size_t(len));
            if (name[0] < 'A' || (name[0] > 'Z' && name[0] < 'a'))
                name[0] = 'N';
            for (const std::string &cut : cuts) {
                std::string cases[] = {
                    "<" + name + cut + "x>t" + tail,
                    "<b " + name + cut + " k=1>t" + tail,
                    "<b " + name + "='" + name + cut + "' K=\"" + name + "\">" + tail,
                    "<b d=\"" + name + cut + "\" k=\"" + cut + name + "\">" + tail,
                    "</" + name + cut + ">t" + tail,
                };
                for (const std::string &in : cases)
                    for (bool keepall : {true, false}) {
                        std::string whole = scan(in, in.size(), keepall);
                        ASSERT_EQ(whole, scan(in, 1, keepall)) << show(in);
                        ASSERT_EQ(whole, scan(in, 7, keepall)) << show(in);
                    }
            }
        }
    }
}

// What the quick readings hand over, spelt out for the names seen most.
TEST(HtmlScan, CommonTagsAsHandedOver)
{
    std::string page = "<TD Align=\"right\" class='x'>1</td><table.x><Col.Span></Col.Span>" + std::string(80, ' ');
    std::string log = scan(page, page.size(), false);
    EXPECT_NE(log.find("s[td]2 " + std::to_string('t' | 'd' << 8) + " 0 "), std::string::npos) << log;
    EXPECT_NE(log.find("a[align]"), std::string::npos) << log;
    EXPECT_NE(log.find("a[class]"), std::string::npos) << log;
    EXPECT_NE(log.find("s[table.x]5 "), std::string::npos) << log;
    EXPECT_NE(log.find("e[col.span]"), std::string::npos) << log;
    EXPECT_EQ(log.find("v["), std::string::npos) << log;
}

} // namespace
