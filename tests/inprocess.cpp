/*
 * Runs the conversion inside the test process, which is much cheaper than starting the program for
 * each input. Its output goes to descriptors 1 and 2, so these are pointed at temporary files for
 * the length of the call and then put back.
 */
#include "inprocess.h"

#include "../cli/gettables.h"
#include "../cli/lines.h"
#include "../cli/prefix.h"

#include <cstdio>
#include <dirent.h>
#include <unistd.h>

static std::string readall(FILE *f)
{
    std::string s;
    // The descriptors made by dup2 share the file's offset, which the writing left at the end.
    rewind(f);
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
        s.append(buf, n);
    return s;
}

caught passover(const std::string &path, const std::string &prefix, size_t readsize)
{
    caught c;
    FILE *in = fopen(path.c_str(), "rb");
    if (!in) {
        c.err = "cannot open " + path;
        return c;
    }
    outname = prefix;
    // For the prefix "page.t" this is 6.
    fnum = outname.size();
    FILE *out = tmpfile(), *err = tmpfile();
    // Anything the test itself has buffered must go out now, or it would land in the capture.
    fflush(stdout);
    fflush(stderr);
    int keptout = dup(1), kepterr = dup(2);
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    gettables(in, "page.html", readsize);
    // The output has to be flushed while 1 and 2 still lead to the temporary files.
    flushout();
    fflush(stdout);
    fflush(stderr);
    dup2(keptout, 1);
    dup2(kepterr, 2);
    close(keptout);
    close(kepterr);
    fclose(in);
    c.out = readall(out);
    c.err = readall(err);
    fclose(out);
    fclose(err);
    return c;
}

std::map<std::string, std::string> takefiles(const std::string &dir)
{
    std::map<std::string, std::string> files;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name, path = dir + "/" + name;
        // Matches only at position 0, so the input "page.html" stays in place.
        if (name.rfind("page.t", 0) != 0)
            continue;
        if (FILE *f = fopen(path.c_str(), "rb")) {
            files[name] = readall(f);
            fclose(f);
        }
        // Removed once read, so that the next pass over the same directory starts without old
        // tables.
        unlink(path.c_str());
    }
    closedir(d);
    return files;
}
