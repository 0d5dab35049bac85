"""DataFrames of tables, equal to those pandas.read_html makes of them.

pandas hands each table's rows to its python TextParser, which costs about a
millisecond a table. frame() builds the same frame itself for the common
keywords: it takes the header rows, skipped rows and blank rows as the
parser reads them, has the module convert the columns by the parser's rules
(int64, uint64, float64, bool, object, NaN) into pandas' blocks as the cells
are taken, and puts the frame together without the frame constructor. What
it does not do itself (converters, parse_dates, an index of several
columns, a header of several rows with an index, and the odd shapes of
rows) it leaves to pandas, so the frames are always pandas'.
"""

import functools
import weakref

import numpy as np
import pandas
from pandas import DataFrame, Index, MultiIndex, isna
from pandas.errors import EmptyDataError
from pandas.io.html import _data_to_frame

from . import _cellsift

# The frames are built of pandas' own parts as pandas 1.5 has them; with
# another pandas, pandas makes every frame.
try:
    from pandas._libs.internals import BlockPlacement
    from pandas.core.flags import Flags
    from pandas.core.indexes.frozen import FrozenList
    from pandas.core.indexes.numeric import Int64Index
    from pandas.core.indexes.range import RangeIndex
    from pandas.core.internals import BlockManager
    from pandas.core.internals.blocks import NumericBlock, ObjectBlock
    from pandas.io.parsers.readers import _clean_na_values
    _OWN = pandas.__version__.split(".")[:2] == ["1", "5"]
except ImportError:
    _OWN = False

__all__ = ["frame", "framer", "sections"]

_SLOW = object()
_INF = float("inf")
_newframe = object.__new__
_newmgr = BlockManager.__new__ if _OWN else None
_weakref = weakref.ref
_columns = _cellsift.columns
_table = _cellsift.table


_nacache = {}


def _context(na_values, keep_default_na):
    """The module's set of the NA values for the keywords, or None for NA
    values other than str and numbers below 2**63: the parser holds a
    number's value against the numbers (na_values=["0"] makes "00" NaN)."""
    if na_values is None:
        key = (None, bool(keep_default_na))
    elif isinstance(na_values, str):
        key = (na_values, bool(keep_default_na))
    elif isinstance(na_values, (list, tuple, set, frozenset)) and all(type(v) is str for v in na_values):
        key = (frozenset(na_values), bool(keep_default_na))
    else:
        return None
    ctx = _nacache.get(key)
    if ctx is None:
        nas, fnas = _clean_na_values(na_values, keep_default_na)
        nas = set(nas) | fnas
        nums = tuple(v for v in nas if type(v) is not str)
        if not all(type(v) in (int, float, bool) and (abs(v) < 2 ** 63 or v != v or v in (_INF, -_INF))
                   for v in nums):
            return None
        ctx = _cellsift.nacontext(frozenset(v for v in nas if type(v) is str), nums)
        if len(_nacache) > 64:
            _nacache.clear()
        _nacache[key] = ctx
    return ctx


_namecache = {}


def _names(hdr, hrow, levels, width, index_col, links):
    """The name of the index and the columns, as the parser makes them of
    the header rows: kept for the next table with the same header."""
    if hdr is None:
        key = (width, index_col)
    elif levels is None:
        key = (tuple(hrow), index_col, links)
    else:
        key = (tuple(map(tuple, levels)),)
    got = _namecache.get(key)
    if got is None:
        got = _makenames(hdr, hrow, levels, width, index_col, links)
        if len(_namecache) > 512:
            _namecache.clear()
        _namecache[key] = got
    if got is _SLOW:
        return _SLOW
    iname, columns = got
    if levels is None:
        # Each frame has its own array of labels, as pandas gives it.
        return iname, type(columns)._simple_new(columns._data.copy())
    return iname, _mindex(columns[0], columns[1], len(levels))


