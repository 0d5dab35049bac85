#!/usr/bin/env bash
# Installs the build into a scratch prefix and packs it as a Debian package;
# checks the files are where users look for them, the manual page renders
# without a warning, the library's example builds against the install both
# ways, and the Python module imports from the prefix.
#   install.sh BUILD SOURCE
set -euo pipefail
build=$1 src=$2 mode=${3:-plain}
work=$(mktemp -d /tmp/cellsift-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail=0

cmake --install "$build" --prefix "$work/prefix" >/dev/null
# The library directory, as the build chose it (lib/x86_64-linux-gnu on Debian).
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
for f in bin/cellsift share/man/man1/cellsift.1.gz include/cellsift/cellsift.h "$libdir/libcellsift.a" \
         "$libdir/cmake/cellsift/cellsiftConfig.cmake" "$libdir/pkgconfig/cellsift.pc" \
         share/doc/cellsift/copyright share/doc/cellsift/changelog.gz; do
  [ -e "$work/prefix/$f" ] || { echo "not installed: $f"; fail=1; }
done
: > "$work/empty.html"
[ "$("$work/prefix/bin/cellsift" "$work/empty.html")" = 'Cellsift v1.0' ] || { echo "installed program does not run"; fail=1; }

page=$work/prefix/share/man/man1/cellsift.1.gz
warnings=$(zcat "$page" | groff -t -man -Tutf8 -ww -z 2>&1)
[ -z "$warnings" ] || { echo "groff warns: $warnings"; fail=1; }
if command -v man >/dev/null; then
  text=$(MANROFFOPT=-ww MANWIDTH=80 man -l "$page" 2>"$work/man.err")
  [ ! -s "$work/man.err" ] || { echo "man warns:"; cat "$work/man.err"; fail=1; }
  for section in NAME SYNOPSIS DESCRIPTION 'OUTPUT FILES' DIAGNOSTICS 'EXIT STATUS' EXAMPLES LIMITS BUGS; do
    grep -q "^$section" <<<"$text" || { echo "manual page lacks $section"; fail=1; }
  done
fi

# The library's example, against the install: by find_package, and by
# pkg-config. An instrumented library links only into instrumented programs:
# the plain build checks this.
if [ "$mode" = plain ]; then
  want=$(printf 'table 1:\nMoon | 384\240400 km\ntable 0:\nPlanet | Distance | Moons\nVenus | 108.2 | 0\nEarth & Moon | 149.6 | [table 1]\n')
  if cmake -S "$src/examples" -B "$work/example" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null &&
     cmake --build "$work/example" >/dev/null; then
    [ "$("$work/example/tables" < "$src/examples/page.html")" = "$want" ] || { echo "example prints other tables"; fail=1; }
  else
    echo "example does not build with find_package"; fail=1
  fi
  # shellcheck disable=SC2046
  if g++ -std=c++17 -o "$work/tables-pc" "$src/examples/tables.cpp" \
       $(PKG_CONFIG_PATH=$work/prefix/$libdir/pkgconfig pkg-config --cflags --libs cellsift); then
    [ "$("$work/tables-pc" < "$src/examples/page.html")" = "$want" ] || { echo "pkg-config example differs"; fail=1; }
  else
    echo "example does not build with pkg-config"; fail=1
  fi
fi

# The module, from the prefix, by Debian's python3 in another folder.
if [ -e "$build/python/cellsift/__init__.py" ]; then
  site=$(echo "$work"/prefix/lib/python3.*/dist-packages)
  got=$(cd "$work" && PYTHONPATH=$site /usr/bin/python3 -c '
import cellsift, importlib.metadata, sys
print(cellsift.__file__.startswith(sys.argv[1]), [t.rows for t in cellsift.tables(sys.argv[2])][1],
      cellsift.__version__, importlib.metadata.version("cellsift"))
' "$site" "$src/examples/page.html") || got=
  [ "$got" = "True [['Moon', '384\xa0400 km']] 1.0 1.0" ] || { echo "module from the prefix: $got"; fail=1; }
  for f in cellsift/__init__.pyi cellsift/py.typed cellsift-1.0.dist-info/METADATA; do
    [ -e "$site/$f" ] || { echo "not installed: $site/$f"; fail=1; }
  done
fi

(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null 2>&1)
deb=$(ls "$work"/deb/cellsift_1.0_*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/cellsift ./usr/share/man/man1/cellsift.1.gz ./usr/include/cellsift/cellsift.h \
         "./usr/$libdir/libcellsift.a" "./usr/$libdir/pkgconfig/cellsift.pc" ./usr/share/doc/cellsift/copyright \
         ./usr/share/doc/cellsift/changelog.gz; do
  grep -q " $f\$" <<<"$contents" || { echo "package lacks $f"; fail=1; }
done
if [ -e "$build/python/cellsift/__init__.py" ]; then
  grep -q ' ./usr/lib/python3/dist-packages/cellsift/_cellsift.*\.so$' <<<"$contents" || { echo "package lacks the module"; fail=1; }
  for f in cellsift/__init__.pyi cellsift/py.typed cellsift/_frames.py cellsift/_readhtml.py cellsift/_htmltables.py \
           cellsift-1.0.dist-info/METADATA; do
    grep -q " ./usr/lib/python3/dist-packages/$f\$" <<<"$contents" || { echo "package lacks $f"; fail=1; }
  done
fi
# Debian's own checks of a package, where lintian is installed: no errors
# and no warnings.
if command -v lintian >/dev/null; then
  lint=$(lintian "$deb" 2>&1 | grep -E '^[EW]: ' || true)
  [ -z "$lint" ] || { echo "lintian:"; echo "$lint"; fail=1; }
fi
dpkg-deb -f "$deb" Package Version | tr '\n' ' ' | grep -q 'Package: cellsift Version: 1.0' ||
  { echo "package name or version wrong"; fail=1; }
echo "installed, rendered and packed"
exit $fail
