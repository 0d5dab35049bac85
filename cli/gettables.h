// One input file through the pass, its tables to files.
#pragma once

#include <cstddef>
#include <cstdio>

// Writes every table of the input to its own file, named from outname.
// name is the input as given, for messages; readsize caps each read, so that
// tests can cut the input anywhere. The input stream is left open.
void gettables(FILE *in, const char *name, size_t readsize = 0);