def _makenames(hdr, hrow, levels, width, index_col, links):
    unnamed = ()
    if hdr is None:
        names = list(range(width))
    elif levels is None:
        names = list(hrow)
        unnamed = [i for i, c in enumerate(names) if c == ""]
        for i in unnamed:
            names[i] = "Unnamed: %d" % i
        if len(set(names)) != len(names):
            _mangle(names, unnamed)
        unnamed = {names[i] for i in unnamed}
    else:
        lvls = []
        for lv, row in enumerate(levels):
            lvls.append(["Unnamed: %d_level_%d" % (i, lv) if c == "" else c for i, c in enumerate(row)])
        # The levels and codes of a MultiIndex of these are found once.
        tuples = _dedup(list(zip(*lvls)))
        return None, (tuples, _miparts(tuples))
    iname = None
    if index_col is not None:
        if index_col >= width:
            return _SLOW
        iname = names[index_col]
        if isinstance(iname, str) and iname in unnamed:
            iname = None
    names = _dedup(names)
    if index_col is not None:
        del names[index_col]
    if hdr is None and names:
        return iname, Int64Index._simple_new(np.array(names, dtype=np.int64))
    if names and all(isinstance(c, tuple) for c in names):
        if not links:
            return _SLOW
        # pandas makes a MultiIndex of them, and then an Index of tuples.
        return iname, _objindex([(c[0], None if isna(c[1]) else c[1]) for c in names])
    return iname, _objindex(names)


if _OWN:
    _cellsift.framing(np.empty, {k: np.dtype(t) for k, t in (("b", np.bool_), ("f", np.float64), ("i", np.int64),
                                                           ("o", object), ("u", np.uint64))},
                      np.dtype(np.intp), BlockPlacement, NumericBlock, ObjectBlock)


# --- header rows and names ------------------------------------------------

def _mangle(names, unnamed):
    """The parser's names for a header row with repeats: 'a', 'a.1' ...,
    the unnamed ones last."""
    counts = {}
    order = [i for i in range(len(names)) if i not in unnamed] + unnamed
    for i in order:
        col = names[i]
        old = col
        cur = counts.get(col, 0)
        if cur > 0:
            while cur > 0:
                counts[old] = cur + 1
                col = "%s.%s" % (old, cur)
                if col in names:
                    cur += 1
                else:
                    cur = counts.get(col, 0)
        names[i] = col
        counts[col] = cur + 1


def _dedup(names):
    """The second pass over the names, where a repeat left after the first
    is renamed again (in the last level of a tuple)."""
    if len(set(names)) == len(names):
        return names
    names = list(names)
    tuples = bool(names) and all(isinstance(c, tuple) for c in names)
    counts = {}
    for i, col in enumerate(names):
        cur = counts.get(col, 0)
        while cur > 0:
            counts[col] = cur + 1
            if tuples:
                col = col[:-1] + ("%s.%s" % (col[-1], cur),)
            else:
                col = "%s.%s" % (col, cur)
            cur = counts.get(col, 0)
        names[i] = col
        counts[col] = cur + 1
    return names


def _objindex(names):
    a = np.empty(len(names), dtype=object)
    for i, v in enumerate(names):
        a[i] = v
    return Index._simple_new(a)


def _miparts(tuples):
    """The levels and codes MultiIndex.from_tuples finds for tuples of
    str, or None for others."""
    levels = []
    codes = []
    for lv in zip(*tuples):
        if not all(type(v) is str for v in lv):
            return None
        uniq = sorted(set(lv))
        pos = {v: i for i, v in enumerate(uniq)}
        a = np.empty(len(uniq), dtype=object)
        a[:] = uniq
        levels.append(Index._simple_new(a))
        n = len(uniq)
        dt = np.int8 if n < 127 else np.int16 if n < 32767 else np.int32
        c = np.array([pos[v] for v in lv], dtype=dt)
        c.flags.writeable = False
        codes.append(c)
    return FrozenList(levels), FrozenList(codes)


