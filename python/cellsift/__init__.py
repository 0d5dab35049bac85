"""The tables of HTML pages, found in one streaming pass.

    import cellsift
    for t in cellsift.tables("page.html"):
        print(t.number, t.rows)

tables() and iter_tables() give each table as a Table, by the command's
rules: every table, nested ones included, numbered as the command numbers
its files, with the cells cleaned as the command writes them. read_html()
gives the tables as pandas DataFrames.

The source of each function can be:
  - a path, str or os.PathLike: the file is read, and the tables are named
    from the path;
  - bytes, bytearray or memoryview: the page itself;
  - a binary file object, anything with read(n) giving bytes-like pieces
    (open(path, "rb"), sys.stdin.buffer, gzip.open(...), a socket's
    makefile("rb")): read in pieces of 1 MiB, and never closed here.

encoding says how the cells' text becomes str:
  - "auto" (the default): in the charset that the first <meta> naming one
    within the page's first 1024 bytes gives, else in UTF-8;
  - the name of a Python codec ("cp1252", "latin-1"): in that;
  - None: no decoding, the cells are bytes exactly as the command writes
    them, and Table.tsv() is exactly the command's table file.
Bytes that do not decode become U+FFFD. A character reference the pass
decodes is the character of its byte: the names of HTML 4's Latin-1 set,
&quot; &amp; &lt; &gt; and &#128; to &#255;, that is U+0080 to U+00FF and
the four; every other reference is left as written.

name is what the tables' names are made from, as the command makes them
from its argument: "page.html" gives "page.t00", "page.t01", ...; it
defaults to the path, and to "" (names ".t00", ...) for bytes and file
objects.

Errors: a path that cannot be opened raises the OSError of open()
(FileNotFoundError, IsADirectoryError, PermissionError); a failed read
raises the OSError of the read, or what the file object's read raised; a
source of another type, or a file object giving str, raises TypeError; an
unknown encoding raises LookupError. Each message of the pass ("error:
unmatched table end tag (previous: page.t)", "error: table end tag missing
in page.t00", "error: nesting depth exceeds 8 - ignored.") is a
TableWarning in the command's words, given as it arises, and shown as
Python shows warnings, once for the place in the caller, within one call;
the pass goes on.

pandas.read_html parses the whole document into a tree and gives only the
tables it finds, with their headers as column labels; tables() and
iter_tables() read the page once, keep only the open tables, and give every
table as the command writes it, far faster.
"""

import codecs
import gc
import io
import operator
import os
import re
import stat
import sys
import warnings

from . import _cellsift
from ._cellsift import Parser as _Parser

__all__ = ["Table", "HtmlTable", "TableWarning", "tables", "iter_tables", "read_html"]
__version__ = "1.0"

_PIECE = 1 << 20     # bytes read from a file object at a time
_number = operator.attrgetter("number")
_HEAD = 1024         # bytes in which a page's <meta> names its encoding
# A page this long or longer, given as bytes or a path to a regular file, is
# scanned on a thread of its own while this one makes its tables: for a
# shorter one, starting the thread would cost more than it gains.
_ALONE = 1 << 18


class TableWarning(UserWarning):
    """A message of the pass, in the command's words, such as "error: table
    end tag missing in page.t00". The tables come out as the command writes
    them all the same: silence these with
    warnings.simplefilter("ignore", cellsift.TableWarning)."""


# The messages of one call already warned of, as the warnings module would
# keep them in its caller's module for good, but at most _SAID of them: a
# page can give a message for every table, each naming its own, and a
# stream need not end.
_SAID = 1024


def _warn(text, said):
    """Warns of text as warnings.warn(text, TableWarning, stacklevel=2)
    from the generator or function that calls this would, but keeping in
    said what it shows only once."""
    try:
        frame = sys._getframe(2)
    except ValueError:
        # Called from no Python code at all, as by a thread started on the
        # generator's own next.
        warnings.warn(text, TableWarning)
        return
    if len(said) > _SAID:
        said.clear()
    warnings.warn_explicit(text, TableWarning, frame.f_code.co_filename, frame.f_lineno,
                           frame.f_globals.get("__name__", "<string>"), said)


