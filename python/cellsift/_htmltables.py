"""Tables read by HTML's rules, as they end, in flat memory: what read_html
makes its frames of, for pages of any size."""

import codecs
import itertools

from . import _cellsift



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
    from . import _pageencoding, _pieces, _source, _transcoded

    if encoding is None:
        raise ValueError("cellsift: HTML's rules read text: encoding=None is for the command's rules")
    f, data, path = _source(source)
    try:
        pieces = _pieces(f, data, encoding == "auto")
        head = next(pieces)
        skip = 0
        if encoding == "auto":
            encoding, skip = _pageencoding(head)
        else:
            info = codecs.lookup(encoding)
            if not info._is_text_encoding:
                raise ValueError("cellsift: %s is not a text encoding" % info.name)
            encoding = info.name
        parser = _cellsift.HtmlParser(bool(displayed_only), 0, False)
        # The pass reads UTF-8 alone: every page is decoded to it as it comes,
        # bad bytes as U+FFFD.
        for piece in _transcoded(itertools.chain((head,), pieces), encoding, skip):
            yield from _made(parser.feed(piece))
        yield from _made(parser.finish())
    finally:
        if path is not None:
            f.close()


def _made(ended):
    for t in ended:
        yield HtmlTable(t[0], t[1], t[2], t[5], t[6], t[7])
