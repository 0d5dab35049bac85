# The frames of read_html against pandas' own: frame(head, body, foot, ...)
# must give what pandas.io.html._data_to_frame gives for the same rows, to
# the dtype, the labels, the index and the layout of the blocks.
import copy
import random
import re
import warnings

import pytest

pd = pytest.importorskip("pandas")
from pandas.errors import EmptyDataError  # noqa: E402
from pandas.io.html import _data_to_frame, _LxmlFrameParser  # noqa: E402

from cellsift import _frames  # noqa: E402

KEYWORDS = dict(header=None, index_col=None, skiprows=None, parse_dates=False, thousands=",", decimal=".",
                converters=None, na_values=None, keep_default_na=True)


def pandas_frame(head, body, foot, extract_links=None, **kw):
    """What pandas.read_html gives for a table, or None where it skips it."""
    try:
        df = _data_to_frame(data=(head, body, foot), **kw)
    except EmptyDataError:
        return None
    # read_html's own step after _data_to_frame
    if extract_links in ("all", "header") and isinstance(df.columns, pd.MultiIndex):
        df.columns = pd.Index(((c[0], None if pd.isna(c[1]) else c[1]) for c in df.columns),
                              tupleize_cols=False)
    return df


def outcome(call):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return call(), None
    except Exception as e:  # pandas' own errors for bad keywords are part of what is compared
        return None, type(e)


def check(head, body, foot=(), **given):
    kw = dict(KEYWORDS, **given)
    links = kw.pop("extract_links", None)
    data = (list(map(list, head)), list(map(list, body)), list(map(list, foot)))
    ref, referr = outcome(lambda: pandas_frame(*copy.deepcopy(data), extract_links=links, **kw))
    got, goterr = outcome(lambda: _frames.frame(*copy.deepcopy(data), extract_links=links, **kw))
    assert goterr == referr
    if ref is None or got is None:
        assert got is None and ref is None
        return None
    pd.testing.assert_frame_equal(got, ref, check_index_type=True, check_column_type=True)
    assert type(got.columns) is type(ref.columns)
    assert type(got.index) is type(ref.index)
    assert [(b.dtype, list(b.mgr_locs)) for b in got._mgr.blocks] == \
        [(b.dtype, list(b.mgr_locs)) for b in ref._mgr.blocks]
    return got


