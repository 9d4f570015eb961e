#!/usr/bin/env bash
# kelvane-cli run over a manifest of 24 material sets: the same bytes with
# any -j and any shards, a second run skipping everything, a touched input
# redoing its job only, and the exit statuses a scheduler acts on: 1 for a
# damaged texture, 75 for a full disk (a small tmpfs), 143 and 130 for
# SIGTERM and SIGINT, each leaving nothing staged behind.
# Usage: farm_run_test.sh KELVANE_CLI WORK_DIR
set -euo pipefail
cli=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/farm_common.sh"
[ "$(id -u)" -eq 0 ] || fail "needs root: it mounts a small tmpfs to fill"

rm -rf "$work" && mkdir -p "$work" && cd "$work"
full=$work/full
cleanup() { mountpoint -q "$full" && umount "$full"; return 0; }
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

make_library 24 . 0
make_manifest 24 m.jsonl out
make_manifest 24 m8.jsonl out8
make_manifest 24 mshard.jsonl outshard

echo "== the same bytes with -j 1, -j 8 and three shards"
"$cli" run -q -j 1 --seed 7 --report first.jsonl m.jsonl
"$cli" run -q -j 8 --seed 7 m8.jsonl
for i in 0 1 2; do "$cli" run -q --seed 7 --shard $i/3 mshard.jsonl; done
same_maps out out8
same_maps out outshard
[ "$(count_status first.jsonl done)" -eq 24 ] || fail "not 24 jobs done: $(cat first.jsonl)"
[ "$(ls out/m01)" = "$(printf 'albedo.kelvane.json\nalbedo.png\nnormal.png\nrough.png')" ] || fail "out/m01: $(ls -a out/m01)"
no_leftovers .

echo "== a second run does no work"
before=$(find out -type f -printf '%i %T@ %p\n' | sort)
start=$(date +%s%N)
"$cli" run -q --seed 7 --report second.jsonl m.jsonl
echo "second run of 24 finished sets: $(( ($(date +%s%N) - start) / 1000000 )) ms"
[ "$(count_status second.jsonl skipped)" -eq 24 ] || fail "not every job skipped: $(cat second.jsonl)"
[ "$(find out -type f -printf '%i %T@ %p\n' | sort)" = "$before" ] || fail "a skipped job touched its outputs"
grep -q '"scores":\[{"file":"out/m01/albedo.png","vertical":' second.jsonl || fail "no scores for skipped jobs"

echo "== a touched input redoes its job only, with the same bytes; a changed one too"
cp -a out out-before
touch lib/m05/rough.png
convert -size 32x32 -seed 999 plasma:fractal lib/m06/albedo.png
"$cli" run -q --seed 7 --report third.jsonl m.jsonl
[ "$(count_status third.jsonl done)" -eq 2 ] && [ "$(count_status third.jsonl skipped)" -eq 22 ] ||
  fail "not 2 done and 22 skipped: $(cat third.jsonl)"
grep '"status":"done"' third.jsonl | grep -q '"line":5,' || fail "line 5 not redone"
grep '"status":"done"' third.jsonl | grep -q '"line":6,' || fail "line 6 not redone"
for f in albedo normal rough; do cmp -s out/m05/$f.png out-before/m05/$f.png || fail "m05/$f.png changed"; done
cmp -s out/m06/albedo.png out-before/m06/albedo.png && fail "m06/albedo.png not remade"

echo "== a damaged output is redone; --force redoes every job"
printf 'x' >> out/m09/normal.png
"$cli" run -q --seed 7 --report fourth.jsonl m.jsonl
[ "$(count_status fourth.jsonl done)" -eq 1 ] && grep '"status":"done"' fourth.jsonl | grep -q '"line":9,' ||
  fail "the damaged set not redone alone: $(cat fourth.jsonl)"
"$cli" run -q --seed 7 --force --report forced.jsonl m.jsonl
[ "$(count_status forced.jsonl done)" -eq 24 ] || fail "--force did not redo every job"

