# The small cohort of the workflow checks: the sample knee (make-samples) in a
# folder with a blank in its name, and a manifest with a byte-order mark and
# CRLF line ends. Rows:
#   01 1  Analyze, relative paths, outline and cuts, 2 regions
#   01 2  the DICOM series by its absolute path, 2 regions cut 2,2 x 2,3
#   02 1  Analyze, map only (no outline): map and sidecar, no report
#   03 1  a list the tool refuses: fails alone
# Needs $make_samples; make_cohort DIR writes DIR/manifest.tsv and DIR/config.yaml.
make_cohort() {
  local dir=$1
  mkdir -p "$dir/in data"
  "$make_samples" "$dir/in data" >/dev/null
  cp "$(dirname "${BASH_SOURCE[0]}")/../data/knee_femoral_outline.txt" \
     "$(dirname "${BASH_SOURCE[0]}")/../data/knee_femoral_cuts.txt" "$dir/in data/"
  echo "ten" >"$dir/in data/bad list.txt"
  local tab=$'\t' crlf=$'\r\n'
  {
    printf '\xef\xbb\xbf'
    printf '%s' "subject${tab}session${tab}series${tab}params${tab}model${tab}method${tab}polygon${tab}cuts${tab}regions${tab}layers${tab}divisions${tab}analysis${tab}options${crlf}"
    printf '%s' "01${tab}1${tab}in data/knee_t2.img${tab}in data/knee_t2_te.txt${tab}t2${tab}simplex${tab}in data/knee_femoral_outline.txt${tab}in data/knee_femoral_cuts.txt${tab}2${tab}${tab}${tab}${tab}${crlf}"
    printf '%s' "${crlf}"
    printf '%s' "01${tab}2${tab}$dir/in data/knee_t2_dicom${tab}${tab}${tab}${tab}in data/knee_femoral_outline.txt${tab}in data/knee_femoral_cuts.txt${tab}2${tab}2,2${tab}2,3${tab}${tab}--unit-exponent  0${crlf}"
    printf '%s' "02${tab}1${tab}in data/knee_t2.img${tab}in data/knee_t2_te.txt${tab}t2${tab}${tab}${tab}${tab}${tab}${tab}${tab}${tab}${crlf}"
    printf '%s' "03${tab}1${tab}in data/knee_t2.img${tab}in data/bad list.txt${tab}t2${tab}${tab}${tab}${tab}${tab}${tab}${tab}${tab}${crlf}"
  } >"$dir/manifest.tsv"
  printf 'manifest: manifest.tsv\nout: derivatives\n' >"$dir/config.yaml"
}

# Checks the derivatives of the cohort above in DIR/derivatives; prints what
# is wrong and returns 1.
check_cohort() {
  python3 - "$1/derivatives" <<'PY'
import array, csv, gzip, json, os, struct, sys
out = sys.argv[1]
problems = []
def check(ok, what):
    if not ok:
        problems.append(what)
def table(name):
    with open(os.path.join(out, "group", name), newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))

desc = json.load(open(os.path.join(out, "dataset_description.json")))
check(desc.get("DatasetType") == "derivative" and desc.get("GeneratedBy"), "dataset_description.json")
for sub, ses, analysed in (("01", "1", True), ("01", "2", True), ("02", "1", False)):
    stem = os.path.join(out, f"sub-{sub}", f"ses-{ses}", "anat", f"sub-{sub}_ses-{ses}")
    with gzip.open(stem + "_T2map.nii.gz") as f:
        data = f.read()
    offset = int(struct.unpack_from("<f", data, 108)[0])
    values = array.array("f"); values.frombytes(data[offset:])
    fitted = sorted(v for v in values if v > 0)
    # Tissue T2 of the sample knee is tens of milliseconds: in seconds here.
    check(0.02 < fitted[len(fitted) // 2] < 0.1, f"{stem}: T2 map not in seconds")
    side = json.load(open(stem + "_T2map.json"))
    check(side["Units"] == "s" and side["Model"] == "t2" and len(side["SoftwareRevision"]) >= 7, f"{stem}: sidecar {side}")
    check(len(side["SourceSHA256"]) == len(side["Sources"]) and all(len(s) == 64 for s in side["SourceSHA256"]),
          f"{stem}: source digests")
    # Sources as BIDS paths: relative to the dataset's root, every one an input.
    check(all(not os.path.isabs(s) and os.path.isfile(os.path.join(out, s)) for s in side["Sources"]),
          f"{stem}: sources {side['Sources']}")
    check(side.get("Description"), f"{stem}: no Description")
    for extra in ("_report.tsv", "_qa.png"):
        check(os.path.exists(stem + extra) == analysed, f"{stem}{extra}")
check(not os.path.exists(os.path.join(out, "sub-03")), "the failed row left files behind")

cells = table("cells.tsv")
check({(r["subject"], r["session"]) for r in cells} == {("01", "1"), ("01", "2")}, "cells.tsv rows")
for sub, ses in (("01", "1"), ("01", "2")):
    report = open(os.path.join(out, f"sub-{sub}", f"ses-{ses}", "anat", f"sub-{sub}_ses-{ses}_report.tsv"), encoding="utf-8").read()
    rows = report.split("\nall\t", 1)[1].split("\n\n", 1)[0].splitlines()[1:]
    mine = [f"{r['cell']}\t{r['mean']}\t{r['sd']}" for r in cells if (r["subject"], r["session"]) == (sub, ses)]
    check(rows == mine, f"cells of {sub}/{ses} differ from the report's table: {rows} vs {mine}")
check(all(int(r["n"]) > 0 for r in cells), "cell pixel counts")
check(len([r for r in cells if r["session"] == "1"]) == 8 and len([r for r in cells if r["session"] == "2"]) == 10,
      "cell counts per session")
changes = table("changes.tsv")
check(len(changes) == 8 and all(r["subject"] == "01" and r["session_from"] == "1" and r["session_to"] == "2" for r in changes),
      f"changes.tsv: {changes}")
for r in changes:
    check(abs(float(r["mean_to"]) - float(r["mean_from"]) - float(r["change"])) < 1e-3, f"change {r}")
failed = table("failed.tsv")
check([(r["subject"], r["session"]) for r in failed] == [("03", "1")] and "パラメータ" in failed[0]["message"],
      f"failed.tsv: {failed}")
page = open(os.path.join(out, "group", "qa.html"), encoding="utf-8").read()
for sub, ses in (("01", "1"), ("01", "2")):
    check(f'src="../sub-{sub}/ses-{ses}/anat/sub-{sub}_ses-{ses}_qa.png"' in page, f"qa.html lacks {sub}/{ses}")
check("sub-02" not in page and "base64" not in page, "qa.html shows only the pictures, linked")
# Every file follows the umask; nothing of a work folder or temporary stays.
mask = os.umask(0); os.umask(mask)
for folder, dirs, names in os.walk(out):
    for name in names + dirs:
        check(not name.startswith(".vesk2d-"), f"left behind: {os.path.join(folder, name)}")
    for name in names:
        mode = os.stat(os.path.join(folder, name)).st_mode & 0o777
        check(mode == 0o666 & ~mask, f"{os.path.join(folder, name)}: mode {mode:o}")
for p in problems:
    print("FAIL:", p)
sys.exit(1 if problems else 0)
PY
}