# Each column's cells, in a table of one header row and the column below it.
COLUMNS = [
    ("ints", ["1", "-2", "+3", "0", "-0"]),
    ("ints with spaces", [" 12 ", "\t7", "8\n"]),
    ("int and NaN", ["1", "", "3"]),
    ("int and nan", ["1", "nan", "NA", "N/A", "#N/A", "NULL", "null", "-NaN"]),
    ("floats", ["1.5", "-0.25", "3", ".5", "5.", "1e3", "1.5E-3", "-2e+2"]),
    ("floats and NaN", ["1.5", "", "n/a", "<NA>"]),
    ("inf", ["inf", "-Infinity", "+inf", "1.0", "INF"]),
    ("inf with space", [" inf", "1.0"]),
    ("thousands", ["1,234", "12,345,678", "5"]),
    ("thousands and floats", ["1,234.5", "1,2", "-3,000"]),
    ("thousands in text", ["1,234", "a, b", "1,2,x"]),
    ("bad thousands", ["1,,234", ",5", "1,234"]),
    ("exponent with thousands", ["1,234e5", "1,234E+5", "2"]),
    ("bools", ["True", "False", "TRUE", "false", "true", "FALSE"]),
    ("bools and NaN", ["True", "", "false"]),
    ("bools and text", ["True", "yes"]),
    ("mixed", ["1", "2.5", "x"]),
    ("text", ["a", "b", "c"]),
    ("text and NaN", ["a", "", "NA", "c"]),
    ("all NaN", ["", "nan", ""]),
    ("all empty", ["", "", ""]),
    ("int64 edges", ["9223372036854775807", "-9223372036854775808", "0"]),
    ("uint64", ["9223372036854775808", "18446744073709551615"]),
    ("uint64 and negative", ["18446744073709551615", "-1"]),
    ("uint64 and NaN", ["18446744073709551615", ""]),
    ("uint64 and float", ["18446744073709551615", "1.5"]),
    ("beyond uint64", ["18446744073709551616", "1"]),
    ("beyond int64 negative", ["-9223372036854775809", "1"]),
    ("beyond uint64 and NaN", ["18446744073709551616", "", "NA"]),
    ("huge ints", ["1" * 400, "2"]),
    ("underscores", ["1_000", "2"]),
    ("unicode digits", ["\u0661\u0662", "3"]),
    ("fullwidth digits", ["\uff11", "2"]),
    ("long decimals", ["0.30000000000000004", "0.000001234567890123456789", "1.2345678901234567"]),
    ("sixteen digits", ["9999999999999999", "1234567890123456", "1.5"]),
    ("far exponents", ["1e308", "1e-308", "1e-320", "2.5e-400", "1e22", "1e23", "123456789e-30"]),
    ("overflow", ["1e309", "1"]),
    ("negative overflow", ["-1e400", "1"]),
    ("zero exponent overflow", ["0e400", "1"]),
    ("long exponent", ["1e000000000000000001", "1"]),
    ("signs", ["+", "-", "+-1", "--1"]),
    ("points", [".", "1..2", "1.2.3"]),
    ("dangling exponent", ["1e", "1e+", "2"]),
    ("hex and words", ["0x10", "1", "one"]),
    ("nul", ["1\x002", "3"]),
    ("nul float", ["1.5\x00x", "2.5"]),
    ("no-break spaces", ["\xa01", "2"]),
    ("percent", ["42%", "1"]),
    ("negative zero float", ["-0.0", "0.0"]),
    ("leading zeros", ["007", "-0012", "+0", "00"]),
    ("eighteen digits", ["123456789012345678", "-123456789012345678"]),
    ("twenty digits", ["12345678901234567890", "1"]),
    ("twenty digits and a point", ["12345678901234567890.5", "1"]),
    ("exponent signs", ["1e+5", "1E-5", "-1.5e-3", "+.5E2"]),
    ("exponent wrapping", ["1e4294967296", "1e-4294967297", "2"]),
    ("exponent of seventeen digits and more", ["1e00000000000000000005", "1e-000000000000000000003"]),
    ("int in a float column", ["-0", "0.5", "18446744073709551615"]),
    ("nul in an int", ["12\x00", "3"]),
    ("nul first", ["\x001", "2"]),
    ("inf before a nul", ["inf\x00x", "1.5"]),
    ("wide character after a nul", ["1.5\x00\u4e00", "2"]),
    ("astral character after a nul", ["2.5\x00\U0001f600", "2"]),
    ("wide text", ["\u4e00", "1"]),
    ("wide digits", ["\u0661", "1"]),
    ("inf spellings", ["Infinity", "-INF", "+Infinity", "iNf", "-iNfInItY"]),
    ("inf misspelt", ["infinit", "1"]),
    ("inf with sign and space", ["+ inf", "1"]),
    ("nan spellings", ["NaN", "-nan", "1.#IND", "-1.#QNAN", "#N/A N/A", "<NA>", "n/a", "NULL", "1"]),
    ("nan spellings alone", ["-NaN", "#NA", "nan"]),
    ("control white space", ["\x0b1\x0c", "\r2\n", "\t3 "]),
    ("unicode white space", ["\u20001", "2"]),
    ("sign alone and NaN", ["-", ""]),
    ("bool words in any case", ["tRUE", "True"]),
    ("bools, NaN and text", ["True", "", "maybe"]),
    ("bools and NaN words", ["false", "NA", "TRUE", "nan"]),
    ("bools and numbers", ["True", "1"]),
    ("uint64 and negative zero", ["18446744073709551615", "-0"]),
    ("uint64, int and float", ["9223372036854775808", "1", "2.0"]),
    ("int64 min and uint64", ["-9223372036854775808", "9223372036854775808"]),
]


@pytest.mark.parametrize("cells", [c for _, c in COLUMNS], ids=[n for n, _ in COLUMNS])
@pytest.mark.parametrize("keep", [True, False], ids=["defaults", "no-defaults"])
def test_column_dtype(cells, keep):
    # alone, and beside columns of other kinds, for the blocks' layout
    check([["a"]], [[c] for c in cells], keep_default_na=keep)
    check([["a", "b", "c"]], [[c, str(i), "x%d" % i] for i, c in enumerate(cells)], keep_default_na=keep)


