// The output name prefix of an input file.
#pragma once

// Sets outname to the prefix of the table files of the input named arg, and
// fnum just after it: "page.html" gives "page.t".
void setprefix(const char *arg);
