# The module used as a hostile caller would use it: short of memory, short
# of threads, its private Parser raced, in a subinterpreter, fed odd file
# objects; and what it must leave alone of the rest of the process.
import array
import gc
import io
import os
import subprocess
import sys
import threading
import warnings

import pytest

import cellsift

pytestmark = pytest.mark.filterwarnings("ignore::cellsift.TableWarning")

# Under a sanitizer, memory is the sanitizer's: it reserves more address
# space than any limit here, and keeps freed blocks a while.
SANITIZED = "san.so" in os.environ.get("LD_PRELOAD", "")
measured = pytest.mark.skipif(SANITIZED, reason="memory is the sanitizer's")

ROW = b"<tr><td>cell &amp; more</td><td>\xc3\xa9 x</td><td>3.25</td></tr>"
PAGE = b"".join(b"<table>" + ROW * 40 + b"</table>\n" for _ in range(2000))   # about 5 MB

ROUTE = r"""
import io, resource, sys, warnings
import cellsift
route, call, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])
warnings.simplefilter("ignore")
if call == "read_html":
    import pandas
page = open(sys.argv[4], "rb").read()
source = {"path": sys.argv[4], "bytes": page, "file": io.BytesIO(page)}[route]
resource.setrlimit(resource.RLIMIT_AS, (limit << 20, resource.RLIM_INFINITY))
try:
    if call == "tables":
        n = len(cellsift.tables(source))
    elif call == "iter_tables":
        n = sum(1 for _ in cellsift.iter_tables(source))
    else:
        n = len(cellsift.read_html(source))
except MemoryError:
    print("MemoryError")
else:
    print(n)
"""


@measured
@pytest.mark.parametrize("call", ["tables", "iter_tables", "read_html"])
@pytest.mark.parametrize("route", ["path", "bytes", "file"])
def test_short_of_memory_every_route_gives_its_tables_or_memoryerror(tmp_path, route, call):
    if call == "read_html":
        pytest.importorskip("pandas")
    path = tmp_path / "page.html"
    path.write_bytes(PAGE)
    outcomes = set()
    for limit in (20, 24, 28, 32, 40, 56, 80, 160, 800):
        done = subprocess.run([sys.executable, "-c", ROUTE, route, call, str(limit), str(path)],
                              capture_output=True, text=True)
        assert done.returncode == 0 and done.stdout.strip() in ("2000", "MemoryError"), (limit, done)
        outcomes.add(done.stdout.strip())
    assert "2000" in outcomes


def threads():
    return len(os.listdir("/proc/self/task"))


def rss():
    return int([line.split()[1] for line in open("/proc/self/status") if line.startswith("VmRSS:")][0])


def test_suspended_generators_hold_few_threads_and_little_memory(tmp_path):
    page = b"<table><tr><td>x</td></tr></table>" * 20000
    assert len(page) >= cellsift._ALONE
    path = tmp_path / "long.html"
    path.write_bytes(page)
    # Once round first: a sanitizer starts a thread of its own with the first.
    assert sum(1 for _ in cellsift.iter_tables(path)) == 20000
    before, kib = threads(), rss()
    held = []
    for i in range(200):
        it = cellsift.iter_tables(page if i % 2 else path)
        assert next(it).rows == [["x"]]
        held.append(it)
    assert threads() - before <= 8
    # The others scan on this thread, each holding its pass, a piece and
    # what is left of a batch of tables.
    assert SANITIZED or (rss() - kib) / len(held) < 1024
    # Those that got no thread give the same tables as those that did.
    counts = {1 + sum(1 for _ in it) for it in held}
    assert counts == {20000}
    assert threads() == before


