"""One manifest row: runs vesk2d-fit on it (arguments passed as a list, never
through a shell) with every output in a work folder inside the row's folder
out/sub-S/ses-T/anat/, then puts the map (written by the tool in BIDS units),
its sidecar, the report and the quick-look picture (and for a row with labels
the knee table and the cells volume) in place, and records how
the row went in its marker (logs/rows/) and which files it wrote in its
record (logs/written/).

Only files the record of an earlier run names are ever replaced or removed:
a row that fails, or no longer makes a file, removes what it wrote before and
nothing else. A row the tool refuses leaves nothing but the marker, which
names it with the tool's message; the job itself succeeds. Anything else that
goes wrong (a read-only or full disk) fails the job with one line."""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cohort  # noqa: E402


class RowFailed(Exception):
    pass


# The tool's note on a slice a label volume could not give an outline.
SKIPPED = re.compile(r"^(vesk2d-fit: )?series [0-9]+ slice [0-9]+ skipped: ")


def tool_args(row, threads):
    series = row["series"]
    args = ["--dicom" if os.path.isdir(series) else "--analyze", series]
    for column, option in (("model", "--model"), ("params", "--params"), ("method", "--method"),
                           ("polygon", "--polygon"), ("cuts", "--cuts"), ("regions", "--regions"),
                           ("layers", "--layers"), ("divisions", "--divisions"), ("analysis", "--analysis"),
                           ("labels", "--labels"), ("cartilage_label", "--cartilage-label"),
                           ("bone_label", "--bone-label")):
        if row.get(column):
            args += [option, row[column]]
    args += ["--threads", str(threads)]
    options = row["options"].split()
    # A row with labels is a whole knee: every slice of its series, unless
    # its options choose one slice (or say --all-slices themselves).
    if cohort.has_labels(row) and "--slice" not in options and "--all-slices" not in options:
        args.append("--all-slices")
    return args + options


def read_knee_table(path):
    """The rows of the tool's knee table as dicts of its columns, the values
    as the tool printed them."""
    with open(path, encoding="utf-8") as f:
        lines = [line.rstrip("\r\n") for line in f if line.strip()]
    header = lines[0].split("\t") if lines else []
    if header != cohort.KNEE_COLUMNS:
        raise RowFailed(f"the knee table has the header {header}, not {cohort.KNEE_COLUMNS}")
    rows = []
    for line in lines[1:]:
        fields = line.split("\t")
        if len(fields) != len(header):
            raise RowFailed(f"the knee table has a line of {len(fields)} fields: {line}")
        rows.append(dict(zip(header, fields)))
    return rows


def bids_sources(sources, out):
    """The sidecar's Sources as BIDS paths: each input relative to the
    dataset's root (out)."""
    return [os.path.relpath(s, out) if isinstance(s, str) and os.path.isabs(s) else s for s in sources]


