#!/usr/bin/env bash
# Runs every command of the README, and compares what it prints where the
# README shows that: a ```sh block followed by a ```text block.
#   readme.sh SOURCE BINDIR full|recipes
# Blocks marked "in the source folder" run in a fresh copy of the source tree
# (only with "full": they build it); the others run one after another in a
# folder that is empty to begin with, as a newcomer runs them, with the
# built cellsift first on PATH and the built module on PYTHONPATH. The
# README's own test command is not run again from inside the tests.
set -euo pipefail
src=$1 bindir=$2 mode=$3
work=$(mktemp -d /tmp/cellsift-readme-XXXXXX)
trap 'rm -rf "$work"' EXIT

pages=$work/pages copy=$work/source
mkdir -p "$pages" "$work/remote" "$work/prefix"

# GNU parallel's machines are stood in for by folders here: this "ssh" runs
# the command in a folder of its own, and rsync goes through it too. Like a
# real login it sets SHELL, which parallel's remote end runs the job with: CI
# may start us without one.
cat > "$work/ssh" <<'SSH'
#!/bin/sh
export SHELL=/bin/sh
while [ $# -gt 0 ]; do case $1 in -*) shift ;; *) break ;; esac; done
shift
[ "$1" = "--" ] && shift
cd "$FAKEREMOTE" && exec sh -c "$*"
SSH
chmod +x "$work/ssh"
export PATH="$bindir:$PATH" PARALLEL=--will-cite FAKEREMOTE=$work/remote PREFIX=$work/prefix
export PYTHONPATH=$bindir/python

# The blocks, one file each: N.lang, and N.where for the marked ones.
awk -v dir="$work" '
  /^<!-- in the source folder -->$/ { where = 1; next }
  /^```[a-z]+$/ && !inblock { n++; inblock = 1; lang = substr($0, 4); f = dir "/" n "." lang;
                              printf "" > f; if (where) print "" > (dir "/" n ".where"); where = 0; next }
  /^```$/ && inblock { inblock = 0; close(f); next }
  inblock { print > f }
  /^./ && !inblock { where = 0 }
' "$src/README.md"

fail=0 ran=0
for f in $(ls "$work" | grep -E '^[0-9]+\.(sh|html)$' | sort -n); do
  n=${f%%.*}
  if [ "${f#*.}" = html ]; then
    cmp -s "$work/$f" "$src/examples/page.html" || { echo "README's page differs from examples/page.html"; fail=1; }
    continue
  fi
  script=$work/$f
  if [ -e "$work/$n.where" ]; then
    [ "$mode" = full ] || { echo "-- block $n: needs a build of its own, not run here"; continue; }
    if [ ! -d "$copy" ]; then
      mkdir "$copy"
      (cd "$src" && tar cf - --exclude='./build*' --exclude=./.git .) | (cd "$copy" && tar xf -)
    fi
    # The test suite's own command is what runs this script.
    grep -v 'ctest --test-dir build' "$script" > "$script.run" || true
    script=$script.run
    dir=$copy
  else
    dir=$pages
    if grep -q 'import cellsift' "$script" && [ ! -e "$bindir/python/cellsift/__init__.py" ]; then
      echo "-- block $n: the Python module is not built here, not run"
      continue
    fi
    if grep -q 'parallel' "$script"; then
      if ! command -v parallel >/dev/null || ! command -v rsync >/dev/null; then
        echo "-- block $n: GNU parallel or rsync missing, not run"
        continue
      fi
      sed -i "s|parallel -S|parallel --ssh '$work/ssh' -S|" "$script"
    fi
  fi
  echo "-- block $n"
  if ! (cd "$dir" && bash -e "$script") > "$work/$n.out" 2> "$work/$n.err"; then
    echo "block $n failed:"; cat "$script"; cat "$work/$n.err"; fail=1; continue
  fi
  ran=$((ran + 1))
  next=$((n + 1))
  if [ -e "$work/$next.text" ] && ! cmp -s "$work/$n.out" "$work/$next.text"; then
    echo "block $n printed other than the README shows:"; diff "$work/$next.text" "$work/$n.out" || true; fail=1
  fi
done

# What the recipes should have left behind.
for f in site/a/page.t00 site/a/page.t01 site/b/other.t00 site/b/other.t01 page.t01.utf8; do
  [ -s "$pages/$f" ] || { echo "recipes did not write $f"; fail=1; }
done
cmp -s "$pages/page.html" "$src/examples/page.html" || { echo "the recipes' page differs from examples/page.html"; fail=1; }
[ -z "$(ls -A "$work/remote")" ] || { echo "the parallel recipe left files on its machines"; fail=1; }
[ "$(LC_ALL=C grep -c $'\xc2\xa0' "$pages/page.t01.utf8")" = 1 ] || { echo "iconv recipe: no UTF-8 no-break space"; fail=1; }
if [ "$mode" = full ]; then
  [ -x "$work/prefix/bin/cellsift" ] || { echo "install block: no binary"; fail=1; }
  [ -e "$copy/build/cellsift_1.0_amd64.deb" ] || { echo "install block: no package"; fail=1; }
  [ -x "$copy/build-example/tables" ] || { echo "C++ block: no example"; fail=1; }
fi
echo "$ran blocks ran"
exit $fail
