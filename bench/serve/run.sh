#!/usr/bin/env bash
# Load test of kestrin serve against bwip-js's HTTP handler on node, in one
# run, with wrk on loopback: PNG tickets, a different message in every
# request (tickets.lua), at 1 and 256 connections, on one core and on all
# the server cores; then a soak run of kestrin with its memory sampled.
# Not part of CI.  Bounded: every wrk run has a fixed duration and at most
# 256 connections, and everything listens on 127.0.0.1 only.
#
#   bench/serve/run.sh            # build/apps/kestrin, 10 s per run, 60 s soak
#   BENCH_SECONDS=5 BENCH_SOAK_SECONDS=20 KESTRIN_BIN=... bench/serve/run.sh
#   KESTRIN_BASE_BIN=/other/build/apps/kestrin bench/serve/run.sh
#
# KESTRIN_BASE_BIN adds another build of kestrin ("base", e.g. the main
# branch's) to the same run, so that a change is measured before and after
# side by side.
#
# The last CLIENT_CORES processors (default 4) run wrk; the server under
# test gets the rest ("all cores"), or the first one ("one core").
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
kestrin="${KESTRIN_BIN:-$root/build/apps/kestrin}"
seconds="${BENCH_SECONDS:-10}"
soak="${BENCH_SOAK_SECONDS:-60}"
client_cores="${CLIENT_CORES:-4}"
cores="$(nproc)"
server_cores=$((cores - client_cores))
if [ "$server_cores" -lt 1 ]; then echo "run.sh: needs more than $client_cores processors" >&2; exit 1; fi
all_cpus="0-$((server_cores - 1))"
client_cpus="$server_cores-$((cores - 1))"

command -v wrk >/dev/null || { echo "run.sh: wrk is missing (apt-get install wrk)" >&2; exit 1; }
[ -x "$kestrin" ] || { echo "run.sh: no $kestrin; build first (cmake --build build)" >&2; exit 1; }
base="${KESTRIN_BASE_BIN:-}"
peers="kestrin"
if [ -n "$base" ]; then
  [ -x "$base" ] || { echo "run.sh: no $base" >&2; exit 1; }
  peers="kestrin base"
fi
peers="$peers bwip"
[ -d "$here/node_modules/bwip-js" ] || (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)

pid=""
cleanup() { if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi; pid=""; }
trap cleanup EXIT

# Starts a server pinned to CPUS; sets pid and url.
start() {  # peer cpus count
  local peer="$1" cpus="$2" count="$3" log
  log="$(mktemp)"
  if [ "$peer" = kestrin ] || [ "$peer" = base ]; then
    local binary="$kestrin"
    if [ "$peer" = base ]; then binary="$base"; fi
    taskset -c "$cpus" "$binary" serve --listen 127.0.0.1:0 --threads "$count" >"$log" 2>&1 &
  else
    local port=$((20000 + RANDOM % 20000))
    taskset -c "$cpus" node "$here/bwip_peer.mjs" "$port" "$count" >"$log" 2>&1 &
  fi
  pid=$!
  for _ in $(seq 100); do
    url="$(grep -o 'http://127.0.0.1:[0-9]*/' "$log" | head -1 || true)"
    [ -n "$url" ] && break
    sleep 0.1
  done
  rm -f "$log"
  [ -n "$url" ] || { echo "run.sh: $peer did not start" >&2; exit 1; }
  sleep 0.5
}

# One wrk run; prints "rps p50 p99 errors".
load() {  # peer connections
  local threads=$(( $2 < client_cores ? $2 : client_cores ))
  # Warm-up, then the measured run.
  BENCH_PEER="$1" taskset -c "$client_cpus" wrk -t"$threads" -c"$2" -d2s -s "$here/tickets.lua" "${url%/}" >/dev/null
  BENCH_PEER="$1" taskset -c "$client_cpus" wrk -t"$threads" -c"$2" -d"${seconds}s" -s "$here/tickets.lua" \
    "${url%/}" | awk '/^RESULT/ {print $2, $3, $4, $5}'
}

echo "load test: $cores processors, wrk on $client_cpus, servers on cpu 0 (one core) or $all_cpus (all cores); ${seconds}s per run"
printf '%-8s %-10s %6s %12s %10s %10s %8s\n' server cores conns req/s p50_ms p99_ms errors
declare -A rps
for cpus in 0 "$all_cpus"; do
  count=1; label="one"
  if [ "$cpus" != 0 ]; then count="$server_cores"; label="all($server_cores)"; fi
  for peer in $peers; do
    start "$peer" "$cpus" "$count"
    for conns in 1 256; do
      read -r r p50 p99 errors < <(load "$peer" "$conns")
      rps["$peer-$label-$conns"]="$r"
      printf '%-8s %-10s %6s %12s %10s %10s %8s\n' "$peer" "$label" "$conns" "$r" "$p50" "$p99" "$errors"
    done
    cleanup
  done
done
for key in "one-1" "one-256" "all($server_cores)-1" "all($server_cores)-256"; do
  k="${rps[kestrin-$key]}"; b="${rps[bwip-$key]}"
  awk -v k="$k" -v b="$b" -v key="$key" 'BEGIN { printf "kestrin / bwip-js at %-14s %6.1fx\n", key, (b > 0 ? k / b : 0) }'
  if [ -n "$base" ]; then
    o="${rps[base-$key]}"
    awk -v k="$k" -v o="$o" -v key="$key" 'BEGIN { printf "kestrin / base at %-14s    %6.2fx\n", key, (o > 0 ? k / o : 0) }'
  fi
done

echo "soak: kestrin on all server cores, 256 connections, ${soak}s; resident memory every 5 s (kB)"
start kestrin "$all_cpus" "$server_cores"
soak_out="$(mktemp)"
BENCH_PEER=kestrin taskset -c "$client_cpus" wrk -t"$client_cores" -c256 -d"${soak}s" -s "$here/tickets.lua" \
  "${url%/}" >"$soak_out" 2>&1 &
wrk_pid=$!
samples=""
for _ in $(seq $((soak / 5))); do
  sleep 5
  samples="$samples $(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")"
done
wait "$wrk_pid" || true
echo "rss:$samples"
awk '/^RESULT/ {print "soak: " $2 " req/s, p50 " $3 " ms, p99 " $4 " ms, " $5 " errors"}' "$soak_out"
rm -f "$soak_out"
curl -s "${url}metrics" | grep -E '^kestrin_http_requests_total\{status="(200|5..)"\}|^kestrin_open_connections'
cleanup
