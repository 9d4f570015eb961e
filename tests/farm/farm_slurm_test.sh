#!/usr/bin/env bash
# A single-node Slurm of the test's own (munged, slurmctld and slurmd from
# Debian's packages, a configuration of its own on free loopback ports,
# stopped at the end) runs a manifest of 24 material sets as a job array of
# 24 tasks, each `kelvane-cli run --index env`; the outputs equal byte for
# byte those of one `kelvane-cli run -j 1` of the same manifest. A cluster
# that cannot start fails the test, with its logs.
# Usage: farm_slurm_test.sh KELVANE_CLI WORK_DIR
set -euo pipefail
cli=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/farm_common.sh"
[ "$(id -u)" -eq 0 ] || fail "needs root: slurmd and munged run as root here"
for program in munged mungekey slurmctld slurmd sbatch squeue sinfo scontrol; do
  command -v $program >/dev/null || fail "$program is missing (scripts/install-deps.sh installs slurm-wlm and munge)"
done

rm -rf "$work" && mkdir -p "$work" && cd "$work"
cluster=$work/cluster
mkdir -p "$cluster"/{munge,state,spool,log} status
chmod 700 "$cluster/munge"

logs() { for f in "$cluster"/log/*; do echo "--- $f"; tail -n 20 "$f"; done; }
stop_cluster() {
  local pid file
  [ -f "$cluster/slurm.conf" ] && SLURM_CONF=$cluster/slurm.conf scontrol shutdown >/dev/null 2>&1 || true
  for file in "$cluster/slurmd.pid" "$cluster/slurmctld.pid" "$cluster/munge/munged.pid"; do
    # The shutdown above may remove a pid file between the look and the read.
    pid=$(cat "$file" 2>/dev/null) && [ -n "$pid" ] || continue
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  return 0
}
# The daemons go with the test however it ends: stopped, killed by ctest's
# timeout (SIGTERM) or interrupted.
trap stop_cluster EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# Starts a daemon with only the standard descriptors: one it inherited (a
# lock whoever runs the tests holds) would stay held as long as it lives.
daemon() {
  (
    for fd in /proc/$BASHPID/fd/*; do
      fd=${fd##*/}
      [ "$fd" -gt 2 ] && eval "exec $fd>&-" 2>/dev/null
    done
    exec "$@"
  )
}

# A port nothing listens on; the daemons' own bind is the final word.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null || { echo $port; return; }
  done
}

mungekey --create --keyfile="$cluster/munge/munge.key"
chmod 600 "$cluster/munge/munge.key"
daemon munged --force --socket="$cluster/munge/socket" --key-file="$cluster/munge/munge.key" \
  --pid-file="$cluster/munge/munged.pid" --log-file="$cluster/log/munged.log" --seed-file="$cluster/munge/seed" ||
  { logs; fail "munged did not start"; }

host=$(hostname -s)
cat > "$cluster/slurm.conf" <<CONF
ClusterName=kelvanetest
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
AuthInfo=socket=$cluster/munge/socket
CredType=cred/munge
StateSaveLocation=$cluster/state
SlurmdSpoolDir=$cluster/spool
SlurmctldPidFile=$cluster/slurmctld.pid
SlurmdPidFile=$cluster/slurmd.pid
SlurmctldLogFile=$cluster/log/slurmctld.log
SlurmdLogFile=$cluster/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/builtin
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
NodeName=kelvanenode NodeHostname=$host NodeAddr=127.0.0.1 CPUs=24 State=UNKNOWN
PartitionName=kelvane Nodes=kelvanenode Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$cluster/slurm.conf
daemon slurmctld -f "$SLURM_CONF" || { logs; fail "slurmctld did not start"; }
daemon slurmd -f "$SLURM_CONF" -N kelvanenode || { logs; fail "slurmd did not start"; }
for _ in $(seq 100); do
  [ "$(sinfo -h -n kelvanenode -o %T 2>/dev/null)" = idle ] && break
  sleep 0.2
done
[ "$(sinfo -h -n kelvanenode -o %T 2>/dev/null)" = idle ] || { sinfo || true; logs; fail "the node never became idle"; }

make_library 24 . 0
make_manifest 24 m.jsonl out
make_manifest 24 one.jsonl one
"$cli" run -q -j 1 --seed 5 one.jsonl

job=$(sbatch --parsable --array=1-24 -o "$cluster/log/task-%a.out" -D "$work" \
  --wrap "'$cli' run -q --seed 5 m.jsonl --index env; echo \$? > status/\$SLURM_ARRAY_TASK_ID") ||
  { logs; fail "sbatch refused the array"; }
for _ in $(seq 600); do
  [ -z "$(squeue -h -j "$job" 2>/dev/null)" ] && break
  sleep 0.2
done
[ -z "$(squeue -h -j "$job")" ] || { squeue; logs; fail "the array did not finish in two minutes"; }
[ "$(cat status/* 2>/dev/null | sort | uniq -c | tr -s ' ')" = " 24 0" ] ||
  { cat "$cluster"/log/task-*.out; fail "not 24 tasks with exit 0: $(grep -L '^0$' status/* || true)"; }
same_maps out one
no_leftovers out
echo "all good"
