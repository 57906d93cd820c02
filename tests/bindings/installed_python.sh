#!/bin/sh
# The Python binding as a user gets it: the build installed into a fresh
# prefix, the wheel from there installed offline into a fresh venv, and the
# binding's tests run by that venv's interpreter, away from the source tree.
#   installed_python.sh BUILD WORK PYTHON VERSION TESTS
set -eu
# A sanitizer runtime preloaded for the library goes to the programs that
# load it, not to the tools that build and unpack.
preload=${LD_PRELOAD:-}
unset LD_PRELOAD
build=$1 work=$2 python=$3 version=$4 tests=$5
rm -rf "$work"
mkdir -p "$work/run"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
wheel=$(ls "$work"/prefix/share/QuarnDll/bindings/python/quarndll-"$version"-py3-none-linux_x86_64.whl)
"$python" -m venv "$work/venv"
"$work/venv/bin/python" -m pip --isolated install --quiet --no-index "$wheel"
cp -r "$tests" "$work/run/tests"
cd "$work/run"
unset PYTHONPATH QUARN_LIBRARY
export QUARN_EXPECT_INSTALLED=$version
env ${preload:+LD_PRELOAD=$preload} "$work/venv/bin/python" -m unittest discover -v -s tests -t .
