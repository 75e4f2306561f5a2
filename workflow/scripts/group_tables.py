"""The group tables of a cohort from the row markers, in manifest order:
group/cells.tsv, group/changes.tsv, group/failed.tsv, the QA page
group/qa.html, and from the rows with labels group/knee_cells.tsv and
group/knee_changes.tsv. The markers are given in the order of the manifest as it was
when the run started; the manifest is not read again."""

import argparse
import html
import json
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cohort  # noqa: E402


def number(v):
    """As the report prints its numbers: six significant digits, general form."""
    return "" if v is None else "%g" % v


def clean(text):
    return " ".join(str(text).split())  # one line, no tabs


# The pictures of the QA page: each linked by its path from group/.
PICTURE_STYLE = "img{max-width:100%;height:auto;border:1px solid #555}"


def picture(out, m):
    link = urllib.parse.quote(os.path.relpath(os.path.join(out, m["qa"]), os.path.join(out, "group")))
    label = html.escape(f"sub-{m['subject']} ses-{m['session']}")
    return (f"<figure><a href=\"{link}\"><img src=\"{link}\" alt=\"{label}\"></a>"
            f"<figcaption>{label}</figcaption></figure>\n")


def tables(out, markers):
    """The four files as (name, text)."""
    cells = ["subject\tsession\tcell\tregion\tlayer\tdivision\tmean\tsd\tn\n"]
    failed = ["subject\tsession\tline\tmessage\n"]
    by_subject = {}
    pictures = []
    for m in markers:
        if m["status"] != "done":
            failed.append(f"{m['subject']}\t{m['session']}\t{m['line']}\t{clean(m.get('message', ''))}\n")
            continue
        if m.get("qa"):
            pictures.append(m)
        if not m.get("cells"):
            continue
        by_subject.setdefault(m["subject"], []).append(m)
        for c in m["cells"]:
            cells.append(f"{m['subject']}\t{m['session']}\t{c['cell']}\t{c['region']}\t{c['layer']}\t"
                         f"{c['division']}\t{number(c['mean'])}\t{number(c['sd'])}\t{c['n']}\n")

    changes = ["subject\tsession_from\tsession_to\tcell\tmean_from\tmean_to\tchange\n"]
    for subject, visits in by_subject.items():
        for before, after in zip(visits, visits[1:]):
            means = {c["cell"]: c["mean"] for c in before["cells"]}
            for c in after["cells"]:
                if c["cell"] in means:
                    changes.append(f"{subject}\t{before['session']}\t{after['session']}\t{c['cell']}\t"
                                   f"{number(means[c['cell']])}\t{number(c['mean'])}\t"
                                   f"{number(c['mean'] - means[c['cell']])}\n")

    knee_cells, knee_changes = knee_tables(markers)

    page = ["<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Vesk2D quick look</title>\n",
            "<style>body{font-family:sans-serif;background:#222;color:#eee}figure{display:inline-block;"
            "margin:8px;max-width:calc(100% - 16px)}" + PICTURE_STYLE + "</style></head><body>\n",
            f"<h1>Quick look: {len(pictures)} of {len(markers)} rows</h1>\n"]
    for m in pictures:
        page.append(picture(out, m))
    if len(failed) > 1:
        page.append(f"<p>{len(failed) - 1} rows failed: see failed.tsv</p>\n")
    page.append("</body></html>\n")

    return [("cells.tsv", cells), ("changes.tsv", changes), ("failed.tsv", failed), ("qa.html", page),
            ("knee_cells.tsv", knee_cells), ("knee_changes.tsv", knee_changes)]


def knee_tables(markers):
    """knee_cells.tsv: every row of each knee table, after its subject and
    session, as the tool printed it. knee_changes.tsv: for each subject, each
    pair of consecutive sessions with knee tables (in manifest order) and each
    row (region, layer, division, the `all` rows among them) both have, the
    means and the change."""
    columns = cohort.KNEE_COLUMNS
    cells = ["subject\tsession\t" + "\t".join(columns) + "\n"]
    by_subject = {}
    for m in markers:
        if m["status"] != "done" or not m.get("knee"):
            continue
        by_subject.setdefault(m["subject"], []).append(m)
        for r in m["knee"]:
            cells.append(f"{m['subject']}\t{m['session']}\t" + "\t".join(r[c] for c in columns) + "\n")
    changes = ["subject\tsession_from\tsession_to\tregion\tlayer\tdivision\tmean_from\tmean_to\tchange\n"]
    key = ("region", "layer", "division")
    for subject, visits in by_subject.items():
        for before, after in zip(visits, visits[1:]):
            means = {tuple(r[k] for k in key): r["mean"] for r in before["knee"]}
            for r in after["knee"]:
                cell = tuple(r[k] for k in key)
                if cell in means:
                    change = number(float(r["mean"]) - float(means[cell]))
                    changes.append(f"{subject}\t{before['session']}\t{after['session']}\t" + "\t".join(cell) +
                                   f"\t{means[cell]}\t{r['mean']}\t{change}\n")
    return cells, changes


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("markers", nargs="*")
    a = ap.parse_args()
    markers = []
    for path in a.markers:
        m = cohort.read_marker(path)
        if m is None or "status" not in m:
            print(f"vesk2d cohort: cannot read the row record {path}; run the workflow again to remake it",
                  file=sys.stderr)
            sys.exit(1)
        markers.append(m)
    group = os.path.join(a.out, "group")
    try:
        os.makedirs(group, exist_ok=True)
        cohort.remove_leftovers(group)
        for name, text in tables(a.out, markers):
            cohort.write_file(os.path.join(group, name), "".join(text).encode("utf-8"))
    except OSError as e:
        print(f"vesk2d cohort: group tables: {cohort.oserror_text(e)}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
