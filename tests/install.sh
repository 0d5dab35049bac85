#!/usr/bin/env bash
# Installs the build into a scratch prefix and packs it as a Debian package;
# checks the files are where users look for them and the manual page renders
# without a warning.
#   install.sh BUILD
set -euo pipefail
build=$1
work=$(mktemp -d /tmp/cellsift-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail=0

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/cellsift share/man/man1/cellsift.1; do
  [ -e "$work/prefix/$f" ] || { echo "not installed: $f"; fail=1; }
done
: > "$work/empty.html"
[ "$("$work/prefix/bin/cellsift" "$work/empty.html")" = 'Cellsift v1.0' ] || { echo "installed program does not run"; fail=1; }

page=$work/prefix/share/man/man1/cellsift.1
warnings=$(groff -t -man -Tutf8 -ww -z "$page" 2>&1)
[ -z "$warnings" ] || { echo "groff warns: $warnings"; fail=1; }
if command -v man >/dev/null; then
  text=$(MANROFFOPT=-ww MANWIDTH=80 man -l "$page" 2>"$work/man.err")
  [ ! -s "$work/man.err" ] || { echo "man warns:"; cat "$work/man.err"; fail=1; }
  for section in NAME SYNOPSIS DESCRIPTION 'OUTPUT FILES' DIAGNOSTICS 'EXIT STATUS' EXAMPLES LIMITS BUGS; do
    grep -q "^$section" <<<"$text" || { echo "manual page lacks $section"; fail=1; }
  done
fi

(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null 2>&1)
deb=$(ls "$work"/deb/cellsift_1.0_*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/cellsift ./usr/share/man/man1/cellsift.1; do
  grep -q " $f\$" <<<"$contents" || { echo "package lacks $f"; fail=1; }
done
dpkg-deb -f "$deb" Package Version | tr '\n' ' ' | grep -q 'Package: cellsift Version: 1.0' ||
  { echo "package name or version wrong"; fail=1; }
echo "installed, rendered and packed"
exit $fail
