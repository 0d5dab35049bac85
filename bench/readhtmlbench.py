"""cellsift.read_html side by side with pandas.read_html, in one run.

    PYTHONPATH=build/python /usr/bin/python3 bench/readhtmlbench.py [GENPAGE [REALPAGES]]

GENPAGE is bench/genpage (build-bench/bench/genpage by default, as bench/run
makes it), REALPAGES the folder of real pages (/work/realpages by default,
made by bench/realpages.sh; skipped if absent). Three rows:
- the typical page of PY_PANDAS_MIB MiB (2), as pybench has it;
- the generated reference page of REF_MIB MiB (4): a table of about every
  1.5 KiB, most of them nested;
- the real pages, read one by one in this one process (at most REAL_MAX).
For each: cellsift's best of RUNS (3) runs, pandas' one run (it grows about
quadratically with the page), their ratio, how many of pandas' frames
cellsift's equal (assert_frame_equal, frame by frame), and floors timed in
the same run, each from the values already made and converted:
- frames from blocks: the same frames made from one 2-D array per dtype, as
  pandas holds them, through its BlockManager with no checks. No reader
  handing back these frames can be faster;
- frames from dicts: the same through the public constructor, a dict of the
  columns' arrays, then the labels;
- cells' str: the cells alone as lists of rows of Python objects, made by
  marshal.loads with the cycle collector off.
And, timed in the same run, read_html's own first step: its HtmlParser
alone over each page, the pass and the cells' str, as read_html uses it
(on one thread). From a page of _readhtml._AHEAD on, read_html runs the
pass on a thread of its own while it makes the frames, so that its time
tends to the larger of the two: the pass, and the cells and frames.
"""
import gc
import marshal
import os
import sys
import tempfile
import time
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import readhtmlcompare  # noqa: E402
from timing import best, genpage  # noqa: E402

PANDAS_MIB = int(os.environ.get("PY_PANDAS_MIB", "2"))
REF_MIB = int(os.environ.get("REF_MIB", "4"))
REAL_MAX = int(os.environ.get("REAL_MAX", "100000"))
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

warnings.simplefilter("ignore")


def readall(read, paths):
    """Frames of every page, or for a page that raises, the error's kind."""
    out = []
    for p in paths:
        try:
            out.append(read(p))
        except Exception as e:  # noqa: BLE001 - a page without tables raises, in pandas
            out.append(type(e).__name__)
    return out


def ready(frames):
    """What the floors start from: per frame its columns as arrays of the
    final dtype, and the same gathered into one 2-D array per dtype (the
    blocks pandas keeps), with the frame's labels and index."""
    out = []
    for f in frames:
        arrays = {j: f.iloc[:, j].to_numpy(copy=True) for j in range(f.shape[1])}
        groups = {}
        for j, dtype in enumerate(f.dtypes):
            groups.setdefault(dtype, []).append(j)
        blocks = []
        for dtype, js in groups.items():
            # Filled row by row: cells that are tuples stay objects.
            values = numpy().empty((len(js), len(f)), dtype=dtype)
            for k, j in enumerate(js):
                values[k] = arrays[j]
            blocks.append((values, numpy().array(js)))
        out.append((arrays, blocks, f.columns.copy(), f.index.copy()))
    return out


def numpy():
    import numpy

    return numpy


def fromdicts(prepared):
    """The frames made through pandas' public constructor from a dict of the
    columns' arrays, then labelled."""
    import pandas

    out = []
    for arrays, _, columns, index in prepared:
        f = pandas.DataFrame(arrays, index=index, copy=False)
        f.columns = columns
        out.append(f)
    return out


def fromblocks(prepared):
    """The frames made from their blocks, as pandas holds them, with no
    checking or consolidating: the least making a frame costs."""
    import pandas
    from pandas.core.internals import BlockManager
    from pandas.core.internals.blocks import BlockPlacement, new_block

    out = []
    for _, blocks, columns, index in prepared:
        mgr = BlockManager(tuple(new_block(v, placement=BlockPlacement(at), ndim=2) for v, at in blocks),
                           [columns, index], verify_integrity=False)
        out.append(pandas.DataFrame(mgr, copy=False))
    return out


def parse(paths):
    """HtmlParser alone over every page, as read_html feeds it."""
    from cellsift import _cellsift, _readhtml

    for p in paths:
        try:
            doc = _readhtml._document(p, None)[0]
        except Exception:  # noqa: BLE001 - as in readall
            continue
        try:
            parser = _cellsift.HtmlParser(True, 0, False, True)
        except TypeError:
            # a module from before flat tables
            parser = _cellsift.HtmlParser(True, 0, False)
        parser.feed(doc)
        parser.finish()


def cells(frames):
    """The frames' cells as lists of rows of Python objects, for marshal."""
    return [f.astype(object).values.tolist() for f in frames]


def row(name, mib, paths):
    import pandas

    import cellsift

    def ours():
        readall(cellsift.read_html, paths)

    def theirs():
        return readall(lambda p: pandas.read_html(p, flavor="lxml"), paths)

    mine = best(ours)
    parsing = best(lambda: parse(paths))
    t0 = time.perf_counter()
    got = theirs()
    pandastime = time.perf_counter() - t0
    frames = readall(cellsift.read_html, paths)
    tables = equal = 0
    for a, b in zip(frames, got):
        if isinstance(b, str) or isinstance(a, str):
            continue
        tables += len(b)
        for x, y in zip(a, b):
            equal += readhtmlcompare.framediff(x, y) is None
    del frames
    allframes = [f for b in got if not isinstance(b, str) for f in b]
    prepared = ready(allframes)
    for make in (fromdicts, fromblocks):
        check = make(prepared)
        assert all(readhtmlcompare.framediff(x, y) is None for x, y in zip(check, allframes)), make.__name__
    del check
    dicts = best(lambda: fromdicts(prepared))
    blocks = best(lambda: fromblocks(prepared))
    del prepared
    blob = marshal.dumps(cells(allframes))
    gc.disable()
    strings = best(lambda: marshal.loads(blob))
    gc.enable()
    del blob, allframes, got
    print("| %s | %.1f | %d | %d | %d | %.3f | %.2f | %.0f | %.4f | %.4f | %.4f | %.1f | %.4f | %.2f |" % (
        name, mib, len(paths), tables, equal, mine, pandastime, pandastime / mine, blocks, dicts, strings,
        mine / blocks, parsing, mine / parsing))
    sys.stdout.flush()


def main():
    gen = sys.argv[1] if len(sys.argv) > 1 else os.path.join(TOP, "build-bench", "bench", "genpage")
    real = sys.argv[2] if len(sys.argv) > 2 else "/work/realpages"
    import cellsift

    print("cellsift from %s" % os.path.dirname(cellsift.__file__))
    print()
    print("| page | MiB | pages | pandas' frames | equal | cellsift s | pandas s | pandas/cellsift"
          " | floor: frames from blocks s | frames from dicts s | cells' str s | cellsift/floor"
          " | HtmlParser alone s | cellsift/HtmlParser |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory(prefix="readhtmlbench-") as work:
        for kind, mib in (("typical", PANDAS_MIB), ("reference", REF_MIB)):
            if not mib:
                continue
            path = genpage(gen, kind, mib, os.path.join(work, "%s%d.html" % (kind, mib)))
            row("%s page" % kind, mib, [path])
    if os.path.isdir(real):
        paths = readhtmlcompare.pagelist(real)[:REAL_MAX]
        mib = sum(os.path.getsize(p) for p in paths) / 2**20
        row("real pages, one by one", mib, paths)


if __name__ == "__main__":
    main()