def run_tool(args):
    try:
        done = subprocess.run([cohort.tool_command()] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except OSError as e:
        return 127, {}, f"cannot run {cohort.tool_command()}: {e.strerror}"
    out = done.stdout.decode("utf-8", "replace")
    err = done.stderr.decode("utf-8", "replace")
    try:
        report = json.loads(out.strip().splitlines()[-1]) if out.strip() else {}
    except ValueError:
        report = {}
    if done.returncode == 0:
        return 0, report, ""
    # The tool's own reason (the first line of standard error, without the
    # usage text that may follow it, nor the notes on the slices a label
    # volume skipped that come before it).
    lines = [line for line in err.splitlines() if line.strip() and not SKIPPED.match(line)]
    message = lines[0] if lines else f"vesk2d-fit exited with status {done.returncode}"
    if message.startswith("vesk2d-fit: "):
        message = message[len("vesk2d-fit: "):]
    return done.returncode, report, message


def make_outputs(row, out, work, threads, marker):
    """Runs the tool into work; the files to place as (work file, final name)
    and the marker's fields, or raises RowFailed with the reason."""
    stem = cohort.stem(row)
    analysed = bool(row["polygon"] or row["analysis"])
    knee = cohort.has_labels(row)
    fit = os.path.join(work, "fit.nii.gz")
    args = tool_args(row, threads) + ["--out-native", fit, "--sidecar", "--bids-units"]
    if analysed:
        args += ["--out-report", os.path.join(work, "report.tsv"), "--out-png", os.path.join(work, "qa.png")]
    if knee:
        args += ["--out-knee", os.path.join(work, "knee.tsv"), "--out-cells", os.path.join(work, "cells.nii.gz")]
    status, report, message = run_tool(args)
    if status != 0:
        marker["exit"] = status
        raise RowFailed(message)
    suffix = cohort.SUFFIX.get(report.get("fitModel"))
    if suffix is None:
        raise RowFailed("the run gave no model to name its map by")
    with open(os.path.join(work, "fit.json"), encoding="utf-8") as f:
        sidecar = json.load(f)
    sidecar["Sources"] = bids_sources(sidecar.get("Sources", []), out)
    cohort.write_file(os.path.join(work, "map.json"),
                      (json.dumps(sidecar, indent=2, sort_keys=True) + "\n").encode("utf-8"), temp_dir=work)
    files = [(fit, f"{stem}_{suffix}.nii.gz"), (os.path.join(work, "map.json"), f"{stem}_{suffix}.json")]
    marker["map"] = f"{stem}_{suffix}.nii.gz"
    if analysed:
        files += [(os.path.join(work, "report.tsv"), f"{stem}_report.tsv"),
                  (os.path.join(work, "qa.png"), f"{stem}_qa.png")]
        marker["report"] = f"{stem}_report.tsv"
        marker["qa"] = f"{stem}_qa.png"
    if knee:
        files += [(os.path.join(work, "knee.tsv"), f"{stem}_knee.tsv"),
                  (os.path.join(work, "cells.nii.gz"), f"{stem}_cells.nii.gz")]
        marker["kneeTable"] = f"{stem}_knee.tsv"
        marker["cellsVolume"] = f"{stem}_cells.nii.gz"
        marker["knee"] = read_knee_table(os.path.join(work, "knee.tsv"))
        # Which slices the labels gave an outline, and why the others not.
        marker["slicesAnalysed"] = report.get("knee", {}).get("slicesAnalysed")
        marker["skipped"] = [text for s in report.get("slices", []) if not s.get("analysed", True)
                             for text in s.get("messages", [])]
    # The cells of one outline's report; a whole knee's (whose JSON cells are
    # one slice's) are its knee table's.
    marker["cells"] = report.get("cells", []) if report.get("cellsDone") and not knee else []
    return files


def remove(paths):
    for p in paths:
        try:
            os.remove(p)
        except FileNotFoundError:
            pass


def run(row, out, threads):
    stem = cohort.stem(row)
    folder = cohort.row_dir(out, row)
    marker_file = cohort.marker_path(out, row["subject"], row["session"])
    record_file = cohort.record_path(out, row["subject"], row["session"])
    earlier = cohort.recorded_files(out, row, cohort.read_marker(record_file))
    stamp = cohort.fingerprint(row)
    marker = {"subject": row["subject"], "session": row["session"], "line": row["line"]}
    os.makedirs(folder, exist_ok=True)
    for f in (marker_file, record_file):
        os.makedirs(os.path.dirname(f), exist_ok=True)
    cohort.remove_leftovers(folder)
    work = tempfile.mkdtemp(dir=folder, prefix=cohort.WORK_PREFIX)

    def record(names):
        # The record goes through the work folder, so that a killed run
        # leaves its temporary where the next run of this row removes it.
        cohort.write_file(record_file, (json.dumps({"fingerprint": stamp, "files": sorted(set(names))}, indent=1)
                                        + "\n").encode("utf-8"), temp_dir=work)

    try:
        placed = []
        written = []
        try:
            files = make_outputs(row, out, work, threads, marker)
            targets = [os.path.join(folder, name) for _, name in files]
            for target in targets:
                if os.path.lexists(target) and target not in earlier:
                    raise RowFailed(f"{target} exists and this workflow did not write it: move it away")
            # Recorded before they are placed: a run killed meanwhile leaves
            # nothing the next run would not know as its own.
            written = [name for _, name in files]
            record(written + [os.path.basename(p) for p in earlier])
            # Every file in place, or none: a rename that fails takes back
            # the ones before it.
            for (source, name), target in zip(files, targets):
                os.replace(source, target)
                placed.append(target)
            remove(p for p in earlier if p not in targets)
            marker.update(status="done", exit=0)
            marker.update({k: os.path.join(os.path.relpath(folder, out), marker[k])
                           for k in cohort.MARKER_FILES if k in marker})
        except (RowFailed, OSError) as e:
            remove(placed)
            remove(earlier)
            for k in cohort.MARKER_FILES + ("cells", "knee", "slicesAnalysed", "skipped"):
                marker.pop(k, None)
            marker.update(status="failed", message=str(e) if isinstance(e, RowFailed) else cohort.oserror_text(e))
            marker.setdefault("exit", 0)
            written = []
        record(written)
        cohort.write_file(marker_file, (json.dumps(marker, indent=1, sort_keys=True) + "\n").encode("utf-8"),
                          temp_dir=work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        # Folders left empty go; another row of the subject may be filling its
        # own session folder meanwhile, so a folder that is not empty stays.
        for f in (folder, os.path.dirname(folder), os.path.dirname(os.path.dirname(folder))):
            try:
                os.rmdir(f)
            except OSError:
                break


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--row", required=True, help="the row as JSON (from the manifest when the run started)")
    ap.add_argument("--out", required=True)
    ap.add_argument("--threads", type=int, default=1)
    a = ap.parse_args()
    row = json.loads(a.row)
    try:
        run(row, a.out, a.threads)
    except OSError as e:
        print(f"vesk2d cohort: row sub-{row['subject']} ses-{row['session']} (manifest line {row['line']}): "
              f"{cohort.oserror_text(e)}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
