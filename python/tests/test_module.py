# The module against the command: the same tables, byte for byte, from a
# path, bytes and a file object read in pieces of any size; then text,
# nesting, pickling, messages and bad input.
import gzip
import io
import os
import pickle
import random
import threading
import warnings

import pytest

import cellsift

from conftest import SOURCE

# Messages are checked where they are the point; elsewhere they are noise.
pytestmark = pytest.mark.filterwarnings("ignore::cellsift.TableWarning")

DEEP9 = b"<table><tr><td>" * 9 + b"deep" + b"</td></tr></table>" * 9

PAGES = [
    b"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>",
    b"<table></table><table><tr></tr><tr></tr></table>",
    b"<table><td>a</td><tr><td>b</td></tr></table><table><td></td><tr><td>b</td></tr></table>",
    b"<table><tr><td>x <table><tr><td>in</td></tr></table> after</td><td>y</td></tr></table>",
    b"<table><tr><table><tr><td>x</td></tr></table><td>y</td></tr></table>",
    DEEP9 + b"<table><tr><td>next</td></tr></table>",
    b"</table><table></table></table>",
    b"<table><tr><td>a<table><tr><td>b",
    b"<table>" * 9 + b"<tr><td>x",
    b"<TABLE><TR><TD>A</TD></TR></TABLE><table><tr><td title='a>b'>c<!-- </table> -->d",
    b"<table><tr><td> &amp;&&amp;&am &nbsp;x&#169;&bogus;&frac12; &#12x&lt;b&gt; </td></tr></table>",
    b"<table><tr><td>a&amp",
    b"<table><tr><td>\xc3\xa9&eacute;\xff\x00 \t\n</td><td>&#150;</td></tr></table>",
    b"",
]


def generated(count, seed=7):
    """Documents from the pieces that matter, shuffled: tags and their near
    misses, comments, references, white space and odd bytes."""
    bits = [b"<table>", b"</table>", b"<tr>", b"<td>", b"<th>", b"</td>", b"</tr>", b"<thead>", b"<t",
            b"</tabl", b"<!--", b"-->", b"--", b"<!-", b">", b"&amp;", b"&nbsp;", b"&#169;", b"&am", b"&",
            b"&#12", b";", b"x", b"word ", b"  ", b"\n", b"\xc3\xa9", b"\xa0", b"<b>", b"</b>", b"<", b"'"]
    rnd = random.Random(seed)
    return [b"".join(rnd.choice(bits) for _ in range(rnd.randrange(1, 80))) for _ in range(count)]


class Trickle(io.RawIOBase):
    """A binary file object that gives at most a few bytes a read."""

    def __init__(self, data, most=1, seed=1):
        self.data, self.at, self.most, self.rnd = data, 0, most, random.Random(seed)

    def readable(self):
        return True

    def read(self, n=-1):
        k = self.rnd.randint(1, self.most)
        piece = self.data[self.at:self.at + k]
        self.at += len(piece)
        # Any bytes-like piece will do.
        return memoryview(piece) if k % 3 == 0 else bytearray(piece) if k % 3 == 1 else piece


def caught(call):
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        found = call()
    assert all(w.category is cellsift.TableWarning for w in seen)
    return found, [str(w.message) for w in seen]


@pytest.mark.parametrize("html", PAGES + generated(300), ids=lambda h: repr(h[:30]))
def test_bytes_equal_the_commands_files(run, tmp_path, monkeypatch, html):
    files, errors = run(html)
    path = tmp_path / "page.html"
    path.write_bytes(html)
    sources = [
        lambda: str(path),
        lambda: html,
        lambda: io.BytesIO(html),
        lambda: Trickle(html, most=1),
        lambda: Trickle(html, most=7, seed=len(html)),
    ]
    # A path and bytes are scanned on a thread of their own from a length
    # on: here from any length, and then not at all.
    for alone in (0, 1 << 62):
        monkeypatch.setattr(cellsift, "_ALONE", alone)
        for source in sources:
            found, messages = caught(lambda: cellsift.tables(source(), encoding=None, name="page.html"))
            assert {t.name: t.tsv() for t in found} == files
            assert [t.number for t in found] == sorted(t.number for t in found)
            assert messages == errors


