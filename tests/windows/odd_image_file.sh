#!/usr/bin/env bash
# Puts something other than an image file at FOLDER/45.bmp, runs a command,
# and takes it away again:
#
#   odd_image_file.sh KIND FOLDER COMMAND [ARGS]...
#
# KIND: directory, dev-zero (a link to /dev/zero), fifo (no writer).
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 directory|dev-zero|fifo FOLDER COMMAND [ARGS]..." >&2; exit 2; }
kind=$1
file=$2/45.bmp
shift 2
mkdir -p "$(dirname "$file")"
rm -rf "$file"
case $kind in
    directory) mkdir "$file" ;;
    dev-zero) ln -s /dev/zero "$file" ;;
    fifo) mkfifo "$file" ;;
    *) echo "odd_image_file: unknown kind $kind" >&2; exit 2 ;;
esac
trap 'rm -rf "$file"' EXIT
"$@"
