// Runs the conversion pass inside the test's own process, for tests that go
// through many inputs or cut the input into reads of a chosen size.
#pragma once

#include <cstddef>
#include <map>
#include <string>

struct caught {
    std::string out;   // what the pass wrote to standard output
    std::string err;   // and to standard error
};

// Converts the file at path, naming its table files from prefix (such as
// "/tmp/x/page.t"), with reads of at most readsize bytes (0: the usual).
caught passover(const std::string &path, const std::string &prefix, size_t readsize);

// The table files a pass wrote into dir (those named page.t...), by name,
// removed from dir so that the next pass starts from nothing.
std::map<std::string, std::string> takefiles(const std::string &dir);
