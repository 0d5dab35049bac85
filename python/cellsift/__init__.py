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
import functools
import io
import itertools
import operator
import os
import stat
import sys
import warnings

from . import _cellsift
from ._cellsift import Parser as _Parser

__all__ = ["Table", "HtmlTable", "TableWarning", "tables", "iter_tables", "read_html"]
__version__ = "1.0"

_PIECE = 1 << 18     # bytes read from a file object at a time, and fed at a time
# iter_tables makes the tables of this much input at a time, at most: a
# generator left suspended holds the rest of its batch.
_BATCH = 1 << 13
_number = operator.attrgetter("number")
_HEAD = 1024         # bytes in which a page's <meta> names its encoding
# A page this long or longer, given as bytes or a path to a regular file, is
# scanned on a thread of its own while this one makes its tables: for a
# shorter one, starting the thread would cost more than it gains.
_ALONE = 1 << 18
# tables() holds every table anyway: the pass's thread may run this far
# ahead of it, in bytes of tables not yet taken, so that it is seldom woken
# and this thread seldom waits for it.
_AHEAD = 1 << 20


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

# The labels a page may give its encoding by, as browsers know them, each
# line the Python codec that decodes as they do and then its labels. A label
# that names UTF-16 in <meta> means UTF-8, and one of the "replacement"
# encodings, which exist to keep such pages from being read at all, as well:
# the page's tables are then its ASCII text.
_LABELS = """
utf-8 unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8
utf-8 csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le unicodefffe utf-16be
utf-8 csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr replacement
cp866 866 cp866 csibm866 ibm866
iso8859-2 csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2
iso8859-3 csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3
iso8859-4 csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4
iso8859-5 csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988
iso8859-6 arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e
 iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987
iso8859-7 csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597
 iso_8859-7 iso_8859-7:1987 sun_eu_greek
iso8859-8 csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598
 iso_8859-8 iso_8859-8:1988 visual csiso88598i iso-8859-8-i logical
iso8859-10 csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6
iso8859-13 iso-8859-13 iso8859-13 iso885913
iso8859-14 iso-8859-14 iso8859-14 iso885914
iso8859-15 csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9
iso8859-16 iso-8859-16
koi8-r cskoi8r koi koi8 koi8-r koi8_r
koi8-u koi8-ru koi8-u
mac-roman csmacintosh mac macintosh x-mac-roman
cp874 dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874
cp1250 cp1250 windows-1250 x-cp1250
cp1251 cp1251 windows-1251 x-cp1251
windows-1252 ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1
 iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252 x-user-defined
cp1253 cp1253 windows-1253 x-cp1253
cp1254 cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5
 latin5 windows-1254 x-cp1254
cp1255 cp1255 windows-1255 x-cp1255
cp1256 cp1256 windows-1256 x-cp1256
cp1257 cp1257 windows-1257 x-cp1257
cp1258 cp1258 windows-1258 x-cp1258
mac-cyrillic x-mac-cyrillic x-mac-ukrainian
gb18030 chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk gb18030
big5hkscs big5 big5-hkscs cn-big5 csbig5 x-x-big5
euc_jp cseucpkdfmtjapanese euc-jp x-euc-jp
iso2022_jp csiso2022jp iso-2022-jp
cp932 csshiftjis ms_kanji shift-jis shift_jis sjis windows-31j x-sjis
cp949 cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 ksc_5601
 windows-949
"""
_CODECS = {}
for _line in _LABELS.replace("\n ", " ").split("\n"):
    if _line:
        _codec, *_names = _line.split()
        _CODECS.update(dict.fromkeys(_names, _codec))
del _line, _codec, _names

# windows-1252 as browsers decode it: the five bytes that Python's cp1252
# leaves out are the C1 controls of their code points.
_CP1252 = "".join(codecs.decode(bytes([b]), "cp1252", "replace").replace("\ufffd", chr(b)) for b in range(256))

