#!/usr/bin/env bash
# quarnctl decode and quarn-sim --replay with files that are no trace: a line
# of terminal escapes and binary bytes, a line of 3 MB, a folder; and decode
# of a 40 MB trace under a memory limit far below the file's size.
#   bad_traces.sh QUARNCTL QUARN_SIM
QUARNCTL=$1 QUARN_SIM=$2
. "$(dirname "$0")/lib.sh"

header='# QuarnDll line trace 1: ms W|R bytes'
good=' 0 W 02 53 03 50'

# refused NAME EXPECTED-TEXT: decode and replay both refuse $scratch/NAME,
# with EXPECTED-TEXT (fixed) in a message of one short line of printable
# ASCII. A line of decoded output before it is fine.
refused() {
    local name=$1 expected=$2 file=$scratch/$1
    "$QUARNCTL" decode "$file" >"$scratch/$name.decode" 2>&1 && fail "$name: decode did not fail"
    timeout 20 "$QUARN_SIM" --link "$scratch/link-$name" --replay "$file" >"$scratch/$name.replay" 2>&1 &&
        fail "$name: replay did not fail"
    for out in "$scratch/$name.decode" "$scratch/$name.replay"; do
        expect_text "$out" "$expected" "$name"
        LC_ALL=C grep -q '[^[:print:]]' "$out" && fail "$name: $(basename "$out") holds bytes that are not printable"
        [ "$(wc -c <"$out")" -lt 400 ] || fail "$name: $(basename "$out") is $(wc -c <"$out") bytes long"
    done
}

printf '%s\n%s\nbad \033[31mred\033[0m \001\002\377\n' "$header" "$good" >"$scratch/escapes"
refused escapes 'line 3 is not a line of a trace: bad \x1B[31mred\x1B[0m \x01\x02\xFF'

python3 -c 'import sys; sys.stdout.buffer.write(b"\x1b[2J" * 800000 + b"\n")' >"$scratch/huge-line"
refused huge-line 'line 1 is not a line of a trace: \x1B[2J\x1B[2J'
expect_text "$scratch/huge-line.decode" "... (more than 1048576 bytes)" "huge-line"

mkdir "$scratch/folder"
refused folder "folder is a folder, not a trace file"

# 40 MB of exchanges, decoded under a 120 MB address-space limit: the file is
# read a line at a time. A sanitizer's shadow memory cannot live under such
# a limit: its builds (QUARN_SANITIZED) leave the case out.
limit_kb=122880
if [ -z "${QUARN_SANITIZED:-}" ]; then
    python3 - "$scratch/big.trace" <<'PY'
import sys
block = b"".join(b"%8d W 02 53 03 50\n%8d R 06\n%8d R 02 53 00 03 50\n%8d W 06\n" % (i, i, i, i) for i in range(2000))
with open(sys.argv[1], "wb") as f:
    f.write(b"# QuarnDll line trace 1: ms W|R bytes\n")
    for _ in range(40 * 1024 * 1024 // len(block) + 1):
        f.write(block)
PY
    transfers=$(grep -c ' [WR] ' "$scratch/big.trace")
    (ulimit -v $limit_kb && "$QUARNCTL" decode "$scratch/big.trace" >"$scratch/big.out" 2>"$scratch/big.err") ||
        fail "decode of a 40 MB trace under a $limit_kb kB limit: $(head -c 300 "$scratch/big.err")"
    [ "$(wc -l <"$scratch/big.out")" = "$transfers" ] ||
        fail "decode of a 40 MB trace gave $(wc -l <"$scratch/big.out") lines for $transfers transfers"
else
    echo "a sanitizer's build: the decode under a $limit_kb kB limit is left out"
fi

finish
