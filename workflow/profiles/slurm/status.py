#!/usr/bin/env python3
"""Snakemake's cluster status command for Slurm: prints success, running or
failed for a job id, read from `scontrol show job` (no accounting needed)."""

import subprocess
import sys
import time

RUNNING = {"PENDING", "CONFIGURING", "RUNNING", "COMPLETING", "SUSPENDED", "REQUEUED", "REQUEUE_HOLD",
           "REQUEUE_FED", "RESIZING", "SIGNALING", "STAGE_OUT", "STOPPED", "RESV_DEL_HOLD"}


def state_of(job):
    for attempt in range(5):
        done = subprocess.run(["scontrol", "show", "job", job], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              universal_newlines=True)
        if done.returncode == 0:
            for word in done.stdout.split():
                if word.startswith("JobState="):
                    return word.split("=", 1)[1]
        elif "Invalid job id" in done.stderr:
            # The controller forgets a job some minutes after it ends
            # (MinJobAge); Snakemake asks long before that.
            return "UNKNOWN"
        time.sleep(1 + attempt)
    return None  # the controller did not answer: ask again later


def main():
    job = sys.argv[1].split(";")[0]  # sbatch --parsable may add ";cluster"
    state = state_of(job)
    if state is None or state in RUNNING:
        print("running")
    elif state == "COMPLETED":
        print("success")
    else:
        print("failed")


if __name__ == "__main__":
    main()
