#!/usr/bin/env bash
# Builds the Debian package from the build tree (cpack -G DEB in build/) and
# checks it with lintian, which must report no error. With --round-trip it
# then installs the package into this machine (dpkg -i, as root), runs the
# installed `kivos --version` and `man -w kivos`, purges the package again
# and checks that none of its files is left behind.
set -euo pipefail
cd "$(dirname "$0")/../build"

rm -f kivos_*.deb
cpack -G DEB >/dev/null
deb=$(ls kivos_*.deb)
echo "package: built $deb"
dpkg-deb --info "$deb" | grep -E '^ (Depends|Version):'

lintian_out=$(lintian --allow-root --tag-display-limit 0 "$deb" 2>&1 || true)
[ -n "$lintian_out" ] && echo "$lintian_out"
if grep -q '^E: ' <<<"$lintian_out"; then
  echo "package: lintian reports errors" >&2
  exit 1
fi

[ "${1:-}" = "--round-trip" ] || exit 0
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|' | grep -v '/$')
dpkg --purge kivos >/dev/null 2>&1 || true
dpkg -i "$deb" >/dev/null
status=0
version=$(/usr/bin/kivos --version </dev/null) || status=1
page=$(man -w kivos) || status=1
echo "package: installed: '$version', manual page $page"
[ "$version" = "kivos (Kivo's) 2.5" ] || status=1
[ "$page" = /usr/share/man/man1/kivos.1.gz ] || status=1
dpkg --purge kivos >/dev/null
for f in $files; do
  if [ -e "$f" ]; then echo "package: $f is left after purge" >&2; status=1; fi
done
if dpkg-query -W kivos >/dev/null 2>&1; then echo "package: still registered after purge" >&2; status=1; fi
[ $status -eq 0 ] && echo "package: removed cleanly"
exit $status
