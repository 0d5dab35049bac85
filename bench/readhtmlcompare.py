"""cellsift.read_html against pandas.read_html, frame by frame, over a folder of pages.

    PYTHONPATH=build/python /usr/bin/python3 bench/readhtmlcompare.py [FOLDER]

FOLDER is /work/realpages by default (bench/realpages.sh makes it). For each
page and each keyword set (none; match= a word taken from the text of the
page's tables; header=0) both read the page, and every pandas frame is held
against cellsift's of the same index with pandas.testing.assert_frame_equal.
The report gives, per keyword set, the tables equal over pandas' tables, the
pages with the same number of frames (or the same error) over the pages, and
each kind of difference by the first thing that differs (frame count, error,
shape, columns, index, dtype, values), with a few examples (page, table index).

pandas runs in a pool of processes (at most 8) and its results are kept in a
cache folder (READHTML_CACHE, /work/readhtml-cache by default), one pickle
per page content and keyword set, so that a second run only runs cellsift.

--parser compares the lists of rows instead: (head, body, foot) of pandas'
_LxmlFrameParser.parse_tables() against those of cellsift's HtmlParser, the
pass of the HTML rules, for keyword sets none, match= and extract_links="all";
and what HtmlParser tells of every table (its order, attributes, hidden,
matched and, for match=, the texts) against lxml's tree as pandas has it.
"""
import argparse
import ast
import concurrent.futures
import hashlib
import multiprocessing
import os
import pickle
import re
import sys
import time
import warnings

CACHE = os.environ.get("READHTML_CACHE", "/work/readhtml-cache")
SUFFIXES = (".html", ".htm", ".xhtml")
WORD = re.compile(r"[A-Za-z]{5,}")
FIXED = "[A-Za-z]{4}"


def pagelist(folder):
    found = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            if name.endswith(SUFFIXES) and os.path.isfile(path):
                found.append(path)
    return found


def pickword(path, data):
    """A word of the page's tables, the same for the same bytes, so that
    match= selects some of its tables and most often not all. It is taken
    from the first text node of an element inside a table, what pandas'
    pattern is tried on, so that it selects at least one."""
    import lxml.etree

    doc = lxml.etree.parse(path, lxml.etree.HTMLParser(recover=True))
    words = []
    for text in doc.xpath("//table//*/text()[1]"):
        words.extend(WORD.findall(text))
    if not words:
        return FIXED
    return words[int(hashlib.sha1(data).hexdigest(), 16) % len(words)]


def kwsets(mode, match, extra):
    """(name, function of the page's path and bytes giving the keywords)."""
    if extra:
        return [(", ".join("%s=%r" % kv for kv in kw.items()), lambda path, data, kw=kw: dict(kw)) for kw in extra]
    word = (lambda path, data: {"match": match}) if match else (lambda path, data: {"match": pickword(path, data)})
    if mode == "parser":
        return [("none", lambda path, data: {}), ("match", word),
                ("links", lambda path, data: {"extract_links": "all"})]
    return [("none", lambda path, data: {}), ("match", word), ("header=0", lambda path, data: {"header": 0})]


def cachefile(cache, mode, data, kw):
    import pandas

    key = hashlib.sha1(data)
    # The version of what is kept, in case it changes.
    key.update(repr((mode, 3, sorted(kw.items()), pandas.__version__)).encode())
    return os.path.join(cache, key.hexdigest() + ".pickle")


def pandasjob(path, mode, kw, out):
    """Runs pandas on one page and keeps what it gave, or the error it raised,
    in the file out. Runs in a worker process."""
    warnings.simplefilter("ignore")
    import pandas

    t0 = time.perf_counter()
    everyone = None
    try:
        if mode == "parser":
            result, everyone = parsetables(path, kw)
        else:
            result = ("ok", pandas.read_html(path, flavor="lxml", **kw))
    except Exception as e:  # noqa: BLE001 - what pandas raises is part of what is compared
        result = ("raise", type(e).__name__, str(e)[:300])
    seconds = time.perf_counter() - t0
    with open(out + ".tmp", "wb") as f:
        pickle.dump({"result": result, "seconds": seconds, "page": path, "tables": everyone}, f,
                    protocol=pickle.HIGHEST_PROTOCOL)
    os.replace(out + ".tmp", out)
    return seconds


