"""Tables read by HTML's rules, as they end, in flat memory: what read_html
makes its frames of, for pages of any size."""

import codecs

from . import _cellsift

_PIECE = 1 << 20


class HtmlTable:
    """One table as HTML's rules read it, the way pandas.read_html does.

    number   the table's place among the page's tables, in the order of
             their start tags (pandas' order)
    attrs    the <table> element's attributes
    head     the header rows: those of <thead>, else the leading rows of
             only <th>; body and foot the rest; every row a list of cell
             texts with colspan and rowspan expanded
    """

    __slots__ = ("number", "attrs", "hidden", "head", "body", "foot")

    def __init__(self, number, attrs, hidden, head, body, foot):
        self.number = number
        self.attrs = attrs
        self.hidden = hidden
        self.head = head
        self.body = body
        self.foot = foot

    @property
    def rows(self):
        """Every row, header rows first."""
        return self.head + self.body + self.foot

    def frame(self, **kw):
        """The DataFrame pandas.read_html makes of this table, with its
        keywords header, index_col, skiprows, parse_dates, thousands,
        decimal, converters, na_values and keep_default_na; None for a
        table that pandas skips as empty."""
        from . import _frames

        return _frames.frame([list(r) for r in self.head], [list(r) for r in self.body],
                             [list(r) for r in self.foot], **kw)

    def __repr__(self):
        return "<cellsift.HtmlTable %d: %d rows>" % (self.number, len(self.head) + len(self.body) + len(self.foot))


def iterhtml(source, encoding="auto", displayed_only=True):
    """Each table as it ends (a nested one before the table it is in)."""
    from . import _pageencoding, _source

    f, data, path = _source(source)
    try:
        parser = _cellsift.HtmlParser(bool(displayed_only), 0, False)
        decoder = None
        first = True
        for piece in _pieces(f, data):
            if first:
                first = False
                decoder = _decoder(piece, encoding, _pageencoding)
            yield from _made(parser.feed(decoder.decode(piece).encode("utf-8", "surrogatepass")))
        if decoder is not None:
            yield from _made(parser.feed(decoder.decode(b"", True).encode("utf-8", "surrogatepass")))
        yield from _made(parser.finish())
    finally:
        if path is not None:
            f.close()


def _made(ended):
    for t in ended:
        yield HtmlTable(t[0], t[1], t[2], t[5], t[6], t[7])


def _pieces(f, data):
    if f is None:
        view = memoryview(data)
        for at in range(0, len(data), _PIECE):
            yield view[at:at + _PIECE]
        return
    while True:
        piece = f.read(_PIECE)
        if not piece:
            return
        if not isinstance(piece, (bytes, bytearray, memoryview)):
            raise TypeError("cellsift: the file object must give bytes, not %s: open it in binary mode"
                            % type(piece).__name__)
        yield piece


def _decoder(head, encoding, pageencoding):
    """An incremental decoder of the page's encoding, bad bytes as U+FFFD."""
    head = bytes(head)
    if encoding is None:
        raise ValueError("cellsift: HTML's rules read text: encoding=None is for the command's rules")
    if encoding == "auto":
        for bom, name in ((codecs.BOM_UTF8, "utf-8-sig"), (b"\xff\xfe\x00\x00", "utf-32"),
                          (b"\x00\x00\xfe\xff", "utf-32"), (codecs.BOM_UTF16_LE, "utf-16"),
                          (codecs.BOM_UTF16_BE, "utf-16")):
            if head.startswith(bom):
                encoding = name
                break
        else:
            encoding = pageencoding(head)
    name = codecs.lookup(encoding).name
    return codecs.getincrementaldecoder(name)("replace")
