"""read_html against pandas.read_html: the same call, the same frames, the
same errors. pandas' lxml flavour is the reference throughout."""

import http.server
import io
import os
import pathlib
import re
import threading
import time
import warnings

import pytest

pandas = pytest.importorskip("pandas")
pytest.importorskip("lxml")
from pandas.testing import assert_frame_equal  # noqa: E402

import cellsift  # noqa: E402


def outcome(f, source, **kw):
    """The frames, or the error (type and words), and the warnings."""
    made = source() if callable(source) else source
    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        try:
            got = f(made, **kw)
        except Exception as e:  # noqa: BLE001 - the error is what is compared
            got = e
        finally:
            if callable(source):
                made.close()
    return got, [(w.category, str(w.message)) for w in said]


def same(source, **kw):
    """Asserts that cellsift gives what pandas gives: frames equal, or the
    same error in the same words."""
    ours, ourwarn = outcome(cellsift.read_html, source, **kw)
    theirs, theirwarn = outcome(pandas.read_html, source, **kw)
    if isinstance(theirs, Exception):
        assert isinstance(ours, Exception), ours
        assert (type(ours), str(ours)) == (type(theirs), str(theirs))
        return ours
    assert not isinstance(ours, Exception), ours
    assert len(ours) == len(theirs)
    for a, b in zip(ours, theirs):
        assert_frame_equal(a, b)
    assert [w for w in ourwarn if w[0] is FutureWarning] == [w for w in theirwarn if w[0] is FutureWarning]
    return ours


T = "<table><tr><td>%s</td></tr></table>"
E = "é".encode()
HE = b'<meta http-equiv="Content-Type" content="text/html; charset=utf-8">'

# Pages whose bytes lxml reads in different encodings, and why.
ENCODED = {
    "no charset: ISO 8859-1": T.encode() % E,
    "meta charset": b'<meta charset="utf-8">' + T.encode() % E,
    "http-equiv": HE + T.encode() % E,
    "windows-1252 with 0x80": b'<meta charset="windows-1252">' + T.encode() % b"\xe9\x80",
    "iso-8859-1 is not windows-1252": b'<meta http-equiv="Content-Type" content="text/html; charset=iso-8859-1">'
                                      + T.encode() % b"\xe9\x80",
    "a meta after text above 0x7F": T.encode() % E + b'<meta charset="utf-8">' + T.encode() % E,
    "http-equiv found ahead": T.encode() % E + b"x" * 3000 + HE + T.encode() % E,
    "after bad UTF-8, ISO 8859-1": b'<meta charset="utf-8">' + (T.encode() % E) + (T.encode() % b"\xe9")
                                   + (T.encode() % E),
    "meta in a comment": b'<!--<meta charset="utf-8">-->' + T.encode() % E,
    "meta in a script": b'<script>"<meta charset=utf-8>"</script>' + T.encode() % E,
    "first meta wins": b'<meta charset="cp1252"><meta charset="utf-8">' + T.encode() % E,
    "a wide charset reads on as UTF-8": b'<meta charset="utf-16">' + T.encode() % E,
    "an unknown charset": b'<meta charset="bogus-x">' + T.encode() % E,
    "content without http-equiv": b'<meta content="text/html; charset=utf-8">' + T.encode() % E,
    "spaces round the equals sign": b'<meta http-equiv="content-type" content="text/html; charset = utf-8">'
                                    + T.encode() % E,
    "windows-1251": b'<meta charset="windows-1251">' + T.encode() % b"\xc0",
    "shift_jis": b'<meta charset="shift_jis">' + T.encode() % "日本".encode("shift_jis"),
    "UTF-8 byte order mark": b"\xef\xbb\xbf" + T.encode() % E,
    "UTF-16 byte order mark": "\ufeff<table><tr><td>é</td></tr></table>".encode("utf-16-le"),
}


@pytest.mark.parametrize("page", ENCODED.values(), ids=ENCODED.keys())
def test_encoding_as_lxml_decides(tmp_path, page):
    path = tmp_path / "page.html"
    path.write_bytes(page)
    for source in (str(path), path, page, lambda: io.BytesIO(page)):
        same(source)


