#!/usr/bin/env bash
# The batch's durability, seen through strace: no file is synced on its own,
# and the output's file system is synced (syncfs) after the last file is in
# place and before the batch reports success.  (Long batches also ask for
# write-back while they run; the last syncfs is the one that counts.)  A single file is synced
# before it is renamed into place (file and folder).
#
#   batch_sync_test.sh KESTRIN STRACE
set -euo pipefail
kestrin="$1"
strace="$2"
# The leak checker does not work under ptrace.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/kestrin-sync-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

fail() { echo "FAIL: $*" >&2; exit 1; }

for i in $(seq 1 200); do echo "LABEL $i"; done > lines.txt
mkdir out
"$strace" -f -qq -s 200 -o trace.txt -e trace=fsync,fdatasync,syncfs,sync,linkat,renameat,rename,renameat2,write \
  "$kestrin" --batch -i lines.txt -o out/l-%03d.png -j 4 2> summary.txt || fail "the batch failed: $(cat summary.txt)"
[ "$(ls out | wc -l)" -eq 200 ] || fail "expected 200 files, found $(ls out | wc -l)"

syncfs=$(grep -c 'syncfs(' trace.txt || true)
fsyncs=$(grep -cE '(^|[^a-z])f(data)?sync\(' trace.txt || true)
[ "$syncfs" -ge 1 ] || fail "expected a syncfs, saw none"
[ "$fsyncs" -eq 0 ] || fail "expected no per-file fsync in a batch, saw $fsyncs"
# Order: every link or rename of an output file comes before the syncfs,
# and the summary is written after it.
last_place=$(grep -nE 'linkat\(|rename' trace.txt | tail -1 | cut -d: -f1 || true)
sync_line=$(grep -n 'syncfs(' trace.txt | tail -1 | cut -d: -f1 || true)
summary_line=$(grep -nE 'write\(2, "(kestrin: )?batch: ' trace.txt | head -1 | cut -d: -f1 || true)
[ -n "$summary_line" ] || fail "no summary in the trace"
[ "$last_place" -lt "$sync_line" ] || fail "a file was placed after the final sync"
[ "$sync_line" -lt "$summary_line" ] || fail "the summary came before the final sync"
sed -n "${sync_line}p" trace.txt | grep -qE 'syncfs\(.*\) += 0' || fail "the final syncfs failed"

# A single file: its bytes are synced before its name appears, then the folder.
"$strace" -f -qq -o single.txt -e trace=fsync,syncfs,linkat,renameat,renameat2 "$kestrin" -o one.png HI \
  || fail "the single run failed"
first=$(grep -E '(fsync|linkat|renameat)' single.txt | head -1 || true)
case "$first" in
  *fsync*) ;;
  *) fail "a single file was placed before it was synced: $(cat single.txt)" ;;
esac
[ "$(grep -c 'fsync(' single.txt)" -ge 2 ] || fail "file and folder were not both synced: $(cat single.txt)"
echo "batch_sync_test: syncfs after the last of 200 files; the single file synced before and after its link"
