// The pass's events written down as text, so that two feedings of the same
// input can be compared: text cut by a piece's end is joined again.
#pragma once

#include "../convert/gettables.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

struct recorder {
    std::string log;
    bool intext = false;
    long long refuse = -1;   // the number of a table to refuse, or -1

    void say(const std::string &what)
    {
        if (intext)
            log += '\n';
        log += what;
        log += '\n';
        intext = false;
    }
    bool begin(long long num)
    {
        say("open " + std::to_string(num));
        return num != refuse;
    }
    void end(long long num) { say("close " + std::to_string(num)); }
    void row() { say("row"); }
    void cell() { say("cell"); }
    void text(const unsigned char *p, size_t n)
    {
        if (!intext)
            log += "text ";
        log.append(reinterpret_cast<const char *>(p), n);
        intext = true;
    }
    void ref(unsigned char b) { say("ref " + std::to_string(b)); }
    void nested(long long num) { say("nested " + std::to_string(num)); }
    void deep() { say("deep"); }
    void unmatched(long long num) { say("unmatched " + std::to_string(num)); }
    void missing(long long num) { say("missing " + std::to_string(num)); }
};

// The events of html fed in pieces of the given sizes (the rest in one
// piece), with table number refuse refused, the pieces marked the given way.
inline std::string events(const std::string &html, const std::vector<size_t> &sizes, long long refuse = -1,
                          simdpath path = chosenpath())
{
    auto s = std::make_unique<pass>();
    recorder r;
    r.refuse = refuse;
    startpass(*s);
    setpath(*s, path);
    size_t at = 0;
    for (size_t n : sizes) {
        n = std::min(n, html.size() - at);
        feed(*s, r, html.data() + at, n);
        at += n;
    }
    feed(*s, r, html.data() + at, html.size() - at);
    finish(*s, r);
    return r.log;
}

// Piece sizes drawn from seed: mostly tiny, now and then large.
inline std::vector<size_t> randompieces(size_t total, unsigned seed)
{
    std::mt19937 g(seed);
    std::vector<size_t> sizes;
    for (size_t sum = 0; sum < total;) {
        size_t n = g() % 4 == 0 ? g() % 300 : g() % 9;
        sizes.push_back(n);
        sum += n;
    }
    return sizes;
}
