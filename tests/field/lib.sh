# Shared by the field tests: a scratch folder removed at exit, background
# processes ended by their pid at exit, and checks that say what they saw.
set -u
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarn-field.XXXXXX")
chmod 755 "$scratch"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    rm -rf "$scratch"
}
trap cleanup EXIT
failures=0

fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# expect_in TEXT-FILE PATTERN WHAT: the file holds a line matching PATTERN (grep -E).
expect_in() {
    if ! grep -Eq -- "$2" "$1"; then
        fail "$3: no line matching '$2' in:"
        sed 's/^/    /' "$1" >&2
    fi
}

# expect_not_in TEXT-FILE PATTERN WHAT: no line of the file matches PATTERN.
expect_not_in() {
    if grep -Eq -- "$2" "$1"; then
        fail "$3: a line matching '$2' in:"
        sed 's/^/    /' "$1" >&2
    fi
}

# expect_text TEXT-FILE TEXT WHAT: the file holds TEXT (a fixed string).
expect_text() {
    if ! grep -Fq -- "$2" "$1"; then
        fail "$3: no '$2' in:"
        sed 's/^/    /' "$1" >&2
    fi
}

# expect_card_cycle DEMO-OUTPUT WHAT: quarnctl demo took the card in and
# ran all its steps and calls.
expect_card_cycle() {
    expect_in "$1" '^\[ 4/17\] take the card in on its front side +CardFrontSide +0 \(success\)' "$2"
    expect_in "$1" '^summary: 17 of 17 steps, 40 of 40 calls succeeded' "$2"
}

# Waits until PATH exists (a pty link, a port file), at most 10 s.
wait_for() {
    for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.1; done
    fail "$1 did not appear"
    return 1
}

# start_sim LINK ARGS...: quarn-sim on a new pty linked at LINK, in the background.
start_sim() {
    local link=$1
    shift
    "$QUARN_SIM" --link "$link" --quiet "$@" >"$scratch/sim-$(basename "$link").out" 2>&1 &
    pids+=($!)
    wait_for "$link"
}

finish() {
    if [ "$failures" -gt 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
}
