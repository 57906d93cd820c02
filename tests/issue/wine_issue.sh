#!/usr/bin/env bash
# Runs issue_test.py against quarnctl.exe under Wine:
#
#   wine_issue.sh QUARNCTL.exe issue_test.py [ARGS]...
#
# The build folder's Wine session (wine-env.sh) is started, the COM links of
# its slot are taken (a lock, as wine-with-peer.sh does), and the test is
# told the folder in which quarn-sim's link becomes COM1, and the loader that
# runs the program in the process it starts: the 64-bit one for a win64
# prefix (through the 32-bit one, a 64-bit program would be a process of
# its own that outlives a kill of the one started).
set -euo pipefail
here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")
exe=$1
shift
. "$here/../../scripts/wine-env.sh"
quarn_wine_env "$exe"
exec 8>"$QUARN_PORTS/.lock"
flock 8
rm -f "$QUARN_PORTS/com1"
trap 'rm -f "$QUARN_PORTS/com1"' EXIT
loader=wine
[ "$WINEARCH" = win64 ] && loader=/usr/lib/wine/wine64
"$@" --quarnctl "$exe" --wine-ports "$QUARN_PORTS" --wine-loader "$loader" 8>&-
