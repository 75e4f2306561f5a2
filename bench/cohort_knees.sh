#!/usr/bin/env bash
# A cohort of whole knees through the workflow: KNEES rows (default 100), each
# a DICOM study of 20 slices x 256 x 256 x 8 echoes (one study, hard-linked
# KNEES times), `--all-slices` in each row's options, on 2 cores. Prints the
# machine's load, the wall time of the whole command, the workflow's CPU per
# knee (Snakemake, the rows' scripts and the tool, all processes), and the
# tool's own run on one knee (its CPU time and the fit time it reports), with
# the ratios against the targets (2 minutes for 100 knees; 1.3 x the tool).
#   bench/cohort_knees.sh [VESK2D_FIT] [MAKE_SAMPLES] [KNEES]
# Use a Release build (cmake -DCMAKE_BUILD_TYPE=Release -DVESK_BUILD_TESTS=OFF).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
VESK2D_FIT=$(realpath "${1:-$repo/build/release/vesk2d-fit}")
make_samples=$(realpath "${2:-$repo/build/release/make-samples}")
knees=${3:-100}
export VESK2D_FIT
# Debian's interpreter, which has Debian's pydicom (scripts/deps), whatever
# "python3" comes first on PATH.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# One knee: the sample study's T2 series (5 slices x 8 echoes) repeated along
# the slice axis to 20 slices, each copy written by pydicom with its own
# position and instance numbers.
"$make_samples" samples >/dev/null
"$py" - samples/knee_study knee <<'PY'
import copy, os, sys
import pydicom
from pydicom.uid import generate_uid
src, dst = sys.argv[1], sys.argv[2]
files = []
for folder, _, names in os.walk(src):
    for n in names:
        if n == "DICOMDIR":
            continue
        p = os.path.join(folder, n)
        try:
            ds = pydicom.dcmread(p)
        except Exception:
            continue
        if getattr(ds, "SeriesNumber", None) == 5:
            files.append(ds)
os.makedirs(dst)
k = 0
for rep in range(4):
    for ds in files:
        ds = copy.deepcopy(ds)
        pos = [float(v) for v in ds.ImagePositionPatient]
        pos[0] += 15.0 * rep           # 5 slices 3 mm apart: the next copy 15 mm on
        ds.ImagePositionPatient = [f"{v:g}" for v in pos]
        ds.InstanceNumber = int(ds.InstanceNumber) + 40 * rep
        ds.SOPInstanceUID = generate_uid()
        if "MediaStorageSOPInstanceUID" in ds.file_meta:
            ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
        ds.save_as(os.path.join(dst, f"IM{k:05d}.dcm"))
        k += 1
print(f"one knee: {k} files")
PY
cols="subject session series params model method polygon cuts regions layers divisions analysis options"
{
  printf '%s\n' "$cols" | tr ' ' '\t'
  for i in $(seq -w 1 "$knees"); do
    mkdir "knees-$i"
    ln knee/* "knees-$i/"
    printf '%s\t1\tknees-%s\t\t\t\t\t\t\t\t\t\t--all-slices\n' "$i" "$i"
  done
} >manifest.tsv
printf 'manifest: manifest.tsv\nout: out\n' >config.yaml

"$py" - "$repo" "$knees" <<'PY'
import json, os, resource, statistics, subprocess, sys, time
repo, knees = sys.argv[1], int(sys.argv[2])

def cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime

def timed(cmd, **kw):
    c0, w0 = cpu(), time.monotonic()
    done = subprocess.run(cmd, **kw)
    return done, time.monotonic() - w0, cpu() - c0

tool = os.environ["VESK2D_FIT"]
load = os.getloadavg()
print(f"machine: {os.cpu_count()} processors, load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} at the start")

# The tool alone on one knee, as a row runs it (one thread), three times.
runs = []
for k in range(3):
    done, wall, used = timed([tool, "--dicom", "knees-" + "1".zfill(len(str(knees))), "--all-slices", "--threads", "1",
                              "--out-native", f"alone{k}.nii.gz", "--sidecar", "--bids-units"],
                             stdout=subprocess.PIPE, check=True)
    fit_s = json.loads(done.stdout.decode().strip().splitlines()[-1])["fitMs"] / 1000
    runs.append((used, wall, fit_s))
tool_cpu = statistics.median(r[0] for r in runs)
fit_s = statistics.median(r[2] for r in runs)
print(f"tool alone, one knee (median of 3): {tool_cpu:.2f} CPU-s, {statistics.median(r[1] for r in runs):.2f} s wall, "
      f"fit {fit_s:.2f} s as it reports")

cmd = ["snakemake", "-s", f"{repo}/workflow/Snakefile", "--configfile", "config.yaml", "--cores", "2",
       "--keep-going", "--scheduler", "greedy", "-q"]
done, wall, used = timed(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
if done.returncode != 0:
    print(done.stderr.decode()[-3000:])
    sys.exit("the workflow failed")
failed = open("out/group/failed.tsv").read().splitlines()[1:]
if failed:
    sys.exit(f"{len(failed)} rows failed: {failed[:3]}")
load = os.getloadavg()
per_knee = used / knees
print(f"workflow, {knees} knees on 2 cores: {wall:.1f} s wall (target for 100 knees: 120 s"
      f"{'' if knees == 100 else f'; scaled to 100: {wall * 100 / knees:.1f} s'})")
print(f"workflow CPU per knee: {per_knee:.2f} CPU-s = {per_knee / tool_cpu:.2f} x the tool's own run "
      f"({tool_cpu:.2f} CPU-s), {per_knee / fit_s:.2f} x its fit time ({fit_s:.2f} s); target 1.3")
print(f"load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} at the end")
PY
