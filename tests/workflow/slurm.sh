#!/usr/bin/env bash
# The cohort workflow through the Slurm profile on a one-node cluster started
# here: munged and the Slurm daemons run as root on ports of their own, with a
# generated slurm.conf (no accounting, proctrack/linuxproc, task/none), and
# are stopped by their process ids at the end. The small cohort goes through
#   snakemake ... --profile workflow/profiles/slurm
# and its outputs are checked as on a laptop. Exits 77 (skipped) with the
# reason only when the daemons cannot start on this machine.
# Arguments: the vesk2d-fit and make-samples programs.
set -euo pipefail
VESK2D_FIT=$(realpath "$1") make_samples=$(realpath "$2")
export VESK2D_FIT make_samples
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
source "$here/cohort_fixture.sh"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

skip() { echo "SKIPPED: $*"; [ -n "${logs:-}" ] && tail -n 20 $logs 2>/dev/null; exit 77; }
for p in munged mungekey slurmctld slurmd sbatch scontrol sinfo snakemake; do
  command -v "$p" >/dev/null || { echo "FAIL: $p is not installed (scripts/deps installs slurm-wlm, munge, snakemake)"; exit 1; }
done
[ "$(id -u)" -eq 0 ] || skip "the Slurm daemons of this check run as root; not root here"

work=$(mktemp -d)
chmod 700 "$work"
pids=()
stop() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop EXIT

# Free ports for this cluster alone, so that checks running side by side
# never meet.
read -r ctld_port slurmd_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')

cluster=$work/cluster
mkdir -p "$cluster/state" "$cluster/spool" "$cluster/munge"
chmod 700 "$cluster/munge"
logs="$cluster/munged.log $cluster/slurmctld.log $cluster/slurmd.log"

mungekey --create --keyfile "$cluster/munge/munge.key" 2>/dev/null ||
  { dd if=/dev/urandom of="$cluster/munge/munge.key" bs=1024 count=1 2>/dev/null; }
chmod 600 "$cluster/munge/munge.key"
munged --foreground --force --key-file="$cluster/munge/munge.key" --socket="$cluster/munge/munge.sock" \
  --pid-file="$cluster/munge/munged.pid" --seed-file="$cluster/munge/seed" --log-file="$cluster/munged.log" \
  >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$cluster/munge/munge.sock" ] && break; sleep 0.1; done
[ -S "$cluster/munge/munge.sock" ] || skip "munged did not start"

host=$(hostname -s)
cpus=$(nproc)
mem=$(awk '/MemTotal/ {print int($2 / 1024 / 2)}' /proc/meminfo)
export SLURM_CONF=$cluster/slurm.conf
cat >"$SLURM_CONF" <<CONF
ClusterName=vesk
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$cluster/munge/munge.sock
CredType=cred/munge
StateSaveLocation=$cluster/state
SlurmdSpoolDir=$cluster/spool
SlurmctldPidFile=$cluster/slurmctld.pid
SlurmdPidFile=$cluster/slurmd.pid
SlurmctldLogFile=$cluster/slurmctld.log
SlurmdLogFile=$cluster/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
NodeName=vesknode NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$mem State=UNKNOWN
PartitionName=cohort Nodes=vesknode Default=YES MaxTime=INFINITE State=UP
CONF

slurmctld -D -i -f "$SLURM_CONF" >/dev/null 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N vesknode >/dev/null 2>&1 &
pids+=($!)
state=""
for _ in $(seq 60); do
  state=$(sinfo -h -n vesknode -o %t 2>/dev/null || true)
  [ "$state" = "idle" ] && break
  sleep 0.5
done
[ "$state" = "idle" ] || skip "the one-node Slurm cluster did not come up (node state '${state:-none}')"

make_cohort "$work"
cd "$work"
if ! snakemake -s "$repo/workflow/Snakefile" --configfile config.yaml --cores 2 --keep-going \
     --profile "$repo/workflow/profiles/slurm" >log 2>&1; then
  cat log; tail -n 20 $logs; echo "FAIL: the workflow through the Slurm profile did not exit 0"; exit 1
fi
check_cohort "$work" || { cat log; exit 1; }
# The rows really ran as Slurm jobs.
submitted=$(grep -c "Submitted job .* with external jobid" log || true)
[ "$submitted" -eq 4 ] || { cat log; echo "FAIL: $submitted rows went to Slurm, not 4"; exit 1; }
echo "cohort workflow on Slurm: ok"