@pytest.mark.parametrize("encoding", ["utf-8", "latin-1", "cp1252", "utf-16"])
def test_encoding_given(tmp_path, encoding):
    page = ('<meta charset="utf-8">' + T % "é€" if encoding != "latin-1" else T % "é").encode(encoding)
    path = tmp_path / "page.html"
    path.write_bytes(page)
    same(str(path), encoding=encoding)
    same(page, encoding=encoding)


def test_text_is_not_decoded_again(tmp_path):
    page = '<meta charset="iso-8859-1">' + T % "é€ 日本"
    same(page)
    same(lambda: io.StringIO(page))
    path = tmp_path / "page.html"
    path.write_text(page, encoding="utf-8")
    same(lambda: open(path, encoding="utf-8"))


PAGE = ("<table id='a' class='c'><tr><th>n</th><th>v</th></tr><tr><td>x</td><td>1,5</td></tr></table>"
        "<table id='b' style='display: none'><tr><td>hidden</td></tr></table>"
        "<table id='c'><tr><td>y<span style='display:none'>z</span></td></tr></table>"
        "<table id='d'><tr><td>\n</td></tr></table>")


@pytest.mark.parametrize("kw", [
    {}, {"match": "x"}, {"match": "nothing here"}, {"match": re.compile("X", re.I), "flavor": "lxml"}, {"match": "hid"},
    {"attrs": {"id": "c"}}, {"attrs": {"class_": "c"}}, {"attrs": {"id": "zz"}},
    {"displayed_only": False}, {"flavor": "lxml"}, {"flavor": ["lxml"]}, {"flavor": "lxml", "match": "zz"},
    {"header": 0}, {"header": -1}, {"header": True}, {"header": [0, "a"]}, {"skiprows": -1},
    {"extract_links": "bogus"}, {"flavor": "bogus"}, {"flavor": 7}, {"flavor": ["x", "y"]},
], ids=repr)
def test_choice_of_tables_and_errors(kw):
    same(PAGE, **dict(kw))


@pytest.mark.parametrize("source", ["", "  \n", "<!-- only -->", b"", "<p>no tables</p>", "missing.html", b"<p>none</p>",
                                    "<table></table>", "<table><tr><td></td></tr></table>"], ids=repr)
def test_no_tables(source):
    same(source)
    same(source, flavor="lxml")


def test_empty_files(tmp_path):
    path = tmp_path / "empty.html"
    path.write_bytes(b" \n")
    for source in (str(path), lambda: io.BytesIO(b""), lambda: io.StringIO(" "), lambda: open(path, "rb")):
        same(source)


def test_a_file_that_cannot_be_rewound():
    r, w = os.pipe()
    os.write(w, b"<p>none</p>")
    os.close(w)
    with open(r, "rb") as theirs:
        expected = outcome(pandas.read_html, theirs)[0]
    r, w = os.pipe()
    os.write(w, b"<p>none</p>")
    os.close(w)
    with open(r, "rb") as ours:
        got = outcome(cellsift.read_html, ours)[0]
    assert (type(got), str(got)) == (type(expected), str(expected))


def test_arguments_in_order_warn_as_pandas_does():
    ours, ourwarn = outcome(lambda s: cellsift.read_html(s, "x", "lxml", 0), PAGE)
    theirs, theirwarn = outcome(lambda s: pandas.read_html(s, "x", "lxml", 0), PAGE)
    assert len(ours) == len(theirs) == 1
    assert_frame_equal(ours[0], theirs[0])
    future = [w for w in ourwarn if w[0] is FutureWarning]
    assert future and future == [w for w in theirwarn if w[0] is FutureWarning]


def test_kinds_of_io(tmp_path):
    path = tmp_path / "page.html"
    path.write_text(PAGE)
    for source in (str(path), path, PAGE, PAGE.encode(), lambda: io.BytesIO(PAGE.encode()),
                   lambda: io.StringIO(PAGE), lambda: open(path, "rb"), lambda: open(path),
                   path.as_uri()):
        same(source)


