#!/bin/sh
# Compiles the C example of the README's "Library" section against the
# built library and runs it on a sample: it must print the sample's JSON.
# Arguments: the source directory, the built libreelkit.so.
set -eu
src=$1
lib=$2
work=$(mktemp -d /tmp/reelkit-readme-XXXXXX)
trap 'rm -rf "$work"' EXIT
awk '/^## Library/ { in_section = 1; next }
     /^## / { in_section = 0 }
     in_section && /^```c$/ { in_code = 1; next }
     in_code && /^```$/ { exit }
     in_code { print }' "$src/README.md" >"$work/example.c"
[ -s "$work/example.c" ] || { echo "no C example in the README's Library section"; exit 1; }
# A sanitizer build of the library needs the example built the same way.
flags=
case "$(ldd "$lib")" in
  *libasan*) flags="-fsanitize=address,undefined" ;;
  *libtsan*) flags="-fsanitize=thread" ;;
esac
cc -std=c99 -Wall -Wextra -Werror $flags -I"$src/include" "$work/example.c" -o "$work/example" \
  -L"$(dirname "$lib")" -lreelkit -Wl,-rpath,"$(dirname "$lib")"
out=$("$work/example" "$src/samples/sample.avi")
echo "$out"
case "$out" in
  '{"path":"'"$src"'/samples/sample.avi","size":'*'"format":{"name":'*) ;;
  *) echo "the example printed no JSON object of the sample"; exit 1 ;;
esac
