#!/usr/bin/env bash
# Maps Windows COM ports to Linux device paths in the Wine prefix $WINEPREFIX:
#
#   wine-map-com.sh N PATH [N PATH]...     e.g.  wine-map-com.sh 1 /dev/ttyUSB0
#
# Wine reads HKLM\Software\Wine\Ports\COMn when its session starts, so the
# script ends the running session (wineserver -k); the next program sees the
# new mapping. A mapping to a symbolic link follows the link at every open:
# re-pointing the link needs no restart (the test fixture relies on that).
set -euo pipefail
: "${WINEPREFIX:?set WINEPREFIX to the Wine prefix}"
if [ $# -eq 0 ] || [ $(($# % 2)) -ne 0 ]; then
    echo "usage: $0 N PATH [N PATH]..." >&2
    exit 2
fi
while [ $# -gt 0 ]; do
    wine reg add 'HKLM\Software\Wine\Ports' /v "COM$1" /t REG_SZ /d "$2" /f </dev/null >/dev/null 2>&1
    shift 2
done
wineserver -k || true
wineserver -w