class Pages(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = PAGE.encode() if self.path == "/page.html" else b""
        self.send_response(200 if body else 404)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def test_url_from_a_server_here():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        base = "http://127.0.0.1:%d" % server.server_address[1]
        same(base + "/page.html")
        with pytest.raises(Exception) as e:
            cellsift.read_html(base + "/missing.html")
        assert "404" in str(e.value)
        e.value.close()
    finally:
        server.shutdown()
        server.server_close()


def test_seed_frames_stay_within_reach(tmp_path):
    path = pathlib.Path(tmp_path) / "p.html"
    path.write_text("<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>")
    t = cellsift.tables(str(path))[0]
    f = t.frame()
    assert f.shape == (2, 2) and f.iloc[0, 1] == "b" and f.iloc[1, 1] != f.iloc[1, 1]


def test_html_rules_stream_the_same_tables(tmp_path):
    page = ("<table><thead><tr><th>a</th><th>b</th></tr></thead><tr><td colspan=2>x y</td></tr></table>"
            "<table><tr><td>1<table><tr><td>in</td></tr></table></td></tr></table>") * 3
    path = tmp_path / "page.html"
    path.write_text(page, encoding="utf-8")
    frames = pandas.read_html(str(path))
    for source in (str(path), page.encode(), lambda: io.BytesIO(page.encode())):
        got = cellsift.tables(source() if callable(source) else source, rules="html")
        streamed = list(cellsift.iter_tables(source() if callable(source) else source, rules="html"))
        assert [t.number for t in got] == list(range(9))
        assert sorted(t.number for t in streamed) == list(range(9))
        assert got[0].head == [["a", "b"]] and got[0].body == [["x y", "x y"]]
        for frame, t in zip(frames, got):
            assert_frame_equal(t.frame(), frame)
    with pytest.raises(ValueError):
        cellsift.tables(page.encode(), rules="lxml")


def threadsleft(before):
    """No more threads than before. A thread just joined can linger in
    /proc for a moment, and one of an earlier test may end meanwhile, so
    the count is given a little while to settle."""
    for _ in range(200):
        if len(os.listdir("/proc/self/task")) <= before:
            return True
        time.sleep(0.01)
    return False


AHEAD = ("<table><tr><th>n</th><th>é€</th></tr><tr><td>1<table><tr><td>in 日本</td></tr></table></td><td>2</td></tr>"
         "</table><table style='display:none'><tr><td>hidden</td></tr></table>"
         "<table><tr><td>a</td><td>b</td><td>c</td></tr><tr><td>1,000</td><td>x</td><td>é</td></tr></table>") * 4


@pytest.mark.parametrize("kw", [{}, {"header": 0}, {"match": "in"}, {"index_col": 2}, {"index_col": 7},
                                {"thousands": None}, {"attrs": {"id": "no"}}, {"match": "nowhere"}], ids=repr)
def test_pass_ahead_on_its_thread(monkeypatch, kw):
    # Pieces of a few bytes split the tags, the characters and the tables;
    # the frames, and an error of making one, are those of the whole page
    # read at once, and no thread is left behind.
    from cellsift import _readhtml

    monkeypatch.setattr(_readhtml, "_AHEAD", 0)
    before = len(os.listdir("/proc/self/task"))
    for piece in (1, 7, 64):
        monkeypatch.setattr(_readhtml, "_PIECE", piece)
        same(AHEAD, **kw)
        same(AHEAD.encode(), **kw)
    assert threadsleft(before)


def test_parser_ahead_taken_stopped_and_dropped():
    from cellsift import _cellsift

    page = AHEAD.encode() * 50

    def whole():
        p = _cellsift.HtmlParser(True, 0, False, True)
        return p.feed(page) + p.finish()

    p = _cellsift.HtmlParser(True, 0, False, True)
    assert p.ahead(page, 1000)
    with pytest.raises(RuntimeError):
        p.feed(b"<table>")
    with pytest.raises(RuntimeError):
        p.ahead(page, 1000)
    got = []
    while (t := p.take()) is not None:
        got += t
    assert sorted(got) == sorted(whole())
    with pytest.raises(RuntimeError):
        p.take()
    # Stopped before its input ends, a parser takes no more; dropped while
    # its thread runs, it waits for it. The input is long enough, in pieces
    # of 7 bytes, that the thread cannot have read it all by the time
    # stop() comes, even on a loaded machine.
    p = _cellsift.HtmlParser(True, 0, False, True)
    assert p.ahead(page * 40, 7)
    p.stop()
    with pytest.raises(RuntimeError, match="stopped"):
        p.feed(b"")
    before = len(os.listdir("/proc/self/task"))
    for _ in range(20):
        _cellsift.HtmlParser(True, 0, False, True).ahead(page, 64)
    assert threadsleft(before)
