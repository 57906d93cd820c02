#!/usr/bin/env bash
# README's first program built with README's own compile line, in a folder
# laid out as the source tree (include/, build/native/), and run against the
# simulator without LD_LIBRARY_PATH.
#   readme_compile.sh SOURCE_DIR BINARY_DIR
set -u
source_dir=$1 binary_dir=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarn-readme.XXXXXX")
sim_pid=
trap '[ -n "$sim_pid" ] && kill $sim_pid 2>/dev/null; rm -rf "$scratch"' EXIT
readme=$source_dir/README.md

# The C block and the shell block that follow "## A first program".
awk '/^## A first program/{on=1} on&&/^```c$/{c=1;next} c&&/^```$/{exit} c' "$readme" >"$scratch/first.c"
compile=$(awk '/^## A first program/{on=1} on&&/^```sh$/{s=1;next} s&&/^```$/{exit} s' "$readme" | grep '^cc first.c')
[ -s "$scratch/first.c" ] && [ -n "$compile" ] || { echo "README has no first program with a 'cc first.c' line" >&2; exit 1; }

ln -s "$source_dir/include" "$scratch/include"
mkdir -p "$scratch/build"
ln -s "$binary_dir" "$scratch/build/native"
cd "$scratch" || exit 1
echo "+ $compile"
bash -c "$compile" || { echo "README's compile line failed" >&2; exit 1; }

"$binary_dir/sim/quarn-sim" --link "$scratch/com1" --quiet >/dev/null 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -e "$scratch/com1" ] && break; sleep 0.05; done
out=$(env -u LD_LIBRARY_PATH QUARN_COM1="$scratch/com1" ./first)
status=$?
echo "$out"
[ $status = 0 ] && [ "$out" = "CardFrontSide: 0x0, status 0" ] || { echo "the first program failed ($status)" >&2; exit 1; }
