// A second, deliberately plain account of the pass: one byte at a time with
// a current byte and a re-examine mark, the table stack as a few fields, and
// reference names looked up in a list rather than a trie. It holds nothing
// of the program's code, so the real pass, with its whole-run scans and
// refills, can be checked against it on any input.
#pragma once

#include <map>
#include <string>

struct modelresult {
    std::map<std::string, std::string> files;   // by name, prefix included
    std::string out;
    std::string err;
};

// What the pass must write for input, naming its table files from prefix.
// Every table file is taken to open and every write to succeed.
modelresult model(const std::string &input, const std::string &prefix);
