#!/usr/bin/env bash
# Builds the benchmarks (Release) and measures:
#   1. encode time of kestrin (optimal and exact compaction), libzint and
#      zxing-cpp on one corpus, in one run, with the table of times, ratios
#      and symbol sizes; then the symbol areas of the four on the density
#      corpus (bench/density_corpus.cpp), every symbol read back;
#   2. `kestrin --batch` to PNG files on one core and on all cores;
#   3. peak memory of encoding the largest (151x151) symbol;
#   4. with --profile, where kestrin's encode spends its time (callgrind).
#
# Usage: scripts/bench.sh [--quick] [--no-batch] [--no-memory] [--profile]
#                         [-- extra Google Benchmark flags]
# KESTRIN_BUILD_DIR picks the build directory (default: build-bench).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KESTRIN_BUILD_DIR:-$here/build-bench}"

quick=0 batch=1 memory=1 profile=0
extra=()
while (($#)); do
  case "$1" in
    --quick) quick=1 ;;
    --no-batch) batch=0 ;;
    --no-memory) memory=0 ;;
    --profile) profile=1 ;;
    --) shift; extra=("$@"); break ;;
    *) echo "bench.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKESTRIN_BENCH=ON >/dev/null
targets=(kestrin-bench kestrin-peak-memory kestrin-density)
((batch)) && targets+=(kestrin-cli)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

bench="$build/bench/kestrin-bench"
probe="$build/bench/kestrin-peak-memory"
cli="$build/apps/kestrin"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# ---- 1. the side-by-side encode benchmark ----------------------------------
# Repetitions with the median, interleaved in random order so that a burst of
# load on the machine does not fall on one library only.
if ((quick)); then
  runs=(--benchmark_min_time=0.05)
else
  runs=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true
        --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2)
fi
echo "== encode: kestrin (optimal, exact) vs libzint vs zxing-cpp"
"$bench" "${runs[@]}" "${extra[@]}"
echo
echo "== density: module² of kestrin (exact, optimal), libzint and zxing-cpp"
"$build/bench/kestrin-density" || echo "(density checks failed: see above)"

# ---- 2. batch throughput -------------------------------------------------------
seconds() {  # seconds of wall time of the command, best of three; $1 = its output folder
  local best="" t out="$1"
  shift
  for _ in 1 2 3; do
    rm -rf "$out" && mkdir -p "$out"
    /usr/bin/time -f %e -o "$work/time" "$@" >/dev/null 2>&1 || true
    t=$(tail -1 "$work/time")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best="$t"; fi
  done
  echo "$best"
}

if ((batch)); then
  if [ -x "$cli" ]; then
    lines=$(( quick ? 2000 : 20000 ))
    # Shipping labels: a 70-character URL with a serial number per line.
    awk -v n="$lines" 'BEGIN { for (i = 1; i <= n; i++)
      printf "https://shop.example.com/catalogue/items/2024/item-%06d?ref=lbl&q=ab\n", i }' >"$work/labels.txt"
    cores=$(nproc)
    # Every file is written atomically (temporary file, fsync, rename, fsync of
    # the folder), so the disk sets much of the pace; a memory file system, when
    # there is one, shows the cost of the tool itself.
    places=("$work")
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then
      shm="$(mktemp -d /dev/shm/kestrin-bench.XXXXXX)"
      trap 'rm -rf "$work" "$shm"' EXIT
      places+=("$shm")
    fi
    for place in "${places[@]}"; do
      fs=$(df -T "$place" | awk 'NR == 2 { print $2 }')
      echo
      echo "== kestrin --batch: $lines labels (70 characters each) to PNG, module 4 px, margin 30 px, on $fs"
      for jobs in 1 "$cores"; do
        out="$place/out"
        batch_cmd=("$cli" --batch --no-progress --no-tilde -j "$jobs" --input "$work/labels.txt"
                   --output "$out/label-%05d.png")
        if command -v hyperfine >/dev/null 2>&1; then
          hyperfine --warmup 1 --runs 3 --prepare "rm -rf $out && mkdir -p $out" \
            --export-json "$work/h.json" "${batch_cmd[*]}" >/dev/null
          t=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][0]['min'])" "$work/h.json")
        else
          t=$(seconds "$out" "${batch_cmd[@]}")
        fi
        written=$(find "$out" -name '*.png' | wc -l)
        awk -v j="$jobs" -v t="$t" -v n="$lines" -v w="$written" 'BEGIN {
          printf "  -j %-3d %8.3f s  %10.0f symbols/s  (%d files written)\n", j, t, n / t, w }'
        rm -rf "$out"
      done
    done
  else
    echo "(no $cli: batch throughput skipped)"
  fi
fi

# ---- 3. peak memory of the largest symbol ------------------------------------
if ((memory)); then
  n=$("$probe" --largest)
  echo
  echo "== peak memory: one encode of $n upper-case characters (151x151)"
  "$probe" "$n"
  rss() { /usr/bin/time -f %M -o "$work/time" "$@" >/dev/null 2>&1; tail -1 "$work/time"; }
  with=$(rss "$probe" "$n")
  without=$(rss "$probe" --baseline "$n")
  echo "  peak resident set: $with KiB with the encode, $without KiB without (difference $((with - without)) KiB)"
  if command -v valgrind >/dev/null 2>&1; then
    valgrind -q --tool=massif --pages-as-heap=no --massif-out-file="$work/massif.out" "$probe" "$n" >/dev/null
    peak=$(grep -o 'mem_heap_B=[0-9]*' "$work/massif.out" | cut -d= -f2 | sort -n | tail -1)
    valgrind -q --tool=massif --massif-out-file="$work/massif0.out" "$probe" --baseline "$n" >/dev/null
    floor=$(grep -o 'mem_heap_B=[0-9]*' "$work/massif0.out" | cut -d= -f2 | sort -n | tail -1)
    echo "  peak heap (massif): $peak bytes with the encode, $floor bytes without (encode: $((peak - floor)) bytes)"
  fi
fi

# ---- 4. profile of kestrin's encode --------------------------------------------
if ((profile)); then
  echo
  echo "== profile: kestrin's encode over the corpus (callgrind, exclusive cost per function)"
  # Only the timed loops count (not the search for the largest text).
  valgrind -q --tool=callgrind --callgrind-out-file="$work/cg.out" \
    --toggle-collect='benchmark::internal::LambdaBenchmark*' \
    "$bench" --kestrin-only --no-table --benchmark_filter='^kestrin/' --benchmark_min_time=0.5 >/dev/null 2>&1
  callgrind_annotate --inclusive=no "$work/cg.out" 2>/dev/null | sed -n '/^Ir/,$p' | head -40
  echo
  echo "-- inclusive cost per function"
  callgrind_annotate --inclusive=yes "$work/cg.out" 2>/dev/null | sed -n '/^Ir/,$p' | head -40
fi
