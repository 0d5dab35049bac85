#include "harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

scratch::scratch()
{
    char tmpl[] = "/tmp/cellsift-test-XXXXXX";
    dir = mkdtemp(tmpl);
}

scratch::~scratch()
{
    std::string cmd = "chmod -R u+w '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "cannot remove %s\n", dir.c_str());
}

void scratch::write(const std::string &name, const std::string &bytes) const
{
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        mkdir(path(name.substr(0, slash)).c_str(), 0777);
    std::ofstream f(path(name), std::ios::binary);
    f << bytes;
}

std::string scratch::read(const std::string &name) const
{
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
        std::string r = rel.empty() ? name : rel + "/" + name;
        struct stat st;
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
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
    r.out = cap.read("out");
    r.err = cap.read("err");
    std::map<std::string, std::string> after;
    listfiles(sc.dir, "", after, sc);
    for (auto &f : after) {
        auto b = before.find(f.first);
        if (b == before.end() || b->second != f.second)
            r.files.insert(f);
    }
    return r;
}
std::string show(const std::string &bytes)
{
    std::string s;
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

long peakkib(const std::string &dir, const std::string &cmd)
{
    // GNU time forks the program from a process of its own: a child forked
    // from this test would start with the test's memory counted as its peak.
    // Without address-space randomisation the libraries land in the same
    // places every time, and the figure repeats.
    std::string norandom = system("command -v setarch >/dev/null && setarch -R true 2>/dev/null") == 0 ? "setarch -R " : "";
    std::string line = "cd '" + dir + "' && /usr/bin/time -f %M -o peak.kib " + norandom + cmd;
    if (system(line.c_str()) != 0)
        return -1;
    std::ifstream f(dir + "/peak.kib");
    long kib = -1;
    f >> kib;
    return kib;
}
