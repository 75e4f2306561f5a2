"""The cohort manifest, the names of the derivatives and the small file
routines shared by the Snakefile and the scripts of its rules."""

import hashlib
import json
import os
import re
import secrets
import shutil

REQUIRED = ["subject", "session", "series", "params", "model", "method", "polygon", "cuts",
            "regions", "layers", "divisions", "analysis"]
# A whole knee from a label volume: `labels` (NIfTI) with the plate's and the
# bone's label numbers.
LABEL_COLUMNS = ["labels", "cartilage_label", "bone_label"]
OPTIONAL = ["options"] + LABEL_COLUMNS
PATH_COLUMNS = ["series", "params", "polygon", "cuts", "analysis", "labels"]
LABEL = re.compile(r"^[A-Za-z0-9]+$")

# The suffix of the map by the tool's model number. The tool writes the map in
# the units of the BIDS quantitative maps itself (--bids-units). ADC has no
# BIDS suffix: its maps keep the name ADCmap and are listed in .bidsignore.
SUFFIX = {1: "T2map", 2: "R2map", 3: "T1map", 4: "T1map", 5: "ADCmap", 6: "T2map"}
BIDS_SUFFIXES = {"T2map", "R2map", "T1map"}
# The longest ending a row's file gets after its stem (see row_files).
LONGEST_ENDING = len("_ADCmap.nii.gz")
NAME_MAX = 255

# Options a row may not give in its `options`: every output is the
# workflow's to name (a row writes only inside `out`), and what a column
# gives is given there, so that a change of it is seen.
WORKFLOW_OPTIONS = {"--sidecar", "--bids-units", "--info", "--list", "--help", "-h", "--threads"}
COLUMN_OPTIONS = {"--analyze": "series", "--dicom": "series", "--model": "model", "--params": "params",
                  "--method": "method", "--polygon": "polygon", "--cuts": "cuts", "--regions": "regions",
                  "--layers": "layers", "--divisions": "divisions", "--analysis": "analysis",
                  "--labels": "labels", "--cartilage-label": "cartilage_label", "--bone-label": "bone_label"}
WHOLE_NUMBER = re.compile(r"^[0-9]+$")

# The marker's keys that name a file of the row (relative to out when done).
MARKER_FILES = ("map", "report", "qa", "kneeTable", "cellsVolume")
# The knee table's columns (vesk2d-fit --out-knee).
KNEE_COLUMNS = ["region", "layer", "division", "mean", "sd", "n", "slices"]

# Work folders and temporaries of the workflow all start so; whatever of
# them a killed run left is removed by the next run of the same step.
WORK_PREFIX = ".vesk2d-"


class ManifestError(Exception):
    pass


def options_problem(options):
    """What is wrong with a row's options, or None."""
    for word in options.split():
        if word.startswith("--out"):
            return (f"option {word}: a row's outputs are the workflow's to name (all inside out); "
                    "leave it out of options")
        if word in WORKFLOW_OPTIONS:
            return f"option {word}: the workflow gives it itself; leave it out of options"
        if word in COLUMN_OPTIONS:
            return f"option {word}: give it in the column '{COLUMN_OPTIONS[word]}'"
    return None


def labels_problem(row):
    """What is wrong with a row's label columns, or None."""
    numbers = [c for c in ("cartilage_label", "bone_label") if row[c]]
    if not row["labels"]:
        if numbers:
            return f"{numbers[0]} '{row[numbers[0]]}' without a label volume in the column 'labels'"
        return None
    for column in ("cartilage_label", "bone_label"):
        value = row[column]
        if not value:
            return f"labels need the column '{column}' (a whole number above 0)"
        if not WHOLE_NUMBER.match(value) or int(value) == 0:
            return f"{column} '{value}' is not a whole number above 0"
    if int(row["cartilage_label"]) == int(row["bone_label"]):
        return f"cartilage_label and bone_label are both {int(row['bone_label'])}: give the plate and the bone apart"
    for column in ("polygon", "cuts", "analysis"):
        if row[column]:
            return f"the labels make the outline and cuts: leave '{column}' empty in a row with labels"
    return None


def read_manifest(path):
    """The rows of a manifest, in order, each a dict of its columns with the
    paths made absolute (relative ones are taken from the manifest's folder),
    and "line" its line number. Raises ManifestError naming what is wrong."""
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError as e:
        raise ManifestError(f"cannot read the manifest {path}: {e.strerror}")
    try:
        text = raw.decode("utf-8-sig")  # a byte-order mark is dropped
    except UnicodeDecodeError as e:
        raise ManifestError(f"manifest {path}: not UTF-8 text ({e.reason} at byte {e.start})")
    base = os.path.dirname(os.path.abspath(path))
    # Lines end at LF (CR LF) only: U+0085, U+2028 and the other characters
    # str.splitlines() also breaks at may stand in a path.
    lines = [(n, line[:-1] if line.endswith("\r") else line) for n, line in enumerate(text.split("\n"), 1)]
    lines = [(n, line) for n, line in lines if line.strip()]
    if not lines:
        raise ManifestError(f"manifest {path}: no header line")
    header = [name.strip() for name in lines[0][1].split("\t")]
    for name in REQUIRED:
        if name not in header:
            raise ManifestError(f"manifest {path}: the header line has no column '{name}'")
    rows, seen = [], {}
    for n, line in lines[1:]:
        fields = line.split("\t")
        if len(fields) > len(header):
            raise ManifestError(f"manifest {path} line {n}: {len(fields)} fields, the header names {len(header)}")
        fields += [""] * (len(header) - len(fields))
        row = {name: value.strip(" \r\n\t") for name, value in zip(header, fields)}
        for name in OPTIONAL:
            row.setdefault(name, "")
        row["line"] = n
        for key in ("subject", "session"):
            if not LABEL.match(row[key]):
                raise ManifestError(f"manifest {path} line {n}: {key} '{row[key]}' is not a label of letters and digits")
        if len(stem(row).encode()) + LONGEST_ENDING > NAME_MAX:
            raise ManifestError(f"manifest {path} line {n}: subject and session labels too long for a file name "
                                f"(at most {NAME_MAX - LONGEST_ENDING - len('sub-_ses-')} characters together)")
        if not row["series"]:
            raise ManifestError(f"manifest {path} line {n}: no series")
        problem = options_problem(row["options"]) or labels_problem(row)
        if problem:
            raise ManifestError(f"manifest {path} line {n}: {problem}")
        for name in ("cartilage_label", "bone_label"):
            if row[name]:
                row[name] = str(int(row[name]))
        key = (row["subject"], row["session"])
        if key in seen:
            raise ManifestError(f"manifest {path}: lines {seen[key]} and {n} both give subject {key[0]} session {key[1]}")
        seen[key] = n
        for name in PATH_COLUMNS:
            if row[name]:
                row[name] = os.path.normpath(os.path.join(base, row[name]))
        rows.append(row)
    return rows


