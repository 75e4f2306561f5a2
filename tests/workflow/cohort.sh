#!/usr/bin/env bash
# The cohort workflow on a laptop: a small cohort through
#   snakemake -s workflow/Snakefile --configfile CONFIG --cores 2 --keep-going
# with VESK2D_FIT the built tool; the outputs, the group tables, the failed
# row, a second run that does nothing; what reruns a row and what a rerun
# removes (only the workflow's own files); rows whose paths or labels are
# awkward; whole knees from a label volume (knee tables, group knee tables,
# what reruns them); failures said in one line; manifests refused before
# anything runs.
# Arguments: the vesk2d-fit and make-samples programs.
set -euo pipefail
VESK2D_FIT=$(realpath "$1") make_samples=$(realpath "$2")
export VESK2D_FIT make_samples
here=$(cd "$(dirname "$0")" && pwd)
snakefile=$here/../../workflow/Snakefile
source "$here/cohort_fixture.sh"
command -v snakemake >/dev/null || { echo "FAIL: snakemake is not installed (scripts/deps installs it)"; exit 1; }
work=$(mktemp -d)
mounted=""
cleanup() { [ -z "$mounted" ] || umount "$mounted" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
umask 022
fail() { echo "FAIL: $*"; exit 1; }
# No Python traceback in a log, ever.
no_traceback() { ! grep -q "Traceback" "$1" || { cat "$1"; fail "$2: a traceback"; }; }

make_cohort "$work"
cd "$work"
run() { snakemake -s "$snakefile" --configfile config.yaml --cores 2 --keep-going "$@"; }
run >log 2>&1 || { cat log; fail "the workflow did not exit 0"; }
check_cohort "$work" || { cat log; exit 1; }

# A second run with nothing changed does nothing.
stamp=$(find derivatives -type f -newer manifest.tsv -printf '%p %T@\n' | sort)
run >log2 2>&1 || { cat log2; fail "the second run failed"; }
grep -q "Nothing to be done" log2 || { cat log2; fail "the second run did something"; }
[ "$stamp" = "$(find derivatives -type f -newer manifest.tsv -printf '%p %T@\n' | sort)" ] ||
  fail "the second run touched outputs"

# What reruns a row, and what a rerun may touch. Files the workflow did not
# write stay, even with the names of a row's outputs; a killed run's work
# folder goes.
d=derivatives
a1=$d/sub-01/ses-1/anat a2=$d/sub-01/ses-2/anat a3=$d/sub-03/ses-1/anat b1=$d/sub-02/ses-1/anat
mkdir -p "$a3" "$a2/.vesk2d-killed"
echo mine >"$a1/sub-01_ses-1_T1map.nii.gz"
echo notes >"$a3/sub-03_ses-1_notes.txt"
echo half >"$a2/.vesk2d-killed/fit.nii.gz"
old_ses2=$(md5sum <"$a2/sub-01_ses-2_T2map.nii.gz")
rm "$b1/sub-02_ses-1_T2map.json"                      # a deleted output: row 02 runs again
dicom="in data/knee_t2_dicom"                         # a file changed in place: row 01/2 runs again
python3 - "$dicom/IM_0003.dcm" <<'PY'
import sys
p = sys.argv[1]
data = bytearray(open(p, "rb").read())
for i in range(len(data) - 4000, len(data), 2):       # the last pixels, same size
    data[i] = 0
open(p, "wb").write(data)
PY
touch "in data/bad list.txt"                          # a newer input: row 03 runs again (and fails)
# Row 01/1 without its outline: its report and picture go, its map stays.
python3 - manifest.tsv <<'PY'
import sys
p = sys.argv[1]
lines = open(p, "rb").read().decode("utf-8-sig").split("\r\n")
f = lines[1].split("\t")
f[6] = f[7] = f[8] = ""
lines[1] = "\t".join(f)
open(p, "wb").write("\r\n".join(lines).encode())
PY
run -p >log3 2>&1 || { cat log3; fail "the run after the changes failed"; }
ran=$(grep -o "rule row_[0-9a-zA-Z_]*" log3 | sort -u | tr '\n' ' ')
[ "$ran" = "rule row_01_1 rule row_01_2 rule row_02_1 rule row_03_1 " ] || { cat log3; fail "rows run: $ran"; }
[ -s "$b1/sub-02_ses-1_T2map.json" ] || fail "the deleted sidecar was not made again"
[ "$(md5sum <"$a2/sub-01_ses-2_T2map.nii.gz")" != "$old_ses2" ] || fail "the changed DICOM file left the map as it was"
[ -e "$a1/sub-01_ses-1_T2map.nii.gz" ] || fail "row 01/1 lost its map"
for f in "$a1/sub-01_ses-1_report.tsv" "$a1/sub-01_ses-1_qa.png" "$a2/.vesk2d-killed"; do
  [ ! -e "$f" ] || fail "$f stayed"
done
[ "$(cat "$a1/sub-01_ses-1_T1map.nii.gz")" = mine ] || fail "a file the workflow did not write was touched"
[ "$(cat "$a3/sub-03_ses-1_notes.txt")" = notes ] || fail "the failed row removed a file it did not write"
python3 - "$d" <<'PY' || { cat log3; exit 1; }
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1] + "/group/cells.tsv"), delimiter="\t"))
assert {r["session"] for r in rows} == {"2"}, "cells.tsv still lists row 01/1"
PY
no_traceback log3 "the run after the changes"
# A row that now makes a file a user put there is refused, naming it: row
# 01/1 runs again (a newer list) after its record was lost.
rm "$a1/sub-01_ses-1_T2map.nii.gz"
mv "$a1/sub-01_ses-1_T1map.nii.gz" "$a1/sub-01_ses-1_T2map.nii.gz"
python3 - "$d" <<'PY'
import json, sys
p = sys.argv[1] + "/logs/written/sub-01_ses-1.json"
m = json.load(open(p)); m["files"] = []
json.dump(m, open(p, "w"))
PY
touch "in data/knee_t2_te.txt"
run >log4 2>&1 || { cat log4; fail "the run with a foreign file failed"; }
grep -q "exists and this workflow did not write it" "$d/group/failed.tsv" || { cat "$d/group/failed.tsv"; fail "the foreign map was not named"; }
[ "$(cat "$a1/sub-01_ses-1_T2map.nii.gz")" = mine ] || fail "the foreign map was replaced"

