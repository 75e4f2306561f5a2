"""One manifest row: runs vesk2d-fit on it (arguments passed as a list, never
through a shell), puts its map into the derivatives in BIDS units with its
sidecar, the report and the quick-look picture beside it, and records how the
row went in its marker file. A row the tool refuses leaves nothing but the
marker, which names it with the tool's message; the job itself succeeds."""

import argparse
import array
import gzip
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cohort  # noqa: E402


def tool_args(row, threads):
    series = row["series"]
    args = ["--dicom" if os.path.isdir(series) else "--analyze", series]
    for column, option in (("model", "--model"), ("params", "--params"), ("method", "--method"),
                           ("polygon", "--polygon"), ("cuts", "--cuts"), ("regions", "--regions"),
                           ("layers", "--layers"), ("divisions", "--divisions"), ("analysis", "--analysis")):
        if row[column]:
            args += [option, row[column]]
    args += ["--threads", str(threads)]
    args += row["options"].split()
    return args


def write_atomically(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".tmp-")
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def scale_nifti(src, dst, factor, description):
    """Copies a single-file float32 NIfTI-1 (gzip) with every value times
    factor and a new description."""
    with gzip.open(src, "rb") as f:
        data = bytearray(f.read())
    if struct.unpack_from("<i", data, 0)[0] != 348 or struct.unpack_from("<h", data, 70)[0] != 16:
        raise ValueError(f"{src}: not a little-endian float32 NIfTI-1 file")
    offset = int(struct.unpack_from("<f", data, 108)[0])
    values = array.array("f")
    values.frombytes(bytes(data[offset:]))
    if sys.byteorder != "little":
        values.byteswap()
    if factor != 1.0:
        values = array.array("f", (v * factor for v in values))
    if sys.byteorder != "little":
        values.byteswap()
    data[148:228] = description.encode()[:79].ljust(80, b"\0")
    data[offset:] = values.tobytes()
    write_atomically(dst, gzip.compress(bytes(data), compresslevel=6, mtime=0))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--manifest", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--subject", required=True)
    ap.add_argument("--session", required=True)
    ap.add_argument("--threads", type=int, default=1)
    a = ap.parse_args()

    row = next(r for r in cohort.read_manifest(a.manifest)
               if r["subject"] == a.subject and r["session"] == a.session)
    stem = cohort.stem(row)
    target = cohort.session_dir(a.out, row)
    os.makedirs(target, exist_ok=True)
    analysed = bool(row["polygon"] or row["analysis"])
    marker = {"subject": row["subject"], "session": row["session"], "line": row["line"]}

    work = tempfile.mkdtemp(dir=target, prefix=".vesk2d-")
    try:
        fit = os.path.join(work, "fit.nii.gz")
        args = tool_args(row, a.threads) + ["--out-native", fit, "--sidecar"]
        if analysed:
            args += ["--out-report", os.path.join(work, "report.tsv"), "--out-png", os.path.join(work, "qa.png")]
        try:
            done = subprocess.run([cohort.tool_command()] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            status, out, err = done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")
        except OSError as e:
            status, out, err = 127, "", f"cannot run {cohort.tool_command()}: {e.strerror}"
        try:
            report = json.loads(out.strip().splitlines()[-1]) if out.strip() else {}
        except ValueError:
            report = {}
        if status != 0:
            # The tool's own reason (the first line of standard error, without
            # the usage text that may follow it).
            lines = [line for line in err.splitlines() if line.strip()]
            message = lines[0] if lines else f"vesk2d-fit exited with status {status}"
            if message.startswith("vesk2d-fit: "):
                message = message[len("vesk2d-fit: "):]
            marker.update(status="failed", exit=status, message=message)
        else:
            suffix = cohort.SUFFIX.get(report.get("fitModel"))
            if suffix is None:
                marker.update(status="failed", exit=0, message="the run gave no model to name its map by")
            else:
                unit, factor = cohort.BIDS_UNIT[suffix]
                final = os.path.join(target, f"{stem}_{suffix}")
                scale_nifti(fit, final + ".nii.gz", factor, f"Vesk2D {suffix} ({unit})")
                with open(os.path.join(work, "fit.json")) as f:
                    sidecar = json.load(f)
                sidecar["Units"] = unit
                write_atomically(final + ".json", (json.dumps(sidecar, indent=2, sort_keys=True) + "\n").encode())
                marker.update(status="done", exit=0, map=os.path.relpath(final + ".nii.gz", a.out),
                              cells=report.get("cells", []) if report.get("cellsDone") else [])
                if analysed:
                    for name, path in (("report.tsv", f"{stem}_report.tsv"), ("qa.png", f"{stem}_qa.png")):
                        os.replace(os.path.join(work, name), os.path.join(target, path))
                    marker["qa"] = os.path.relpath(os.path.join(target, f"{stem}_qa.png"), a.out)
                    marker["report"] = os.path.relpath(os.path.join(target, f"{stem}_report.tsv"), a.out)
                # A row that failed before leaves no stale outputs of another suffix.
                for other in set(cohort.SUFFIX.values()) - {suffix}:
                    for ext in (".nii.gz", ".json"):
                        p = os.path.join(target, f"{stem}_{other}{ext}")
                        if os.path.exists(p):
                            os.remove(p)
        if marker["status"] == "failed":
            # A failed row leaves no map behind, not even one of an earlier run.
            for name in os.listdir(target):
                if name.startswith(stem + "_"):
                    os.remove(os.path.join(target, name))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    # Folders left empty go; another row of the subject may be filling its
    # own session folder meanwhile, so a folder that is not empty stays.
    for folder in (target, os.path.dirname(target)):
        try:
            os.rmdir(folder)
        except OSError:
            break
    write_atomically(cohort.marker_path(a.out, row["subject"], row["session"]),
                     (json.dumps(marker, indent=1, sort_keys=True) + "\n").encode())


if __name__ == "__main__":
    main()
