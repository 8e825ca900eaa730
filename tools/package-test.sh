#!/usr/bin/env bash
# Installs Reelkit as a user would and checks the result:
#  1. `cmake --install` into a temporary DESTDIR: the programs and reelkit.cdb
#     in lib/reelkit/, links in bin/, manual pages in share/man/man1/; run
#     through its bin/ link (by path and by PATH, from another directory),
#     reelkit-cli describes the sample's codecs from the installed database.
#  2. `cpack -G DEB`: `dpkg-deb -c` lists the programs, the links, the database
#     and the manual pages; dpkg installs the package into a private root
#     (the system's own packages are not touched), and the installed
#     reelkit-cli and `man reelkit-cli` work there.
# In both trees libreelkit is checked too: its SONAME, that it exports only
# reelkit_* names, and that the README's C example builds with pkg-config and
# CMake's find_package against the installed tree and finds the installed
# database.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
# dpkg-shlibdeps (the package's library dependencies) and man.
if ! command -v dpkg-shlibdeps >/dev/null || ! command -v man >/dev/null || ! command -v pkg-config >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq dpkg-dev man-db pkg-config
fi
src=$(pwd)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DREELKIT_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)" >/dev/null

work=$(mktemp -d /tmp/reelkit-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

sample=samples/sample.avi
# The build tree's program has the database beside it; an installed program
# must print the same report, codec descriptions included.
expected=$(./build/reelkit-cli "$sample")
grep -qx 'Video Format:  Xvid MPEG-4 Video' <<<"$expected" || fail "the build tree's report lacks the codec description"

# check_tree ROOT WHAT: the installed tree under ROOT/usr.
check_tree() {
  local usr=$1/usr what=$2 programs=()
  for f in "$usr"/lib/reelkit/*; do
    [ -f "$f" ] && [ -x "$f" ] && programs+=("$(basename "$f")")
  done
  [ ${#programs[@]} -gt 0 ] || { fail "$what: no program in lib/reelkit/"; return; }
  [ -f "$usr/lib/reelkit/reelkit.cdb" ] || fail "$what: no lib/reelkit/reelkit.cdb"
  [ ! -e "$usr/bin/reelkit.cdb" ] || fail "$what: the database lies in bin/"
  for p in "${programs[@]}"; do
    [ "$(readlink "$usr/bin/$p")" = "../lib/reelkit/$p" ] || fail "$what: bin/$p is not a link to ../lib/reelkit/$p"
  done
  for page in reelkit-cli reelkit; do
    [ -f "$usr/share/man/man1/$page.1" ] || fail "$what: no share/man/man1/$page.1"
  done
  # Through the link, by path and by PATH, from a directory that holds no
  # database.
  local by_path by_name
  by_path=$(cd "$work" && "$usr/bin/reelkit-cli" "$src/$sample")
  by_name=$(cd "$work" && PATH="$usr/bin:$PATH" reelkit-cli "$src/$sample")
  [ "$by_path" = "$expected" ] || fail "$what: bin/reelkit-cli by path: $(diff <(echo "$expected") <(echo "$by_path") | head -5)"
  [ "$by_name" = "$expected" ] || fail "$what: reelkit-cli through PATH differs from the build tree's report"
  # man finds the page through the installed tree's manual path.
  MANPATH="$usr/share/man" MANWIDTH=80 man -P cat reelkit-cli 2>/dev/null \
    | grep -q 'reelkit-cli - tell what an audio/video file is' || fail "$what: man reelkit-cli shows no page"
  echo "$what: ${programs[*]} in lib/reelkit/ with links in bin/, database found through the link, man page shown"
  check_library "$1" "$what"
}

# check_library ROOT WHAT: libreelkit, its header, pkg-config file and CMake
# package under ROOT/usr.
check_library() {
  local usr=$1/usr what=$2 lib
  lib=$(ls "$usr"/lib/libreelkit.so.1 "$usr"/lib/*/libreelkit.so.1 2>/dev/null | head -1 || true)
  [ -n "$lib" ] || { fail "$what: no libreelkit.so.1"; return; }
  local libdir
  libdir=$(dirname "$lib")
  readelf -d "$lib" | grep -q 'SONAME.*\[libreelkit.so.1\]' || fail "$what: libreelkit has no SONAME libreelkit.so.1"
  local exported
  exported=$(nm -D --defined-only "$lib" | awk '{ print $3 }' | grep -v '^reelkit_' | grep -v '^REELKIT_1$' || true)
  [ -z "$exported" ] || fail "$what: libreelkit exports more than reelkit_*: $(echo $exported | head -c 200)"
  [ -f "$usr/include/reelkit/reelkit.h" ] || fail "$what: no include/reelkit/reelkit.h"
  [ -f "$libdir/pkgconfig/reelkit.pc" ] || fail "$what: no reelkit.pc"
  [ -f "$libdir/cmake/reelkit/reelkitConfig.cmake" ] || fail "$what: no CMake package config"
  # The README's example, built with pkg-config against the installed tree.
  local ex="$work/example-$RANDOM"
  mkdir -p "$ex"
  awk '/^## Library/ { s = 1; next } /^## / { s = 0 } s && /^```c$/ { c = 1; next } c && /^```$/ { exit } c { print }' \
    README.md >"$ex/example.c"
  # shellcheck disable=SC2046
  cc "$ex/example.c" -o "$ex/example" $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs reelkit) \
    || { fail "$what: the README example does not build with pkg-config"; return; }
  local json
  json=$(LD_LIBRARY_PATH="$libdir" "$ex/example" "$src/$sample") || fail "$what: the README example failed"
  grep -q '"name":"Xvid MPEG-4 Video"' <<<"$json" || fail "$what: the library found no installed codec database"
  # find_package(reelkit) from a CMake project.
  cat >"$ex/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(example C)