# Awkward rows, each alone in a cohort of its own folder: braces, U+0085 and
# U+2028 in paths, labels that make 255-byte file names; each row done.
mkdir awk && cd awk
long1=$(printf 'a%.0s' $(seq 116)) long2=$(printf 'b%.0s' $(seq 116))
python3 - "$long1" "$long2" <<'PY'
import os, shutil, sys
names = ["in {x} data", "in\u0085data", "in\u2028data"]
cols = "subject session series params model method polygon cuts regions layers divisions analysis".split()
rows = ["\t".join(cols)]
src = "../in data"
def row(sub, ses, series, params):
    return "\t".join([sub, ses, series, params, "t2"] + [""] * 7)
for k, n in enumerate(names):
    os.mkdir(n)
    for f in ("knee_t2.img", "knee_t2.hdr", "knee_t2_te.txt"):
        shutil.copy(os.path.join(src, f), n)
    rows.append(row(str(k + 1), "1", f"{n}/knee_t2.img", f"{n}/knee_t2_te.txt"))
rows.append(row(sys.argv[1], sys.argv[2], "in {x} data/knee_t2.img", "in {x} data/knee_t2_te.txt"))
rows.append(row("9", "1", "in {x} data/missing.img", ""))
open("manifest.tsv", "w", encoding="utf-8").write("\n".join(rows) + "\n")
open("config.yaml", "w").write("manifest: manifest.tsv\nout: out\n")
PY
run >log 2>&1 || { cat log; fail "the awkward cohort did not exit 0"; }
no_traceback log "the awkward cohort"
python3 - "$long1" "$long2" <<'PY' || { cat log; exit 1; }
import csv, json, os, sys
out = "out"
for sub, ses in (("1", "1"), ("2", "1"), ("3", "1"), (sys.argv[1], sys.argv[2])):
    m = json.load(open(f"{out}/logs/rows/sub-{sub}_ses-{ses}.json"))
    assert m["status"] == "done", m
    assert os.path.exists(os.path.join(out, m["map"])), m["map"]
