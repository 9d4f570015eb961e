#!/usr/bin/env bash
# A manifest of 24 material sets through GNU parallel, one task a line, as
# a farm runs it: one task is killed by SIGKILL half-way through its job,
# the run resumed with --resume-failed; the outputs then equal those of an
# uninterrupted run byte for byte, and the killed job's folder never held a
# mixture of old and new maps.
# Usage: farm_parallel_test.sh KELVANE_CLI WORK_DIR
set -euo pipefail
cli=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/farm_common.sh"
command -v parallel >/dev/null || fail "GNU parallel is not installed (scripts/install-deps.sh installs it)"

rm -rf "$work" && mkdir -p "$work/pids" && cd "$work"
killed=7  # the big set's line: its job lasts a few seconds
make_library 24 . $killed
make_manifest 24 m.jsonl out $killed
make_manifest 24 ref.jsonl ref $killed

"$cli" run -q --seed 11 ref.jsonl  # the uninterrupted run
"$cli" run -q --seed 10 m.jsonl    # the old outputs the farm run replaces
cp -a out old

task="echo \$\$ > pids/{}; exec '$cli' run -q --seed 11 m.jsonl --index {}"
parallel --will-cite --joblog joblog -j 4 "$task" ::: $(seq 1 24) &
farm=$!
# Half-way: the killed job is at work, its staging folder made.
for _ in $(seq 400); do
  [ -s pids/$killed ] && [ -n "$(find out/m07 -maxdepth 1 -name '.kelvane-set-*')" ] && break
  sleep 0.025
done
[ -n "$(find out/m07 -maxdepth 1 -name '.kelvane-set-*')" ] || fail "line $killed never started"
sleep 0.5
kill -KILL "$(cat pids/$killed)"
status=0
wait $farm || status=$?
[ "$status" -eq 1 ] || fail "parallel reported $status failed tasks, not 1: $(cat joblog)"
awk -F'\t' -v k=$killed 'NR > 1 && $9 ~ ("--index " k "$") { print $8 }' joblog | grep -qx 9 ||
  fail "the joblog does not show line $killed killed by signal 9: $(cat joblog)"

# The killed job's folder: its old maps, whole (the kill came before any
# took its place), beside what the kill left staged.
for f in albedo normal rough; do
  cmp -s out/m07/$f.png old/m07/$f.png || fail "m07/$f.png is not the old map after the kill"
done
cmp -s out/m07/albedo.kelvane.json old/m07/albedo.kelvane.json || fail "m07's record changed by the kill"

parallel --will-cite --joblog joblog --resume-failed -j 4 "$task" ::: $(seq 1 24) ||
  fail "the resumed run failed: $(cat joblog)"
[ "$(awk -F'\t' -v k=$killed 'NR > 1 && $9 ~ ("--index " k "$")' joblog | wc -l)" -eq 2 ] ||
  fail "line $killed not run again: $(cat joblog)"
same_maps out ref
no_leftovers out
echo "all good"
