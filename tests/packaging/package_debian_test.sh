#!/usr/bin/env bash
# Makes the Debian package from a build, checks it with lintian, unpacks it
# into a throw-away root and runs the black-box tests that can tell an
# installed binary from a built one (blackbox/installed_test.py) there. As
# root, where vecload is not installed already, it also installs the package
# with dpkg, runs vecload from PATH, and removes it again.
# Usage: package_debian_test.sh BUILD_DIR PYTHON BLACKBOX_TEST
set -euo pipefail
build=$1 python=$2 blackbox=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Ended by a signal, it still cleans up (and removes the package it installed).
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >/dev/null
deb=$(ls "$work"/out/vecload_*.deb)
echo "package: $(basename "$deb")"

lintian --fail-on error,warning "$deb"

dpkg -x "$deb" "$work/root"
for file in usr/bin/vecload usr/share/man/man1/vecload.1.gz usr/share/doc/vecload/copyright; do
  [ -e "$work/root/$file" ] || { echo "missing from the package: $file"; exit 1; }
done
# --version must say the package's own version. The tests end with this
# script, however it ends, and take their vecload with them.
setpriv --pdeathsig TERM "$python" "$blackbox" "$work/root/usr/bin/vecload" --version="$(dpkg-deb -f "$deb" Version)"

if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W vecload >/dev/null 2>&1; then
  dpkg -i "$deb" >/dev/null
  trap 'dpkg -r vecload >/dev/null; rm -rf "$work"' EXIT
  [ "$(command -v vecload)" = /usr/bin/vecload ]
  first=$(timeout -s INT 2 vecload 1 | head -n 1 || true)
  # The processors of the mask, lowered to the CPU limit of this cgroup.
  cores=$("$python" -c 'import os, sys; sys.path.insert(0, sys.argv[1]); from process_watch import usable_processors
print(usable_processors(len(os.sched_getaffinity(0))))' "$(dirname "$blackbox")")
  [ "$first" = "$cores cores detected" ] || { echo "installed vecload printed: $first, not $cores cores"; exit 1; }
  man -w vecload >/dev/null 2>&1 || [ -e /usr/share/man/man1/vecload.1.gz ]
  echo "installed with dpkg -i, ran from PATH"
fi