def _mindex(tuples, parts, nlevels):
    """MultiIndex.from_tuples(tuples, names=[None] * nlevels), from the
    parts _miparts found for them."""
    if parts is None:
        return MultiIndex.from_tuples(tuples, names=[None] * nlevels)
    mi = object.__new__(MultiIndex)
    mi._cache = {}
    # Levels and codes are never changed in place: frames share them.
    mi._levels = parts[0]
    mi._codes = parts[1]
    mi._names = [None] * nlevels
    mi.sortorder = None
    mi._reset_identity()
    return mi


# --- the rows the parser reads -------------------------------------------

def _blank(row):
    return len(row) == 0 or (len(row) == 1 and isinstance(row[0], str) and not row[0].strip())


class _reader:
    """The parser's walk over the rows: skipped rows, blank rows of one
    cell, and its quirk of not skipping a row that follows a blank one."""

    __slots__ = ("rows", "skip", "pos", "width")

    def __init__(self, rows, skip, width):
        self.rows = rows
        self.skip = skip
        self.pos = 0
        self.width = width

    def next(self):
        rows = self.rows
        n = len(rows)
        while self.pos in self.skip:
            if self.pos >= n:
                break
            self.pos += 1
        while True:
            if self.pos >= n:
                return None
            r = rows[self.pos]
            self.pos += 1
            if self.width > 1 or not _blank(r):
                return r

    def rest(self):
        rows = self.rows
        skip = self.skip
        if skip:
            got = [rows[i] for i in range(self.pos, len(rows)) if i not in skip]
        else:
            got = rows[self.pos:]
        if self.width <= 1:
            got = [r for r in got if not _blank(r)]
        return got


_NOSKIP = frozenset()


def _skipset(skiprows):
    if skiprows is None:
        return _NOSKIP
    if type(skiprows) is int:
        return frozenset(range(skiprows))
    if isinstance(skiprows, slice):
        if skiprows.stop is None or not all(type(v) is int for v in (skiprows.start or 0, skiprows.step or 1, skiprows.stop)):
            return None
        if not skiprows.step and skiprows.step is not None:
            return None
        return frozenset(range(skiprows.start or 0, skiprows.stop, skiprows.step or 1))
    if isinstance(skiprows, (list, tuple, set, frozenset, range)) and all(type(v) is int for v in skiprows):
        return frozenset(skiprows)
    return None


def _header(header):
    """The header as a list of row numbers, None for none, or _SLOW."""
    if header is None:
        return None
    if type(header) is int:
        return [header] if header >= 0 else _SLOW
    if isinstance(header, (list, tuple)) and header and all(type(h) is int and h >= 0 for h in header):
        if all(a < b for a, b in zip(header, header[1:])):
            return list(header)
    return _SLOW


# --- the frame --------------------------------------------------------------

