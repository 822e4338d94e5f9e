#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a given time.
#
#     scripts/fuzz.sh [SECONDS] [TARGET ...]
#
# SECONDS per target, 60 by default; all targets unless some are named.
# Each target starts from its seeds in fuzz/corpus/<target>/ and keeps what
# it learns in <build>/corpus/<target>/; a crash, hang or leak is written to
# <build>/findings/<target>/ and makes the script fail after all targets ran.
# KESTRIN_FUZZ_BUILD_DIR (default build-fuzz) and KESTRIN_BUILD_JOBS (default
# the number of processors) steer the build.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
[ $# -gt 0 ] && shift
build="${KESTRIN_FUZZ_BUILD_DIR:-$here/build-fuzz}"
jobs="${KESTRIN_BUILD_JOBS:-$(nproc)}"

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTRIN_FUZZ=ON -DKESTRIN_SANITIZE=ON -DKESTRIN_BUILD_TESTS=OFF -DKESTRIN_PYTHON=OFF >/dev/null

if [ $# -gt 0 ]; then
  targets=("$@")
else
  # Targets whose code has not landed are not configured.
  known="$(cmake --build "$build" --target help)"
  targets=()
  for t in fuzz_tilde_text fuzz_encode fuzz_gs1 fuzz_series fuzz_bag fuzz_cli fuzz_csv; do
    if grep -qx "\.\.\. $t" <<<"$known"; then targets+=("$t"); fi
  done
fi
cmake --build "$build" --target "${targets[@]}" -j"$jobs" >/dev/null

failed=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  log="$build/findings/$t.log"
  echo "fuzz: $t for ${seconds}s"
  status=0
  ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1}" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
    "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$here/fuzz/corpus/$t" >"$log" 2>&1 || status=$?
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
  echo "fuzz: $t: ${execs:-?} executions (${rate:-?}/s), exit status $status"
  if [ "$status" -ne 0 ]; then
    failed+=("$t")
    grep -E "kestrin fuzz finding|ERROR: |SUMMARY: |Test unit written" "$log" | head -n 8 || true
    echo "fuzz: full log in $log"
  fi
done

if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: no findings"