def test_a_long_page_on_a_thread_of_its_own(tmp_path, monkeypatch):
    # Long enough for the pass to hold back until tables are taken.
    page = (b"".join(PAGES[:-1] + generated(2000, seed=5)) * 40 + b"</table>" * 100000
            + b"<table><tr><td>\xc3\xa9&nbsp;")
    path = tmp_path / "long.html"
    path.write_bytes(page)
    assert len(page) > (8 << 20) and len(page) > cellsift._ALONE
    threaded = [cellsift.tables(path), cellsift.tables(page, encoding=None)]
    monkeypatch.setattr(cellsift, "_ALONE", 1 << 62)
    assert [t.rows for t in threaded[0]] == [t.rows for t in cellsift.tables(path)]
    assert [t.tsv() for t in threaded[1]] == [t.tsv() for t in cellsift.tables(page, encoding=None)]
    assert threaded[0][-1].rows == [["\xe9\xa0"]]
    monkeypatch.undo()
    # Many small tables: batch after batch handed over while the pass runs.
    many = b"".join(b"<table><tr><td>%d</td><td>&nbsp;x</td></tr><tr><td>y</td></tr></table>" % i
                    for i in range(60000))
    threaded = cellsift.tables(many)
    monkeypatch.setattr(cellsift, "_ALONE", 1 << 62)
    assert threaded == cellsift.tables(many) and len(threaded) == 60000
    monkeypatch.undo()
    # Left part way, the pass's thread stops before the file is closed.
    it = cellsift.iter_tables(path)
    assert next(it).rows == [["a", "b"], ["c", "d"]]
    it.close()


def test_name_defaults_to_the_path(tmp_path):
    path = tmp_path / "report.htm"
    path.write_bytes(b"<table><tr><td><table></table></td></tr></table>")
    outer = cellsift.tables(path)[0]
    assert outer.name == str(tmp_path / "report.t00")
    assert outer.rows == [["<%s>" % (tmp_path / "report.t01")]]


def test_nested_tables_are_followed():
    html = b"<table><tr><td>a</td><td>x<table><tr><td>in</td></tr></table>lost</td></tr></table>"
    outer, inner = cellsift.tables(html, name="page.html")
    assert outer.rows == [["a", "x<page.t01>"]]
    assert outer.nested[(0, 1)] is inner
    assert inner.rows == [["in"]]
    # Named in a table with text to decode, by a name of ASCII or not.
    for name in ("page.html", "p\xe9.html"):
        html = b"<table><tr><td>\xc3\xa9</td><td>x<table></table></td></tr></table>"
        outer, inner = cellsift.tables(html, name=name)
        assert outer.rows == [["\xe9", "x<%s.t01>" % name[:-5]]] and outer.nested[(0, 1)] is inner
    # The ignored ninth table has no Table to follow.
    eighth = [t for t in cellsift.tables(DEEP9) if t.number == 7][0]
    assert eighth.rows == [["<.t-->"]] and eighth.nested == {}


def test_a_tables_fields_are_made_once_when_first_asked_for(tmp_path):
    # The pass leaves a table's number, name and empty map of nested tables
    # to be made when looked at: each is then made once and kept.
    path = tmp_path / "r\xe9sum\xe9.html"
    path.write_bytes(b"<table><tr><td>a</td></tr></table>" * 300)
    found = cellsift.tables(path)
    t = found[299]
    assert t.number == 299 and t.name == str(tmp_path / "r\xe9sum\xe9.t299")
    assert t.number is t.number and t.name is t.name and t.nested is t.nested and t.nested == {}
    t.nested[(0, 0)] = found[0]
    t.name = "other"
    assert t.nested == {(0, 0): found[0]} and t.name == "other" and found[0].nested == {}
    bare = cellsift.Table.__new__(cellsift.Table)
    for field in ("number", "name", "nested"):
        with pytest.raises(AttributeError):
            delattr(t, field)
        with pytest.raises(AttributeError):
            getattr(bare, field)