class Table(_cellsift.Table):
    """One table: its number, its rows of cell texts, and the tables nested
    in its cells. The pass makes them; Table(number, name, rows, nested)
    makes one too. Tables compare equal by their fields, and pickle.

    number   the table's number in the page, as in its file name
    name     the name of the command's file for it, such as "page.t01"
    rows     a list of rows, each a list of cell texts (str or bytes)
    nested   for each cell that names nested tables, {(row, column): what
             it names}: the Table when the cell names one, a tuple of Tables
             in the order the cell names them when it names several
    """

    __slots__ = ()

    def __init__(self, number, name, rows, nested=None):
        self.number = number
        self.name = name
        self.rows = rows
        self.nested = {} if nested is None else nested
        self._tsv = None

    def tsv(self):
        """The table as tab-separated bytes, each row ending with a line
        break: for a table read with encoding=None exactly the command's
        table file, else its text in UTF-8."""
        if self._tsv is not None:
            return self._tsv
        text = "\n".join("\t".join(row) for row in self.rows) + "\n"
        return text.encode("utf-8", "surrogateescape")

    def __reduce__(self):
        return (_remade, _state(self))

    def __eq__(self, other):
        if not isinstance(other, Table):
            return NotImplemented
        return _state(self) == _state(other)

    __hash__ = None

    def __repr__(self):
        return "<cellsift.Table %s: %d rows>" % (self.name, len(self.rows))

    def frame(self):
        """The table's cells as the command writes them, as a pandas
        DataFrame of objects, columns numbered from 0, short rows padded
        with NaN to the widest."""
        return _seedframe(self)


def _state(t):
    return (t.number, t.name, t.rows, t.nested, t._tsv)


def _remade(number, name, rows, nested, tsv):
    """A pickled Table, with the command's file of one read with encoding=None."""
    t = Table(number, name, rows, nested)
    t._tsv = tsv
    return t


# The pass makes its tables as this class.
_cellsift.tableclass(Table)

_META = re.compile(rb"<meta\b[^>]*?charset\s*=\s*[\"']?\s*([A-Za-z0-9._:-]+)(?=[\"'\s;/>])", re.I)


def _pageencoding(head):
    """The encoding the first <meta> naming a charset gives, wholly within
    the page's first 1024 bytes, as Python's codecs name it; else UTF-8."""
    for m in _META.finditer(head[:_HEAD]):
        try:
            return codecs.lookup(m.group(1).decode("ascii")).name
        except LookupError:
            break
    return "utf-8"


def _source(source):
    """(file object to read, or None; bytes, or None; the path, or None)."""
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        return open(path, "rb"), None, path
    if isinstance(source, (bytes, bytearray, memoryview)):
        return None, bytes(source), None
    if hasattr(source, "read"):
        return source, None, None
    raise TypeError("cellsift: source must be a path, bytes or a binary file object, not %s"
                    % type(source).__name__)


def _read(f, n):
    data = f.read(n)
    if not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError("cellsift: the file object must give bytes, not %s: open it in binary mode"
                        % type(data).__name__)
    return data


def _pieces(f, data):
    """The input in pieces, the first at least the head of the page. A piece
    may be a view of a buffer that the next one fills again."""
    if f is None:
        yield data
        return
    head = b""
    while len(head) < _HEAD:
        piece = _read(f, _PIECE)
        if not piece:
            break
        head += bytes(piece)
    yield head
    if len(head) < _HEAD:
        return
    # Files of the io module fill a buffer themselves; other objects may
    # have a readinto that is not theirs.
    if not isinstance(f, (io.BufferedReader, io.FileIO, io.BytesIO)):
        while True:
            piece = _read(f, _PIECE)
            if not piece:
                return
            yield piece
    # One buffer for every read, so that memory is not taken and given back
    # a megabyte at a time.
    buf = bytearray(_PIECE)
    view = memoryview(buf)
    while True:
        n = f.readinto(buf)
        if not n:
            return
        yield view[:n]


