#!/usr/bin/env bash
# The README's example from a fresh folder, exactly as shipped:
#   make-samples --cohort study
#   cp workflow/manifest.example.tsv study/manifest.tsv
#   snakemake -s workflow/Snakefile --configfile workflow/config.example.yaml --cores 2 --keep-going
# Every row is done (a whole study among them: one volume, one sidecar naming
# every file that went into it; and a whole knee from the study's label
# volume: its knee table and cells volume), and the BIDS validator (npm bids-validator
# 1.15) finds no error in the derivatives and no warning but those listed
# below (the README says why each is there).
# Arguments: the vesk2d-fit and make-samples programs.
set -euo pipefail
VESK2D_FIT=$(realpath "$1") make_samples=$(realpath "$2")
export VESK2D_FIT
repo=$(cd "$(dirname "$0")/../.." && pwd)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
fail() { echo "FAIL: $*"; exit 1; }
command -v bids-validator >/dev/null || fail "bids-validator is not installed (scripts/deps installs it from npm)"
version=$(bids-validator --version)
[ "${version#1.15.}" != "$version" ] || fail "bids-validator $version, not 1.15"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$make_samples" --cohort study >/dev/null
cp "$repo/workflow/manifest.example.tsv" study/manifest.tsv
snakemake -s "$repo/workflow/Snakefile" --configfile "$repo/workflow/config.example.yaml" --cores 2 --keep-going \
  >log 2>&1 || { cat log; fail "the example did not run"; }

python3 - study/derivatives <<'PY' || { cat log; exit 1; }
import csv, gzip, json, os, struct, sys
out = sys.argv[1]
failed = list(csv.DictReader(open(os.path.join(out, "group", "failed.tsv")), delimiter="\t"))
assert not failed, f"rows failed: {failed}"
anat = os.path.join(out, "sub-02", "ses-baseline", "anat")
with gzip.open(os.path.join(anat, "sub-02_ses-baseline_T2map.nii.gz")) as f:
    header = f.read(348)
dims = struct.unpack_from("<8h", header, 40)
assert dims[:4] == (3, 256, 256, 5), f"the study's volume: dims {dims}"
side = json.load(open(os.path.join(anat, "sub-02_ses-baseline_T2map.json")))
assert side["Units"] == "s" and side["Method"] == "lm", side
assert len(side["Sources"]) == 40 and len(side["SlicePositions"]) == 5, side
assert all(s.startswith("../knee_study/DICOM/S5/") for s in side["Sources"]), side["Sources"][:3]
ir = json.load(open(os.path.join(out, "sub-03", "ses-baseline", "anat", "sub-03_ses-baseline_T1map.json")))
assert ir["Units"] == "s" and ir["Model"] == "t1ir", ir
# The whole knee from the study's label volume: its knee table and cells
# volume beside its map, its rows in group/knee_cells.tsv.
knee_dir = os.path.join(out, "sub-02", "ses-month12", "anat")
with open(os.path.join(knee_dir, "sub-02_ses-month12_knee.tsv"), newline="") as f:
    knee = list(csv.DictReader(f, delimiter="\t"))
assert len(knee) == 2 * (3 * 3 + 3 + 1) and all(r["slices"] == "5" for r in knee), knee
layers = [float(r["mean"]) for r in knee if r["region"] == "1" and r["division"] == "all" and r["layer"] != "all"]
assert layers == sorted(layers), f"the layers' T2 does not rise from the bone: {layers}"
with gzip.open(os.path.join(knee_dir, "sub-02_ses-month12_cells.nii.gz")) as f:
    assert struct.unpack_from("<8h", f.read(348), 40)[:4] == (3, 256, 256, 5)
with open(os.path.join(out, "group", "knee_cells.tsv"), newline="") as f:
    group = list(csv.DictReader(f, delimiter="\t"))
assert group == [dict(subject="02", session="month12", **r) for r in knee], "knee_cells.tsv"
PY

# The warnings the validator may give on these derivatives, by their key
# (the README says why each comes): subjects with other sessions or maps than
# the others, and maps of different series.
allowed_warnings="INCONSISTENT_SUBJECTS INCONSISTENT_PARAMETERS MISSING_SESSION"
bids-validator study/derivatives --json >validator.json 2>validator.err || true
python3 - validator.json "$allowed_warnings" <<'PY' || { cat validator.err; exit 1; }
import json, sys
try:
    result = json.load(open(sys.argv[1]))
except ValueError:
    print("FAIL: the validator gave no report:", open(sys.argv[1]).read()[:2000])
    sys.exit(1)
allowed = set(sys.argv[2].split())
errors = result["issues"]["errors"]
warnings = result["issues"]["warnings"]
for issue in errors + warnings:
    files = [((f.get("file") or {}).get("relativePath") or f.get("reason")) for f in issue.get("files") or []][:5]
    print(f"{issue['severity']} {issue['code']} {issue['key']}: {issue['reason']} {files}")
unexpected = [w["key"] for w in warnings if w["key"] not in allowed]
if errors or unexpected:
    print(f"FAIL: {len(errors)} errors, warnings not listed in the test: {unexpected}")
    sys.exit(1)
print(f"bids-validator: 0 errors, {len(warnings)} warnings (listed)")
PY
echo "cohort example and BIDS validator: ok"