def test_the_private_parser_raises_and_never_crashes_when_raced_by_threads():
    p = cellsift._Parser(b"page.html", "utf-8")
    for wrong, error in ((True, TypeError), (2 ** 32, ValueError), (-1, ValueError), ("x", TypeError)):
        with pytest.raises(error):
            p.start(wrong)
    with pytest.raises(TypeError):
        p.start(b"", "more")
    with pytest.raises(ValueError):
        cellsift._Parser(b"a\0b", "utf-8")
    # take() racing stop(), and two threads feeding one parser: each call
    # gives its tables or RuntimeError.
    page = b"<table><tr><td>x</td><td>y</td></tr></table>" * 50000
    gc.collect()
    for _ in range(20):
        p = cellsift._Parser(b"", "utf-8")
        assert p.start(page)
        errors = []

        def stopper():
            for _ in range(50):
                try:
                    p.stop()
                except RuntimeError:
                    errors.append(1)

        t = threading.Thread(target=stopper)
        t.start()
        for _ in range(50):
            try:
                p.take()
            except RuntimeError:
                pass
        t.join()
    p = cellsift._Parser(b"", "utf-8")

    def feeder():
        for _ in range(20):
            try:
                p.feed(page)
            except RuntimeError:
                pass

    feeders = [threading.Thread(target=feeder) for _ in range(4)]
    for t in feeders:
        t.start()
    for t in feeders:
        t.join()


def test_the_private_parsers_list_takes_each_table_at_its_number():
    p = cellsift._Parser(b"", "utf-8")
    with pytest.raises(TypeError):
        p.keep(())
    # What stands at a table's number is put out; a table still open has
    # nothing there yet.
    into = ["x", "y", "z"]
    p.keep(into)
    ended, _ = p.feed(b"<table><tr><td><table></table></td></tr></table><table><tr><td>")
    assert ended == [] and [t.number for t in into[:2]] == [0, 1] and into[2] == "z"
    # Emptied between batches, the list is filled with None up to the next.
    into.clear()
    assert p.finish()[0] == [] and into[:2] == [None, None] and into[2].number == 2 and len(into) == 3


SUBINTERPRETER = r"""
import pickle, _xxsubinterpreters as interpreters
import cellsift
sub = interpreters.create()
try:
    interpreters.run_string(sub, "import cellsift")
except interpreters.RunFailedError as e:
    print("refused" if "ImportError" in str(e) else e)
interpreters.destroy(sub)
t = cellsift.tables(b"<table><tr><td>x</td></tr></table>", name="p.html")[0]
assert isinstance(t, cellsift.Table) and pickle.loads(pickle.dumps(t)) == t
print(repr(t))
"""


def test_a_subinterpreter_is_refused_and_the_main_one_goes_on():
    done = subprocess.run([sys.executable, "-c", SUBINTERPRETER], capture_output=True, text=True)
    assert done.stdout.split("\n")[:2] == ["refused", "<cellsift.Table p.t00: 1 rows>"], done


class Upper(io.BytesIO):
    def read(self, n=-1):
        return super().read(n).upper()


class UpperBuffered(io.BufferedReader):
    def read(self, n=-1):
        return super().read(n).upper()


class UpperFile(io.FileIO):
    def read(self, n=-1):
        return super().read(n).upper()


class Pieces(io.RawIOBase):
    """A read() that gives pieces in the shapes a buffer may take."""

    def __init__(self, data, shape):
        self.data, self.shape = data, shape

    def read(self, n=-1):
        piece, self.data = self.data[:97], self.data[97:]
        if self.shape == "strided":
            doubled = bytearray(len(piece) * 2)
            doubled[::2] = piece
            return memoryview(doubled)[::2]
        return array.array("B", piece)


def test_file_objects_are_read_through_their_own_read(tmp_path):
    page = b"<table><tr><td>cell</td></tr></table>" * 100000
    path = tmp_path / "page.html"
    path.write_bytes(page)
    for source in (Upper(page), UpperBuffered(io.BytesIO(page)), UpperFile(str(path))):
        found = cellsift.tables(source)
        assert len(found) == 100000 and {t.rows[0][0] for t in found} == {"CELL"}
    small = page[:37 * 300]
    for shape in ("strided", "array"):
        assert [t.rows for t in cellsift.tables(Pieces(small, shape))] == [[["cell"]]] * 300
    assert cellsift.tables(array.array("B", small))[299].rows == [["cell"]]