def parsetables(path, kw):
    """What _LxmlFrameParser.parse_tables() gives, as it does it, and beside
    it what HtmlParser tells of every table of the page: (attrs, hidden,
    matched, texts), texts only for match=: an element with no text node
    gives "", since re:test(text(), p) tries such an element as ""."""
    from pandas.io.html import _LxmlFrameParser, _re_namespace

    match = re.compile(kw.get("match", ".+"))
    parser = _LxmlFrameParser(path, match, None, None, True, kw.get("extract_links"))
    doc = parser._build_doc()
    # Before _parse_tables, which takes what displayed_only hides out of the
    # tree.
    matched = set(doc.xpath("//table//*[re:test(text(), '.+')]/ancestor::table", namespaces=_re_namespace))
    everyone = [(dict(t.attrib), "display:none" in t.attrib.get("style", "").replace(" ", ""), t in matched,
                 [str(x[0]) if x else "" for x in (e.xpath("text()[1]") for e in t.xpath(".//*"))] if "match" in kw else None)
                for t in doc.xpath("//table")]
    try:
        tables = parser._parse_tables(doc, parser.match, parser.attrs)
    except ValueError as e:
        return ("raise", type(e).__name__, str(e)[:300]), everyone
    return ("ok", [tuple(parser._parse_thead_tbody_tfoot(t)) for t in tables]), everyone


def everydiff(ours, theirs):
    """The differences in what HtmlParser tells of every table: (order,
    kind, detail), the first for each table."""
    if len(ours) != len(theirs):
        return [(-1, "all tables: count", "cellsift %d pandas %d" % (len(ours), len(theirs)))]
    out = []
    for i, (a, b) in enumerate(zip(ours, theirs)):
        order, attrs, hidden, matched, texts = a
        if order != i:
            out.append((i, "table order", "cellsift %r at %d" % (order, i)))
        elif attrs != b[0]:
            out.append((i, "table attrs", "cellsift %s pandas %s" % (short(attrs), short(b[0]))))
        elif hidden != b[1]:
            out.append((i, "table hidden", "cellsift %s pandas %s" % (hidden, b[1])))
        elif matched != b[2]:
            out.append((i, "table matched", "cellsift %s pandas %s" % (matched, b[2])))
        elif b[3] is not None and sorted(texts or []) != sorted(b[3]):
            extra = sorted(set(texts or []) ^ set(b[3]))
            out.append((i, "table texts", "%d cellsift %d pandas, e.g. %s" % (
                len(texts or []), len(b[3]), short(extra[0] if extra else "(as many times)"))))
    return out


def runpandas(jobs, workers):
    """Runs the jobs (path, mode, kw, out) whose out is not there yet."""
    todo = [j for j in jobs if not os.path.exists(j[3])]
    if not todo:
        return
    # The largest pages first: pandas grows about quadratically, and a large
    # page started last would leave the other workers idle.
    todo.sort(key=lambda j: -os.path.getsize(j[0]))
    print("pandas: %d of %d runs to make, %d processes" % (len(todo), len(jobs), workers), file=sys.stderr)
    t0 = time.perf_counter()
    ctx = multiprocessing.get_context("fork")
    with concurrent.futures.ProcessPoolExecutor(max_workers=workers, mp_context=ctx) as pool:
        futures = [pool.submit(pandasjob, *j) for j in todo]
        for n, f in enumerate(concurrent.futures.as_completed(futures), 1):
            f.result()
            if n % 100 == 0 or n == len(todo):
                print("pandas: %d/%d, %.0f s" % (n, len(todo), time.perf_counter() - t0), file=sys.stderr)


def short(x, width=60):
    s = repr(x)
    return s if len(s) <= width else s[:width - 3] + "..."