_SPACE = b"\t\n\x0c\r "
# Byte order marks, longest first: FF FE 00 00 is UTF-32's before UTF-16's.
_BOMS = ((codecs.BOM_UTF32_LE, "utf-32-le"), (codecs.BOM_UTF32_BE, "utf-32-be"), (codecs.BOM_UTF8, "utf-8"),
         (codecs.BOM_UTF16_LE, "utf-16-le"), (codecs.BOM_UTF16_BE, "utf-16-be"))


class _Cut(Exception):
    """The head of the page ended inside a tag."""


def _label(value):
    """The codec a label names, or None."""
    return _CODECS.get(value.strip("\t\n\x0c\r ").lower())


def _attribute(head, i):
    """The attribute of a tag at head[i:]: (name, value, where after it), or
    (None, None, where its ">" is) when the tag has no more."""
    n = len(head)

    def at(k):
        if k >= n:
            raise _Cut
        return head[k:k + 1]

    while at(i) in _SPACE or at(i) == b"/":
        i += 1
    if at(i) == b">":
        return None, None, i
    name = b""
    while True:
        c = at(i)
        if c == b"=" and name:
            i += 1
            break
        if c in _SPACE:
            while at(i) in _SPACE:
                i += 1
            if at(i) != b"=":
                return name, b"", i
            i += 1
            break
        if c in b"/>":
            return name, b"", i
        name += c.lower()
        i += 1
    while at(i) in _SPACE:
        i += 1
    c = at(i)
    if c in b"\"'":
        end = head.find(c, i + 1)
        if end < 0:
            raise _Cut
        return name, head[i + 1:end].lower(), end + 1
    if c == b">":
        return name, b"", i
    value = c.lower()
    i += 1
    while at(i) not in _SPACE and at(i) != b">":
        value += at(i).lower()
        i += 1
    return name, value, i


def _contentcharset(s):
    """The codec that a <meta> content's "charset=" names, or None."""
    at = 0
    while True:
        at = s.find("charset", at)
        if at < 0:
            return None
        at += 7
        while s[at:at + 1] and s[at] in "\t\n\x0c\r ":
            at += 1
        if s[at:at + 1] != "=":
            continue
        at += 1
        while s[at:at + 1] and s[at] in "\t\n\x0c\r ":
            at += 1
        if not s[at:at + 1]:
            return None
        if s[at] in "\"'":
            end = s.find(s[at], at + 1)
            return None if end < 0 else _label(s[at + 1:end])
        end = at
        while end < len(s) and s[end] not in "\t\n\x0c\r ;":
            end += 1
        return _label(s[at:end])


def _prescan(head):
    """The codec the first <meta> wholly within head names, as browsers find
    it: comments are skipped, attributes parsed, and content is read only
    beside http-equiv="content-type". None if there is none."""
    i, n = 0, len(head)
    try:
        while i < n:
            if head.startswith(b"<!--", i):
                end = head.find(b"-->", i + 2)
                if end < 0:
                    return None
                i = end + 3
                continue
            if head[i:i + 5].lower() == b"<meta" and head[i + 5:i + 6] in (b"\t", b"\n", b"\x0c", b"\r", b" ", b"/"):
                i += 5
                seen, pragma, need, charset = set(), False, None, None
                while True:
                    name, value, i = _attribute(head, i)
                    if name is None:
                        break
                    if name in seen:
                        continue
                    seen.add(name)
                    value = value.decode("latin-1")
                    if name == b"http-equiv":
                        pragma = pragma or value == "content-type"
                    elif name == b"content" and charset is None:
                        found = _contentcharset(value)
                        if found is not None:
                            charset, need = found, True
                    elif name == b"charset":
                        charset, need = _label(value) or False, False
                if need is not None and (pragma or not need) and charset:
                    return charset
            elif head[i:i + 1] == b"<" and (head[i + 1:i + 2].isalpha() or
                                            head[i + 1:i + 2] == b"/" and head[i + 2:i + 3].isalpha()):
                while i < n and head[i:i + 1] not in _SPACE and head[i:i + 1] != b">":
                    i += 1
                name = True
                while name is not None:
                    name, _, i = _attribute(head, i)
            elif head[i:i + 2] in (b"<!", b"</", b"<?"):
                i = head.find(b">", i + 2)
                if i < 0:
                    return None
            i += 1
    except _Cut:
        pass
    return None