def _fast(head, body, foot, header, index_col, skiprows, thousands, decimal, ctx, extract_links):
    if type(decimal) is not str or len(decimal) != 1:
        return _SLOW
    if thousands is not None and type(thousands) is not str:
        return _SLOW
    if type(index_col) is list and len(index_col) == 1:
        # the parser takes a column as a list of one
        index_col = index_col[0]
    if index_col is not None and (type(index_col) is not int or index_col < 0):
        return _SLOW
    skip = _skipset(skiprows)
    if skip is None:
        return _SLOW
    links = extract_links in ("all", "header")
    if not skip:
        if header is None:
            given = None
        else:
            given = _header(header)
            if given is _SLOW:
                return _SLOW
            given = tuple(given)
        got = _table(head, body, foot, given, -1 if index_col is None else index_col, thousands, decimal, ctx)
        if got is None:
            return None
        if got is not False:
            levels, key, width, nrows, blocks, index = got
            try:
                if levels == 0:
                    got = _names(None, None, None, width, index_col, links)
                elif levels == 1:
                    got = _names(True, key, None, width, index_col, links)
                else:
                    got = _names(True, None, key, width, index_col, links)
            except TypeError:
                return _SLOW
            if got is _SLOW:
                return _SLOW
            iname, columns = got
            return _frameof(blocks, columns, Index(index, name=iname) if index is not None
                            else RangeIndex._simple_new(range(nrows)))
    rows = head + body
    if head and header is None:
        header = 0 if len(head) == 1 else [i for i, row in enumerate(head) if any(text for text in row)]
    rows += foot
    hdr = _header(header)
    if hdr is _SLOW:
        return _SLOW
    multi = hdr is not None and len(hdr) > 1
    if multi and index_col is not None:
        return _SLOW
    if not rows:
        return None
    width = max(map(len, rows))
    if min(map(len, rows)) < width:
        for i, row in enumerate(rows):
            if len(row) < width:
                rows[i] += [""] * (width - len(row))
    if width == 0:
        return _SLOW if multi and hdr[0] > 0 else None
    first = rows[0][0]
    if isinstance(first, str) and first.startswith("\ufeff"):
        return _SLOW

    # The header rows, and the rows of data after them.
    if not skip and width > 1:
        hrow = levels = None
        if hdr is None:
            data = rows
        elif not multi:
            h = hdr[0]
            if h >= len(rows):
                return _SLOW
            hrow = rows[h]
            data = rows[h + 1:]
        else:
            h = hdr[-1] + 1
            if h >= len(rows):
                return _SLOW
            levels = [rows[h] for h in hdr]
            data = rows[h:]
    else:
        rd = _reader(rows, skip, width)
        hrow = None
        levels = []
        data = []
        if hdr is None:
            r = rd.next()
            if r is None:
                return None
            data.append(r)
            reads = 1
        else:
            reads = 2
            seen = 0
            for h in hdr:
                r = None
                while seen <= h:
                    r = rd.next()
                    if r is None:
                        return None if seen == 0 and (not multi or hdr[0] == 0) else _SLOW
                    seen += 1
                levels.append(r)
            if multi:
                r = rd.next()
                if r is None:
                    return _SLOW
                data.append(r)
            hrow = levels[0]
        for _ in range(reads):
            r = rd.next()
            if r is not None:
                data.append(r)
        data += rd.rest()
    if not data and (multi or index_col is not None):
        return _SLOW

    try:
        got = _names(hdr, hrow if not multi else None, levels if multi else None, width, index_col, links)
    except TypeError:
        return _SLOW
    if got is _SLOW:
        return _SLOW
    iname, columns = got
    if not data:
        # A header and no rows: empty columns of objects, and an empty index
        # of objects.
        blocks = ()
        if width:
            blocks = (ObjectBlock(np.empty((width, 0), dtype=object), BlockPlacement(slice(0, width)), 2),)
        return DataFrame(BlockManager(blocks, [columns, Index._simple_new(np.empty(0, dtype=object))],
                                      verify_integrity=False))

    got = _columns(data, width, -1 if index_col is None else index_col, thousands, decimal, ctx)
    if got is False:
        return _SLOW
    blocks, index = got
    return _frameof(blocks, columns, Index(index, name=iname) if index is not None
                    else RangeIndex._simple_new(range(len(data))))


def _frameof(blocks, columns, index):
    # The manager's own constructor alone: what it adds checks only when
    # asked to verify.
    mgr = _newmgr(BlockManager, blocks, [columns, index])
    mgr._known_consolidated = True
    mgr._is_consolidated = True
    # What DataFrame(mgr) comes to, without its checks of other arguments:
    # NDFrame.__init__'s attributes, none of them a descriptor, set as it
    # sets them, past the frame's own __setattr__.
    df = _newframe(DataFrame)
    flags = _newframe(Flags)
    flags.__dict__.update(_allows_duplicate_labels=True, _obj=_weakref(df))
    df.__dict__.update(_is_copy=None, _mgr=mgr, _item_cache={}, _attrs={}, _flags=flags)
    return df


def _slow(head, body, foot, **kwargs):
    try:
        return _data_to_frame(data=(head, body, foot), **kwargs)
    except EmptyDataError:
        return None


_DEFAULTNA = _context(None, True) if _OWN else None