def _batches(source, encoding, name):
    """The tables the page gives and the pass's messages, a batch at a time:
    (tables, messages)."""
    f, data, path = _source(source)
    if name is None:
        name = path if path is not None else ""
    parser = None
    try:
        alone = None
        if data is not None and len(data) >= _ALONE:
            alone, head = data, data[:_HEAD]
        elif path is not None:
            fd = f.fileno()
            st = os.fstat(fd)
            if stat.S_ISREG(st.st_mode) and st.st_size >= _ALONE:
                alone, head = fd, os.pread(fd, _HEAD, 0)
        if alone is None:
            pieces = _pieces(f, data)
            head = next(pieces)
        if encoding == "auto":
            encoding = _pageencoding(head)
        elif encoding is not None:
            encoding = codecs.lookup(encoding).name
        parser = _Parser(os.fsencode(name), encoding)
        if alone is None:
            yield parser.feed(head)
            for piece in pieces:
                yield parser.feed(piece)
            yield parser.finish()
        else:
            parser.start(alone)
            while True:
                ended, messages, done = parser.take()
                yield ended, messages
                if done:
                    return
    finally:
        # The pass's thread may still read the file.
        if parser is not None:
            parser.stop()
        if path is not None:
            f.close()


def _rules(rules):
    if rules not in ("seed", "html"):
        raise ValueError("cellsift: rules must be 'seed' or 'html', not %r" % (rules,))
    return rules == "html"


def iter_tables(source, encoding="auto", name=None, rules="seed"):
    """Yields each Table of the page as it ends, at its end tag or at the
    end of input: a nested table comes before the table it is nested in.
    See help(cellsift) for source, encoding and name, and for the errors.
    With rules="html", each is an HtmlTable read by HTML's rules, as
    read_html reads them, in flat memory too.

    Memory stays flat however long the input: only the tables still open
    are held, with the tables that ended inside them until they end (for
    their nested), and at most 256 KiB of ended tables while the pass runs
    ahead on a thread of its own. Each message of the pass is warned as a
    TableWarning as the pass gives it.

    Unlike pandas.read_html, which holds the whole document, this gives
    tables from streams of any length: pipes, sockets, gzip.open(...).
    """
    if _rules(rules):
        yield from _htmltables.iterhtml(source, encoding)
        return
    said = {}
    for ended, messages in _batches(source, encoding, name):
        for text in messages:
            _warn(text, said)
        # Each let go of here once it is yielded, not when the batch is.
        ended.reverse()
        while ended:
            yield ended.pop()


def tables(source, encoding="auto", name=None, rules="seed"):
    """All the page's tables as a list of Table, in table-number order: an
    outer table before the tables nested in it. Each message of the pass is
    a TableWarning. See help(cellsift) for source, encoding and name, and
    for the errors.

    The tables are the command's: every table, nested ones included, each
    row as many cells as the page gives it, the text cleaned as the command
    writes it, and a nested table named in its cell ("<page.t01>"), which
    Table.nested leads to. pandas.read_html(io) gives frames of the tables
    it finds by HTML's rules, having parsed the whole document; tables()
    reads the page once, many times faster. With rules="html", the tables
    are HtmlTable, read by HTML's rules as read_html reads them, in the
    order of their start tags.
    """
    if _rules(rules):
        return sorted(_htmltables.iterhtml(source, encoding), key=_number)
    found = []
    # A page can give millions of rows, and the cycle collector would go
    # over all of them again and again as they are made; they hold no
    # cycles, and it runs once this is done.
    collecting = gc.isenabled()
    gc.disable()
    said = {}
    try:
        for ended, messages in _batches(source, encoding, name):
            for text in messages:
                _warn(text, said)
            found += ended
    finally:
        if collecting:
            gc.enable()
    found.sort(key=_number)
    return found


from . import _htmltables  # noqa: E402
from ._htmltables import HtmlTable  # noqa: E402
from ._readhtml import read_html  # noqa: E402


def _seedframe(t):
    """The table's cells as a DataFrame, columns numbered from 0, short rows
    padded with NaN to the widest row."""
    import numpy
    import pandas

    rows = t.rows
    if not rows:
        return pandas.DataFrame()
    width = max(map(len, rows))
    cells = numpy.empty((len(rows), width), dtype=object)
    # Filled from a list of rows, which is faster than a frame made from one.
    cells[:] = [r if len(r) == width else r + [float("nan")] * (width - len(r)) for r in rows]
    # Cells are str or bytes, and NaN: the columns are of objects, and saying
    # so spares pandas looking at every column for dates.
    return pandas.DataFrame(cells, dtype=object, copy=False)
