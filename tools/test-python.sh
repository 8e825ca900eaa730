#!/usr/bin/env bash
# The Python package's tests: the library is built in build/, the package is
# installed into a fresh virtual environment of Debian's own Python (which
# sees Debian's python3-* modules) as a user installs it, and Debian's pytest
# runs python/tests against the built library and reelkit-scan: the package
# itself, and files over HTTP from an nginx and a Dask LocalCluster that the
# tests start and stop.
set -euo pipefail
cd "$(dirname "$0")/.."
need=()
[ -x /usr/bin/python3 ] || need+=(python3)
/usr/bin/python3 -c 'import venv, ensurepip' 2>/dev/null || need+=(python3-venv)
/usr/bin/python3 -c 'import setuptools' 2>/dev/null || need+=(python3-setuptools)
/usr/bin/python3 -c 'import pytest' 2>/dev/null || need+=(python3-pytest)
# The remote and cluster tests: Dask, its distributed scheduler, fsspec with
# HTTP through aiohttp, pandas for the frames, and an nginx the tests start.
for m in dask:python3-dask distributed:python3-distributed fsspec:python3-fsspec aiohttp:python3-aiohttp \
         pandas:python3-pandas; do
  /usr/bin/python3 -c "import ${m%%:*}" 2>/dev/null || need+=("${m#*:}")
done
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || need+=(nginx)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DREELKIT_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
work=$(mktemp -d /tmp/reelkit-python-XXXXXX)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
# A copy of the package, so that the build leaves nothing in the source tree.
cp -r python "$work/src"
"$work/venv/bin/pip" install -q --no-index --no-build-isolation "$work/src"
# PYTHONDONTWRITEBYTECODE: the tests, run from the source tree, leave no bytecode there.
export REELKIT_LIBRARY="$PWD/build/libreelkit.so.1" REELKIT_SCAN="$PWD/build/reelkit-scan" PYTHONDONTWRITEBYTECODE=1
# Run from outside the source tree, so that the installed package is tested.
status=0
(cd "$work" && "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$OLDPWD/python/tests") || status=$?
# Exit 5: no test was collected, which must not pass.
[ $status -eq 5 ] && echo "pytest collected no tests"
exit $status
