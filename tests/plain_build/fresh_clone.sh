#!/usr/bin/env bash
# Copies the tree's files as git would check them out (tracked and new,
# not ignored; no build folders) into WORK/tree, then configures and builds
# it twice: with CMake's default generator, and with Ninja in Release. Each
# build starts from nothing and runs at full parallelism, where a rule that
# needs another target's file without depending on that target fails.
#
#   fresh_clone.sh SOURCE WORK VERSION
set -euo pipefail
source=$1 work=$2 version=$3
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/tree"
git -C "$source" ls-files -z --cached --others --exclude-standard |
    tar -C "$source" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$work/tree" -xf -
[ -f "$work/tree/CMakeLists.txt" ] || fail "the copy of the tree has no CMakeLists.txt"

# A generator or build type from the caller's environment would change
# what is tested.
unset CMAKE_GENERATOR CMAKE_BUILD_TYPE CMAKE_BUILD_PARALLEL_LEVEL

build() {
    local name=$1
    shift
    echo "== $name: cmake -S tree -B $name $*"
    cmake -S "$work/tree" -B "$work/$name" "$@" >"$work/$name.configure.log" 2>&1 ||
        { cat "$work/$name.configure.log"; fail "$name: configure"; }
    cmake --build "$work/$name" -j "$jobs" >"$work/$name.build.log" 2>&1 ||
        { tail -n 40 "$work/$name.build.log"; fail "$name: the first build"; }
    # The packages this machine can make (the configure step names those it
    # cannot).
    local packages=(src/stripped/libQuarnDll.so) package
    grep -q "Python wheels are not built" "$work/$name.configure.log" ||
        packages+=("bindings/packages/python/quarndll-$version-py3-none-linux_x86_64.whl")
    grep -q "NuGet package is not built\|Quarn.dll is not built" "$work/$name.configure.log" ||
        packages+=("bindings/packages/dotnet/QuarnDll.$version-linux.nupkg")
    for package in "${packages[@]}"; do
        [ -s "$work/$name/$package" ] || fail "$name: no $package after the build"
    done
    echo "$name: built ${packages[*]}"
}

build default
grep -q '^CMAKE_GENERATOR:INTERNAL=Unix Makefiles$' "$work/default/CMakeCache.txt" ||
    fail "the default generator here is not Unix Makefiles"
rm -rf "$work/default"
build ninja -G Ninja -DCMAKE_BUILD_TYPE=Release
rm -rf "$work"