@pytest.mark.parametrize("cells", [c for _, c in COLUMNS], ids=[n for n, _ in COLUMNS])
def test_column_as_index(cells):
    check([["a", "b"]], [[c, str(i)] for i, c in enumerate(cells)], index_col=0)
    check([], [[str(i), c] for i, c in enumerate(cells)], index_col=1)


@pytest.mark.parametrize("thousands,decimal", [
    (",", "."), (None, "."), (".", ","), (" ", ","), (",", ","), ("", "."), ("'", "."), ("ab", "."),
    (",", "x"), (",", ".."), (".", "."), ("-", "."), ("e", "."), ("1", "."),
])
def test_separators(thousands, decimal):
    cells = ["1,234", "1.234", "1.234,5", "1,234.5", "1 234,5", "-1,5", ",5", "5,", "1'000", "1ab000",
             "1x5", "abc", "1,5e3", ".5", "-5", "1e5", "2-3", "115", " 1,234 ", "1,2,3", "1,,2", "+1,234",
             "1,234e-5", "1,234E5", "1.234.567", "1,234.", "12ab", "ab12", "1abab2", "\xa01,234", "1,234\u3000",
             "  ", "1e", "e5", "1e-", "-", "1-2", "1,23e4,5", "1e,5", "1,e5", "a, b", "1, 2", "\u0661,234"]
    check([["a", "b"]], [[c, c + "x"] for c in cells], thousands=thousands, decimal=decimal)
    for c in cells:
        check([["a"]], [[c], ["2"]], thousands=thousands, decimal=decimal)


@pytest.mark.parametrize("na_values,keep", [
    (["-"], True), (["-"], False), ("-", True), ({"-", "n.a."}, False), (("x",), True), ([], False),
    (["1"], True), ([1], True), (["1.5"], False), (["inf"], True), (["nan"], False),
    ({"a": ["-"]}, True), ({"a": ["-"]}, False), ({0: "-"}, False), ({"b": [2]}, True),
    (["True"], True), ([""], False),
])
def test_na_values(na_values, keep):
    body = [["-", "1", "True", "1.5"], ["2", "n.a.", "", "nan"], ["3", "x", "False", "inf"],
            ["", "1.0", "true", "2"]]
    check([["a", "b", "c", "d"]], body, na_values=na_values, keep_default_na=keep)
    check([], body, na_values=na_values, keep_default_na=keep)


@pytest.mark.parametrize("na_values,keep,cells", [
    (["n\x00a"], True, ["n\x00a", "1", "n"]),
    (["\u2014"], False, ["\u2014", "1", "2.5"]),
    (["\U0001f600", "x"], True, ["\U0001f600", "x", "3"]),
    (["1,000"], True, ["1,000", "2"]),
    (["1000"], False, ["1,000", "2"]),
    (["1.5"], True, ["1,5", "2"]),
    (["True"], False, ["True", "False", "true"]),
    (["Yes", "No"], True, ["Yes", "No", "True"]),
    (["-1"], True, ["-1", "18446744073709551615"]),
    ([" 1"], True, [" 1", "1", "2"]),
], ids=repr)
def test_na_values_against_cells(na_values, keep, cells):
    # NA values are held against the cells as the separators leave them
    for decimal in (".", ","):
        check([["a", "b"]], [[c, str(i)] for i, c in enumerate(cells)], na_values=na_values,
              keep_default_na=keep, decimal=decimal)


