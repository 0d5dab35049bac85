"""read_html's frames side by side with pandas' own, in one run.

    PYTHONPATH=build/python python3 bench/framesbench.py GENPAGE WORKDIR [MIB]

Takes every table of the typical page of MIB MiB (2 by default) as pandas'
lxml reader gives them, (head, body, foot), then times making all their
frames with cellsift's frame() and with pandas' _data_to_frame, best of RUNS
each, on fresh copies of the rows, and counts the frames that are equal. The
rows are kept in WORKDIR, as pandas takes about a minute to find them on the
2 MiB page. The floor is what making the same frames' objects costs with
their arrays already made: a BlockManager and a DataFrame for each. One row
has the cycle collector off while both make the frames, as tables() has it
while it makes the rows.
"""
import gc
import marshal
import os
import pickle
import re
import sys
import time
import warnings

import pandas as pd
from pandas.core.internals import BlockManager
from pandas.errors import EmptyDataError
from pandas.io.html import _data_to_frame, _LxmlFrameParser

from cellsift import _frames

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from timing import genpage  # noqa: E402

RUNS = int(os.environ.get("RUNS", "3"))
KEYWORDS = dict(header=None, index_col=None, skiprows=None, parse_dates=False, thousands=",", decimal=".",
                converters=None, na_values=None, keep_default_na=True)


def tables(gen, work, mib):
    path = os.path.join(work, "typical%d.html" % mib)
    genpage(gen, "typical", mib, path)
    rows = path + ".rows"
    if not os.path.exists(rows):
        parser = _LxmlFrameParser(path, re.compile(".+"), None, None, True, None)
        data = list(parser.parse_tables())
        with open(rows + ".part", "wb") as out:
            pickle.dump(data, out)
        os.replace(rows + ".part", rows)
    with open(rows, "rb") as f:
        return pickle.load(f)


def theirs(data, kw):
    out = []
    for t in data:
        try:
            out.append(_data_to_frame(data=t, **kw))
        except EmptyDataError:
            out.append(None)
    return out


def ours(data, kw):
    frame = _frames.frame
    return [frame(*t, **kw) for t in data]


def best(call, blob, runs=RUNS):
    """The best time of call over fresh copies of the rows (made outside
    the time), and its last result."""
    times = []
    for _ in range(runs):
        data = marshal.loads(blob)
        gc.collect()
        out = None
        t0 = time.perf_counter()
        out = call(data)
        times.append(time.perf_counter() - t0)
        del data
    return min(times), out


def equal(a, b):
    if a is None or b is None:
        return a is None and b is None
    try:
        pd.testing.assert_frame_equal(a, b)
    except AssertionError:
        return False
    return True


def main(gen, work, mib=2):
    warnings.simplefilter("ignore")
    blob = marshal.dumps(tables(gen, work, mib))
    n = len(marshal.loads(blob))
    cells = sum(len(r) for t in marshal.loads(blob) for s in t for r in s)
    print("%d MiB page: %d tables, %d cells" % (mib, n, cells))
    print()
    print("| keywords | equal frames | frame() s | _data_to_frame s | ratio | floor s |")
    print("|---|---|---|---|---|---|")
    for name, given, nogc in (("none", {}, False), ("none, cycle collector off", {}, True),
                              ("header=0", {"header": 0}, False), ("thousands=None", {"thousands": None}, False)):
        kw = dict(KEYWORDS, **given)
        if nogc:
            gc.disable()
        t_ours, got = best(lambda d: ours(d, kw), blob)
        t_theirs, ref = best(lambda d: theirs(d, kw), blob)
        gc.enable()
        same = sum(equal(a, b) for a, b in zip(got, ref))
        mgrs = [(df._mgr.blocks, df._mgr.axes) for df in got if df is not None]
        t0 = time.perf_counter()
        for _ in range(RUNS):
            [pd.DataFrame(BlockManager(b, a, verify_integrity=False)) for b, a in mgrs]
        floor = (time.perf_counter() - t0) / RUNS
        print("| %s | %d of %d | %.4f | %.3f | %.0f | %.4f |" % (
            name, same, n, t_ours, t_theirs, t_theirs / t_ours, floor))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], *(int(a) for a in sys.argv[3:]))
