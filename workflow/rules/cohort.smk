# The rules of the cohort workflow (variables from the Snakefile).

localrules: all, dataset_description, group


def row_of(w):
    return BY_KEY[(w.subject, w.session)]


def row_inputs(w):
    # Only files that exist are inputs: a missing one fails its row alone
    # (the tool says which), not the whole run.
    row = row_of(w)
    return [row[c] for c in cohort.PATH_COLUMNS if row[c] and os.path.exists(row[c])]


def row_params(w):
    # Everything the row's run depends on: a change in any of them runs the
    # row again, and so does a missing input file that appears.
    row = dict(row_of(w))
    row.pop("line")
    row["present"] = [c for c in cohort.PATH_COLUMNS if row[c] and os.path.exists(row[c])]
    return sorted(row.items())


rule dataset_description:
    output:
        os.path.join(OUT, "dataset_description.json"),
    run:
        import json
        with open(output[0], "w") as f:
            json.dump({"Name": "Vesk2D cartilage maps", "BIDSVersion": "1.8.0", "DatasetType": "derivative",
                       "GeneratedBy": [{"Name": "Vesk2D", "Version": "1.20a",
                                        "Description": "vesk2d-fit run by the Vesk2D cohort workflow"}]},
                      f, indent=2)
            f.write("\n")


rule row:
    input:
        row_inputs,
    output:
        os.path.join(OUT, "logs", "rows", "sub-{subject}_ses-{session}.json"),
    params:
        row=row_params,
        python=PYTHON,
        script=os.path.join(SCRIPTS, "run_row.py"),
        manifest=MANIFEST,
        out=OUT,
    threads: 1
    resources:
        mem_mb=1000,
        runtime=30,
    shell:
        "{params.python:q} {params.script:q} --manifest {params.manifest:q} --out {params.out:q}"
        " --subject {wildcards.subject} --session {wildcards.session} --threads {threads}"


rule group:
    input:
        markers=[cohort.marker_path(OUT, r["subject"], r["session"]) for r in ROWS],
        manifest=MANIFEST,
    output:
        expand(os.path.join(OUT, "group", "{table}"), table=GROUP_TABLES),
    params:
        python=PYTHON,
        script=os.path.join(SCRIPTS, "group_tables.py"),
        out=OUT,
    shell:
        "{params.python:q} {params.script:q} --manifest {input.manifest:q} --out {params.out:q}"
