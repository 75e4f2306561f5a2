"""The files that make out a BIDS derivative dataset: dataset_description.json,
the dataset's README and .bidsignore (the files BIDS does not describe: the
group tables, the row records, the reports and quick looks, and ADC maps,
which have no BIDS suffix, and the knee tables and cells volumes of the rows
with labels)."""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cohort  # noqa: E402

DESCRIPTION = {
    "Name": "Vesk2D cartilage maps",
    "BIDSVersion": "1.8.0",
    "DatasetType": "derivative",
    "GeneratedBy": [{"Name": "Vesk2D", "Version": "1.20a",
                     "Description": "vesk2d-fit run by the Vesk2D cohort workflow"}],
}

BIDSIGNORE = """\
group/
logs/
**/*_report.tsv
**/*_qa.png
**/*_ADCmap.nii.gz
**/*_ADCmap.json
**/*_knee.tsv
**/*_cells.nii.gz
"""

README = """\
Vesk2D cartilage maps
=====================

Quantitative maps of knee cartilage fitted by vesk2d-fit (Vesk2D 1.20a), one
row of the cohort's manifest per subject and session:

- sub-S/ses-T/anat/sub-S_ses-T_<suffix>.nii.gz: the fitted map (T2map, R2map,
  T1map; ADCmap is not a BIDS suffix and is listed in .bidsignore), in the
  units of the BIDS quantitative maps (s, 1/s, mm^2/s), with its JSON sidecar
  (model, method, parameter values, input files and their SHA-256).
- sub-S/ses-T/anat/sub-S_ses-T_report.tsv and _qa.png: the report and the
  quick-look picture of a row with a region analysis.
- sub-S/ses-T/anat/sub-S_ses-T_knee.tsv and _cells.nii.gz: for a whole knee
  analysed from a label volume, the knee table (each cell's statistics pooled
  over the analysed slices) and the cells (region x 100 + layer x 10 +
  division) on the map's grid.
- group/: the cells, changes and failed rows of the cohort, the knee tables
  of all rows with labels and their changes, and the QA page.
- logs/rows/: the workflow's record of each row.
"""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--author", action="append", default=[], help="one of the config's authors")
    a = ap.parse_args()
    description = dict(DESCRIPTION, Authors=a.author or ["Vesk2D cohort workflow"])
    try:
        os.makedirs(a.out, exist_ok=True)
        cohort.remove_leftovers(a.out)
        cohort.write_file(os.path.join(a.out, "dataset_description.json"),
                          (json.dumps(description, indent=2, ensure_ascii=False) + "\n").encode())
        cohort.write_file(os.path.join(a.out, "README"), README.encode())
        cohort.write_file(os.path.join(a.out, ".bidsignore"), BIDSIGNORE.encode())
    except OSError as e:
        print(f"vesk2d cohort: {cohort.oserror_text(e)}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
