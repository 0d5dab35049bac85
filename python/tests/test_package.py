# The package as Python users meet it: every nested table of a cell, its
# help, its version and its type stubs.
import io
import os
import pickle
import subprocess
import sys

import pytest

import cellsift

from conftest import SOURCE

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


def test_help_documents_every_public_name_and_no_internal():
    import pydoc

    text = pydoc.render_doc(cellsift, renderer=pydoc.plaintext)
    for name in cellsift.__all__:
        assert getattr(cellsift, name).__doc__, name
    assert cellsift.Table.tsv.__doc__ and cellsift.__doc__
    for word in ("gzip.open", "encoding", "None", "name", "FileNotFoundError", "TypeError", "LookupError",
                 "TableWarning", "pandas.read_html", "U+00FF"):
        assert word in text, word
    for internal in ("_fields", "_tsv", "tsv=", "_state", "_remade", "_source", "_batches"):
        assert internal not in text, internal
    assert "Table(number, name, rows, nested=None)" in text


def test_the_version_is_the_projects():
    import importlib.metadata
    import re

    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        project = re.search(r"project\(cellsift VERSION ([0-9.]+)", f.read()).group(1)
    with open(os.path.join(SOURCE, "setup.py")) as f:
        assert 'version="%s"' % project in f.read()
    assert cellsift.__version__ == project == importlib.metadata.version("cellsift")


GOOD = '''
import io
import cellsift

found: list[cellsift.Table] = cellsift.tables("page.html", encoding=None, name="x.html")
for t in cellsift.iter_tables(io.BytesIO(b"<table></table>")):
    number: int = t.number
    inner = t.nested.get((0, 0))
    if isinstance(inner, cellsift.Table):
        print(inner.rows[0][0])
    whole: bytes = t.tsv()
frames = cellsift.read_html("page.html", match="x", header=0, extract_links="body")
print(frames[0].shape, cellsift.__version__)
for h in cellsift.iter_tables("page.html", rules="html"):
    heads: list[list[str]] = h.head
    print(h.frame(header=0))
'''

BAD = '''
import cellsift
cellsift.tables(3)
text: str = cellsift.tables("p")[0].number
cellsift.iter_tables("p", nosuch=1)
cellsift.read_html("p", extract_links="rows")
cellsift.tables("p", rules="html")[0].tsv()
'''


def mypy(tmp_path, *args):
    # The very package these tests import, under the sanitizers too: stubtest
    # imports it.
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.dirname(os.path.dirname(os.path.abspath(cellsift.__file__)))
    # The package's private modules are not typed: only what it shows is.
    (tmp_path / "mypy.ini").write_text("[mypy]\n[mypy-pandas.*,lxml.*]\nignore_missing_imports = True\n"
                                       "[mypy-cellsift._frames,cellsift._readhtml,cellsift._htmltables]\nignore_errors = True\n")
    done = subprocess.run([sys.executable, "-m", *args], cwd=tmp_path, env=env, capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def test_the_stubs_match_the_package_and_type_check_its_use(tmp_path):
    pytest.importorskip("mypy")
    # read_html takes the parameters after io by position too, with pandas'
    # FutureWarning: its stub keeps them keyword-only, as pandas 2 has them.
    (tmp_path / "allow.txt").write_text("cellsift.read_html\ncellsift\\._(frames|readhtml|htmltables)(\\..*)?\n")
    code, out = mypy(tmp_path, "mypy.stubtest", "--mypy-config-file", "mypy.ini", "--allowlist", "allow.txt",
                     "--ignore-unused-allowlist", "cellsift")
    assert code == 0, out
    (tmp_path / "good.py").write_text(GOOD)
    (tmp_path / "bad.py").write_text(BAD)
    code, out = mypy(tmp_path, "mypy", "--config-file", "mypy.ini", "--cache-dir", str(tmp_path / "cache"),
                     "--strict", "good.py")
    assert code == 0, out
    code, out = mypy(tmp_path, "mypy", "--config-file", "mypy.ini", "--cache-dir", str(tmp_path / "cache"), "bad.py")
    assert code == 1
    assert [line.split(":")[1] for line in out.splitlines() if ": error:" in line] == ["3", "4", "5", "6", "7"], out
