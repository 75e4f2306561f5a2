#!/usr/bin/env bash
# Wall time of the cohort workflow on 20 rows of a 64 x 64 T2 series (8
# echoes), the whole command timed over several runs (median and range printed): Snakemake's
# own work plus each row's start of vesk2d-fit and its small fit. Every run
# starts from an empty output folder.
#   bench/cohort_overhead.sh [VESK2D_FIT] [RUNS]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
VESK2D_FIT=$(realpath "${1:-$repo/build/release/vesk2d-fit}")
runs=${2:-5}
export VESK2D_FIT
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" <<'PY'
import math, os, random, struct, sys
d = sys.argv[1]
w = h = 64; echoes = [10 * (k + 1) for k in range(8)]
hdr = bytearray(348)
struct.pack_into("<i", hdr, 0, 348)
struct.pack_into("<8h", hdr, 40, 4, w, h, len(echoes), 1, 0, 0, 0)
struct.pack_into("<h", hdr, 70, 4)    # int16
struct.pack_into("<h", hdr, 72, 16)
struct.pack_into("<8f", hdr, 76, 0, 1.0, 1.0, 3.0, 0, 0, 0, 0)
struct.pack_into("<f", hdr, 112, 1.0)
rnd = random.Random(1)
img = bytearray()
for te in echoes:
    for y in range(h):
        for x in range(w):
            t2 = 20 + 60 * x / w
            img += struct.pack("<h", int(2000 * math.exp(-te / t2) + rnd.gauss(0, 10)))
open(os.path.join(d, "t2.hdr"), "wb").write(hdr)
open(os.path.join(d, "t2.img"), "wb").write(img)
open(os.path.join(d, "te.txt"), "w").write("\n".join(map(str, echoes)) + "\n")
cols = "subject session series params model method polygon cuts regions layers divisions analysis".split()
with open(os.path.join(d, "manifest.tsv"), "w") as f:
    f.write("\t".join(cols) + "\n")
    for i in range(20):
        f.write("\t".join([f"{i:02d}", "1", "t2.img", "te.txt", "t2"] + [""] * 7) + "\n")
open(os.path.join(d, "config.yaml"), "w").write("manifest: manifest.tsv\nout: out\n")
PY
cd "$work"
python3 - "$repo" "$runs" <<'PY'
import statistics, subprocess, sys, time
repo, runs = sys.argv[1], int(sys.argv[2])
cmd = ["snakemake", "-s", f"{repo}/workflow/Snakefile", "--configfile", "config.yaml", "--cores", "2", "--keep-going", "-q"]
walls = []
for k in range(runs + 1):  # the first run warms the caches and is not counted
    subprocess.run(["rm", "-rf", "out", ".snakemake"], check=True)
    start = time.monotonic()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if k: walls.append(time.monotonic() - start)
med = statistics.median(walls)
print(f"wall s over {runs} runs: min {min(walls):.2f}  median {med:.2f}  max {max(walls):.2f}")
print(f"per row (20 rows): median {med / 20:.3f} s")
PY
echo "rows done: $(grep -l '"done"' out/logs/rows/*.json | wc -l) of 20"
