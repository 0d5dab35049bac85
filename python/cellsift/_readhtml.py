"""read_html: the frames pandas.read_html gives with its lxml flavour, read
by the pass's HTML rules instead of a tree.

What pandas does before and around its parser is done here the same way:
its checks of the arguments, the kinds of io it takes, the encoding that
lxml would decide on, the choice of tables by match, attrs and style, and
its errors, word for word.
"""

import codecs
import os
import re
import warnings

from . import _cellsift

# Cells of these sections come as (text, href) pairs.
_LINKS = {None: 0, "header": 1, "body": 2, "footer": 4, "all": 7}
_NAMES = ("match", "flavor", "header", "index_col", "skiprows", "attrs", "parse_dates", "thousands",
          "encoding", "decimal", "converters", "na_values", "keep_default_na", "displayed_only",
          "extract_links")


def read_html(io, *args, match=".+", flavor=None, header=None, index_col=None, skiprows=None,
              attrs=None, parse_dates=False, thousands=",", encoding=None, decimal=".",
              converters=None, na_values=None, keep_default_na=True, displayed_only=True,
              extract_links=None):
    """The page's tables as pandas DataFrames: a drop-in for
    pandas.read_html, with its parameters, their defaults and its errors,
    giving the frames its lxml flavour gives.

    io is what pandas takes: a path (str or os.PathLike), a URL (http,
    https, ftp, file), a string of HTML, bytes, or a binary or text file
    object. The page is decoded as lxml decides: encoding= if given, else a
    byte order mark, else the first <meta> naming a charset before any byte
    above 0x7F, else at that byte a charset named after "http-equiv" and
    "content" further on, else ISO 8859-1 (so a UTF-8 page that names no
    charset reads as pandas reads it). A str is taken as already decoded.

    The tables are those pandas finds, in its order: every <table> with an
    element below it whose first text matches match (re.search, the
    pattern alone), with every attribute in attrs, and, with
    displayed_only, not styled display:none; text inside elements styled so
    is dropped. Header rows are those of <thead>, else the leading rows of
    only <th>; colspan and rowspan are expanded; a cell's text is all the
    text inside it, nested tables' included, with pandas' white-space rule.
    Values are converted as pandas converts them (header, index_col,
    skiprows, parse_dates, thousands, decimal, converters, na_values,
    keep_default_na); extract_links gives (text, href) pairs.

    Raises ValueError("No tables found") or ValueError("No tables found
    matching pattern '...'") as pandas does with its default flavours
    ("No tables found matching regex '...'" with flavor="lxml"), lxml's
    ParserError or XMLSyntaxError for a document with no element, pandas'
    errors for bad arguments, and a FutureWarning for arguments after io
    given by position, as pandas 1.5 does.
    """
    if args:
        # pandas 1.5 still takes them in order, with this warning.
        warnings.warn("Starting with pandas version 2.0 all arguments of read_html except for the "
                      "argument 'io' will be keyword-only.", FutureWarning, stacklevel=2)
        if len(args) > len(_NAMES):
            raise TypeError("read_html() takes from 1 to %d positional arguments but %d were given"
                            % (len(_NAMES) + 1, len(args) + 1))
        given = dict(zip(_NAMES, args))
        kw = dict(match=match, flavor=flavor, header=header, index_col=index_col, skiprows=skiprows,
                  attrs=attrs, parse_dates=parse_dates, thousands=thousands, encoding=encoding,
                  decimal=decimal, converters=converters, na_values=na_values,
                  keep_default_na=keep_default_na, displayed_only=displayed_only,
                  extract_links=extract_links)
        kw.update(given)
        return _read(io, **kw)
    return _read(io, match, flavor, header, index_col, skiprows, attrs, parse_dates, thousands,
                 encoding, decimal, converters, na_values, keep_default_na, displayed_only,
                 extract_links)


