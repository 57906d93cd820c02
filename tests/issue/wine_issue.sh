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
# The simulators' links, COM1 and (the second printer of the lock table)
# COM2, go with the run: a link left behind would give the slot's next test
# a device where it expects none.
rm -f "$QUARN_PORTS/com1" "$QUARN_PORTS/com2"
trap 'rm -f "$QUARN_PORTS/com1" "$QUARN_PORTS/com2"' EXIT
loader=wine
[ "$WINEARCH" = win64 ] && loader=/usr/lib/wine/wine64
"$@" --quarnctl "$exe" --wine-ports "$QUARN_PORTS" --wine-loader "$loader" 8>&-