find_package(reelkit REQUIRED)
add_executable(example example.c)
target_link_libraries(example PRIVATE reelkit::reelkit)
CMAKE
  (cmake -S "$ex" -B "$ex/build" -DCMAKE_PREFIX_PATH="$usr" >/dev/null && cmake --build "$ex/build" >/dev/null) \
    || fail "$what: find_package(reelkit) does not build the example"
  echo "$what: libreelkit.so.1 with its SONAME and reelkit_* names only, header, pkg-config and CMake package work"
}

# 1. cmake --install into DESTDIR.
DESTDIR="$work/destdir" cmake --install build --prefix /usr >/dev/null
check_tree "$work/destdir" "cmake --install"

# 2. The Debian package.
(cd build && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/reelkit_*.deb)
listing=$(dpkg-deb -c "$deb" | awk '{ print $6 ($7 ? " " $7 " " $8 : "") }')
for entry in ./usr/lib/reelkit/reelkit-cli ./usr/lib/reelkit/reelkit ./usr/lib/reelkit/reelkit.cdb \
             "./usr/bin/reelkit-cli -> ../lib/reelkit/reelkit-cli" "./usr/bin/reelkit -> ../lib/reelkit/reelkit" \
             ./usr/share/man/man1/reelkit-cli.1 ./usr/share/man/man1/reelkit.1 \
             ./usr/include/reelkit/reelkit.h "./usr/lib/libreelkit.so.1 -> libreelkit.so.1.02"; do
  grep -qxF "$entry" <<<"$listing" || fail "dpkg-deb -c lists no $entry"
done
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The private root has no packages: the library's dependencies on the C and
# C++ run-time libraries (which the system has) cannot be met in it.
dpkg --root="$root" --force-not-root --force-script-chrootless --force-depends --log=/dev/null -i "$deb" >/dev/null \
  || fail "dpkg cannot install $(basename "$deb")"
check_tree "$root" "dpkg -i $(basename "$deb")"

if [ $failures -ne 0 ]; then
  echo "package test: $failures failed"
  exit 1
fi
echo "package test: all checks passed"
