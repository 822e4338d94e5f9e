#!/usr/bin/env bash
# The cost of --verify in a batch: 10,000 PNG labels of 70 characters
# (bench/labels.sh; 31x31 modules of 2 pixels with the default quiet zone,
# which the reader needs) written with and without --verify, side by side
# in one run, on one thread and on JOBS threads (default 3), into a folder of the build tree.
# Not a test.
#
#   bench/verify_cost.sh [KESTRIN] [FOLDER]
#
# Each figure is the best of REPEAT runs (default 3), from the wall time
# of the whole command; the cost per label is the difference of the two
# times divided by the labels.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
kestrin="${1:-$here/build/apps/kestrin}"
folder="${2:-$here/build/verify-bench}"
repeat="${REPEAT:-3}"
jobs="${JOBS:-3}"
n=10000
[ -x "$kestrin" ] || { echo "no kestrin at $kestrin (build it first)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work" "$folder"' EXIT
mkdir -p "$folder"
. "$here/bench/labels.sh"
make_labels "$n" > "$work/labels.txt"

# Best wall seconds of REPEAT runs of one batch, into a fresh folder.
best() {
  local b="" s start end
  for _ in $(seq "$repeat"); do
    rm -rf "$folder/out"; mkdir -p "$folder/out"
    start=$(date +%s.%N)
    "$kestrin" --batch -i "$work/labels.txt" -o "$folder/out/%06d.png" --module 2 -q "$@" ||
      { echo "the batch failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    s=$(echo "$end - $start" | bc -l)
    if [ -z "$b" ] || (( $(echo "$s < $b" | bc -l) )); then b=$s; fi
  done
  echo "$b"
}

printf '%-8s %12s %12s %14s %14s\n' "threads" "plain s" "--verify s" "plain us/lbl" "+verify us/lbl"
for j in 1 "$jobs"; do
  plain=$(best -j "$j")
  verified=$(best -j "$j" --verify)
  printf '%-8s %12.3f %12.3f %14.1f %14.1f\n' "$j" "$plain" "$verified" \
    "$(echo "$plain * 1000000 / $n" | bc -l)" "$(echo "($verified - $plain) * 1000000 / $n" | bc -l)"
done
