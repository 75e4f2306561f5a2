#!/usr/bin/python3
"""make-samples' knee study as another tool reads it: dcm2niix stacks every
one of its files (the localiser, and the T2 series as one volume of 5 slices
per echo), and the voxel centres of its echo volume are those of
vesk2d-fit --all-slices' map volume of the same series, to 0.01 mm.

Usage: knee_study_dcm2niix.py VESK2D_FIT MAKE_SAMPLES
"""
import glob
import json
import os
import subprocess
import sys
import tempfile

import nibabel
import numpy as np


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def main():
    fit_tool, make_samples = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        samples = os.path.join(work, "samples")
        subprocess.run([make_samples, samples], check=True, stdout=subprocess.DEVNULL)
        study = os.path.join(samples, "knee_study")

        out = os.path.join(work, "dcm2niix")
        os.makedirs(out)
        run = subprocess.run(["dcm2niix", "-m", "n", "-z", "n", "-b", "n", "-f", "%s_%e", "-o", out, study],
                             capture_output=True, text=True)
        print(run.stdout)
        if run.returncode != 0:
            fail("dcm2niix exit %d: %s" % (run.returncode, run.stderr))
        volumes = sorted(os.path.basename(p) for p in glob.glob(os.path.join(out, "*.nii")))
        expected = ["1_1.nii"] + ["5_%d.nii" % e for e in range(1, 9)]
        if volumes != expected:
            fail("dcm2niix wrote %s, not one volume for the localiser and one per echo %s" % (volumes, expected))
        shapes = {v: nibabel.load(os.path.join(out, v)).shape for v in volumes}
        stacked = sum(int(np.prod(s[2:])) for s in shapes.values())
        if stacked != 41 or any(shapes[v][:2] != (256, 256) for v in volumes):
            fail("dcm2niix stacked %d of the 41 files: %s" % (stacked, shapes))
        for v in expected[1:]:
            if shapes[v] != (256, 256, 5):
                fail("%s is %s, not 256 x 256 x 5" % (v, shapes[v]))

        ours = os.path.join(work, "t2.nii")
        run = subprocess.run([fit_tool, "--dicom", study, "--series", "2", "--all-slices", "--out-native", ours],
                             capture_output=True, text=True)
        if run.returncode != 0:
            fail("vesk2d-fit exit %d: %s %s" % (run.returncode, run.stdout, run.stderr))
        report = json.loads(run.stdout)
        if len(report["slices"]) != 5:
            fail("vesk2d-fit fitted %d slices, not 5" % len(report["slices"]))

        theirs = nibabel.load(os.path.join(out, "5_1.nii"))
        mine = nibabel.load(ours)
        if mine.shape[:3] != (256, 256, 5):
            fail("the map volume is %s, not 256 x 256 x 5" % (mine.shape,))
        # Every voxel centre of ours, found in theirs: it must fall on a voxel
        # centre there (to 0.01 mm), each voxel of theirs met exactly once.
        i, j, k = np.meshgrid(np.arange(256), np.arange(256), np.arange(5), indexing="ij")
        grid = np.stack([i.ravel(), j.ravel(), k.ravel(), np.ones(i.size)])
        world = mine.affine @ grid
        index = np.linalg.inv(theirs.affine) @ world
        nearest = np.rint(index)
        there = theirs.affine @ nearest
        distance = np.max(np.linalg.norm((there - world)[:3], axis=0))
        inside = np.all((nearest[:3] >= 0) & (nearest[:3] < np.array(theirs.shape[:3])[:, None]))
        unique = len({tuple(c) for c in nearest[:3].T.astype(int)})
        print("largest distance between voxel centres: %.6f mm; inside: %s; distinct: %d of %d"
              % (distance, inside, unique, grid.shape[1]))
        if not inside or unique != grid.shape[1]:
            fail("the voxel grids differ: some centres of ours lie outside dcm2niix's volume or meet one voxel twice")
        if distance > 0.01:
            fail("voxel centres differ by %.6f mm (more than 0.01 mm)" % distance)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()
