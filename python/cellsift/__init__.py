"""The tables of HTML pages, found in one streaming pass.

    import cellsift
    for t in cellsift.tables("page.html"):
        print(t.number, t.rows)

A source is a path, bytes, or a binary file object (sys.stdin.buffer,
gzip.open(...), a socket's makefile()), read in pieces. Cell texts are str,
decoded in the page's encoding, or bytes with encoding=None, exactly as the
command writes them. Each message of the pass is a TableWarning.
"""

import codecs
import gc
import io
import operator
import os
import re
import stat
import warnings

from . import _cellsift
from ._cellsift import Parser as _Parser

__all__ = ["Table", "TableWarning", "tables", "iter_tables", "read_html"]

_PIECE = 1 << 20     # bytes read from a file object at a time
_number = operator.attrgetter("number")
_HEAD = 1024         # bytes in which a page's <meta> names its encoding
# A page this long or longer, given as bytes or a path to a regular file, is
# scanned on a thread of its own while this one makes its tables: for a
# shorter one, starting the thread would cost more than it gains.
_ALONE = 1 << 18


class TableWarning(UserWarning):
    """A message of the pass, in the command's words."""


class Table(_cellsift.Table):
    """One table: its number, its rows of cell texts, and the tables nested
    in its cells.

    number   the table's number in the page, as in its file name
    name     the name of the command's file for it, such as "page.t01"
    rows     a list of rows, each a list of cell texts (str or bytes)
    nested   for each cell that names nested tables, {(row, column): what
             it names}: the Table when the cell names one, a tuple of Tables
             in the order the cell names them when it names several
    """

    __slots__ = ()

    def __init__(self, number, name, rows, nested=None, tsv=None):
        self.number = number
        self.name = name
        self.rows = rows
        self.nested = {} if nested is None else nested
        self._tsv = tsv

    def tsv(self):
        """The table as tab-separated bytes: with encoding=None exactly the
        command's table file, else the text in UTF-8."""
        if self._tsv is not None:
            return self._tsv
        text = "\n".join("\t".join(row) for row in self.rows) + "\n"
        return text.encode("utf-8", "surrogateescape")

    def _fields(self):
        return (self.number, self.name, self.rows, self.nested, self._tsv)

    def __reduce__(self):
        return (Table, self._fields())

    def __eq__(self, other):
        if not isinstance(other, Table):
            return NotImplemented
        return self._fields() == other._fields()

    __hash__ = None

    def __repr__(self):
        return "<cellsift.Table %s: %d rows>" % (self.name, len(self.rows))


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


def iter_tables(source, encoding="auto", name=None):
    """Yields each Table as it ends, at its end tag or at the end of input;
    a nested table comes before the table it is nested in. Only the tables
    still open are held."""
    for ended, messages in _batches(source, encoding, name):
        for text in messages:
            warnings.warn(text, TableWarning, stacklevel=2)
        # Each let go of here once it is yielded, not when the batch is.
        ended.reverse()
        while ended:
            yield ended.pop()


def tables(source, encoding="auto", name=None):
    """All the page's tables as a list of Table, in table-number order."""
    found = []
    # A page can give millions of rows, and the cycle collector would go
    # over all of them again and again as they are made; they hold no
    # cycles, and it runs once this is done.
    collecting = gc.isenabled()
    gc.disable()
    try:
        for ended, messages in _batches(source, encoding, name):
            for text in messages:
                warnings.warn(text, TableWarning, stacklevel=2)
            found += ended
    finally:
        if collecting:
            gc.enable()
    found.sort(key=_number)
    return found


def read_html(source, encoding="auto", name=None):
    """The page's tables as pandas DataFrames, in table-number order, columns
    numbered from 0. Short rows are padded with NaN to the widest row."""
    import numpy
    import pandas

    frames = []
    nan = float("nan")
    found = tables(source, encoding, name)
    # As in tables(): what is made here holds no cycles.
    collecting = gc.isenabled()
    gc.disable()
    try:
        for t in found:
            rows = t.rows
            if not rows:
                frames.append(pandas.DataFrame())
                continue
            width = max(map(len, rows))
            cells = numpy.empty((len(rows), width), dtype=object)
            # Filled from a list of rows, which is faster than a frame made from one.
            cells[:] = [r if len(r) == width else r + [nan] * (width - len(r)) for r in rows]
            # Cells are str or bytes, and NaN: the columns are of objects, and
            # saying so spares pandas looking at every column for dates.
            frames.append(pandas.DataFrame(cells, dtype=object, copy=False))
    finally:
        if collecting:
            gc.enable()
    return frames