def _pageencoding(head):
    """(the codec the page is in, and how many bytes of a byte order mark it
    starts with): by that mark, else by the first <meta> naming a charset
    wholly within the page's first 1024 bytes, else UTF-8."""
    head = bytes(head[:_HEAD])
    for bom, codec in _BOMS:
        if head.startswith(bom):
            return codec, len(bom)
    return _prescan(head) or "utf-8", 0


@functools.lru_cache(maxsize=64)
def _kind(codec):
    """How text in the codec is read, by its canonical name: "onebyte" when
    every ASCII byte is its own character whatever stands before it (UTF-8
    and the one-byte encodings), "ascii" when markup bytes are at least
    never part of another character, else "other": the page is then decoded
    and scanned as UTF-8."""
    ascii = bytes(range(128))
    try:
        if codecs.decode(ascii, codec) != ascii.decode("ascii") or \
                any(codecs.decode(bytes([b]), codec) != chr(b) for b in range(128)):
            return "other"
        if codec == "utf-8":
            return "onebyte"
        each = [codecs.decode(bytes([b]), codec, "replace") for b in range(256)]
        if all(len(c) == 1 for c in each) and codecs.decode(bytes(range(256)), codec, "replace") == "".join(each):
            return "onebyte"
    except (UnicodeError, LookupError):
        return "other"
    return "ascii"


def _transcoded(pieces, codec, skip):
    """The pieces decoded from codec, as they come, and encoded in UTF-8,
    with the first skip bytes left out."""
    try:
        decoder = codecs.getincrementaldecoder(codec)("replace")
        decoder.decode(b"")
    except (LookupError, TypeError, UnicodeError) as e:
        raise ValueError("cellsift: cannot decode pages in %s: %s" % (codec, e)) from None
    for piece in pieces:
        if skip:
            piece, skip = piece[skip:], 0
        # Lone surrogates that some codecs give come out as U+FFFD.
        yield decoder.decode(piece).encode("utf-8", "surrogatepass")
    yield decoder.decode(b"", True).encode("utf-8", "surrogatepass")


def _source(source):
    """(file object to read, or None; bytes, or None; the path, or None)."""
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        return open(path, "rb"), None, path
    if isinstance(source, bytes):
        return None, source, None
    if isinstance(source, (bytearray, memoryview)) or not hasattr(source, "read"):
        try:
            view = memoryview(source)
        except TypeError:
            raise TypeError("cellsift: source must be a path, bytes or a binary file object, not %s"
                            % type(source).__name__) from None
        return None, view.tobytes(), None
    return source, None, None


def _blocking():
    return BlockingIOError(11, "cellsift: the file object has no data yet: it must be a blocking one")


def _read(read, n):
    data = read(n)
    if type(data) is bytes or type(data) is bytearray:
        return data
    if data is None:
        raise _blocking()
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError("cellsift: the file object must give bytes, not %s: open it in binary mode"
                        % type(data).__name__) from None
    return view if view.c_contiguous else view.tobytes()


# Classes whose readinto and readinto1 are their own, in C.
_FILLED = (io.BufferedReader, io.BufferedRandom, io.FileIO, io.BytesIO)


def _owner(cls, attr):
    """The class in cls's order of bases that defines attr, or None."""
    for c in cls.__mro__:
        if attr in c.__dict__:
            return c
    return None


def _reader(f):
    """How f is read a piece at a time: (readinto, None), or (None, read),
    each giving what has come without waiting for the whole piece. A method
    is used only where it is defined no higher up than f's read, so that a
    subclass's own read is never gone round."""
    cls = type(f)
    base = _owner(cls, "read") or object
    for attr in ("readinto1", "readinto"):
        c = _owner(cls, attr)
        if c in _FILLED and issubclass(c, base):
            return getattr(f, attr), None
    c = _owner(cls, "read1")
    if c is not None and issubclass(c, base):
        return None, f.read1
    return None, f.read


