# The package as Python users meet it: every nested table of a cell, its
# help, its version and its type stubs.
import io
import pickle

import pytest

import cellsift

pytestmark = pytest.mark.filterwarnings("ignore::cellsift.TableWarning")

# A cell naming two tables, one naming one, and three named at the start of
# a row's first cell, having stood in the row outside any cell.
SEVERAL = (b"<table><tr><td>before<table><tr><td>a</td></tr></table><table><tr><td>b</td></tr></table>lost</td>"
           b"<td><table></table>x</td></tr>"
           b"<tr><table><tr><td>r</td></tr></table><table></table><table></table><td>y</td></tr></table>")


class Pieces(io.RawIOBase):
    """A binary file object giving a byte a read."""

    def __init__(self, data):
        self.data, self.at = data, 0

    def readable(self):
        return True

    def read(self, n=-1):
        self.at += 1
        return self.data[self.at - 1:self.at]


def names(value):
    return value.name if isinstance(value, cellsift.Table) else tuple(t.name for t in value)


@pytest.mark.parametrize("encoding", ["auto", None, "latin-1", "cp1252", "utf-8"])
@pytest.mark.parametrize("source", [bytes, Pieces], ids=["bytes", "pieces"])
def test_every_nested_table_of_a_cell(encoding, source):
    found = cellsift.tables(source(SEVERAL), encoding=encoding, name="p.html")
    outer = found[0]
    cells = [["before<p.t01><p.t02>", "<p.t03>"], ["<p.t04><p.t05><p.t06>y"]]
    if encoding is None:
        cells = [[c.encode() for c in row] for row in cells]
    assert outer.rows == cells
    assert {k: names(v) for k, v in outer.nested.items()} == {
        (0, 0): ("p.t01", "p.t02"), (0, 1): "p.t03", (1, 0): ("p.t04", "p.t05", "p.t06")}
    # The very tables the page gives, in the order the cell names them.
    assert outer.nested[(0, 0)] == (found[1], found[2]) and outer.nested[(0, 1)] is found[3]
    assert all(a is b for a, b in zip(outer.nested[(1, 0)], found[4:7]))
    back = pickle.loads(pickle.dumps(outer))
    assert back == outer and type(back.nested[(1, 0)]) is tuple


def test_iter_tables_links_what_it_yielded_before():
    seen = list(cellsift.iter_tables(SEVERAL, name="p.html"))
    assert [t.number for t in seen] == [1, 2, 3, 4, 5, 6, 0]
    outer = seen[-1]
    assert outer.nested[(0, 0)][0] is seen[0] and outer.nested[(0, 0)][1] is seen[1]


def test_many_tables_in_one_cell_stay_in_order():
    html = b"<table><tr><td>" + b"<table><tr><td>n</td></tr></table>" * 3000 + b"</td></tr></table>"
    found = cellsift.tables(html)
    assert [t.number for t in found[0].nested[(0, 0)]] == list(range(1, 3001))