def stem(row):
    return f"sub-{row['subject']}_ses-{row['session']}"


def has_labels(row):
    return bool(row.get("labels"))


def session_dir(out, row):
    return os.path.join(out, f"sub-{row['subject']}", f"ses-{row['session']}")


def row_dir(out, row):
    """The folder of a row's files: the BIDS datatype folder of its map."""
    return os.path.join(session_dir(out, row), "anat")


def marker_path(out, subject, session):
    return os.path.join(out, "logs", "rows", f"sub-{subject}_ses-{session}.json")


def record_path(out, subject, session):
    """The workflow's record of the files it wrote for a row (kept apart from
    the marker, which Snakemake removes before it runs the row again)."""
    return os.path.join(out, "logs", "written", f"sub-{subject}_ses-{session}.json")


def tool_command():
    """The vesk2d-fit to run: $VESK2D_FIT, else the one on PATH."""
    return os.environ.get("VESK2D_FIT") or "vesk2d-fit"


def input_files(row):
    """The row's input files and folders that exist now; an Analyze .img
    brings its .hdr."""
    files = []
    for column in PATH_COLUMNS:
        path = row[column]
        if not path or not os.path.exists(path):
            continue
        files.append(path)
        if column == "series" and os.path.isfile(path) and path.lower().endswith(".img"):
            for hdr in (path[:-4] + ".hdr", path[:-4] + ".HDR"):
                if os.path.exists(hdr):
                    files.append(hdr)
                    break
    return files


def _stat_entry(path):
    try:
        s = os.stat(path)
    except OSError:
        return None
    return [s.st_size, s.st_mtime_ns]


def fingerprint(row):
    """A digest of everything a row's run depends on: its columns and, for
    each input, its size and time, and for a series folder the names, sizes
    and times of every file in it (a file changed in place changes it)."""
    # Empty label columns leave it as it was before rows could have labels.
    what = {k: v for k, v in row.items() if k != "line" and not (k in LABEL_COLUMNS and not v)}
    stats = {}
    for path in input_files(row):
        if os.path.isdir(path):
            listing = []
            for folder, dirs, names in os.walk(path):
                dirs.sort()
                for name in sorted(names):
                    full = os.path.join(folder, name)
                    listing.append([os.path.relpath(full, path), _stat_entry(full)])
            stats[path] = listing
        else:
            stats[path] = _stat_entry(path)
    what["inputs"] = stats
    # ASCII text: names of bytes that are not UTF-8 come as \udcXX escapes.
    text = json.dumps(what, sort_keys=True, ensure_ascii=True)
    return hashlib.sha256(text.encode("ascii")).hexdigest()


def read_marker(path):
    """A row's record of an earlier run, or None."""
    try:
        with open(path, encoding="utf-8") as f:
            marker = json.load(f)
    except (OSError, ValueError):
        return None
    return marker if isinstance(marker, dict) else None


def recorded_files(out, row, record):
    """The files a row's record says the workflow wrote, as paths under out;
    only names of that row in its own folder count, whatever the record holds."""
    if not record or not isinstance(record.get("files"), list):
        return []
    folder, prefix = row_dir(out, row), stem(row) + "_"
    files = []
    for name in record["files"]:
        if isinstance(name, str) and "/" not in name and name.startswith(prefix):
            files.append(os.path.join(folder, name))
    return files


def remove_leftovers(folder):
    """Removes the work folders and temporaries a killed run left in folder."""
    try:
        names = os.listdir(folder)
    except OSError:
        return
    for name in names:
        if name.startswith(WORK_PREFIX):
            path = os.path.join(folder, name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path, ignore_errors=True)
            else:
                try:
                    os.unlink(path)
                except OSError:
                    pass


def write_file(path, data, temp_dir=None):
    """Writes data to path through a temporary (in temp_dir, else beside
    path) renamed over it when complete. The file gets 0666 less the umask,
    as the tool's outputs do; the temporary's short name keeps long target
    names within the limit. Nothing is left behind when it fails."""
    folder = temp_dir or os.path.dirname(path)
    while True:
        temp = os.path.join(folder, WORK_PREFIX + "tmp-" + secrets.token_hex(6))
        try:
            fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
            break
        except FileExistsError:
            continue
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(temp, path)
    except BaseException:
        try:
            os.unlink(temp)
        except OSError:
            pass
        raise


def oserror_text(e):
    """One line for an OSError: what failed and why."""
    where = e.filename if e.filename is not None else ""
    return f"{where}: {e.strerror}" if where else (e.strerror or str(e))
