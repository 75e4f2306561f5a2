# The rules of the cohort workflow (variables from the Snakefile): one rule
# per manifest row, so that every file a row made is declared as its output
# and a missing one is made again.

import json

localrules: all, dataset_description, group


rule dataset_description:
    output:
        [os.path.join(OUT, name) for name in DATASET_FILES],
    params:
        python=PYTHON,
        script=os.path.join(SCRIPTS, "dataset.py"),
        out=OUT,
        authors=lambda w: [a for name in AUTHORS for a in ("--author", name)],
    shell:
        "{params.python:q} {params.script:q} --out {params.out:q} {params.authors:q}"


ROW_FILES = []  # what the rows made, asked for by the rule all


def row_rule(row):
    marker = cohort.marker_path(OUT, row["subject"], row["session"])
    # What the row depends on: its columns and the names, sizes and times of
    # its input files (and of every file in a series folder). A change in any
    # of them runs the row again.
    stamp = cohort.fingerprint(row)
    # The files the last run of this row made, when the row is unchanged
    # since: declared as outputs, so that a deleted one is made again. A
    # changed row declares only its record; the row's script removes what it
    # no longer makes.
    record = cohort.read_marker(cohort.record_path(OUT, row["subject"], row["session"]))
    made = cohort.recorded_files(OUT, row, record) if record and record.get("fingerprint") == stamp else []
    # Snakemake looks for missing outputs only among the files asked for.
    ROW_FILES.extend(made)

    rule:
        name: f"row_{row['subject']}_{row['session']}"
        # No input files are declared: the stamp in params covers them (their
        # sizes and times), a missing one fails its row alone (the tool says
        # which), and braces in their paths would be read as wildcards.
        output:
            [marker] + made,
        params:
            stamp=stamp,
            # Through a function: braces in its paths are not wildcards.
            row=lambda w, text=json.dumps(row, ensure_ascii=True, sort_keys=True): text,
            python=PYTHON,
            script=os.path.join(SCRIPTS, "run_row.py"),
            out=OUT,
        threads: 1
        resources:
            mem_mb=1000,
            runtime=30,
        shell:
            "{params.python:q} {params.script:q} --row {params.row:q} --out {params.out:q} --threads {threads}"


for _row in ROWS:
    row_rule(_row)


rule group:
    input:
        [cohort.marker_path(OUT, r["subject"], r["session"]) for r in ROWS],
    output:
        [os.path.join(OUT, "group", table) for table in GROUP_TABLES],
    params:
        python=PYTHON,
        script=os.path.join(SCRIPTS, "group_tables.py"),
        out=OUT,
        markers=[cohort.marker_path(OUT, r["subject"], r["session"]) for r in ROWS],
    shell:
        "{params.python:q} {params.script:q} --out {params.out:q} {params.markers:q}"
