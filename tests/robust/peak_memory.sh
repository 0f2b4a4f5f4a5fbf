#!/usr/bin/env bash
# Peak resident size of zarvelo-cli for sources of 16 MiB, 1 GiB and 5 GiB,
# as /usr/bin/time -v reports it (Debian package `time`). A manual check, not
# part of the suite: memory is measured here, not asserted. No disk space is
# needed: the sources are sparse files and pipes, the targets pipes.
#   tests/robust/peak_memory.sh [PATH-TO-zarvelo-cli] [ALGORITHM]
set -euo pipefail
cli=${1:-build/test/cli/zarvelo-cli}
algorithm=${2:-idea}
[[ -x "$cli" ]] || { echo "no zarvelo-cli at $cli" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time: apt-get install time" >&2; exit 2; }
export ZARVELO_KEY=Schlüssel
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

peakOf() { sed -n 's/^\tMaximum resident set size (kbytes): //p' "$1"; }

printf '%-6s %15s %15s %15s %15s %9s\n' source "enc file KiB" "dec file KiB" "enc pipe KiB" "dec pipe KiB" seconds
for size in 16M 1G 5G; do
    start=$(date +%s%N)
    truncate -s "$size" "$dir/zeros"
    # A sparse file as the source, standard output as the target.
    /usr/bin/time -v -o "$dir/enc.file" "$cli" encrypt -a "$algorithm" "$dir/zeros" - >/dev/null
    /usr/bin/time -v -o "$dir/dec.file" "$cli" decrypt -a "$algorithm" "$dir/zeros" - >/dev/null
    rm -f "$dir/zeros"
    # Pipes on both sides, and the round trip checked against the zeros.
    head -c "$size" /dev/zero |
        /usr/bin/time -v -o "$dir/enc.pipe" "$cli" encrypt -a "$algorithm" - - |
        /usr/bin/time -v -o "$dir/dec.pipe" "$cli" decrypt -a "$algorithm" - - |
        cmp -s - <(head -c "$size" /dev/zero) || { echo "the round trip of $size differs" >&2; exit 1; }
    elapsed=$(( ($(date +%s%N) - start) / 100000000 ))
    printf '%-6s %15s %15s %15s %15s %7d.%d\n' "$size" "$(peakOf "$dir/enc.file")" "$(peakOf "$dir/dec.file")" \
        "$(peakOf "$dir/enc.pipe")" "$(peakOf "$dir/dec.pipe")" $((elapsed / 10)) $((elapsed % 10))
done
