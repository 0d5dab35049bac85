# Which codec a page is read in: by its byte order mark, else by a <meta> found as
# browsers find it and named by a label browsers know; and pages whose bytes
# are not ASCII's, decoded before the pass.
import codecs
import io

import pytest

import cellsift

from test_module import Trickle

pytestmark = pytest.mark.filterwarnings("ignore::cellsift.TableWarning")

CELL = b"<table><tr><td>%s</td></tr></table>"

LABELS = [
    # (the label in <meta charset>, the cell's bytes, its text)
    ("base64", b"\xc3\xa9 x", "\xe9 x"),
    ("rot13", b"abc", "abc"),
    ("zlib", b"abc", "abc"),
    ("hex", b"abc", "abc"),
    ("bz2", b"abc", "abc"),
    ("uu", b"abc", "abc"),
    ("quopri", b"a=20b", "a=20b"),
    ("undefined", b"\xc3\xa9", "\xe9"),
    ("idna", b"\xc3\xa9", "\xe9"),
    ("punycode", b"abc-", "abc-"),
    ("utf-7", b"a+AGEAYQ-", "a+AGEAYQ-"),
    ("cp037", b"\xc3\xa9", "\xe9"),
    ("unicode_escape", b"\\ud800", "\\ud800"),
    ("utf-16", b"\xc3\xa9", "\xe9"),
    ("UTF-32", b"\xc3\xa9", "\xe9"),
    ("iso-8859-1", b"\x93q\x94 \x81", "\u201cq\u201d \x81"),
    ("us-ascii", b"\x93", "\u201c"),
    ("x-user-defined", b"\x80", "\u20ac"),
    ("windows-874", b"\xa1", "\u0e01"),
    ("x-sjis", b"\x82\xa0", "\u3042"),
    ("iso-8859-8-i", b"\xe0", "\u05d0"),
    (" KOI8-R ", b"\xc1", "\u0430"),
    ("gbk", b"\xc4\xe3&lt;", "\u4f60<"),
    ("euc-kr", b"\xb0\xa1", "\uac00"),
    ("iso-2022-jp", b"\x1b$B$\"\x1b(B", "\u3042"),
]


@pytest.mark.parametrize("label,cell,text", LABELS, ids=[c[0] for c in LABELS])
def test_a_page_names_only_encodings_browsers_know(label, cell, text):
    page = b'<meta charset="%s">' % label.encode() + CELL % cell
    for source in (page, Trickle(page, most=3)):
        (t,) = cellsift.tables(source)
        assert t.rows == [[text]]
        t.tsv()


PRESCAN = [
    # (the head of the page, the cell's text of b"\x93" after it)
    (b'<!-- <meta charset="windows-1252"> -->', "\ufffd"),
    (b'<!-- x --> <meta charset="windows-1252">', "\u201c"),
    (b'<p data-charset="windows-1252">', "\ufffd"),
    (b'<meta name="description" content="about charset=windows-1252 pages">', "\ufffd"),
    (b'<meta name="description" content="about charset=cp037 pages">', "\ufffd"),
    (b'<meta http-equiv="Content-Type" content="text/html; charset=windows-1252">', "\u201c"),
    (b'<meta content="text/html; charset=\'windows-1252\'" http-equiv=content-type>', "\u201c"),
    (b"<META HTTP-EQUIV=content-type CONTENT='text/html;charset = windows-1252;x'>", "\u201c"),
    (b'<meta http-equiv="content-type" content="charset=nonesuch"><meta charset=windows-1252>', "\u201c"),
    (b'<meta charset="nonesuch"><meta charset="windows-1252">', "\u201c"),
    (b'<meta charset="windows-1252" charset="utf-8">', "\u201c"),
    (b'<meta/charset=windows-1252>', "\u201c"),
    (b'<meta/charset=windows-1252/>', "\ufffd"),
    (b'<div title="<meta charset=windows-1252>">', "\ufffd"),
    (b'<?php <meta charset=windows-1252> ?>', "\ufffd"),
    (b"<meta>" + b'<meta charset="windows-1252">', "\u201c"),
    (b"<metal charset=windows-1252>", "\ufffd"),
    (b" " * 1000 + b'<meta charset="windows-1252">', "\ufffd"),
]


@pytest.mark.parametrize("head,text", PRESCAN, ids=[h[:40].decode("latin-1") for h, _ in PRESCAN])
def test_the_meta_is_found_as_browsers_find_it(head, text):
    (t,) = cellsift.tables(head + CELL % b"\x93")
    assert t.rows == [[text]]


TEXT = "<table><tr><td>caf\xe9 \u3042&lt;\u4f60</td><td>2</td></tr><tr><td>x\ty</td></tr></table>" * 3
ROWS = [[["caf\xe9 \u3042<\u4f60", "2"], ["x y"]]] * 3


@pytest.mark.parametrize("codec", ["utf-16", "utf-16-be", "utf-32", "utf-32-le", "iso2022_jp_2", "utf-7"])
def test_a_page_whose_bytes_are_not_asciis_is_decoded_first(tmp_path, monkeypatch, codec):
    page = TEXT.encode(codec)
    path = tmp_path / "page.html"
    path.write_bytes(page)
    sources = [lambda: page, lambda: path, lambda: io.BytesIO(page)] + \
              [lambda k=k: Trickle(page, most=k, seed=k) for k in range(1, 18, 4)]
    for alone in (0, 1 << 62):
        monkeypatch.setattr(cellsift, "_ALONE", alone)
        for source in sources:
            assert [t.rows for t in cellsift.tables(source(), encoding=codec)] == ROWS
            assert [t.rows for t in cellsift.iter_tables(source(), encoding=codec)] == ROWS


def test_ebcdic_given_outright():
    page = "<table><tr><td>caf\xe9</td><td>x</td></tr></table>".encode("cp037")
    assert cellsift.tables(page, encoding="cp037")[0].rows == [["caf\xe9", "x"]]


def test_a_codec_that_is_no_text_encoding_is_refused():
    for codec in ("base64", "rot13", "zlib"):
        with pytest.raises(ValueError):
            cellsift.tables(b"<table>", encoding=codec)
    with pytest.raises(ValueError):
        cellsift.tables("<table>".encode("utf-16"), encoding="undefined")


BOMS = [(codecs.BOM_UTF8, "utf-8"), (codecs.BOM_UTF16_LE, "utf-16-le"), (codecs.BOM_UTF16_BE, "utf-16-be"),
        (codecs.BOM_UTF32_LE, "utf-32-le"), (codecs.BOM_UTF32_BE, "utf-32-be")]


@pytest.mark.parametrize("bom,codec", BOMS, ids=[c for _, c in BOMS])
def test_a_byte_order_mark_names_the_encoding_ahead_of_meta(tmp_path, monkeypatch, bom, codec):
    # What follows the mark is in its encoding, whatever <meta> says.
    page = bom + ('<meta charset="windows-1252">' + TEXT).encode(codec)
    path = tmp_path / "page.html"
    path.write_bytes(page)
    for alone in (0, 1 << 62):
        monkeypatch.setattr(cellsift, "_ALONE", alone)
        for source in (page, path, Trickle(page, most=5)):
            assert [t.rows for t in cellsift.tables(source)] == ROWS