def _read(io, match, flavor, header, index_col, skiprows, attrs, parse_dates, thousands, encoding,
          decimal, converters, na_values, keep_default_na, displayed_only, extract_links):
    import numbers

    from pandas.io import common, html

    from . import _frames

    html._importers()
    # pandas' own checks, in its order, so that a bad argument gives its error.
    if isinstance(skiprows, numbers.Integral) and skiprows < 0:
        raise ValueError("cannot skip rows starting from the end of the data (you passed a negative value)")
    if extract_links not in [None, "header", "footer", "body", "all"]:
        raise ValueError('`extract_links` must be one of {None, "header", "footer", "body", "all"}, got '
                         f'"{extract_links}"')
    common.validate_header_arg(header)
    io = common.stringify_path(io)
    flavors = html._validate_flavor(flavor)
    compiled = re.compile(match)
    html._parser_dispatch(flavors[0])

    doc, parsed = _document(io, encoding)
    if _EMPTY.fullmatch(doc):
        # No element at all: lxml's own errors, which pandas lets through.
        from lxml import etree

        if parsed:
            raise etree.XMLSyntaxError("no text parsed from document", 0, 0, 0)
        raise etree.ParserError("Document is empty")
    if attrs and "class_" in attrs:
        # As pandas does it, on the caller's dict.
        attrs["class"] = attrs.pop("class_")
    pattern = compiled.pattern
    # lxml tests each text with re.search on the pattern alone: flags of a
    # compiled pattern are not passed on.
    test = None if pattern == ".+" else re.compile(pattern).search
    # Flat tables: the cells of all rows in one list, which the frames are
    # made from as they are.
    parser = _cellsift.HtmlParser(bool(displayed_only), _LINKS[extract_links], test is not None, True)
    frame = _frames.framer(header=header, index_col=index_col, skiprows=skiprows, parse_dates=parse_dates,
                           thousands=thousands, decimal=decimal, converters=converters,
                           na_values=na_values, keep_default_na=keep_default_na,
                           extract_links=extract_links)

    # Tables end inner first, and are numbered as they start: each is
    # framed once all before it are, so that frames, and any warning or
    # error of making them, come in pandas' order.
    frames = []
    held = {}
    nxt = chosen = 0
    withattrs = False
    tables = _ended(parser, doc)
    try:
        for ended in tables:
            for t in ended or ():
                held[t[0]] = t
            while nxt in held or (ended is None and held):
                t = held.pop(nxt if nxt in held else min(held))
                nxt = t[0] + 1
                withattrs = withattrs or _hasattrs(t, attrs)
                if not (t[3] if test is None else any(test(s) for s in t[4])):
                    continue
                if attrs and not _hasattrs(t, attrs):
                    continue
                if displayed_only and t[2]:
                    continue
                chosen += 1
                df = frame(t[5], t[6], t[7])
                if df is not None:
                    frames.append(df)
    finally:
        # A frame that raised leaves the pass's thread to be stopped.
        tables.close()
    if not chosen:
        _notables(io, flavors, withattrs, compiled)
    return frames


# Pages from this size on are read by the pass on a thread of its own, a
# piece at a time, while this one makes the objects and frames of the
# tables ended so far: below it, starting the thread costs more than it
# gains.
_AHEAD = 1 << 20
_PIECE = 1 << 17


def _ended(parser, doc):
    """Lists of the tables as they end, then None once all have."""
    if len(doc) >= _AHEAD and parser.ahead(doc, _PIECE):
        try:
            while True:
                got = parser.take()
                yield got
                if got is None:
                    return
        finally:
            parser.stop()
    yield parser.feed(doc)
    yield parser.finish()
    yield None


def _hasattrs(t, attrs):
    return not attrs or all(t[1].get(k) == v for k, v in attrs.items())


def _notables(io, flavors, withattrs, compiled):
    """Raises what pandas raises when its flavours find no table."""
    from pandas.io import html

    pattern = compiled.pattern
    for i, flav in enumerate(flavors):
        html._parser_dispatch(flav)
        if flav in ("bs4", "html5lib"):
            # Beautiful Soup's words: whether any table has the attributes.
            err = (ValueError(f"No tables found matching pattern {repr(pattern)}") if withattrs
                   else ValueError("No tables found"))
        else:
            err = ValueError(f"No tables found matching regex {repr(pattern)}")
        if i + 1 < len(flavors) and hasattr(io, "seekable") and not io.seekable():
            raise ValueError(
                f"The flavor {flav} failed to parse your input. "
                "Since you passed a non-rewindable file "
                "object, we can't rewind it to try "
                "another parser. Try read_html() with a different flavor."
            ) from err
    raise err


# A document that gives lxml no element.
_EMPTY = re.compile(rb"(?:[ \t\n\r\f]|<!--.*?-->|<![^>]*>|<\?[^>]*>)*", re.S)


def _document(io, encoding):
    """(the document as UTF-8 bytes, whether lxml read it as a file), read
    from what pandas' lxml flavour reads and decoded as lxml would."""
    from pandas.io import common

    if common.is_url(io):
        with common.urlopen(io) as f:
            data = f.read()
    elif hasattr(io, "getvalue") and hasattr(io, "tell") and io.tell() == 0:
        # lxml takes what a StringIO or BytesIO holds as a whole, as it
        # would a str or bytes.
        data = io.getvalue()
        return (_text(data) if isinstance(data, str) else _decode(bytes(data), encoding)), True
    elif hasattr(io, "read"):
        # Text read from any other file is encoded to UTF-8 and decoded
        # again as bytes would be: its <meta> counts.
        data = io.read()
        if isinstance(data, str):
            data = data.encode("utf-8", "surrogatepass")
    elif isinstance(io, (str, bytes)):
        # lxml first takes a string for the name of a file, and only when
        # there is no such file for the document itself.
        data = _named(io)
        if data is None:
            return (_text(io) if isinstance(io, str) else _decode(io, encoding)), False
    else:
        raise TypeError(f"cannot parse from '{type(io).__name__}'")
    return _decode(bytes(data), encoding), True


def _named(name):
    """The bytes of the file of that name, or None where there is none."""
    if not name or len(name) > 4096 or (b"\0" if isinstance(name, bytes) else "\0") in name:
        return None
    try:
        with open(name, "rb") as f:
            return f.read()
    except (OSError, ValueError):
        return None