class Quiet(io.RawIOBase):
    """A non-blocking source with nothing yet."""

    def __init__(self, result):
        self.result, self.given = result, False

    def readable(self):
        return True

    def read(self, n=-1):
        if not self.given:
            self.given = True
            return b"<table><tr><td>x" * 100
        return self.result


def test_a_non_blocking_source_raises_blockingioerror():
    with pytest.raises(BlockingIOError):
        cellsift.tables(Quiet(None))
    r, w = os.pipe()
    os.set_blocking(r, False)
    os.write(w, b"<table><tr><td>x</td></tr></table>" * 100)
    with open(r, "rb") as f, pytest.raises(BlockingIOError):
        list(cellsift.iter_tables(f, encoding="utf-8"))
    os.close(w)


def test_on_a_quiet_pipe_each_table_comes_out_as_it_ends():
    r, w = os.pipe()
    first = b"<table><tr><td>first</td></tr></table>" + b" " * 2000
    got = threading.Event()

    def writer():
        os.write(w, first)
        # The rest only once the first table is out, or far too late.
        wasset = got.wait(30)
        os.write(w, b"<table><tr><td>%s</td></tr></table>" % (b"second" if wasset else b"late"))
        os.close(w)

    t = threading.Thread(target=writer)
    t.start()
    seen = []
    with open(r, "rb") as f:
        for table in cellsift.iter_tables(f):
            seen.append(table.rows[0][0])
            got.set()
    t.join()
    assert seen == ["first", "second"]


REFERENCES = r"""
import sys
import cellsift
def status(key):
    return int([l.split()[1] for l in open("/proc/self/status") if l.startswith(key)][0])
n = 16 << 20
open(sys.argv[1], "wb").write(b"<table><tr><td>" + b"&lt;" * n + b"</td></tr></table>")
for encoding in (None, "auto"):
    for source in (sys.argv[1], open(sys.argv[1], "rb")):
        # The peak from here on.
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        base = status("VmRSS:")
        (t,) = cellsift.tables(source, encoding=encoding)
        assert t.rows[0][0] == (b"<" if encoding is None else "<") * n
        del t
        print((status("VmHWM:") - base) >> 10)
"""


@measured
def test_references_cost_memory_in_step_with_the_text(tmp_path):
    # 16 Mi references of one byte each: a record apiece would be 512 MiB;
    # the table's bytes and its cell are 16 MiB each.
    done = subprocess.run([sys.executable, "-c", REFERENCES, str(tmp_path / "refs.html")],
                          capture_output=True, text=True, check=True)
    assert all(int(mib) < 80 for mib in done.stdout.split()), done.stdout


def test_tables_leave_the_cycle_collector_as_it_is():
    page = b"<table><tr><td>x</td><td>y</td></tr></table>" * 200000
    seen = set()
    stop = threading.Event()

    def watch():
        while not stop.is_set():
            seen.add(gc.isenabled())

    t = threading.Thread(target=watch)
    t.start()
    try:
        for _ in range(3):
            cellsift.tables(page)
    finally:
        stop.set()
        t.join()
    assert seen == {True}
    gc.disable()
    try:
        cellsift.tables(page)
        assert not gc.isenabled()
    finally:
        gc.enable()


def test_warnings_come_from_the_callers_line_and_grow_no_registry():
    pandas = pytest.importorskip("pandas")
    assert pandas
    page = b"</table>" * 20 + b"<table>"
    calls = [lambda n: cellsift.tables(page, name="p%d.html" % n),
             lambda n: list(cellsift.iter_tables(page, name="p%d.html" % n))]
    for call in calls:
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            call(0)
        assert len(seen) == 21 and {w.filename for w in seen} == {__file__}
    registry = globals().setdefault("__warningregistry__", {})
    with warnings.catch_warnings():
        warnings.resetwarnings()
        warnings.simplefilter("default")
        warnings.showwarning = lambda *args, **kw: None
        before = len(registry)
        for n in range(50):
            for call in calls:
                call(n)
        assert len(registry) - before < 10


def test_a_name_with_a_nul_is_refused():
    for name in ("a\0b.html", b"a\0b.html"):
        with pytest.raises(ValueError):
            cellsift.tables(b"<table>", name=name)
