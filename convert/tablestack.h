// The table stack: one numbered table per start tag, at most eight open at
// once; separators are due at the next start tag, never at end tags.
#pragma once

#include "handler.h"
#include "pass.h"

#include <type_traits>

// Keeps top in step with level, for the row and cell tags.
inline void settop(pass &s)
{
    s.top = s.level >= 0 ? &s.tables[s.level] : nullptr;
    s.rows = s.top ? s.top : &s.stray;
}

// Whether the handler takes rows, cells and their text while no table is
// open, and drops what they write: then a row or cell tag needs no test of
// whether a table is open. It says so with a member
//   static constexpr bool dropsstrays = true;
template <class H, class = void> struct dropsstrays : std::false_type {};
template <class H> struct dropsstrays<H, std::void_t<decltype(H::dropsstrays)>> : std::bool_constant<H::dropsstrays> {};

// The table a row or cell tag goes to: null when none is open and the
// handler wants nothing of it.
template <class H> inline tablerec *rowtable(pass &s)
{
    if constexpr (dropsstrays<H>::value)
        return s.rows;
    else
        return s.top;
}

// A table start tag. Returns false when the handler refuses the table, and
// the rest of the input must be abandoned.
template <class H> bool tablestart(pass &s, H &h)
{
    s.incell = nullptr;
    // From here on hastext tells rowstart of text in this table's cells.
    s.hastext = 0;
    if (s.skipped > 0) {
        s.skipped++;
        return true;
    }
    if (++s.level >= maxlevel) {
        h.deep();
        s.skipped = 1;
        s.level = -1;
        settop(s);
        return true;
    }
    s.named = s.tablecount;
    if (!h.begin(s.tablecount)) {
        s.level--;
        settop(s);
        return false;
    }
    tablerec &t = s.tables[s.level];
    t.num = s.tablecount++;
    t.firstrow = 1;
    t.firstcell = 1;
    t.any = false;
    settop(s);
    return true;
}

// A row start tag.
template <class H> inline void rowstart(pass &s, H &h)
{
    tablerec *r = rowtable<H>(s);
    if (!dropsstrays<H>::value && !r)
        return;
    tablerec &t = *r;
    // The first row needs no break before it, unless something (a cell
    // before any row, or a nested table) is already in the table: without
    // the break that text would run into the row's first cell. Text of a
    // cell before any row is known by hastext: a later cell writes a tab,
    // and a nested table its name, either of which sets any.
    if (!t.firstrow || t.any || s.hastext) {
        h.row();
        t.any = true;
    }
    t.firstrow = 0;
    t.firstcell = 1;
    s.incell = nullptr;
}

// A cell start tag, data or header. No text is written while no table is
// open or while one is being ignored.
template <class H> inline void cellstart(pass &s, H &h)
{
    tablerec *r = rowtable<H>(s);
    if (!dropsstrays<H>::value && !r)
        return;
    tablerec &t = *r;
    if (t.firstcell) {
        t.firstcell = 0;
    } else {
        h.cell();
        t.any = true;
    }
    s.incell = &t;
    s.hastext = 0;
    s.pendspace = 0;
}

// A cell or row end tag: nothing is written.
inline void cellend(pass &s)
{
    s.incell = nullptr;
}

template <class H> void tableend(pass &s, H &h)
{
    s.incell = nullptr;
    long long ended = -1;
    if (s.level >= 0) {
        ended = s.tables[s.level].num;
        h.end(ended);
    } else if (s.skipped > 0) {
        // The ignored ninth table is named "--" in the eighth table, which
        // is current again from here on.
        if (--s.skipped == 0)
            s.level = maxlevel;
    } else {
        h.unmatched(s.named);
    }
    if (s.level >= 0 && --s.level >= 0) {
        // The name goes wherever the enclosing table has got to; the rest
        // of that cell is dropped, as incell is now clear.
        tablerec &t = s.tables[s.level];
        h.nested(ended);
        t.any = true;
        s.named = t.num;
    }
    settop(s);
}

// The input is exhausted, or abandoned: the open tables end, innermost first.
template <class H> void endofinput(pass &s, H &h)
{
    // Inside an ignored table all eight levels are still open.
    if (s.skipped > 0) {
        s.skipped = 0;
        s.level = maxlevel - 1;
    }
    for (; s.level >= 0; s.level--) {
        tablerec &t = s.tables[s.level];
        s.named = t.num;
        h.missing(t.num);
        h.end(t.num);
    }
    s.incell = nullptr;
    settop(s);
}
