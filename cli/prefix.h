// The output name prefix of an input file.
#pragma once

#include <cstddef>
#include <string>

// The output name: the prefix built from the argument, then the table number
// written at fnum. Rebuilt for every argument and kept for the whole run.
extern std::string outname;
extern size_t fnum;

// Sets outname to the prefix of the table files of the input named arg, and
// fnum just after it: "page.html" gives "page.t".
void setprefix(const char *arg);
