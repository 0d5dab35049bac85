/*
 * Runs the built program as a separate process, for tests that compare what it leaves behind. One
 * way goes through a shell in a fresh scratch directory and compares the regular files before and
 * after; the other forks and execs directly, so that the child's pid is known and its memory can
 * be read from /proc while it runs. The remaining functions build or print the text that tests
 * compare.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

scratch::scratch()
{
    char tmpl[] = "/tmp/cellsift-test-XXXXXX";
    // mkdtemp replaces the X's in place, so the template has to be a writable array, not a
    // literal.
    dir = mkdtemp(tmpl);
}

scratch::~scratch()
{
    // A test may have taken write permission from a directory, and rm could then not unlink what
    // is in it, so the permission is given back first.
    std::string cmd = "chmod -R u+w '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "cannot remove %s\n", dir.c_str());
}

void scratch::write(const std::string &name, const std::string &bytes) const
{
    // Makes each parent in turn: for "a/b/c" first "a", then "a/b". The result of mkdir is
    // ignored, as a parent may be there from an earlier file.
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        mkdir(path(name.substr(0, slash)).c_str(), 0777);
    std::ofstream f(path(name), std::ios::binary);
    f << bytes;
}

std::string scratch::read(const std::string &name) const
{
    // A file that cannot be opened reads as an empty string, so a test that must tell the two
    // apart has to check for the file itself.
    std::ifstream f(path(name), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Every regular file below dir, by its path relative to dir.
static void listfiles(const std::string &dir, const std::string &rel, std::map<std::string, std::string> &into,
                      const scratch &sc)
{
    DIR *d = opendir((dir + rel).c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        // At the top rel is empty and r is a bare name; below it rel starts with a slash, as in
        // "/d", giving "/d/x". That slash is cut off again for the key, "d/x".
        std::string r = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        // lstat does not follow links, so a symbolic link is neither listed nor descended into. A
        // FIFO is passed over too; opening one here could block.
        if (lstat((dir + "/" + r).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            listfiles(dir, "/" + r, into, sc);
        else if (S_ISREG(st.st_mode))
            into[r[0] == '/' ? r.substr(1) : r] = sc.read(r[0] == '/' ? r.substr(1) : r);
    }
    closedir(d);
}

result run(const std::vector<std::pair<std::string, std::string>> &inputs, const std::string &args,
           const std::string &setup, const std::string &limits)
{
    // The captured streams go to a directory of their own, or they would show up among the files
    // written.
    scratch sc, cap;
    for (auto &in : inputs)
        sc.write(in.first, in.second);
    if (!setup.empty() && system(("cd '" + sc.dir + "' && " + setup).c_str()) != 0)
        ADD_FAILURE() << "setup failed: " << setup;
    std::map<std::string, std::string> before;
    listfiles(sc.dir, "", before, sc);
    // The streams are redirected before any limit is set, as the shell needs
    // descriptors of its own for that; the program starts with no others
    // below 10, so that a limit on descriptors means the same every time.
    std::string cmd = "cd '" + sc.dir + "' && exec >'" + cap.path("out") + "' 2>'" + cap.path("err") +
                      "' </dev/null 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- && { " + limits + "\nexec '" + CELLSIFT_BIN + "' " + args + "\n}";
    int st = system(cmd.c_str());
    result r;
    // Since the shell execs the program, a signal that ends it is seen here directly: signal 11
    // gives 1011, which no exit status, at most 255, can equal.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
    r.out = cap.read("out");
    r.err = cap.read("err");
    std::map<std::string, std::string> after;
    listfiles(sc.dir, "", after, sc);
    for (auto &f : after) {
        auto b = before.find(f.first);
        // Contents are compared, not times: a file rewritten with the same bytes is not reported,
        // nor is one that was deleted.
        if (b == before.end() || b->second != f.second)
            r.files.insert(f);
    }
    return r;
}
std::string show(const std::string &bytes)
{
    std::string s;
    // Taken as unsigned char, bytes from 0x80 up stay positive and print as two digits, 0xC3 as
    // \xC3. The backslash is doubled so that one in the input cannot pass for an escape.
    for (unsigned char c : bytes) {
        if (c == '\t')
            s += "\\t";
        else if (c == '\n')
            s += "\\n";
        else if (c == '\\')
            s += "\\\\";
        else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        } else
            s += char(c);
    }
    return s;
}

std::string progress(const std::vector<std::string> &names)
{
    std::string s = "Cellsift v1.0\n";
    for (auto &n : names)
        s += "writing HTML table to file: " + n + "\n";
    return s;
}

memuse sampled(const std::string &dir, const std::string &input, const std::string &out)
{
    memuse most{0, 0};
    pid_t pid = fork();
    if (pid < 0)
        return {-1, -1};
    if (pid == 0) {
        // Opened before the chdir, while a relative dir still resolves from the test's own
        // directory.
        int o = open((dir + "/" + out).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int n = open("/dev/null", O_WRONLY);
        if (chdir(dir.c_str()) != 0 || o < 0 || n < 0 || dup2(o, 1) < 0 || dup2(n, 2) < 0)
            _exit(127);
        execl(CELLSIFT_BIN, CELLSIFT_BIN, input.c_str(), static_cast<char *>(nullptr));
        // Reached only if the exec failed. _exit skips the exit handlers and stream buffers copied
        // from the test; the status 127 becomes -1 in both figures.
        _exit(127);
    }
    // Until it execs, the child is a copy of this test, whose memory does not
    // count; from then on /proc names the program.
    char want[4096], exe[4096];
    ssize_t wn = realpath(CELLSIFT_BIN, want) ? ssize_t(strlen(want)) : -1;
    std::string proc = "/proc/" + std::to_string(pid);
    int status = 0;
    // WNOHANG returns 0 as long as the child runs; the call that ends the loop also reaps it and
    // fills in status.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        ssize_t en = readlink((proc + "/exe").c_str(), exe, sizeof exe);
        // readlink writes no terminating null, hence the comparison by length and then bytes.
        if (en == wn && memcmp(exe, want, size_t(en)) == 0) {
            std::ifstream f(proc + "/smaps_rollup");
            std::string key;
            long kib;
            f.ignore(1 << 20, '\n');   // the line naming the range
            while (f >> key >> kib) {
                // The two peaks are kept separately and may come from different samples.
                if (key == "Rss:")
                    most.rss = std::max(most.rss, kib);
                else if (key == "Anonymous:")
                    most.anon = std::max(most.anon, kib);
                f.ignore(1 << 20, '\n');
            }
        }
        usleep(2000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {-1, -1};
    return most;
}
