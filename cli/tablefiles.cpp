// The table files of one input: opened by the table's start, written through
// a buffer of their own, closed with a final line break.
#include "tablefiles.h"

#include "../convert/names.h"
#include "lines.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void flushtable(tablefile &t)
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
            p += k, n -= size_t(k), t.written += k;
    }
    t.len = 0;
}

// Opens the table file outname names, creating it, or to be written over
// from its start: emptying a file and writing it again makes some file
// systems force its data out when it is closed, which makes re-runs many
// times slower. t.old is what it held, cut off when it is closed. A file that
// exists already may be the input itself, by another name or through a link,
// and is then left alone: returns -2. Returns -1 when it cannot be opened.
static int opentable(const tablefiles &h, tablefile &t, const char *name)
{
    t.old = 0;
    // Most table files are new, and then one call does.
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST)
        return fd;
    // It exists, or is a link to what may not yet.
    fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        return -1;
    }
    if (h.inknown && st.st_dev == h.indev && st.st_ino == h.inino) {
        ::close(fd);
        return -2;
    }
    if (S_ISREG(st.st_mode))
        t.old = st.st_size;
    return fd;
}

tablefiles tables;

void tablefiles::flushfiles()
{
    tables.flushcur();
}

void tablefiles::tostray()
{
    at = stray;
    full = stray;
}

void tablefiles::tocur()
{
    if (!cur)
        return tostray();
    at = cur->buf + cur->len;
    full = cur->buf + outsize - pieceout;
    makeroom();
}

void tablefiles::flushcur()
{
    if (!cur || ignoring) {
        at = stray;
        return;
    }
    cur->len = size_t(at - cur->buf);
    flushtable(*cur);
    at = cur->buf;
}

void tablefiles::putrun(const unsigned char *p, size_t n)
{
    if (!cur || ignoring)
        return;
    unsigned char *end = cur->buf + outsize;
    while (n > size_t(end - at)) {
        size_t k = size_t(end - at);
        memcpy(at, p, k);
        at = end;
        flushcur();
        p += k;
        n -= k;
    }
    memcpy(at, p, n);
    at += n;
}

void startfiles(tablefiles &h, int fd)
{
    struct stat st;
    h.inknown = fstat(fd, &st) == 0;
    h.indev = h.inknown ? st.st_dev : 0;
    h.inino = h.inknown ? st.st_ino : 0;
    h.depth = 0;
    h.cur = nullptr;
    h.ignoring = false;
    h.tostray();
    h.linenum = -2;
    h.linefits = fnum + 20 <= linename;
    memcpy(h.line, linestart, linehead);
    if (h.linefits)
        memcpy(h.line + linehead, outname.data(), fnum);
}

bool tablefiles::begin(long long num)
{
    tablefile &t = files[depth];
    const char *name;
    if (linefits) {
        if (num != linenum + 1 || linenum < 0 || !nextnum(line + linehead + fnum, line + lineend)) {
            lineend = linehead + fnum + numlen(num);
            putnum(line + lineend, num);
        }
        linenum = num;
        line[lineend] = '\0';
        name = line + linehead;
    } else {
        setnum(outname, fnum, num);
        name = outname.c_str();
    }
    // The table's own buffer gathers whole blocks, so a plain descriptor
    // is all the file needs.
    t.fd = opentable(*this, t, name);
    if (t.fd < 0) {
        setnum(outname, fnum, num);
        errline(t.fd == -2 ? "error: %s would overwrite the input file - aborting input file.\n"
                         : "error: cannot open %s - aborting input file.\n",
              outname.c_str());
        return false;
    }
    if (linefits) {
        line[lineend] = '\n';
        outline(line, lineend + 1);
    } else {
        std::string whole = linestart + outname + '\n';
        outline(whole.data(), whole.size());
    }
    t.failed = false;
    t.written = 0;
    t.len = 0;
    if (cur)
        cur->len = size_t(at - cur->buf);
    cur = &files[depth++];
    at = cur->buf;
    full = cur->buf + outsize - pieceout;
    return true;
}

void tablefiles::end(long long num)
{
    if (ignoring) {
        ignoring = false;
        tocur();
    }
    tablefile &t = *cur;
    put('\n');
    t.len = size_t(at - t.buf);
    flushtable(t);
    // Nothing of what the file held before stays behind the new bytes, not
    // even when a write failed.
    bool cut = t.written >= t.old || ftruncate(t.fd, t.written) == 0;
    if (::close(t.fd) != 0 || t.failed || !cut) {
        // The name is needed only here.
        setnum(outname, fnum, num);
        errline("error: cannot write %s\n", outname.c_str());
    }
    t.fd = -1;
    depth--;
    cur = depth ? &files[depth - 1] : nullptr;
    tocur();
}

void tablefiles::nested(long long num)
{
    if (ignoring) {
        ignoring = false;
        tocur();
    }
    put('<');
    if (num == linenum) {
        // The table begun last, as most nested tables are, having none
        // inside them: its name copied a block at a time, the line holding
        // a block past its end.
        const char *name = line + linehead;
        size_t n = lineend - linehead;
        for (size_t i = 0; i < n; i += 16) {
            memcpy(spare(), name + i, 16);
            used(n - i < 16 ? n - i : 16);
        }
    } else {
        setnum(outname, fnum, num);
        putrun(reinterpret_cast<const unsigned char *>(outname.data()), outname.size());
    }
    put('>');
    // The name is not in the piece's count.
    makeroom();
}

// The pass's messages in the words the library and the module give too.
static void say(passmessage kind, long long num)
{
    errline("%s\n", messagetext(kind, outname.substr(0, fnum), num).c_str());
}

void tablefiles::deep()
{
    // The ninth table's rows and cells go to stray, until it ends with its
    // name in the eighth, or the input ends.
    cur->len = size_t(at - cur->buf);
    ignoring = true;
    tostray();
    say(deepmessage, -2);
}

void tablefiles::unmatched(long long num)
{
    say(unmatchedmessage, num);
}

void tablefiles::missing(long long num)
{
    say(missingmessage, num);
}
