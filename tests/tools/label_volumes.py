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
  dcm2niix.nii.gz  (with DCM2NIIX.nii) the labels on the grid of dcm2niix's
                   file of the same series: each of its voxels takes the
                   label of the series pixel at its centre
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

if len(sys.argv) > 18:
    ref = nib.load(sys.argv[18])
    shape = ref.shape[:3]
    ii, jj, kk = np.meshgrid(np.arange(shape[0]), np.arange(shape[1]), np.arange(shape[2]), indexing="ij")
    vox = np.stack([ii.ravel(), jj.ravel(), kk.ravel(), np.ones(ii.size)])
    world = ref.affine @ vox
    src = np.rint(np.linalg.inv(affine) @ world).astype(int)[:3]
    inside = np.all((src >= 0) & (src < np.array([[nx], [ny], [nz]])), axis=0)
    values = np.zeros(ii.size, dtype=np.int16)
    values[inside] = labels[src[0, inside], src[1, inside], src[2, inside]]
    save(values.reshape(shape), ref.affine, "dcm2niix.nii.gz")