def _pieces(f, data, head):
    """The input in pieces, the first at least the head of the page if head
    is true. A piece may be a view of a buffer that the next one fills again."""
    if f is None:
        view = memoryview(data)
        for at in range(0, len(data), _PIECE):
            yield view[at:at + _PIECE]
        if not data:
            yield data
        return
    readinto, read = _reader(f)
    if readinto is not None:
        # One buffer for every read, so that memory is not taken and given
        # back a piece at a time.
        buf = bytearray(_PIECE)
        view = memoryview(buf)

        def read(n):
            k = readinto(buf)
            if k is None:
                raise _blocking()
            return view[:k]
    first = b""
    while True:
        piece = _read(read, _PIECE)
        if not piece:
            yield first
            return
        if not head:
            yield piece
            break
        first += piece
        if len(first) >= _HEAD:
            yield first
            break
    while True:
        piece = _read(read, _PIECE)
        if not piece:
            return
        yield piece


def _warn(messages, depth, said):
    """Each message a TableWarning, as if warned by the code depth frames
    above the caller, keeping in said what it shows only once: not in the
    caller's module's registry, where each would stay as long as the
    program runs."""
    if not messages:
        return
    try:
        frame = sys._getframe(depth + 1)
    except ValueError:
        # Called from no Python code at all, as by a thread started on the
        # generator's own next.
        for text in messages:
            warnings.warn(text, TableWarning)
        return
    module = frame.f_globals.get("__name__", "<string>")
    for text in messages:
        if len(said) > _SAID:
            said.clear()
        warnings.warn_explicit(text, TableWarning, frame.f_code.co_filename, frame.f_lineno, module, said)


def _batches(source, encoding, name, most=None, into=None):
    """The tables the page gives and the pass's messages, a batch at a time:
    (tables, messages); each batch of at most about most bytes of input, if
    given. With into, a list, the tables go into it by number instead."""
    f, data, path = _source(source)
    if name is None:
        name = path if path is not None else ""
    name = os.fsencode(name)
    if b"\0" in name:
        raise ValueError("cellsift: embedded null byte in name")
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
            pieces = _pieces(f, data, encoding == "auto")
            head = next(pieces)
            pieces = itertools.chain((head,), pieces)
        skip = 0
        if encoding == "auto":
            encoding, skip = _pageencoding(head)
        elif encoding is not None:
            info = codecs.lookup(encoding)
            if not info._is_text_encoding:
                raise ValueError("cellsift: %s is not a text encoding" % info.name)
            encoding = info.name
        kind = "onebyte" if encoding is None else _kind(encoding)
        if encoding == "windows-1252":
            parser = _Parser(name, "cp1252", _CP1252, True)
        elif kind == "other":
            parser = _Parser(name, "utf-8", None, True)
        else:
            parser = _Parser(name, encoding, None, kind == "onebyte")
        if into is not None:
            parser.keep(into)
        if alone is not None:
            if kind != "other" and parser.start(alone, _AHEAD if most is None else 0):
                while True:
                    ended, messages, done = parser.take(most or 0)
                    yield ended, messages
                    if done:
                        return
            # Scanned here, from the start: the page is to be decoded first,
            # or no thread is to be had.
            pieces = _pieces(f, data, False)
        if kind == "other":
            pieces = _transcoded(pieces, encoding, skip)
        for piece in pieces:
            if most is None or len(piece) <= most:
                yield parser.feed(piece)
            else:
                piece = memoryview(piece)
                for at in range(0, len(piece), most):
                    yield parser.feed(piece[at:at + most])
        yield parser.finish()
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
    for ended, messages in _batches(source, encoding, name, _BATCH):
        _warn(messages, 1, said)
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
    return _tables(source, encoding, name, 2)


def _tables(source, encoding, name, depth):
    """tables(), its warnings as if from the code depth frames up."""
    # Filled in table-number order by the pass: an outer table, which ends
    # after the tables nested in it, goes in before them.
    found = []
    said = {}
    for _, messages in _batches(source, encoding, name, into=found):
        _warn(messages, depth, said)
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
