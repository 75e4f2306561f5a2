#!/usr/bin/python3
"""Label volumes for the tests of vesk2d-fit --labels, written with nibabel.

usage: label_volumes.py RAW NX NY NZ A00 A01 A02 A03 A10 ... A23 OUTDIR [DCM2NIIX.nii]

RAW holds NX x NY x NZ int16 labels, slice after slice, each top row first,
on the series' own grid, whose voxel-to-RAS affine is the 12 numbers given.
Writes into OUTDIR:
  series.nii.gz    the labels as int16 on that grid
  float.nii        the same as float32 (whole values)
  half.nii.gz      float32 with one voxel 2.5
  elsewhere.nii.gz the labels 500 mm away
  dcm2niix.nii.gz  the labels on dcm2niix's grid of the same series (rows
                   bottom first), checked against DCM2NIIX.nii (a file
                   dcm2niix wrote of one slice of the series) when given
"""
import sys

import nibabel as nib
import numpy as np

raw, nx, ny, nz = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
affine = np.eye(4)
affine[:3, :] = np.array([float(v) for v in sys.argv[5:17]]).reshape(3, 4)
out = sys.argv[17]
labels = np.fromfile(raw, dtype="<i2").reshape(nz, ny, nx).transpose(2, 1, 0)  # [i, j, k]


def save(data, aff, name):
    img = nib.Nifti1Image(data, aff)
    img.set_sform(aff, code=1)
    img.set_qform(aff, code=1)
    nib.save(img, out + "/" + name)


save(labels.astype(np.int16), affine, "series.nii.gz")
save(labels.astype(np.float32), affine, "float.nii")
half = labels.astype(np.float32)
half[0, 0, 0] = 2.5
save(half, affine, "half.nii.gz")
far = affine.copy()
far[:3, 3] += 500.0
save(labels.astype(np.int16), far, "elsewhere.nii.gz")

# dcm2niix's grid of the same series: rows stored bottom first (its second
# axis runs up the image). A file dcm2niix wrote of one of the slices, when
# given, must lie on that grid: the same in-plane axes and its origin that
# of one of the flipped grid's slices.
flipped = affine.copy()
flipped[:3, 3] += affine[:3, 1] * (ny - 1)
flipped[:3, 1] = -affine[:3, 1]
if len(sys.argv) > 18:
    ref = nib.load(sys.argv[18]).affine
    assert np.allclose(ref[:3, :2], flipped[:3, :2], atol=1e-4), (ref, flipped)
    steps = [np.allclose(ref[:3, 3], flipped[:3, 3] + k * flipped[:3, 2], atol=1e-3) for k in range(nz)]
    assert any(steps), (ref, flipped)
save(labels[:, ::-1, :].astype(np.int16), flipped, "dcm2niix.nii.gz")
