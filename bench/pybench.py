"""The Python module side by side with lxml and pandas, in one run.

    PYTHONPATH=build/python python3 bench/pybench.py GENPAGE WORKDIR

Prints a table of seconds (best of RUNS) and ratios, then the peak memory of
iter_tables over a file object on a small and a large page. The table also
gives the floor: what making and freeing the same rows alone costs.
"""
import gc
import marshal
import os
import subprocess
import sys
import time
import warnings

import cellsift

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lxmltables  # noqa: E402
from timing import best, genpage, turns  # noqa: E402

LXML_MIB = int(os.environ.get("PY_LXML_MIB", "64"))
PANDAS_MIB = int(os.environ.get("PY_PANDAS_MIB", "2"))   # pandas.read_html grows about quadratically; 0 skips it
MEMORY_MIB = (1, int(os.environ.get("PY_MEMORY_MIB", "256")))

warnings.simplefilter("ignore", cellsift.TableWarning)


def page(gen, work, mib):
    return genpage(gen, "typical", mib, os.path.join(work, "typical%d.html" % mib))


def peak(path, source="open(%r, 'rb')"):
    """Peak RSS in KiB of a fresh interpreter running iter_tables over the
    page, opened as a file object, or as the source says."""
    # The peak of this process's own memory: getrusage would also count what
    # the process it was forked from held.
    code = ("import warnings, cellsift\n"
            "warnings.simplefilter('ignore')\n"
            "n = sum(1 for t in cellsift.iter_tables(" + source + "))\n"
            "hwm = [l.split()[1] for l in open('/proc/self/status') if l.startswith('VmHWM:')][0]\n"
            "print(n, hwm)\n") % path
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    return [int(x) for x in out.split()]


def main(gen, work):
    print("| what | page MiB | tables | cellsift s | other s | other/cellsift |")
    print("|---|---|---|---|---|---|")
    path = page(gen, work, LXML_MIB)
    # Only counts are kept between runs: a result held here would be gone
    # over by the cycle collector while lxml runs.
    count = len(cellsift.tables(path))
    # What only making the same rows and freeing them costs, with the
    # interpreter's fastest reader of objects and the cycle collector off:
    # no extractor can go below it. Taken in turns with tables().
    blob = marshal.dumps([t.rows for t in cellsift.tables(path)])

    def floorrun():
        gc.disable()
        try:
            marshal.loads(blob)
        finally:
            gc.enable()

    ours, raw, floor = turns([lambda: cellsift.tables(path), lambda: cellsift.tables(path, encoding=None), floorrun])
    del blob
    theirs = best(lambda: list(lxmltables.tables(path)))
    n = sum(1 for _ in lxmltables.tables(path))
    assert n == count, (n, count)
    print("| tables() vs lxml | %d | %d | %.3f | %.3f | %.1f |" % (LXML_MIB, count, ours, theirs, theirs / ours))
    print("| tables(encoding=None) vs lxml | %d | %d | %.3f | %.3f | %.1f |" % (LXML_MIB, count, raw, theirs, theirs / raw))
    print("| the same rows made and freed by marshal.loads, vs lxml | %d | %d | %.3f | %.3f | %.1f |"
          % (LXML_MIB, count, floor, theirs, theirs / floor))
    print("| tables() vs those rows made and freed, in turns | %d | %d | %.3f | %.3f | %.2f |"
          % (LXML_MIB, count, ours, floor, floor / ours))

    if PANDAS_MIB:
        pandasrow(gen, work)
    print()
    for what, source in (("a file object", "open(%r, 'rb')"), ("a path, on the pass's own thread", "%r")):
        small = peak(page(gen, work, MEMORY_MIB[0]), source)
        large = peak(page(gen, work, MEMORY_MIB[1]), source)
        print("iter_tables over %s, peak RSS: %d KiB at %d MiB (%d tables), %d KiB at %d MiB (%d tables):"
              " %d KiB more" % (what, small[1], MEMORY_MIB[0], small[0], large[1], MEMORY_MIB[1], large[0],
                                large[1] - small[1]))


def pandasrow(gen, work):
    import pandas

    path = page(gen, work, PANDAS_MIB)
    count = len(cellsift.read_html(path))
    ours = best(lambda: cellsift.read_html(path))
    t0 = time.perf_counter()
    count2 = len(pandas.read_html(path, flavor="lxml"))
    theirs = time.perf_counter() - t0
    assert count2 == count, (count2, count)
    print("| read_html() vs pandas.read_html | %d | %d | %.3f | %.3f | %.0f |"
          % (PANDAS_MIB, count, ours, theirs, theirs / ours))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