@pytest.mark.parametrize("na_values,cells", [
    (["0"], ["00", " 0", "0.0", "-0", "0e5", "1"]),
    (["0"], ["00", "1", "x"]),
    ([0], ["00", "1"]),
    ([1.5], ["1.50", "15e-1", "2"]),
    ([2 ** 60 + 1], ["1152921504606846977", "1"]),
    ([2 ** 60], ["1152921504606846976", "1152921504606846977", "1"]),
    ([2 ** 53 + 1], ["9007199254740993", "9007199254740992"]),
    ([True], ["1", "2", "1.0"]),
    ([False, "x"], ["0", "-0.0", "x"]),
    ([float("inf")], ["inf", "-inf", "1"]),
    ([float("nan")], ["nan", "1"]),
    (["-1"], ["-1", "18446744073709551615"]),
    ([2 ** 63], ["9223372036854775808", "1"]),
    ([-(2 ** 63)], ["-9223372036854775808", "1"]),
    (["1e3"], ["1000", "1e3", "1,000", "1000.00", "999.9999999999999999"]),
    (["1,000"], ["1000", "1,000"]),
    (["1152921504606846977"], ["1152921504606846976", "1152921504606846977", "1"]),
    (["9007199254740993"], ["9007199254740992", "9007199254740993", "9.007199254740992e15"]),
    (["9223372036854775808"], ["9223372036854775808", "1"]),
    (["-0", "1.5"], ["0", "-0.0", "1.50", "x1"]),
    (["inf", "nan"], ["inf", "Infinity", "nan", "1"]),
    (["7", "x"], ["7", "07", "7.0", "7e0", "8"]),
    (["7", "x"], ["7", "07", "x", "y"]),
], ids=repr)
@pytest.mark.parametrize("keep", [True, False], ids=["defaults", "no-defaults"])
def test_na_numbers(na_values, cells, keep):
    # the parser holds a number's value against the NA values that are numbers
    body = [[c, str(i)] for i, c in enumerate(cells)]
    check([["a", "b"]], body, na_values=na_values, keep_default_na=keep)
    check([["a", "b"]], body, na_values=na_values, keep_default_na=keep, index_col=0)
    check([["a", "b"]], body, na_values=na_values, keep_default_na=keep, thousands=None, decimal=",")


HEADS = [
    ("one row", [["a", "b", "c"]]),
    ("empty names", [["", "b", ""]]),
    ("repeats", [["a", "a", "a.1", "", "a"]]),
    ("repeats of unnamed", [["Unnamed: 1", "", "x"]]),
    ("two rows", [["a", "b", "c"], ["x", "y", "z"]]),
    ("two rows ragged", [["a", "b", "c"], ["x"]]),
    ("two rows repeated", [["a", "a", "b"], ["x", "x", "y"]]),
    ("empty row between", [["a", "b", "c"], ["", "", ""], ["x", "y", "z"]]),
    ("empty first row", [["", "", ""], ["x", "y", "z"]]),
    ("all empty rows", [["", "", ""], ["", "", ""]]),
    ("three rows", [["a", "b", "c"], ["d", "e", "f"], ["g", "", "i"]]),
    ("longer than body", [["a", "b", "c", "d", "e"]]),
]
BODIES = [
    ("numbers", [["1", "2.5", "x"], ["3", "", "y"]]),
    ("ragged", [["1"], ["2", "3"], ["4", "5", "6"]]),
    ("one row", [["1", "2", "3"]]),
    ("blank first cell", [["", "", ""], ["1", "2", "3"]]),
    ("none", []),
]


@pytest.mark.parametrize("head", [h for _, h in HEADS], ids=[n for n, _ in HEADS])
@pytest.mark.parametrize("body", [b for _, b in BODIES], ids=[n for n, _ in BODIES])
@pytest.mark.parametrize("header", [None, 0, 1, [0, 1], [0, 2]], ids=["inferred", "0", "1", "01", "02"])
def test_header(head, body, header):
    check(head, body, header=header)
    check(head, body, [["f1", "f2", "f3"]], header=header)
    check(head, body, header=header, index_col=0)


@pytest.mark.parametrize("skiprows", [None, 0, 1, 2, [0], [1, 3], {0, 2, 4}, range(1, 3), slice(0, 4, 2),
                                      slice(1, 3), slice(2, None), [], [10], -1, "1", 1.5, [0.5],
                                      lambda x: x == 1])
@pytest.mark.parametrize("header", [None, 0, [0, 1]], ids=["none", "0", "01"])
def test_skiprows(skiprows, header):
    body = [["h1", "h2"], ["s1", "s2"], ["1", "2"], ["3", "x"], ["5", "6"], ["7", ""]]
    check([], copy.deepcopy(body), skiprows=skiprows, header=header)
    check([["a", "b"]], copy.deepcopy(body), skiprows=skiprows)


@pytest.mark.parametrize("skiprows", [None, 1, [1], [2], [0, 3], 2])
@pytest.mark.parametrize("header", [None, 0, 1])
def test_one_column_blank_rows(skiprows, header):
    # one-cell rows that are blank are dropped, and a skipped row right after
    # one is read all the same
    body = [["a"], [""], ["1"], [" "], ["2"], [""], ["3"], ["x"]]
    check([], body, skiprows=skiprows, header=header)
    check([[""], ["h"]], body, skiprows=skiprows)


