"""Memory over one long stream: iter_tables over a file object that gives
the same page again and again.

    PYTHONPATH=build/python /usr/bin/python3 bench/pystream.py PAGE [GIB]

Samples, after each read of the stream, the process's resident memory and
the C allocator's bytes in use (glibc's mallinfo2: arenas' chunks in use and
blocks of their own mapping), and prints the highest of each in the first,
the second and the last 256 MiB of input. Memory that stays flat shows the
same figure in the second and the last.

Three streams, under Python's default warning filter (the warnings shown to
nobody): the page cut after its last table that ends outside any other, so
that each copy is a page of its own; the same with a stray end tag after
each of those tables, a message each; and the page whole, as it is
written. A page cut short inside a table leaves that table open, and each
next copy then nests in the copy before: the tables that end inside an open
table are held for its nested until it ends, and once eight are open the
rest of the stream is ignored.
"""
import ctypes
import os
import re
import sys
import warnings

import cellsift

WINDOW = 256 << 20


class mallinfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks",
                 "uordblks", "fordblks", "keepcost")]


libc = ctypes.CDLL("libc.so.6")
libc.mallinfo2.restype = mallinfo2
pagesize = os.sysconf("SC_PAGE_SIZE")


def inuse():
    m = libc.mallinfo2()
    return m.uordblks + m.hblkhd


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * pagesize


class cycle:
    """A file object giving the page over and over, total bytes in all, and
    keeping the highest figures of each window of input."""

    def __init__(self, page, total):
        self.page = memoryview(page)
        self.total = total
        self.at = 0
        self.most = {}     # window -> [rss, in use]

    def read(self, n=-1):
        left = self.total - self.at
        if left <= 0:
            return b""
        i = self.at % len(self.page)
        n = min(n if n >= 0 else left, left, len(self.page) - i)
        self.at += n
        w = (self.at - 1) // WINDOW
        most = self.most.setdefault(w, [0, 0])
        most[0] = max(most[0], rss())
        most[1] = max(most[1], inuse())
        return bytes(self.page[i:i + n])


def stream(page, gib, what):
    total = int(gib * (1 << 30))
    src = cycle(page, total)
    n = 0
    with warnings.catch_warnings():
        # As a program that has not set a filter warns: each message shown
        # once for its place, here to nobody.
        warnings.simplefilter("default", cellsift.TableWarning)
        warnings.showwarning = lambda *args, **kw: None
        for t in cellsift.iter_tables(src):
            n += 1
    last = max(src.most)
    first, second, end = src.most[0], src.most[1], src.most[last]
    mib = 1 << 20
    print("iter_tables over a file object cycling %s (%.1f MiB), %g GiB, %d tables:"
          % (what, len(page) / mib, gib, n))
    for i, figure in enumerate(("peak RSS", "C allocator in use")):
        print("  %s: %.1f MiB in the first 256 MiB, %.1f MiB in the second, %.1f MiB in the last: %+.1f MiB"
              % (figure, first[i] / mib, second[i] / mib, end[i] / mib, (end[i] - second[i]) / mib))


def main(path, gib):
    with open(path, "rb") as f:
        page = f.read()
    # Where the last table standing alone ends: what follows it is the
    # start of a table the page cuts short.
    cut = max(page.rfind(b"</table>\n<p"), page.rfind(b"</table>\n<table"), page.rfind(b"</table>\n<script"))
    page = page[:cut + len(b"</table>\n")]
    stream(page, gib, "the page cut after its last whole table")
    page = re.sub(rb"</table>\n(?=<[pst])", b"</table></table>\n", page)
    stream(page, gib, "the same with a stray end tag after each of those tables")
    with open(path, "rb") as f:
        page = f.read()
    stream(page, gib, "the page as written, which ends inside a table")


if __name__ == "__main__":
    main(sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 8)
