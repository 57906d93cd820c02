#!/usr/bin/env bash
# Leads a drive letter of the build folder's Wine prefix to a folder, then
# runs a command:
#
#   with_wine_drive.sh LETTER FOLDER COMMAND [ARGS]...
#
# The prefix is the build folder's, or that of the run's Wine slot; the
# build folder is $QUARN_WINE_BUILD_DIR, or found from the working folder
# (see scripts/wine-env.sh). FOLDER is made if missing. The drive stays
# mapped afterwards, until the next test on the prefix leads it elsewhere.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 LETTER FOLDER COMMAND [ARGS]..." >&2; exit 2; }
letter=$1
folder=$2
shift 2
here=$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")
. "$here/../../scripts/wine-env.sh"
quarn_wine_env "$PWD"
mkdir -p "$folder"
ln -sfn "$(readlink -f "$folder")" "$WINEPREFIX/dosdevices/${letter,,}:"
exec "$@"
