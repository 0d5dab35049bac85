// Runs the built program in a scratch directory and collects everything it
// wrote: the files, both output streams and the exit status.
#pragma once

#include <map>
#include <string>
#include <vector>

struct result {
    int status;
    std::string out;
    std::string err;
    std::map<std::string, std::string> files;   // written by the program
};

// A scratch directory, removed with everything in it when the object goes.
struct scratch {
    std::string dir;
    scratch();
    ~scratch();
    std::string path(const std::string &name) const { return dir + "/" + name; }
    void write(const std::string &name, const std::string &bytes) const;
    std::string read(const std::string &name) const;
};

// Writes the input files into a new scratch directory and runs the shell
// commands of setup there; then runs the program with args (shell words, so
// they may be quoted), after the commands of limits in the same shell, and
// gathers the regular files that are new or changed.
result run(const std::vector<std::pair<std::string, std::string>> &inputs,
           const std::string &args, const std::string &setup = "", const std::string &limits = "");

// Bytes made visible: tabs as \t, line breaks as \n, others as \xNN.
std::string show(const std::string &bytes);

// The banner followed by one progress line for each table file named.
std::string progress(const std::vector<std::string> &names);

// Runs the program in dir on input, its standard output to the file out, and
// returns the most memory seen in its page tables, sampled every 2 ms while
// it runs: all resident pages, and the anonymous ones, which are the
// program's own. Exact, unlike the kernel's running count of a process's
// peak, and the anonymous figure is free of the shared library pages that
// count as resident in one run and not in the next. The input should be a
// FIFO whose writer holds it open a moment at the end, so that the samples
// see every buffer in use. Both are -1 when the program does not exit with
// status 0.
struct memuse {
    long rss;
    long anon;
};
memuse sampled(const std::string &dir, const std::string &input, const std::string &out);