def test_iter_tables_yields_each_as_it_ends():
    html = b"<table><tr><td><table></table></td></tr></table><table><tr><td>2"
    order = [t.number for t in cellsift.iter_tables(html)]
    assert order == [1, 0, 2]


TEXT = [
    # (page, encoding given, cell texts)
    (b"<table><tr><td>\xc3\xa9&eacute;&#150;&nbsp;&lt;</td></tr></table>", "auto", ["\xe9\xe9\x96\xa0<"]),
    (b"<table><tr><td>\xc3(\xff</td></tr></table>", "auto", ["\ufffd(\ufffd"]),
    # Beside a cell to decode, cells of ASCII and references.
    (b"<table><tr><td>\xc3\xa9</td><td>&copy;x&nbsp;</td><td>a&lt;</td><td></td></tr></table>", "auto",
     ["\xe9", "\xa9x\xa0", "a<", ""]),
    (b'<meta charset="windows-1252"><table><tr><td>\x93</td><td>&#147;&eacute;</td></tr></table>', "auto",
     ["\u201c", "\x93\xe9"]),
    (b"<table><tr><td>\xc3&amp;\xa9</td></tr></table>", "auto", ["\ufffd&\ufffd"]),
    (b"<table><tr><td>\xc3<b>\xa9</b></td></tr></table>", "auto", ["\xe9"]),
    (b'<meta charset="windows-1252"><table><tr><td>\x93q\x94 &#147;</td></tr></table>', "auto", ["\u201cq\u201d \x93"]),
    (b'<meta http-equiv="Content-Type" content="text/html; charset=ISO-8859-1"><table><tr><td>\xe9</td></tr></table>',
     "auto", ["\xe9"]),
    (b" " * 1010 + b'<meta charset="latin-1"><table><tr><td>\xc3\xa9</td></tr></table>', "auto", ["\xe9"]),
    (b"<meta charset=nonesuch><table><tr><td>\xc3\xa9</td></tr></table>", "auto", ["\xe9"]),
    (b"<table><tr><td>\xe9</td></tr></table>", "latin-1", ["\xe9"]),
    (b"<table><tr><td>\xc3\xa9&nbsp;</td></tr></table>", None, [b"\xc3\xa9\xa0"]),
]


@pytest.mark.parametrize("html,encoding,cells", TEXT)
def test_text_in_the_pages_encoding(html, encoding, cells):
    for source in (html, Trickle(html, most=1), Trickle(html, most=5)):
        (t,) = cellsift.tables(source, encoding=encoding)
        assert t.rows[0] == cells
        want = ("\t".join(cells) + "\n").encode("utf-8") if encoding is not None else b"\t".join(cells) + b"\n"
        assert t.tsv() == want


def test_charset_must_lie_within_the_first_1024_bytes():
    page = b" " * 1000 + b'<meta charset="windows-1252">' + b"<table><tr><td>\x93</td></tr></table>"
    assert cellsift.tables(page)[0].rows == [["\ufffd"]]


def test_tables_pickle():
    found = cellsift.tables(b"<table><tr><td>a<table><tr><td>b</td></tr></table></td></tr></table>")
    raw = cellsift.tables(b"<table><tr><td>a&nbsp;</td></tr></table>", encoding=None)
    made = cellsift.Table(3, "x.t03", [["a", "b"], ["c"]])
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        back = pickle.loads(pickle.dumps(found, protocol))
        assert back == found and all(type(t) is cellsift.Table for t in back)
        assert back[0].nested[(0, 0)] is back[1]
        assert pickle.loads(pickle.dumps(raw, protocol))[0].tsv() == b"a\xa0\n"
        assert pickle.loads(pickle.dumps(made, protocol)) == made
    assert made.tsv() == b"a\tb\nc\n" and made.nested == {} and repr(made) == "<cellsift.Table x.t03: 2 rows>"
    assert made != found[0] and found[0] != cellsift.Table(0, found[0].name, found[0].rows)


