#!/bin/sh
# Gathers real HTML pages with tables from Debian's documentation packages
# into a folder outside the repository, for readhtmlcompare.py and
# readhtmlbench.py.
#
#     bench/realpages.sh [FOLDER]        # /work/realpages by default
#
# Installs the packages (as root, with apt-get), keeps the regular files
# named .html, .htm or .xhtml that hold "<table", drops pages whose bytes
# another page already has, and picks from each package pages spread evenly
# over its sizes, its largest always among them, up to MAX pages in all (500
# by default). Each page is copied as FOLDER/PACKAGE/PATH with the path's
# slashes made "__"; FOLDER/MANIFEST lists them with their size and source.
# The same packages give the same pages.
set -eu

dest=${1:-/work/realpages}
max=${MAX:-500}
pkgs=${PACKAGES:-"python3.11-doc postgresql-doc-15 libstdc++-12-doc octave-doc gnuplot-doc
debian-reference-en maxima-doc r-doc-html sqlite3-doc libglib2.0-doc libgtk-3-doc debian-policy
developers-reference libboost1.81-doc"}

missing=
for p in $pkgs; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "error: not installed and not root to install them:$missing" >&2
    exit 1
  fi
  apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

# One line per candidate: package, then path. dpkg -L also lists folders
# (octave's manual lives in a folder named octave.html) and symbolic links,
# which would give the same page twice.
list=$(mktemp)
trap 'rm -f "$list"' EXIT
for p in $pkgs; do
  dpkg -L "$p" | while IFS= read -r f; do
    case $f in
      *.html|*.htm|*.xhtml)
        if [ -f "$f" ] && [ ! -L "$f" ]; then printf '%s\t%s\n' "$p" "$f"; fi ;;
    esac
  done
done > "$list"

/usr/bin/python3 - "$list" "$dest" "$max" <<'EOF'
import hashlib
import os
import shutil
import sys

listing, dest, cap = sys.argv[1], sys.argv[2], int(sys.argv[3])
seen = set()
bypkg = {}
for line in open(listing, encoding="utf-8", errors="surrogateescape"):
    pkg, path = line.rstrip("\n").split("\t", 1)
    with open(path, "rb") as f:
        data = f.read()
    if b"<table" not in data.lower():
        continue
    digest = hashlib.sha1(data).hexdigest()
    if digest in seen:
        continue
    seen.add(digest)
    bypkg.setdefault(pkg, []).append((len(data), path))

# Each package its share of the cap, what a small package leaves over going
# to the others, so that a package of thousands of pages does not crowd out
# the rest.
quota = dict.fromkeys(bypkg, 0)
left = cap
while left > 0:
    open_ = [p for p in bypkg if quota[p] < len(bypkg[p])]
    if not open_:
        break
    share = max(1, left // len(open_))
    for p in open_:
        take = min(share, len(bypkg[p]) - quota[p], left)
        quota[p] += take
        left -= take
        if left == 0:
            break

rows = []
for pkg in sorted(bypkg):
    pages = sorted(bypkg[pkg])
    k = quota[pkg]
    n = len(pages)
    # Evenly spaced over the sizes, the smallest and the largest included.
    picks = sorted({round(i * (n - 1) / (k - 1)) for i in range(k)} if k > 1 else {n - 1})
    for i in picks:
        size, path = pages[i]
        rows.append("%s/%s\t%d\t%s" % (pkg, path.lstrip("/").replace("/", "__"), size, path))
manifest = "\n".join(rows) + "\n"
mpath = os.path.join(dest, "MANIFEST")
# Others may be reading the folder: a run that would give the same pages
# leaves it as it is.
try:
    same = open(mpath, encoding="utf-8", errors="surrogateescape").read() == manifest
except OSError:
    same = False
if not same:
    if os.path.isdir(dest):
        shutil.rmtree(dest)
    for row in rows:
        name, size, path = row.split("\t")
        os.makedirs(os.path.dirname(os.path.join(dest, name)), exist_ok=True)
        shutil.copyfile(path, os.path.join(dest, name))
    with open(mpath, "w", encoding="utf-8", errors="surrogateescape") as out:
        out.write(manifest)
total = sum(int(r.split("\t")[1]) for r in rows)
big = sum(1 for r in rows if int(r.split("\t")[1]) >= 1 << 20)
print("%d pages (%d of 1 MiB or more), %.1f MiB, from %d packages, in %s%s"
      % (len(rows), big, total / 2**20, len(bypkg), dest, " (as it was)" if same else ""))
for pkg in sorted(bypkg):
    print("  %-24s %4d of %d" % (pkg, quota[pkg], len(bypkg[pkg])))
EOF