def framediff(ours, theirs):
    """None when the frames are equal, else (kind, detail) of the first thing
    that differs."""
    import pandas
    from pandas.testing import assert_frame_equal, assert_index_equal

    if not isinstance(ours, pandas.DataFrame):
        return "type", "cellsift %s" % type(ours).__name__
    try:
        assert_frame_equal(ours, theirs)
        return None
    except AssertionError as e:
        message = str(e).strip().splitlines()[0] if str(e).strip() else "assert"
    if ours.shape != theirs.shape:
        what = "shape rows" if ours.shape[1] == theirs.shape[1] else "shape columns"
        return what, "cellsift %s pandas %s" % (ours.shape, theirs.shape)
    for kind, a, b in (("columns", ours.columns, theirs.columns), ("index", ours.index, theirs.index)):
        try:
            assert_index_equal(a, b, obj=kind)
        except AssertionError:
            for i, (x, y) in enumerate(zip(a, b)):
                if x != y and not (x != x and y != y):
                    return kind, "%d: cellsift %s pandas %s" % (i, short(x), short(y))
            return kind, "cellsift %s %s pandas %s %s" % (type(a).__name__, a.dtype, type(b).__name__, b.dtype)
    for j, (x, y) in enumerate(zip(ours.dtypes, theirs.dtypes)):
        if x != y:
            return "dtype", "column %d %s: cellsift %s pandas %s" % (j, short(theirs.columns[j], 30), x, y)
    for j in range(ours.shape[1]):
        a = ours.iloc[:, j].tolist()
        b = theirs.iloc[:, j].tolist()
        for i, (x, y) in enumerate(zip(a, b)):
            if not (x == y or (x != x and y != y)) or type(x) is not type(y):
                return "values", "[%d, %d]: cellsift %s pandas %s" % (i, j, short(x), short(y))
    return "other", message[:120]


def rowsdiff(ours, theirs):
    """The same for (head, body, foot) lists of rows."""
    for name, a, b in zip(("head", "body", "foot"), ours, theirs):
        a, b = list(a), list(b)
        if a == b:
            continue
        for r, (x, y) in enumerate(zip(a, b)):
            if x != y:
                if len(x) != len(y):
                    return name + " row width", "row %d: cellsift %d cells pandas %d: %s vs %s" % (
                        r, len(x), len(y), short(x, 50), short(y, 50))
                c = next(c for c in range(len(x)) if x[c] != y[c])
                return name + " cell", "[%d, %d]: cellsift %s pandas %s" % (r, c, short(x[c]), short(y[c]))
        return name + " rows", "cellsift %d rows pandas %d" % (len(a), len(b))
    return None


def enginetables(cellsift, data, kw, piece):
    """The tables pandas' parse_tables would select, made by HtmlParser."""
    links = 7 if kw.get("extract_links") == "all" else 0
    match = kw.get("match")
    parser = cellsift._cellsift.HtmlParser(True, links, match is not None)
    got = []
    step = piece or len(data) or 1
    for i in range(0, len(data), step):
        got.extend(parser.feed(data[i:i + step]))
    got.extend(parser.finish())
    got.sort(key=lambda t: t[0])
    pattern = re.compile(match) if match is not None else None
    chosen = []
    for order, attrs, hidden, matched, texts, head, body, foot in got:
        if hidden:
            continue
        if pattern is not None:
            matched = any(pattern.search(t) for t in texts)
        if matched:
            chosen.append((head, body, foot))
    return chosen, [t[:5] for t in got]


def utf8(path, data):
    """The page's bytes as UTF-8, decoded as lxml decodes them."""
    try:
        data.decode("utf-8")
        return data
    except UnicodeDecodeError:
        import lxml.html

        enc = lxml.html.parse(path).docinfo.encoding or "latin-1"
        return data.decode(enc, "replace").encode("utf-8")