assert len(os.path.basename(m["map"])) == 254
failed = list(csv.DictReader(open(f"{out}/group/failed.tsv"), delimiter="\t"))
assert [(r["subject"], r["line"]) for r in failed] == [("9", "6")], failed
PY
# An output folder with a brace in its path is refused at once, saying why.
printf "manifest: manifest.tsv\nout: 'out {y}'\n" >braces.yaml
if snakemake -s "$snakefile" --configfile braces.yaml --cores 2 >braces.log 2>&1; then fail "out {y} was accepted"; fi
grep -q "holds '{' or '}'" braces.log || { cat braces.log; fail "out {y}: no reason"; }
cd ..

# Whole knees from a label volume, in a cohort of their own: subject K's two
# sessions (the femoral plate in 3 and in 2 divisions, the second session's
# labels a copy of the first's), a row whose cartilage label no slice holds,
# which fails alone, and one slice of the study (--slice in its options). The knee tables join the derivatives and the
# group's knee tables; the inputs are left as they were.
mkdir knee && cd knee
"$make_samples" "in data" >/dev/null
cp "in data/knee_study_labels.nii.gz" "in data/labels 2.nii.gz"
python3 - <<'PY'
cols = ("subject session series params model method polygon cuts regions layers divisions analysis options "
        "labels cartilage_label bone_label").split()
rows = [dict(subject="K", session="1", regions="2", layers="3,3", divisions="3,3",
             labels="in data/knee_study_labels.nii.gz", cartilage_label="2", bone_label="1"),
        dict(subject="K", session="2", regions="2", layers="3,3", divisions="2,2",
             labels="in data/labels 2.nii.gz", cartilage_label="02", bone_label="1"),
        dict(subject="L", session="1", labels="in data/knee_study_labels.nii.gz", cartilage_label="9", bone_label="1"),
        dict(subject="M", session="1", labels="in data/knee_study_labels.nii.gz", cartilage_label="2", bone_label="1",
             options="--series 2 --slice 3")]
with open("manifest.tsv", "w", encoding="utf-8") as f:
    f.write("\t".join(cols) + "\n")
    for r in rows:
        r.setdefault("options", "--series 2")
        r.update(series="in data/knee_study", method="lm")
        f.write("\t".join(r.get(c, "") for c in cols) + "\n")
PY
printf 'manifest: manifest.tsv\nout: out\n' >config.yaml
inputs() { find "in data" -printf '%p %s %T@\n' | sort; }
before=$(inputs)
run >log 2>&1 || { cat log; fail "the knee cohort did not exit 0"; }
no_traceback log "the knee cohort"
[ "$before" = "$(inputs)" ] || fail "the knee cohort changed its inputs"
python3 - out <<'PY' || { cat log; exit 1; }
import csv, gzip, json, os, struct, sys
out = sys.argv[1]
def tsv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f, delimiter="\t"))
columns = ["region", "layer", "division", "mean", "sd", "n", "slices"]
knee = {}
for ses, divisions in (("1", 3), ("2", 2)):
    stem = f"{out}/sub-K/ses-{ses}/anat/sub-K_ses-{ses}"
    rows = tsv(stem + "_knee.tsv")
    assert list(rows[0]) == columns, list(rows[0])
    # Per region: layers x divisions cells, a row per layer, one for the region.
    assert len(rows) == 2 * (3 * divisions + 3 + 1), (ses, len(rows))
    assert all(r["slices"] == "5" for r in rows), rows
    knee[ses] = rows
    headers = []
    for name in ("_T2map.nii.gz", "_cells.nii.gz"):
        with gzip.open(stem + name) as f:
            headers.append(f.read(348))
    dims = [struct.unpack_from("<8h", h, 40)[:4] for h in headers]
    assert dims[0] == dims[1] == (3, 256, 256, 5), dims
    assert struct.unpack_from("<h", headers[1], 70)[0] == 4, "the cells volume is not int16"
    assert headers[0][252:328] == headers[1][252:328], "the cells volume has another affine than the map"
    m = json.load(open(f"{out}/logs/rows/sub-K_ses-{ses}.json"))
    assert m["status"] == "done" and m["kneeTable"] == f"sub-K/ses-{ses}/anat/sub-K_ses-{ses}_knee.tsv", m
    assert m["slicesAnalysed"] == 5 and m["skipped"] == [], m
    assert sorted(json.load(open(f"{out}/logs/written/sub-K_ses-{ses}.json"))["files"]) == sorted(
        f"sub-K_ses-{ses}{e}" for e in ("_T2map.nii.gz", "_T2map.json", "_knee.tsv", "_cells.nii.gz"))
