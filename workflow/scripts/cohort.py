"""The cohort manifest and the names of the derivatives, shared by the
Snakefile and the scripts of its rules."""

import os
import re

REQUIRED = ["subject", "session", "series", "params", "model", "method", "polygon", "cuts",
            "regions", "layers", "divisions", "analysis"]
OPTIONAL = ["options"]
PATH_COLUMNS = ["series", "params", "polygon", "cuts", "analysis"]
LABEL = re.compile(r"^[A-Za-z0-9]+$")

# The suffix of the map by the tool's model number, and the factor that takes
# the tool's unit to the unit of the derivatives.
SUFFIX = {1: "T2map", 2: "R2map", 3: "T1map", 4: "T1map", 5: "ADCmap"}
BIDS_UNIT = {"T2map": ("s", 0.001), "T1map": ("s", 0.001), "R2map": ("1/s", 1.0), "ADCmap": ("mm2/s", 1.0)}


class ManifestError(Exception):
    pass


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
    lines = [(n, line) for n, line in enumerate(text.splitlines(), 1) if line.strip()]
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
        row = {name: value.strip() for name, value in zip(header, fields)}
        row.setdefault("options", "")
        row["line"] = n
        for key in ("subject", "session"):
            if not LABEL.match(row[key]):
                raise ManifestError(f"manifest {path} line {n}: {key} '{row[key]}' is not a label of letters and digits")
        if not row["series"]:
            raise ManifestError(f"manifest {path} line {n}: no series")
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


def session_dir(out, row):
    return os.path.join(out, f"sub-{row['subject']}", f"ses-{row['session']}")


def marker_path(out, subject, session):
    return os.path.join(out, "logs", "rows", f"sub-{subject}_ses-{session}.json")


def tool_command():
    """The vesk2d-fit to run: $VESK2D_FIT, else the one on PATH."""
    return os.environ.get("VESK2D_FIT") or "vesk2d-fit"