class tally:
    def __init__(self):
        self.tables = 0        # pandas' tables
        self.equal = 0
        self.pages = 0
        self.samepages = 0
        self.pandasraised = {}
        self.oursraised = {}
        self.kinds = {}        # kind -> [count, examples]
        self.pandassecs = 0.0
        self.ourssecs = 0.0

    def note(self, kind, example, keep):
        entry = self.kinds.setdefault(kind, [0, []])
        entry[0] += 1
        # Examples from different packages (the page's first folder) where
        # there are some, as the pages of one package tend to differ alike.
        top = example[0].split("/")[0]
        if len(entry[1]) < keep and all(e[0].split("/")[0] != top for e in entry[1]):
            entry[1].append(example)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("folder", nargs="?", default="/work/realpages")
    ap.add_argument("--parser", action="store_true", help="compare the rows of HtmlParser with parse_tables()")
    ap.add_argument("--kw", default="", help="keyword sets to run, by name, comma-separated (all by default)")
    ap.add_argument("--kwargs", action="append", default=[],
                    help="a keyword set of your own in place of the three, a dict such as \"{'index_col': 0}\"; "
                         "may be given more than once")
    ap.add_argument("--match", default="", help="one pattern for every page in place of a word of each")
    ap.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    ap.add_argument("--cache", default=CACHE)
    ap.add_argument("--examples", type=int, default=3)
    ap.add_argument("--piece", type=int, default=0, help="feed HtmlParser pieces of this many bytes")
    ap.add_argument("--list", default="", help="write every difference to this file, one a line")
    ap.add_argument("--only", default="", help="only pages whose path contains this")
    args = ap.parse_args()
    mode = "parser" if args.parser else "frames"
    jobs = max(1, min(8, args.jobs))

    paths = [p for p in pagelist(args.folder) if args.only in p]
    if not paths:
        sys.exit("error: no pages in %s" % args.folder)
    extra = [ast.literal_eval(k) for k in args.kwargs]
    if not all(isinstance(k, dict) for k in extra):
        sys.exit("error: --kwargs takes a dict, such as \"{'skiprows': 1}\"")
    sets = [s for s in kwsets(mode, args.match, extra) if not args.kw or s[0] in args.kw.split(",")]
    os.makedirs(args.cache, exist_ok=True)

    # pandas first, in worker processes forked before cellsift is imported.
    plan = []   # (path, data, [(setname, kw, cachefile)])
    pjobs = []
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        runs = []
        for name, make in sets:
            kw = make(path, data)
            out = cachefile(args.cache, mode, data, kw)
            runs.append((name, kw, out))
            pjobs.append((path, mode, kw, out))
        plan.append((path, data, runs))
    runpandas(pjobs, jobs)

    warnings.simplefilter("ignore")
    import cellsift

    if mode == "parser" and not hasattr(getattr(cellsift, "_cellsift", None), "HtmlParser"):
        print("cellsift (%s) has no _cellsift.HtmlParser: nothing to compare pandas' %d runs with"
              % (os.path.dirname(cellsift.__file__), len(pjobs)))
        return

    tallies = {name: tally() for name, _ in sets}
    listing = open(args.list, "w", encoding="utf-8") if args.list else None
    root = args.folder.rstrip("/") + "/"
    for path, data, runs in plan:
        page = path[len(root):] if path.startswith(root) else path
        if mode == "parser":
            data = utf8(path, data)
        for name, kw, out in runs:
            t = tallies[name]
            with open(out, "rb") as f:
                kept = pickle.load(f)
            theirs = kept["result"]
            t.pandassecs += kept["seconds"]
            t0 = time.perf_counter()
            everydiffs = []
            try:
                if mode == "parser":
                    chosen, everyone = enginetables(cellsift, data, kw, args.piece)
                    ours = ("ok", chosen)
                    everydiffs = everydiff(everyone, kept["tables"])
                else:
                    ours = ("ok", cellsift.read_html(path, flavor="lxml", **kw))
            except Exception as e:  # noqa: BLE001
                ours = ("raise", type(e).__name__, str(e)[:300])
            t.ourssecs += time.perf_counter() - t0
            t.pages += 1
            same, diffs = comparepage(t, ours, theirs, mode)
            t.samepages += same
            diffs += everydiffs
            for index, kind, detail in diffs:
                t.note(kind, (page, index, detail), args.examples)
                if listing:
                    print("%s\t%s\t%s\t%s\t%s" % (name, page, index, kind, detail), file=listing)
    if listing:
        listing.close()
    report(tallies, mode, len(paths), args, cellsift)


