// The table stack: one output file per open table; separators are written by
// the next start tag, never by end tags.
#include "tablestack.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string outname;
size_t fnum;

// Completes outname with a table number, at least two digits, or with "--"
// for the ignored table.
static void setnum(long long num)
{
    char digits[24];
    char *d = digits + sizeof digits;
    if (num < 0) {
        *--d = '-';
        *--d = '-';
    } else {
        do {
            *--d = char('0' + num % 10);
            num /= 10;
        } while (num);
        if (d == digits + sizeof digits - 1)
            *--d = '0';
    }
    // Mostly the number is as long as the one before: written in place.
    size_t n = size_t(digits + sizeof digits - d);
    if (outname.size() != fnum + n)
        outname.resize(fnum + n);
    memcpy(&outname[fnum], d, n);
}

// The progress line for the table file outname names, in one write.
static void progress()
{
    static const char head[] = "writing HTML table to file: ";
    static std::string line;
    line.assign(head, sizeof head - 1);
    line.append(outname);
    line.push_back('\n');
    fwrite(line.data(), 1, line.size(), stdout);
}

static void error(const char *fmt, const char *arg)
{
    // Progress lines come first where both streams go to one place.
    fflush(stdout);
    fprintf(stderr, fmt, arg);
}

void flushtable(tablerec &t)
{
    const unsigned char *p = t.buf;
    size_t n = t.len;
    while (n && !t.failed) {
        ssize_t k = write(t.fd, p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            t.failed = true;
        else
            p += k, n -= size_t(k);
    }
    if (t.len)
        t.flushed = true;
    t.len = 0;
}

// Writes the final line break and closes the file; outname names it.
static void closetable(tablerec &t)
{
    put(t, '\n');
    flushtable(t);
    if (close(t.fd) != 0 || t.failed)
        error("error: cannot write %s\n", outname.c_str());
    t.fd = -1;
}

// Opens the table file outname names, creating it or emptying it. A file that
// exists already may be the input itself, by another name or through a
// link, and is then left alone: returns -2. Returns -1 when it cannot be
// opened.
static int opentable(const pass &s)
{
    const char *name = outname.c_str();
    // Most table files are new, and then one call does.
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST)
        return fd;
    // It exists, or is a link to what may not yet.
    fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return -1;
    }
    if (s.inknown && st.st_dev == s.indev && st.st_ino == s.inino) {
        close(fd);
        return -2;
    }
    if (S_ISREG(st.st_mode) && st.st_size > 0 && ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Keeps top in step with level, for the row and cell tags.
static void settop(pass &s)
{
    s.top = s.level >= 0 ? &s.tables[s.level] : nullptr;
}

void tablereset(pass &s)
{
    struct stat st;
    s.inknown = fstat(fileno(s.in.fp), &st) == 0;
    s.indev = s.inknown ? st.st_dev : 0;
    s.inino = s.inknown ? st.st_ino : 0;
    s.level = -1;
    s.skipped = 0;
    s.tablecount = 0;
    s.incell = nullptr;
    s.hastext = 0;
    s.pendspace = 0;
    settop(s);
}

bool tablestart(pass &s)
{
    s.incell = nullptr;
    if (s.skipped > 0) {
        s.skipped++;
        return true;
    }
    if (++s.level >= maxlevel) {
        fflush(stdout);
        fprintf(stderr, "error: nesting depth exceeds %d - ignored.\n", maxlevel);
        s.skipped = 1;
        s.level = -1;
        settop(s);
        return true;
    }
    setnum(s.tablecount);
    tablerec &t = s.tables[s.level];
    // The table's own buffer gathers whole blocks, so a plain descriptor
    // is all the file needs.
    t.fd = opentable(s);
    if (t.fd < 0) {
        error(t.fd == -2 ? "error: %s would overwrite the input file - aborting input file.\n"
                         : "error: cannot open %s - aborting input file.\n",
              outname.c_str());
        s.level--;
        settop(s);
        return false;
    }
    progress();
    t.num = s.tablecount++;
    t.firstrow = 1;
    t.firstcell = 1;
    t.flushed = false;
    t.failed = false;
    t.len = 0;
    settop(s);
    return true;
}

void tableend(pass &s)
{
    s.incell = nullptr;
    if (s.level >= 0) {
        closetable(s.tables[s.level]);
    } else if (s.skipped > 0) {
        // The ignored ninth table is named "--" in the eighth table's file,
        // which is current again from here on.
        if (--s.skipped == 0) {
            s.level = maxlevel;
            setnum(-1);
        }
    } else {
        error("error: unmatched table end tag (previous: %s)\n", outname.c_str());
    }
    if (s.level >= 0 && --s.level >= 0) {
        // The reference goes wherever the enclosing file has got to; the
        // rest of that cell is dropped, as incell is now clear.
        tablerec &t = s.tables[s.level];
        put(t, '<');
        putrun(t, reinterpret_cast<const unsigned char *>(outname.data()), outname.size());
        put(t, '>');
        setnum(t.num);
    }
    settop(s);
}

void endofinput(pass &s)
{
    // Inside an ignored table all eight levels are still open.
    if (s.skipped > 0) {
        s.skipped = 0;
        s.level = maxlevel - 1;
    }
    for (; s.level >= 0; s.level--) {
        tablerec &t = s.tables[s.level];
        setnum(t.num);
        error("error: table end tag missing in %s\n", outname.c_str());
        closetable(t);
    }
    settop(s);
}
