#!/usr/bin/env bash
# Renders every ring tone of the corpus (rtttl/ and ota/, as listed in their
# INDEX.tsv files) with the command-line renderer and compares each exit
# status with the outcome the index expects. Each render must also finish
# within a time bound, so a tune that repeats without end shows up as a hang.
#
#   tools/check_ringtone_corpus.sh [path to orb] [corpus folder]
#
# Exit status 0 when every file matches, 1 otherwise.
set -u
orb=${1:-build/release/orb}
corpus=${2:-../shared/corpus}
limit=${LIMIT_SECONDS:-120}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Exit statuses are result codes taken modulo 256.
expected_status() {
    case $1 in
        accepted) echo 0 ;;
        not-recognised) echo $((256 - 15)) ;;   # ERR_UNRECOGNIZED_FORMAT
        format-error) echo $((256 - 17)) ;;     # ERR_FILE_FORMAT
        file-read-error) echo $((256 - 25)) ;;  # ERR_FILE_READ
        *) echo unknown ;;
    esac
}

total=0
failed=0
for dir in rtttl ota; do
    while IFS=$'\t' read -r file outcome _; do
        [ "$file" = file ] && continue
        total=$((total + 1))
        want=$(expected_status "$outcome")
        rm -f "$tmp/out.wav"
        timeout "$limit" "$orb" "-o$tmp/out.wav" "$corpus/$dir/$file" >"$tmp/log" 2>&1
        got=$?
        note=""
        [ "$got" = 124 ] && note=" (timed out after ${limit}s)"
        if [ "$got" = 0 ] && [ ! -s "$tmp/out.wav" ]; then
            got="0 without output"
        fi
        if [ "$got" != "$want" ]; then
            failed=$((failed + 1))
            echo "MISMATCH $dir/$file: expected $outcome ($want), got $got$note"
        fi
    done <"$corpus/$dir/INDEX.tsv"
done
echo "$total files, $failed mismatches"
[ "$failed" = 0 ]