def comparepage(t, ours, theirs, mode):
    """Counts the page's tables into t. Returns whether the page gives the
    same number of frames (or raises the same kind of error), and its
    differences as (table index, kind, detail), the page's own (frame count,
    errors) with index -1."""
    if theirs[0] == "raise":
        t.pandasraised[theirs[1]] = t.pandasraised.get(theirs[1], 0) + 1
        # parse_tables raises where it selects no table; HtmlParser gives
        # the tables and leaves selecting them to its caller.
        if mode == "parser" and theirs[1] == "ValueError" and theirs[2].startswith("No tables found"):
            theirs = ("ok", [])
    if ours[0] == "raise":
        t.oursraised[ours[1]] = t.oursraised.get(ours[1], 0) + 1
    if theirs[0] == "raise" and ours[0] == "raise":
        if theirs[1] != ours[1]:
            return False, [(-1, "error differs", "cellsift %s: %s; pandas %s: %s"
                            % (ours[1], short(ours[2]), theirs[1], short(theirs[2])))]
        if theirs[2] != ours[2]:
            return True, [(-1, "error message", "cellsift %s; pandas %s" % (short(ours[2]), short(theirs[2])))]
        return True, []
    if theirs[0] == "raise":
        return False, [(-1, "pandas raises", "pandas %s: %s; cellsift %d tables"
                        % (theirs[1], short(theirs[2]), len(ours[1])))]
    t.tables += len(theirs[1])
    if ours[0] == "raise":
        return False, [(-1, "cellsift raises", "cellsift %s: %s; pandas %d tables"
                        % (ours[1], short(ours[2]), len(theirs[1])))]
    a, b = ours[1], theirs[1]
    diffs = []
    if len(a) != len(b):
        diffs.append((-1, "frame count", "cellsift %d pandas %d" % (len(a), len(b))))
    for i, y in enumerate(b[:len(a)]):
        d = rowsdiff(a[i], y) if mode == "parser" else framediff(a[i], y)
        if d is None:
            t.equal += 1
        else:
            diffs.append((i, d[0], d[1]))
    return len(a) == len(b), diffs


def report(tallies, mode, npages, args, cellsift):
    what = "rows of HtmlParser vs pandas' parse_tables()" if mode == "parser" else "read_html vs pandas.read_html"
    print("%s, %d pages in %s, cellsift from %s" % (what, npages, args.folder, os.path.dirname(cellsift.__file__)))
    print()
    print("| keywords | tables equal | of pandas' | % | pages same count | of pages | % | pandas raised | cellsift raised | pandas s | cellsift s |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for name, t in tallies.items():
        print("| %s | %d | %d | %.1f | %d | %d | %.1f | %s | %s | %.1f | %.2f |" % (
            name, t.equal, t.tables, 100.0 * t.equal / max(1, t.tables), t.samepages, t.pages,
            100.0 * t.samepages / max(1, t.pages), raised(t.pandasraised), raised(t.oursraised),
            t.pandassecs, t.ourssecs))
    for name, t in tallies.items():
        print()
        print("%s: the first difference, by kind (tables, or pages for frame count and errors):" % name)
        for kind, (count, examples) in sorted(t.kinds.items(), key=lambda kv: -kv[1][0]):
            print("  %-18s %5d" % (kind, count))
            for page, index, detail in examples:
                print("      %s [%s] %s" % (page, index if index >= 0 else "page", detail))


def raised(counts):
    return ", ".join("%s %d" % kv for kv in sorted(counts.items())) or "0"


if __name__ == "__main__":
    main()