echo "== a damaged texture: exit 1, the report naming the job and the reason"
head -c 400 lib/m03/albedo.png > lib/m03/cut.png
sed 's|lib/m03/albedo.png|lib/m03/cut.png|' m.jsonl > damaged.jsonl
cp -a out/m03 m03-before
status=0
"$cli" run -q --seed 7 --report damaged-report.jsonl damaged.jsonl 2> damaged.err || status=$?
[ "$status" -eq 1 ] || fail "a damaged texture gave $status, not 1: $(cat damaged.err)"
line=$(grep '"line":3,' damaged-report.jsonl)
echo "$line" | grep -q '"status":"failed"' || fail "line 3 not failed: $line"
echo "$line" | grep -q '"retryable":false' || fail "line 3 said retryable: $line"
echo "$line" | grep -q 'cut.png' || fail "the reason names no file: $line"
grep -q '^kelvane-cli: line 3: .*cut.png' damaged.err || fail "stderr: $(cat damaged.err)"
[ "$(count_status damaged-report.jsonl skipped)" -eq 23 ] || fail "the other jobs not skipped"
for f in albedo normal rough; do cmp -s out/m03/$f.png m03-before/$f.png || fail "a failed job changed m03/$f.png"; done

echo "== a full output folder: exit 75, the report naming the job and the reason"
mkdir -p "$full"
mount -t tmpfs -o size=2m,nr_inodes=400 tmpfs "$full"
dd if=/dev/zero of="$full/filler" bs=4k 2>/dev/null || true
sed 's|"output": "out/|"output": "full/|' m.jsonl > full.jsonl
status=0
"$cli" run -q --seed 7 --report full-report.jsonl full.jsonl 2> full.err || status=$?
[ "$status" -eq 75 ] || fail "a full disk gave $status, not 75: $(cat full.err)"
line=$(grep '"line":1,' full-report.jsonl)
echo "$line" | grep -q '"status":"failed"' && echo "$line" | grep -q '"retryable":true' || fail "line 1: $line"
echo "$line" | grep -q 'No space left on device' || fail "the reason is not the full disk: $line"
[ "$(count_status full-report.jsonl failed)" -eq 24 ] || fail "not every job failed: $(cat full-report.jsonl)"
no_leftovers "$full"
# Room again: the retry the status asks for succeeds.
rm "$full/filler"
"$cli" run -q --seed 7 full.jsonl 2> retry.err || fail "the retry on a disk with room failed: $(cat retry.err)"
same_maps out full
umount "$full"

echo "== SIGTERM and SIGINT stop a run at once and leave nothing staged"
mkdir -p big
make_library 1 big 1
make_manifest 1 big/m.jsonl out 1
for signal in TERM INT; do
  rm -rf big/out
  "$cli" run -q --report big/report.jsonl big/m.jsonl &
  pid=$!
  for _ in $(seq 200); do
    [ -n "$(find big/out -maxdepth 2 -name '.kelvane-set-*' 2>/dev/null)" ] && break
    sleep 0.05
  done
  [ -n "$(find big/out -maxdepth 2 -name '.kelvane-set-*')" ] || fail "the big job never started writing"
  sleep 0.3
  start=$(date +%s%N)
  kill -$signal $pid
  status=0
  wait $pid || status=$?
  echo "SIG$signal: ended $(( ($(date +%s%N) - start) / 1000000 )) ms after the signal"
  expected=143
  [ $signal = INT ] && expected=130
  [ "$status" -eq $expected ] || fail "SIG$signal gave $status, not $expected"
  no_leftovers big
  [ -z "$(ls -A big/out/m1)" ] || fail "SIG$signal left $(ls -A big/out/m1)"
  grep -q "\"reason\":\"stopped by SIG$signal\"" big/report.jsonl || fail "report: $(cat big/report.jsonl)"
done
echo "all good"
