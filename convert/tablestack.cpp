// The table stack: one output file per open table; separators are written by
// the next start tag, never by end tags.
#include "tablestack.h"

#include <sys/stat.h>

std::string outname;
size_t fnum;

// Completes outname with a table number, or with "--" for the ignored table.
static void setnum(long long num)
{
    char digits[24];
    if (num < 0)
        strcpy(digits, "--");
    else
        snprintf(digits, sizeof digits, "%02lld", num);
    outname.resize(fnum);
    outname += digits;
}

static void error(const char *fmt, const char *arg)
{
    // Progress lines come first where both streams go to one place.
    fflush(stdout);
    fprintf(stderr, fmt, arg);
}

void flushtable(tablerec &t)
{
    if (t.len && !t.failed && fwrite(t.buf, 1, t.len, t.fp) != t.len)
        t.failed = true;
    t.flushed = true;
    t.len = 0;
}

// Writes the final line break and closes the file; outname names it.
static void closetable(tablerec &t)
{
    put(t, '\n');
    flushtable(t);
    if (fclose(t.fp) != 0 || t.failed)
        error("error: cannot write %s\n", outname.c_str());
    t.fp = nullptr;
}

// Whether the file outname names is the input itself, by another name or
// through a link: opening it for writing would destroy what is being read.
static bool isinput(const pass &s)
{
    struct stat st;
    return s.inknown && stat(outname.c_str(), &st) == 0 && st.st_dev == s.indev &&
           st.st_ino == s.inino;
}

void tablereset(pass &s)
{
    s.level = -1;
    s.skipped = 0;
    s.tablecount = 0;
    s.incell = 0;
    s.hastext = 0;
    s.pendspace = 0;
}

bool tablestart(pass &s)
{
    s.incell = 0;
    if (s.skipped > 0) {
        s.skipped++;
        return true;
    }
    if (++s.level >= maxlevel) {
        fflush(stdout);
        fprintf(stderr, "error: nesting depth exceeds %d - ignored.\n", maxlevel);
        s.skipped = 1;
        s.level = -1;
        return true;
    }
    setnum(s.tablecount);
    tablerec &t = s.tables[s.level];
    if (isinput(s)) {
        error("error: %s would overwrite the input file - aborting input file.\n", outname.c_str());
        s.level--;
        return false;
    }
    t.fp = fopen(outname.c_str(), "wb");
    if (!t.fp) {
        error("error: cannot open %s - aborting input file.\n", outname.c_str());
        s.level--;
        return false;
    }
    // The table's own buffer already gathers whole blocks.
    setvbuf(t.fp, nullptr, _IONBF, 0);
    printf("writing HTML table to file: %s\n", outname.c_str());
    t.num = s.tablecount++;
    t.firstrow = 1;
    t.firstcell = 1;
    t.flushed = false;
    t.failed = false;
    t.len = 0;
    return true;
}

void rowstart(pass &s)
{
    if (s.level < 0)
        return;
    tablerec &t = s.tables[s.level];
    // The first row needs no break before it, unless something (a cell
    // before any row, or a nested table) is already in the file: without the
    // break that text would run into the row's first cell.
    if (!t.firstrow || t.len || t.flushed)
        put(t, '\n');
    t.firstrow = 0;
    s.incell = 0;
    t.firstcell = 1;
}

void cellstart(pass &s)
{
    if (s.level < 0)
        return;
    tablerec &t = s.tables[s.level];
    if (t.firstcell)
        t.firstcell = 0;
    else
        put(t, '\t');
    s.incell = 1;
    s.hastext = 0;
    s.pendspace = 0;
}

void cellend(pass &s)
{
    s.incell = 0;
}

void tableend(pass &s)
{
    s.incell = 0;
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
}