@pytest.mark.parametrize("index_col", [None, 0, 1, 2, 3, -1, [0], [1], (0,), [0, 1], "a", True, False])
def test_index_col(index_col):
    body = [["1", "x", "2.5"], ["2", "y", ""], ["3", "", "1"]]
    check([["a", "b", ""]], body, index_col=index_col)
    check([], body, index_col=index_col)
    check([["a", "b", "c"], ["d", "e", "f"]], body, index_col=index_col)


def test_empty_tables():
    assert check([], []) is None
    assert check([[]], [[]]) is None
    assert check([], [[], []]) is None
    assert check([], [[""]]) is None
    assert check([], [[""], [" "]], header=0) is None
    check([["a", "b"]], [])
    check([["a", "b"], ["c", "d"]], [])
    check([], [[], []], header=[1, 2])


def test_bom_and_odd_header_arguments():
    check([], [["\ufeffa", "b"], ["1", "2"]], header=0)
    check([], [["\ufeff\"a\"x", "b"], ["1", "2"]], header=0)
    for header in (-1, True, "0", [1, 0], [0, 0], [], 1.0):
        check([], [["a", "b"], ["1", "2"], ["3", "4"]], header=header)


def test_converters_and_dates():
    body = [["2020-01-02", "1"], ["2021-03-04", "2"]]
    check([["d", "n"]], body, parse_dates=True, index_col=0)
    check([["d", "n"]], body, parse_dates=[0])
    check([["d", "n"]], body, converters={"n": lambda v: v + "!"})
    check([["d", "n"]], body, converters={1: float})


def link(text, href=None):
    return (text, href)


@pytest.mark.parametrize("links", ["all", "header", "body", "footer", None])
def test_extract_links(links):
    th = [link("a", "/a"), link("b"), link("a", "/a")]
    head = [th] if links in ("all", "header") else [["a", "b", "a"]]
    cell = link if links in ("all", "body") else (lambda t, h=None: t)
    body = [[cell("1", "/1"), cell("x"), cell("")], [cell("2"), cell("2.5", "/2")]]
    foot = [[link("f", "/f")] if links in ("all", "footer") else ["f"]]
    check(head, body, foot, extract_links=links)
    check(head + [[cell("c"), cell("d"), cell("e")]], body, foot, extract_links=links)
    check(head, body, foot, extract_links=links, index_col=0)
    check([], body, foot, extract_links=links)


VOCAB = ["1", "-2", "+3", "0", "12", "1,234", "1.5", "-0.5", "2e3", "1,5", "", "nan", "NA", "N/A", "-",
         "True", "false", "x", "a b", " 7 ", "inf", "9223372036854775808", "-9", "3.", ".25", "1.234,5",
         "0.1000000000000000055", "Unnamed: 1"]


def randomtable(rnd):
    ncols = rnd.randint(1, 6)
    kinds = [rnd.choice(["int", "float", "text", "bool", "any"]) for _ in range(ncols)]
    pick = {"int": ["1", "-2", "12", "0", "1,234", "", "NA"], "float": ["1.5", "-0.5", "2e3", "3", ".25", ""],
            "text": ["x", "a b", "-", "", "1"], "bool": ["True", "false", "TRUE", ""], "any": VOCAB}

    def row(n):
        return [rnd.choice(pick[kinds[j]]) if rnd.random() < 0.97 else rnd.choice(VOCAB) for j in range(n)]

    head = [row(ncols) for _ in range(rnd.choice([0, 0, 1, 1, 2, 3]))]
    body = [row(ncols if rnd.random() < 0.8 else rnd.randint(0, ncols)) for _ in range(rnd.randint(0, 12))]
    foot = [row(ncols) for _ in range(rnd.choice([0, 0, 0, 1]))]
    return head, body, foot


def randomkeywords(rnd):
    kw = {}
    if rnd.random() < 0.3:
        kw["header"] = rnd.choice([0, 1, [0, 1], None])
    if rnd.random() < 0.2:
        kw["index_col"] = rnd.choice([0, 1])
    if rnd.random() < 0.2:
        kw["skiprows"] = rnd.choice([1, [0], [1, 2], slice(0, 3, 2)])
    if rnd.random() < 0.2:
        kw["thousands"], kw["decimal"] = rnd.choice([(None, "."), (".", ","), (" ", ",")])
    if rnd.random() < 0.2:
        kw["na_values"] = rnd.choice([["-"], "x", ["1"], None])
        kw["keep_default_na"] = rnd.random() < 0.5
    return kw