def _text(s):
    # A str is already decoded: any charset the page names is not looked at.
    return s.encode("utf-8", "surrogatepass")


# Names that libxml2 takes for UTF-16 and UTF-32 in a <meta>: it will not
# switch to those from ASCII, and reads on as UTF-8.
_WIDE = {"utf-16", "utf16", "utf-16le", "utf-16be", "iso-10646-ucs-2", "ucs-2", "ucs2",
         "iso-10646-ucs-4", "ucs-4", "ucs4", "utf-32", "utf32", "utf-32le", "utf-32be"}


def _decode(data, encoding):
    """The page as lxml's HTML parser decodes it, as UTF-8 bytes."""
    from . import _BOMS

    if encoding is not None:
        return data.decode(encoding).encode("utf-8", "surrogatepass")
    for bom, name in _BOMS:
        if data.startswith(bom):
            return data[len(bom):].decode(name, "replace").encode("utf-8", "surrogatepass")
    if data.isascii():
        return data
    # Until the page names its encoding, its bytes are read as ASCII; the
    # first <meta> that names one decides, else the first byte above 0x7F
    # does: a charset named after "http-equiv" and "content" anywhere after
    # it, or ISO 8859-1.
    first = _firsthigh(data)
    meta = _metaencoding(data, first)
    if meta is not None:
        at, name = meta
    else:
        at, name = first, _guess(data, first)
    head = data[:at]
    if name is None:
        return head + data[at:].decode("latin-1").encode("utf-8")
    if name == "utf-8":
        return head + _utf8(data, at)
    try:
        return head + data[at:].decode(name, "replace").encode("utf-8", "surrogatepass")
    except LookupError:
        return head + data[at:].decode("latin-1").encode("utf-8")


def _firsthigh(data):
    m = re.search(rb"[\x80-\xff]", data)
    return m.start() if m else len(data)


def _utf8(data, at):
    """UTF-8 from at, until a byte that is not: that byte and all after it
    are ISO 8859-1, as libxml2 gives up on UTF-8 there."""
    try:
        return data[at:].decode("utf-8").encode("utf-8")
    except UnicodeDecodeError as e:
        bad = at + e.start
        return data[at:bad] + data[bad:].decode("latin-1").encode("utf-8")


_MARKUP = re.compile(rb"<!--.*?(?:-->|\Z)|<(script|style)\b.*?(?:</\1\s*>|\Z)|<meta\b((?:[^>\"']|\"[^\"]*\"|'[^']*')*)>",
                     re.S | re.I)
_ATTR = re.compile(rb"""([^\s=/>]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]*)))?""")


def _metaencoding(data, first):
    """(where the page goes on, codec name or None) for the first <meta>
    before the byte first that names an encoding, or None."""
    for m in _MARKUP.finditer(data, 0, first):
        if m.group(2) is None:
            continue
        if m.end() > first:
            return None
        http = False
        charset = content = None
        for a in _ATTR.finditer(m.group(2)):
            key = a.group(1).lower()
            value = a.group(2) if a.group(2) is not None else a.group(3) if a.group(3) is not None else a.group(4) or b""
            if key == b"http-equiv" and value.lower() == b"content-type":
                http = True
            elif key == b"charset" and charset is None:
                charset = value
            elif key == b"content" and content is None:
                content = value
        if charset is None and http and content is not None:
            k = content.lower().find(b"charset")
            if k >= 0:
                rest = content[k + 7:].lstrip(b" \t")
                if rest.startswith(b"="):
                    charset = rest[1:]
        if charset is None:
            continue
        return m.end(), _codec(charset.lstrip(b" \t").decode("latin-1"))
    return None


def _codec(name):
    """The Python codec for an encoding that libxml2 knows by that name, or
    None for one it does not, which leaves the page in ISO 8859-1."""
    low = name.strip().lower()
    if low in _WIDE:
        return "utf-8"
    if not low or low != name.lower() or not re.fullmatch(r"[a-z0-9_.:()+-]+", low):
        return None
    try:
        info = codecs.lookup(low)
    except LookupError:
        return None
    # Only text encodings: a codec such as rot13 is no charset.
    if not getattr(info, "_is_text_encoding", True):
        return None
    return "utf-8" if info.name == "utf-8" else info.name


def _guess(data, first):
    """What libxml2 guesses at the first byte above 0x7F: the charset named
    after "http-equiv" and "content" further on, or None for ISO 8859-1."""
    rest = data[first:data.find(b"\0", first) if b"\0" in data[first:] else len(data)]
    low = rest.lower()
    k = low.find(b"http-equiv")
    k = low.find(b"content", k) if k >= 0 else -1
    k = low.find(b"charset=", k) if k >= 0 else -1
    if k < 0:
        return None
    m = re.match(rb"[A-Za-z0-9_:/-]+", rest[k + 8:])
    if not m:
        return None
    return _codec(m.group().decode("ascii"))
