// Fuzz target: the whole pass over arbitrary bytes, read in one block and
// again a byte at a time, and fed in random pieces, marked every way the
// processor runs. Checks what must hold for every input: the same
// files and messages either way, and as the plain byte-at-a-time account of
// the pass gives them, one progress line per table file, every
// table file ending in a line break, no white space in cell text other than
// single spaces between visible bytes, and the input left as it was.
#include "../tests/events.h"
#include "../tests/inprocess.h"
#include "../tests/model.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

static std::string dir;

static std::string slurp(const std::string &path)
{
    std::string s;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        fclose(f);
    }
    return s;
}

static void fail(const char *what, const std::string &detail = "")
{
    fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
    abort();
}

struct outcome {
    std::map<std::string, std::string> files;
    std::string out, err;
};

// Runs the pass, and takes everything it wrote, removing the table files
// again.
static outcome convert(const std::string &input, size_t readsize)
{
    caught c = passover(input, dir + "/page.t", readsize);
    outcome r;
    r.out = c.out;
    r.err = c.err;
    r.files = takefiles(dir);
    return r;
}

static void check(const outcome &r)
{
    std::string progress;
    for (auto &f : r.files) {
        const std::string &t = f.second;
        if (t.empty() || t.back() != '\n')
            fail("table file without its final line break:", f.first);
        for (size_t i = 0; i < t.size(); i++) {
            unsigned char c = t[i];
            if (c == '\v' || c == '\f' || c == '\r')
                fail("white space other than separators in", f.first);
            if (c == ' ' && (i == 0 || t[i - 1] == ' ' || t[i - 1] == '\t' || t[i - 1] == '\n' || t[i + 1] == ' ' ||
                             t[i + 1] == '\t' || t[i + 1] == '\n'))
                fail("a space that is not between visible bytes in", f.first);
        }
    }
    size_t lines = 0;
    for (size_t at = 0; (at = r.out.find("writing HTML table to file: ", at)) != std::string::npos; at++)
        lines++;
    if (lines != r.files.size())
        fail("progress lines and table files differ in number");
    for (size_t at = 0; at < r.err.size(); at = r.err.find('\n', at) + 1)
        if (r.err.compare(at, 7, "error: ") != 0)
            fail("a message not beginning with error:");
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Every run writes and reads back files: TMPDIR may put them in memory.
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/cellsift-fuzz-XXXXXX";
    if (!mkdtemp(&tmpl[0]))
        abort();
    dir = tmpl;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input = dir + "/page.html";
    std::string bytes(reinterpret_cast<const char *>(data), size);
    if (FILE *f = fopen(input.c_str(), "wb")) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    outcome whole = convert(input, 0);
    check(whole);
    // Byte by byte, every state of the scanner meets a refill.
    outcome bybyte = convert(input, 1);
    if (whole.files != bybyte.files || whole.out != bybyte.out || whole.err != bybyte.err)
        fail("reading a byte at a time changed the result");
    modelresult m = model(bytes, dir + "/page.t");
    std::map<std::string, std::string> files;
    for (auto &f : m.files)
        files[f.first.substr(dir.size() + 1)] = f.second;
    if (whole.files != files || whole.out != m.out || whole.err != m.err)
        fail("the pass and its plain account differ");
    if (slurp(input) != bytes)
        fail("the input was changed");
    // Fed in random pieces, drawn from the input itself so that a failure
    // repeats, the pass gives the events of one piece, whichever way the
    // processor can mark the pieces.
    unsigned seed = 0;
    for (unsigned char c : bytes)
        seed = seed * 31 + c;
    std::string one = events(bytes, {});
    for (int path = 0; path < simdpaths; path++)
        if (canrun(simdpath(path)) && one != events(bytes, randompieces(size, seed), -1, simdpath(path)))
            fail("feeding in pieces changed the events, marked the way of", pathname[path]);
    return 0;
}
