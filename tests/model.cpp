/*
 * Works out, for one HTML text, the table files and messages a pass over it must give, reading a
 * single byte at a time. The loop in run hands each tag to a routine that opens or closes tables,
 * rows and cells, and writes other bytes only while a cell is open. Writing goes through file(),
 * which finds its target by outname, so outname has to be set again whenever the current table
 * changes. When the input runs out, the tables still open are reported and closed from the
 * innermost outwards.
 */
#include "model.h"

#include "chart.h"

#include <sstream>
#include <vector>

namespace {

// Every known name with its ";", and the byte it stands for.
std::vector<std::pair<std::string, int>> knownnames()
{
    std::vector<std::pair<std::string, int>> names;
    std::istringstream in(chart);
    int value;
    std::string name;
    while (in >> value >> name)
        names.push_back({name + ";", value});
    for (int v = 128; v < 256; v++)
        names.push_back({"#" + std::to_string(v) + ";", v});
    return names;
}

const std::vector<std::pair<std::string, int>> names = knownnames();

struct slot {
    long long num;
    bool firstrow;
    bool firstcell;
};

struct state {
    const std::string &in;
    size_t at;
    int cur;           // the current byte, -1 at end of input
    bool reexamine;
    std::string prefix;
    std::string outname;
    slot tables[8];
    // Index in tables of the innermost open table; -1 outside every table and also while tables
    // are being ignored, when skipped counts how many of those are open.
    int level;
    long long skipped;
    long long tablecount;
    int incell, hastext, pendspace;
    modelresult r;

    // Bytes come back as 0 to 255, so 0xFF is not taken for the end; past the end each call gives
    // -1 again.
    int read() { return at < in.size() ? static_cast<unsigned char>(in[at++]) : -1; }

    void setnum(long long n)
    {
        outname = prefix + (n < 0 ? "--" : n < 10 ? "0" + std::to_string(n) : std::to_string(n));
    }

    // The current table's file is the one outname names while it is open.
    std::string &file() { return r.files[outname]; }

    void tablestart()
    {
        // The outer cell does not resume after an inner table: its text is dropped until the next
        // cell tag.
        incell = 0;
        if (skipped > 0) {
            skipped++;
            return;
        }
        if (++level > 7) {
            r.err += "error: nesting depth exceeds 8 - ignored.\n";
            skipped = 1;
            level = -1;
            return;
        }
        setnum(tablecount);
        r.files[outname].clear();
        r.out += "writing HTML table to file: " + outname + "\n";
        tables[level] = {tablecount++, true, true};
    }

    void rowstart()
    {
        if (level < 0)
            return;
        slot &t = tables[level];
        // The first row breaks too when the file already holds something.
        if (!t.firstrow || !file().empty())
            file() += '\n';
        t.firstrow = false;
        incell = 0;
        t.firstcell = true;
    }

    void cellstart()
    {
        if (level < 0)
            return;
        slot &t = tables[level];
        if (t.firstcell)
            t.firstcell = false;
        else
            file() += '\t';
        incell = 1;
        hastext = 0;
        pendspace = 0;
    }

    void tableend()
    {
        incell = 0;
        if (level >= 0) {
            file() += '\n';
        } else if (skipped > 0) {
            if (--skipped == 0) {
                // The ignored table gets level 8 for a moment, so that the step below drops to 7
                // and writes its name, ending in two dashes, into the eighth table.
                level = 8;
                outname = prefix + "--";
            }
        } else {
            r.err += "error: unmatched table end tag (previous: " + outname + ")\n";
        }
        if (level >= 0 && --level >= 0) {
            std::string ended = outname;
            setnum(tables[level].num);
            file() += "<" + ended + ">";
        }
    }

    void endofinput()
    {
        // The eight tables around an ignored one are closed like any other.
        if (skipped > 0) {
            skipped = 0;
            level = 7;
        }
        for (; level >= 0; level--) {
            setnum(tables[level].num);
            r.err += "error: table end tag missing in " + outname + "\n";
            file() += '\n';
        }
    }

    void readref()
    {
        std::string refbuf = "&";
        for (;;) {
            int b = read();
            std::string tried = refbuf.substr(1) + char(b);
            const std::pair<std::string, int> *hit = nullptr;
            for (auto &n : names)
                if (b >= 0 && n.first.compare(0, tried.size(), tried) == 0) {
                    // The first name that begins with these bytes will do: the value is used only
                    // once the ";" has matched, and then the name is whole.
                    hit = &n;
                    break;
                }
            if (!hit) {
                file() += refbuf;
                cur = b;
                // The byte that broke the match may start something itself: in "&&amp;" the first
                // "&" is written and the second begins a reference.
                reexamine = true;
                return;
            }
            if (b == ';') {
                file() += char(hit->second);
                cur = b;
                return;
            }
            refbuf += char(b);
        }
    }

    static int fold(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

    void tag()
    {
        int c = read();
        if (fold(c) == 't') {
            c = read();
            if (fold(c) == 'a') {
                // The reads stop at the first letter that does not fit and leave it in c, so a ">"
                // there still ends the tag in the loop below.
                if (fold(c = read()) == 'b' && fold(c = read()) == 'l' && fold(c = read()) == 'e')
                    tablestart();
            } else if (fold(c) == 'd' || fold(c) == 'h') {
                cellstart();
            } else if (fold(c) == 'r') {
                rowstart();
            }
        } else if (c == '/') {
            if (fold(c = read()) == 't') {
                c = read();
                if (fold(c) == 'a') {
                    if (fold(c = read()) == 'b' && fold(c = read()) == 'l' && fold(c = read()) == 'e')
                        tableend();
                } else if (fold(c) == 'd' || fold(c) == 'h' || fold(c) == 'r') {
                    cellend();
                }
            }
        } else if (c == '!') {
            if ((c = read()) == '-' && (c = read()) == '-') {
                // The opening dashes do not count: a ">" straight after them, or after just one
                // more dash, leaves the comment open.
                int dashes = 0;
                for (;;) {
                    c = read();
                    if (c < 0)
                        break;
                    if (c == '-') {
                        dashes++;
                    } else if (c == '>') {
                        if (dashes >= 2)
                            break;
                        dashes = 0;
                    } else {
                        dashes = 0;
                    }
                }
            }
        }
        while (c != '>' && c != -1)
            c = read();
        cur = c;
    }

    void cellend() { incell = 0; }

    void run()
    {
        cur = read();
        while (cur != -1) {
            reexamine = false;
            if (cur == '<') {
                tag();
            } else if (!incell) {
            } else if (cur == ' ' || (cur >= '\t' && cur <= '\r')) {
                // White space is owed only once the cell has text, and written only before more
                // text, so none appears at either end: " a  b " gives "a b".
                pendspace = hastext;
            } else {
                if (pendspace) {
                    file() += ' ';
                    pendspace = 0;
                }
                if (cur == '&')
                    readref();
                else
                    file() += char(cur);
                hastext = 1;
            }
            if (!reexamine)
                cur = read();
        }
        endofinput();
    }
};

}  // namespace

modelresult model(const std::string &input, const std::string &prefix)
{
    // Values follow the order of the fields. outname begins as the bare prefix, which is what the
    // message for an unmatched end tag shows before any table has opened.
    state s{input, 0, -1, false, prefix, prefix, {}, -1, 0, 0, 0, 0, 0, {}};
    s.run();
    return s.r;
}