def framer(header=None, index_col=None, skiprows=None, parse_dates=False, thousands=",", decimal=".",
           converters=None, na_values=None, keep_default_na=True, extract_links=None):
    """frame() with these keywords, as a function of (head, body, foot),
    or of a flat table's (cells, ends, counts), for table after table: what
    the keywords alone decide is found once."""
    kw = dict(header=header, index_col=index_col, skiprows=skiprows, parse_dates=parse_dates,
              thousands=thousands, decimal=decimal, converters=converters, na_values=na_values,
              keep_default_na=keep_default_na, extract_links=extract_links)
    anyway = functools.partial(frame, **kw)

    def every(head, body, foot):
        if type(body) is tuple:
            head, body, foot = sections(head, body, foot)
        return anyway(head, body, foot)

    if not _OWN or parse_dates is not False or converters:
        return every
    ctx = _DEFAULTNA if na_values is None and keep_default_na is True else _context(na_values, keep_default_na)
    if ctx is None or type(decimal) is not str or len(decimal) != 1:
        return every
    if thousands is not None and type(thousands) is not str:
        return every
    if type(index_col) is list and len(index_col) == 1:
        index_col = index_col[0]
    if index_col is not None and (type(index_col) is not int or index_col < 0):
        return every
    if _skipset(skiprows) != _NOSKIP:
        return every
    given = None
    if header is not None:
        given = _header(header)
        if given is _SLOW:
            return every
        given = tuple(given)
    links = extract_links in ("all", "header")
    indexcol = -1 if index_col is None else index_col

    def one(head, body, foot):
        # frame()'s way for a table read as a whole, with the general way
        # for any table that it does not take.
        got = _table(head, body, foot, given, indexcol, thousands, decimal, ctx)
        if got is None:
            return None
        if got is False:
            return every(head, body, foot)
        levels, key, width, nrows, blocks, index = got
        try:
            if levels == 0:
                names = _names(None, None, None, width, index_col, links)
            elif levels == 1:
                names = _names(True, key, None, width, index_col, links)
            else:
                names = _names(True, None, key, width, index_col, links)
        except TypeError:
            return every(head, body, foot)
        if names is _SLOW:
            return every(head, body, foot)
        iname, columns = names
        df = _frameof(blocks, columns, Index(index, name=iname) if index is not None
                      else RangeIndex._simple_new(range(nrows)))
        if links and levels > 1:
            _linkcolumns(df)
        return df

    return one


def sections(cells, ends, counts):
    """A flat table's (head, body, foot), as lists of rows."""
    rows = []
    at = 0
    for end in ends:
        rows.append(cells[at:end])
        at = end
    nhead, nbody = counts
    return rows[:nhead], rows[nhead:nhead + nbody], rows[nhead + nbody:]


def _linkcolumns(df):
    if isinstance(df.columns, MultiIndex):
        # read_html's own step after the parser
        df.columns = Index(((col[0], None if isna(col[1]) else col[1]) for col in df.columns),
                           tupleize_cols=False)


def frame(head, body, foot, header=None, index_col=None, skiprows=None, parse_dates=False,
          thousands=",", decimal=".", converters=None, na_values=None, keep_default_na=True,
          extract_links=None):
    """The DataFrame pandas.read_html makes of a table's header, body and
    footer rows (lists of rows of cells, which it may change), or None
    where pandas skips the table."""
    df = _SLOW
    if _OWN and parse_dates is False and not converters:
        ctx = _DEFAULTNA if na_values is None and keep_default_na is True else _context(na_values, keep_default_na)
        if ctx is not None:
            df = _fast(head, body, foot, header, index_col, skiprows, thousands, decimal, ctx,
                       extract_links)
    if df is _SLOW:
        df = _slow(head, body, foot, header=header, index_col=index_col, skiprows=skiprows,
                   parse_dates=parse_dates, thousands=thousands, decimal=decimal,
                   converters=converters, na_values=na_values, keep_default_na=keep_default_na)
    if df is not None and extract_links in ("all", "header"):
        _linkcolumns(df)
    return df