# knee_cells.tsv: each knee table's rows as printed, after subject and session.
group = tsv(f"{out}/group/knee_cells.tsv")
assert list(group[0]) == ["subject", "session"] + columns, list(group[0])
one = tsv(f"{out}/sub-M/ses-1/anat/sub-M_ses-1_knee.tsv")
assert len(one) > 2 and all(r["slices"] == "1" for r in one), one
assert group == [dict(subject="K", session=ses, **r) for ses in ("1", "2") for r in knee[ses]] + [
    dict(subject="M", session="1", **r) for r in one], "knee_cells.tsv"
# knee_changes.tsv: the rows both sessions have (divisions 1 and 2, the all rows).
changes = tsv(f"{out}/group/knee_changes.tsv")
key = lambda r: (r["region"], r["layer"], r["division"])
first = {key(r): r["mean"] for r in knee["1"]}
second = {key(r): r["mean"] for r in knee["2"]}
common = [key(r) for r in knee["2"] if key(r) in first]
assert len(common) == 2 * (3 * 2 + 3 + 1) and [key(r) for r in changes] == common, changes
for r in changes:
    assert (r["subject"], r["session_from"], r["session_to"]) == ("K", "1", "2"), r
    assert (r["mean_from"], r["mean_to"]) == (first[key(r)], second[key(r)]), r
    assert abs(float(r["mean_to"]) - float(r["mean_from"]) - float(r["change"])) < 1e-3, r
assert any(abs(float(r["change"])) > 0.1 for r in changes), "no cell changed between 3 and 2 divisions"
# The row without its cartilage label fails alone, in one line, leaving nothing.
failed = tsv(f"{out}/group/failed.tsv")
assert [(r["subject"], r["line"]) for r in failed] == [("L", "4")], failed
assert failed[0]["message"].startswith("no slice of series 2 was analysed"), failed
assert not os.path.exists(f"{out}/sub-L"), "the failed knee row left files"
assert not tsv(f"{out}/group/cells.tsv"), "a knee's cells went into cells.tsv"
ignored = open(f"{out}/.bidsignore").read().split()
assert "**/*_knee.tsv" in ignored and "**/*_cells.nii.gz" in ignored, ignored
PY
# The label file is an input of its row, and the cells volume an output: a
# touched label file and a deleted cells volume run their rows again, and
# only those.
touch "in data/labels 2.nii.gz"
rm out/sub-K/ses-1/anat/sub-K_ses-1_cells.nii.gz
run -p >log2 2>&1 || { cat log2; fail "the knee cohort's second run failed"; }
ran=$(grep -o "rule row_[0-9a-zA-Z_]*" log2 | sort -u | tr '\n' ' ')
[ "$ran" = "rule row_K_1 rule row_K_2 " ] || { cat log2; fail "knee rows run: $ran"; }
[ -s out/sub-K/ses-1/anat/sub-K_ses-1_cells.nii.gz ] || fail "the deleted cells volume was not made again"
cd ..

