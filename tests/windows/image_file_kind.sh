#!/usr/bin/env bash
# Puts a file of one kind at FOLDER/45.bmp, runs a command, and takes it
# away again:
#
#   image_file_kind.sh KIND FOLDER COMMAND [ARGS]...
#
# KIND: directory, dev-zero (a link to /dev/zero), fifo (no writer), or
# regular (100 bytes: the file PImg reads, in the same place).
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 directory|dev-zero|fifo|regular FOLDER COMMAND [ARGS]..." >&2; exit 2; }
kind=$1
file=$2/45.bmp
shift 2
mkdir -p "$(dirname "$file")"
rm -rf "$file"
case $kind in
    directory) mkdir "$file" ;;
    dev-zero) ln -s /dev/zero "$file" ;;
    fifo) mkfifo "$file" ;;
    regular) head -c 100 /dev/zero >"$file" ;;
    *) echo "image_file_kind: unknown kind $kind" >&2; exit 2 ;;
esac
trap 'rm -rf "$file"' EXIT
"$@"
