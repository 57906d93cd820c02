#!/usr/bin/env bash
# Runs a Windows program under Wine and passes its exit code on:
#
#   wine-run.sh PROGRAM.exe [ARGS]...
#
# The emulator of the cross build (CMAKE_CROSSCOMPILING_EMULATOR). Each build
# folder has a private Wine prefix (wine-prefix/), made on first use; see
# wine-env.sh.
#
# A fault of the Windows program ends it with the exception's code (an
# access violation gives 5, a stack overflow 253); the wine process itself
# is killed by a signal only when Wine fails. Under heavy load, 32-bit Wine 8
# is at times killed by SIGSEGV at the exit of a test program that reported
# a test as skipped or failed (a few runs in a thousand while a build runs
# beside it). A run that Wine ends on SIGSEGV, SIGBUS or SIGABRT is said on
# stderr and made once more; a second such end is passed on as it is.
set -euo pipefail
if [ $# -eq 0 ]; then
    echo "usage: $0 PROGRAM.exe [ARGS]..." >&2
    exit 2
fi
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
quarn_wine_env "$1"
set +e
wine "$@"
rc=$?
set -e
case $rc in
    134 | 135 | 139) ;;
    *) exit $rc ;;
esac
echo "wine-run: Wine itself ended on signal $((rc - 128)) while running $1; running it once more" >&2
exec wine "$@"