# Failures in one line: a read-only and a full output folder (a tmpfs of its
# own where this may mount one).
if mkdir -p small && mount -t tmpfs -o size=300k tmpfs small 2>/dev/null; then
  mounted=$work/small
  printf 'manifest: manifest.tsv\nout: small/out\n' >full.yaml
  snakemake -s "$snakefile" --configfile full.yaml --cores 2 --keep-going >full.log 2>&1 || true
  no_traceback full.log "a full disk"
  grep -q "No space left on device" full.log small/out/group/failed.tsv 2>/dev/null || { cat full.log; fail "the full disk was not said"; }
  [ -z "$(find small -name '.vesk2d-*' -o -name '.tmp-*')" ] || { find small; fail "a full disk left temporaries"; }
  mount -o remount,ro small
  printf 'manifest: manifest.tsv\nout: small/out2\n' >ro.yaml
  if snakemake -s "$snakefile" --configfile ro.yaml --cores 2 >ro.log 2>&1; then fail "a read-only out was accepted"; fi
  grep -q "cannot write to the output folder" ro.log || { cat ro.log; fail "the read-only out was not said"; }
  no_traceback ro.log "a read-only out"
  umount small && mounted=""
else
  echo "note: no tmpfs could be mounted here; the full and read-only cases were not run"
fi

# Manifests refused at once, naming the problem; nothing is written.
bad() {  # name, manifest text, expected words
  printf '%b' "$2" >"$1.tsv"
  printf 'manifest: %s.tsv\nout: %s-out\n' "$1" "$1" >"$1.yaml"
  if snakemake -s "$snakefile" --configfile "$1.yaml" --cores 2 --keep-going >"$1.log" 2>&1; then
    fail "manifest $1 was accepted"
  fi
  grep -q -- "$3" "$1.log" || { cat "$1.log"; fail "manifest $1: no '$3' in the message"; }
  no_traceback "$1.log" "manifest $1"
  [ ! -e "$1-out" ] || fail "manifest $1 wrote outputs"
}
cols='subject\tsession\tseries\tparams\tmodel\tmethod\tpolygon\tcuts\tregions\tlayers\tdivisions\tanalysis'
bad nocuts 'subject\tsession\tseries\tparams\tmodel\tmethod\tpolygon\tregions\tlayers\tdivisions\tanalysis\n' \
  "no column 'cuts'"
bad twice "$cols\nA\t1\tin data/knee_t2.img\t\t\t\t\t\t\t\t\t\n\nB\t1\tx.img\n\nA\t1\ty.img\n" \
  "lines 2 and 6 both give subject A session 1"
for option in "--out-r2 /tmp/victim.txt" "--out-display ../../x" "--out-png a.png" "--sidecar" "--params x.txt"; do
  bad "opt${option%% *}" "$cols\toptions\nA\t1\tin data/knee_t2.img\t\t\t\t\t\t\t\t\t\t\nB\t1\tin data/knee_t2.img\t\t\t\t\t\t\t\t\t\t--initial 40 $option\n" \
    "line 3: option ${option%% *}"
done
# Label columns: bad numbers, missing or lone ones, and a row with both an
# outline and labels, each refused naming its line.
lcols="$cols\tlabels\tcartilage_label\tbone_label"
lrow='A\t1\tin data/knee_study\t\t\t\t\t\t\t\t\t'
for case in "labfrac|2.5\t1|line 2: cartilage_label '2.5' is not a whole number above 0" \
            "labzero|2\t0|line 2: bone_label '0' is not a whole number above 0" \
            "labword|two\t1|line 2: cartilage_label 'two' is not a whole number above 0" \
            "labnone|2\t|line 2: labels need the column 'bone_label'" \
            "labsame|2\t02|line 2: cartilage_label and bone_label are both 2"; do
  IFS='|' read -r name numbers words <<<"$case"
  bad "$name" "$lcols\n$lrow\tin data/knee_study_labels.nii.gz\t$numbers\n" "$words"
done
bad labonly "$lcols\n$lrow\t\t2\t1\n" "line 2: cartilage_label '2' without a label volume"
bad labpoly "$lcols\nA\t1\tin data/knee_study\t\t\t\tin data/knee_femoral_outline.txt\t\t\t\t\t\tin data/l.nii.gz\t2\t1\n" \
  "line 2: the labels make the outline and cuts: leave 'polygon' empty"
bad "opt--labels" "$cols\toptions\nA\t1\tin data/knee_study\t\t\t\t\t\t\t\t\t\t--labels l.nii.gz\n" \
  "line 2: option --labels: give it in the column 'labels'"
echo "cohort workflow: ok"
