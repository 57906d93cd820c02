#!/usr/bin/env bash
# Runs a Windows program under Wine and passes its exit code on:
#
#   wine-run.sh PROGRAM.exe [ARGS]...
#
# The emulator of the cross build (CMAKE_CROSSCOMPILING_EMULATOR). Each build
# folder has a private Wine prefix (wine-prefix/), made on first use; see
# wine-env.sh.
set -euo pipefail
if [ $# -eq 0 ]; then
    echo "usage: $0 PROGRAM.exe [ARGS]..." >&2
    exit 2
fi
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
quarn_wine_env "$1"
exec wine "$@"