def test_random_tables():
    rnd = random.Random(14)
    for _ in range(1500):
        head, body, foot = randomtable(rnd)
        check(head, body, foot, **randomkeywords(rnd))


def test_random_tables_with_links():
    rnd = random.Random(41)
    for _ in range(300):
        head, body, foot = randomtable(rnd)
        links = rnd.choice(["all", "header", "body", "footer"])

        def tup(rows, on):
            return [[(c, rnd.choice([None, "/" + c])) for c in r] for r in rows] if on else rows

        check(tup(head, links in ("all", "header")), tup(body, links in ("all", "body")),
              tup(foot, links in ("all", "footer")), extract_links=links, **randomkeywords(rnd))


PAGE = """<html><body>
<table><thead><tr><th>Name</th><th>Count</th><th>Share</th></tr></thead>
<tbody><tr><td>north</td><td>1,234</td><td>12.5</td></tr><tr><td>south</td><td>56</td><td></td></tr></tbody>
<tfoot><tr><td>all</td><td>1,290</td><td>N/A</td></tr></tfoot></table>
<table><tr><th>a</th><th colspan="2">b</th></tr><tr><th>c</th><th>d</th><th>e</th></tr>
<tr><td rowspan="2">1</td><td>2</td><td>True</td></tr><tr><td>3</td><td>False</td></tr></table>
<table><tr><td>x</td><td>1</td></tr><tr><td>y</td></tr></table>
<table><tr><th></th><th></th></tr><tr><td>1</td><td>2</td></tr></table>
<table><tr><th><a href="/h">head</a></th><th>plain</th></tr>
<tr><td><a href="/c">cell</a></td><td>9</td></tr></table>
<table></table>
</body></html>"""


@pytest.mark.parametrize("links", [None, "all", "header", "body"])
@pytest.mark.parametrize("given", [{}, {"header": 0}, {"index_col": 0}, {"skiprows": 1}])
def test_page_tables(links, given):
    parser = _LxmlFrameParser(PAGE, re.compile(".+"), None, None, True, links)
    tables = list(parser.parse_tables())
    assert len(tables) == 5
    for head, body, foot in tables:
        check(head, body, foot, extract_links=links, **given)


class Text(str):
    pass


@pytest.mark.parametrize("cell", [1, 2.5, None, Text("1"), Text("NA"), Text("True"), ("1", None)], ids=repr)
def test_cells_of_other_types(cell):
    # read_html's cells are str, or tuples with links; others are pandas' to convert
    check([["a", "b"]], [[cell, "1"], ["2", "x"]])
    check([["a", "b"]], [["1", "1"], [cell, "x"]], index_col=0)
    check([[cell, "b"], ["c", "d"]], [["1", "2"]])


@pytest.mark.parametrize("given", [{}, {"index_col": 0}, {"header": [0, 1]}], ids=repr)
def test_frames_live_as_pandas_own(given):
    # Made past the constructors, a frame must hold what pandas' own holds
    # and take the same changes the same way.
    import pickle

    head = [["a", "b", "c"], ["x", "y", "z"]]
    body = [["1", "p", "1.5"], ["2", "q", ""], ["3", "r", "2"]]
    got, ref = (make(copy.deepcopy(head), copy.deepcopy(body), [], **dict(KEYWORDS, **given))
                for make in (_frames.frame, pandas_frame))
    assert sorted(got.__dict__) == sorted(ref.__dict__)
    assert got.flags._obj() is got and got.flags.allows_duplicate_labels
    assert got.attrs == {} and got.attrs is not ref.attrs
    assert got._mgr.is_consolidated() == ref._mgr.is_consolidated()
    for df in (got, ref):
        df.attrs["seen"] = True
        df[df.columns[0]] = 7
        df["added"] = df.iloc[:, 1]
        df.iloc[0, 1] = "changed"
    pd.testing.assert_frame_equal(got, ref)
    for a, b in ((pickle.loads(pickle.dumps(got)), pickle.loads(pickle.dumps(ref))), (got.copy(), ref.copy()),
                 (got.set_flags(allows_duplicate_labels=False), ref.set_flags(allows_duplicate_labels=False))):
        pd.testing.assert_frame_equal(a, b)
        assert a.attrs == b.attrs and a.flags == b.flags