def test_messages_are_warnings_in_the_commands_words():
    with pytest.warns(cellsift.TableWarning) as seen:
        cellsift.tables(b"</table><table>", name="page.html")
    assert [str(w.message) for w in seen] == [
        "error: unmatched table end tag (previous: page.t)", "error: table end tag missing in page.t00"]


def test_gzip_and_pipes(tmp_path):
    page = open(os.path.join(SOURCE, "examples", "page.html"), "rb").read()
    gz = tmp_path / "page.html.gz"
    with gzip.open(gz, "wb") as f:
        f.write(page * 50)
    with gzip.open(gz) as f:
        found = list(cellsift.iter_tables(f, name="page.html"))
    assert len(found) == 100
    assert found[1].rows[0] == ["Planet", "Distance", "Moons"]
    r, w = os.pipe()
    threading.Thread(target=lambda: (os.write(w, page), os.close(w))).start()
    with os.fdopen(r, "rb") as f:
        assert [t.rows for t in cellsift.tables(f)] == [t.rows for t in cellsift.tables(page)]


def test_bad_input(tmp_path):
    with pytest.raises(FileNotFoundError):
        cellsift.tables(tmp_path / "missing.html")
    with pytest.raises(IsADirectoryError):
        cellsift.tables(tmp_path)
    for wrong in (42, None, ["<table>"]):
        with pytest.raises(TypeError):
            cellsift.tables(wrong)
    with pytest.raises(TypeError):
        cellsift.tables(io.StringIO("<table>"))
    with pytest.raises(LookupError):
        cellsift.tables(b"<table>", encoding="no-such-encoding")

    class Broken(io.RawIOBase):
        def read(self, n=-1):
            raise ValueError("the disk went away")

    with pytest.raises(ValueError, match="the disk went away"):
        cellsift.tables(Broken())


def test_threads_convert_side_by_side():
    pages = generated(64, seed=3)
    want = [[t.tsv() for t in cellsift.tables(p, encoding=None)] for p in pages]
    got = [None] * len(pages)

    def work(i):
        got[i] = [t.tsv() for t in cellsift.tables(pages[i] * 200, encoding=None)]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(pages))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i, p in enumerate(pages):
        single = cellsift.tables(p * 200, encoding=None)
        assert got[i] == [t.tsv() for t in single]


def test_a_child_made_by_fork_cannot_go_on_with_the_parents_pass(monkeypatch):
    monkeypatch.setattr(cellsift, "_ALONE", 0)
    page = b"<table><tr><td>x</td></tr></table>" * 100000
    it = cellsift.iter_tables(page)
    next(it)
    pid = os.fork()
    if pid == 0:
        try:
            for _ in it:
                pass
            code = 1
        except RuntimeError as e:
            code = 0 if "another process" in str(e) else 2
        os._exit(code)
    _, status = os.waitpid(pid, 0)
    assert os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    assert 1 + sum(1 for _ in it) == 100000


def test_seed_frames_pad_ragged_rows():
    pandas = pytest.importorskip("pandas")
    (t,) = cellsift.tables(b"<table><tr><td>a</td></tr><tr><td>b</td><td>c</td><td>d</td></tr></table>")
    frame = t.frame()
    assert frame.shape == (2, 3)
    assert list(frame.iloc[1]) == ["b", "c", "d"]
    assert frame.iloc[0, 0] == "a" and pandas.isna(frame.iloc[0, 1]) and pandas.isna(frame.iloc[0, 2])
    assert [t.frame().shape for t in cellsift.tables(b"<table></table><table><tr><td>x")] == [(0, 0), (1, 1)]
