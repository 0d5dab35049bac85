// The command's two output streams, written in whole lines: progress lines
// on standard output, gathered so that each write holds only whole lines and
// at most PIPE_BUF bytes, and error lines on standard error, one write each.
// Processes that share a log or a pipe then interleave only at line ends.
#pragma once

#include <cstddef>

// A line for standard output, its line break included.
void outline(const char *p, size_t n);

// Writes what standard output has gathered.
void flushout();

// An error line for standard error, formatted as printf does with one
// string argument (or none); what standard output has gathered goes first,
// so that both read in order where they go to one place.
void errline(const char *fmt, const char *arg = nullptr);
