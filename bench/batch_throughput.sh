#!/usr/bin/env bash
# kestrin --batch against zint --batch in one run: PNG labels of 70
# characters at 62x62 pixels (31x31 modules of 2 pixels, no margin; zint at
# --scale 1, its 2-pixel modules), 10,000 and 100,000 of them, into a disk
# folder and into tmpfs.  kestrin runs with its defaults (thread count,
# compression); then on one thread and on every core, on tmpfs, for the
# scaling; then the peak memory of the two batch sizes.  Not a test.
#
#   bench/batch_throughput.sh [KESTRIN] [DISK_FOLDER] [TMPFS_FOLDER]
#   BASELINE=OLD_KESTRIN bench/batch_throughput.sh [KESTRIN] ...
#
# With BASELINE, kestrin is measured against another build of itself
# instead of zint: the two run in turn, REPEAT times each, on the same
# labels and settings; nothing else is measured.
#
# Each figure is the best of REPEAT runs (default 3) in labels per second,
# from the wall time of the whole command (kestrin's includes its final
# sync, zint's has none).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
kestrin="${1:-$here/build/apps/kestrin}"
disk="${2:-$here/build/batch-bench}"
tmpfs="${3:-/dev/shm/kestrin-batch-bench}"
repeat="${REPEAT:-3}"
baseline="${BASELINE:-}"
if [ -z "$baseline" ]; then
  zint="$(command -v zint)" || { echo "zint is not installed (apt-get install zint)" >&2; exit 1; }
fi
[ -x "$kestrin" ] || { echo "no kestrin at $kestrin (build it first)" >&2; exit 1; }
cores="$(nproc)"
work="$(mktemp -d)"
trap 'rm -rf "$work" "$disk" "$tmpfs"' EXIT
mkdir -p "$disk" "$tmpfs"

# 70-character labels: a number and 57 characters from a fixed generator.
. "$here/bench/labels.sh"
make_labels 10000 > "$work/l10000.txt"
make_labels 100000 > "$work/l100000.txt"

# Seconds of one command, into a fresh output folder.
timed() {
  local folder="$1"; shift
  rm -rf "$folder/out"; mkdir -p "$folder/out"; sync
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

# Best labels per second of REPEAT runs.
rate() {
  local n="$1" folder="$2"; shift 2
  local best=0 s r
  for _ in $(seq "$repeat"); do
    s=$(timed "$folder" "$@")
    r=$(echo "$n / $s" | bc -l)
    if (( $(echo "$r > $best" | bc -l) )); then best=$r; fi
  done
  printf '%.0f' "$best"
}

# The baseline and kestrin in turn; the best rate of each.
if [ -n "$baseline" ]; then
  printf '%-6s %8s %12s %12s %8s\n' "where" "labels" "baseline/s" "kestrin/s" "new/old"
  for where in disk tmpfs; do
    folder="$disk"; [ "$where" = tmpfs ] && folder="$tmpfs"
    for n in 10000 100000; do
      old=0; new=0
      for _ in $(seq "$repeat"); do
        for which in old new; do
          program="$kestrin"; [ "$which" = old ] && program="$baseline"
          s=$(timed "$folder" "$program" --batch -i "$work/l$n.txt" -o "$folder/out/%06d.png" --module 2 --margin 0)
          r=$(echo "$n / $s" | bc -l)
          if [ "$which" = old ]; then
            if (( $(echo "$r > $old" | bc -l) )); then old=$r; fi
          elif (( $(echo "$r > $new" | bc -l) )); then new=$r; fi
        done
      done
      printf '%-6s %8d %12.0f %12.0f %8.3f\n' "$where" "$n" "$old" "$new" "$(echo "$new / $old" | bc -l)"
    done
  done
  # One thread: the least disturbed by other work on the machine.
  old=0; new=0
  for _ in $(seq "$repeat"); do
    for which in old new; do
      program="$kestrin"; [ "$which" = old ] && program="$baseline"
      s=$(timed "$tmpfs" "$program" --batch -i "$work/l10000.txt" -o "$tmpfs/out/%06d.png" --module 2 --margin 0 -j 1)
      r=$(echo "10000 / $s" | bc -l)
      if [ "$which" = old ]; then
        if (( $(echo "$r > $old" | bc -l) )); then old=$r; fi
      elif (( $(echo "$r > $new" | bc -l) )); then new=$r; fi
    done
  done
  printf '%-6s %8d %12.0f %12.0f %8.3f  (-j 1)\n' tmpfs 10000 "$old" "$new" "$(echo "$new / $old" | bc -l)"
  exit 0
fi

printf '%-6s %8s %12s %12s %8s\n' "where" "labels" "zint/s" "kestrin/s" "k/zint"
for where in disk tmpfs; do
  folder="$disk"; [ "$where" = tmpfs ] && folder="$tmpfs"
  for n in 10000 100000; do
    z=$(rate "$n" "$folder" "$zint" -b 92 --batch -i "$work/l$n.txt" -o "$folder/out/~~~~~~.png" --scale 1)
    k=$(rate "$n" "$folder" "$kestrin" --batch -i "$work/l$n.txt" -o "$folder/out/%06d.png" --module 2 --margin 0)
    printf '%-6s %8d %12d %12d %8.2f\n' "$where" "$n" "$z" "$k" "$(echo "$k / $z" | bc -l)"
  done
done

echo
echo "scaling on tmpfs, 100,000 labels ($cores cores)"
one=$(rate 100000 "$tmpfs" "$kestrin" --batch -i "$work/l100000.txt" -o "$tmpfs/out/%06d.png" --module 2 --margin 0 -j 1)
for j in 2 4 8 "$cores"; do
  all=$(rate 100000 "$tmpfs" "$kestrin" --batch -i "$work/l100000.txt" -o "$tmpfs/out/%06d.png" --module 2 --margin 0 -j "$j")
  printf '  -j %-3s %8d labels/s  %.2f x one thread (0.7 x threads = %.1f)\n' "$j" "$all" \
    "$(echo "$all / $one" | bc -l)" "$(echo "0.7 * $j" | bc -l)"
done
printf '  -j 1   %8d labels/s\n' "$one"

echo
echo "peak memory (maximum resident set)"
for n in 10000 100000; do
  rm -rf "$tmpfs/out"; mkdir -p "$tmpfs/out"
  kb=$(/usr/bin/time -f %M "$kestrin" --batch -i "$work/l$n.txt" -o "$tmpfs/out/%06d.png" --module 2 --margin 0 2>&1 >/dev/null | tail -1)
  printf '  %6d lines: %6d KB\n' "$n" "$kb"
done
