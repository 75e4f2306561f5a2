#!/usr/bin/env bash
# Cost of the labels: vesk2d-fit --all-slices on a study of 20 slices of
# 256 x 256 pixels and 8 echoes, with and without --labels (a femoral-like
# plate on bone in every slice, 3 regions x 3 layers x 5 divisions). Each is
# timed over several runs (median printed), then the ratio.
#   bench/knee_labels.sh [VESK2D_FIT] [RUNS]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
VESK2D_FIT=$(realpath "${1:-$repo/build/release/vesk2d-fit}")
runs=${2:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work" <<'PY'
import os, sys
import numpy as np
import nibabel as nib
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

d = sys.argv[1]
os.makedirs(d + "/study")
n, slices, echoes = 256, 20, [10.0 * (k + 1) for k in range(8)]
yy, xx = np.mgrid[0:n, 0:n]
r = np.hypot(xx - 128.0, yy - 100.0)
labels = np.zeros((n, n), np.int16)
labels[r <= 60] = 1                      # bone
plate = (r > 60) & (r <= 67) & (yy > 100)
labels[plate] = 2                        # cartilage
depth = np.clip((r - 60) / 7.0, 0, 1)
t2 = np.where(plate, 25 + 35 * depth, np.where(labels == 1, 45.0, 35.0))
s0 = np.where(np.hypot(xx - 128.0, yy - 128.0) < 120, 1000.0, 0.0)
rng = np.random.default_rng(1)
series = generate_uid()
k = 0
for s in range(slices):
    for te in echoes:
        k += 1
        sig = s0 * np.exp(-te / t2)
        img = np.hypot(sig + rng.normal(0, 10, sig.shape), rng.normal(0, 10, sig.shape))
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.4"
        meta.MediaStorageSOPInstanceUID = generate_uid()
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds = Dataset()
        ds.file_meta = meta
        ds.SOPClassUID = meta.MediaStorageSOPClassUID
        ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
        ds.Modality = "MR"
        ds.SeriesInstanceUID = series
        ds.StudyInstanceUID = "2.25.1"
        ds.SeriesNumber = 4
        ds.InstanceNumber = k
        ds.EchoTime = te
        ds.RepetitionTime = 2000
        ds.ImagePositionPatient = [3.0 * s, -64.0, 64.0]
        ds.ImageOrientationPatient = [0, 1, 0, 0, 0, -1]
        ds.PixelSpacing = [0.5, 0.5]
        ds.SliceThickness = 3
        ds.Rows = ds.Columns = n
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.BitsAllocated = ds.BitsStored = 16
        ds.HighBit = 15
        ds.PixelRepresentation = 1
        ds.PixelData = np.round(img).astype("<i2").tobytes()
        ds.is_little_endian, ds.is_implicit_VR = True, False
        ds.save_as(f"{d}/study/IM{k:05d}", write_like_original=False)
# RAS of voxel (i, j, k): x = -3k, y = 64 - 0.5 i, z = 64 - 0.5 j.
aff = np.array([[0, 0, -3.0, 0], [-0.5, 0, 0, 64], [0, -0.5, 0, 64], [0, 0, 0, 1]])
vol = np.repeat(labels.T[:, :, None], slices, axis=2)
img = nib.Nifti1Image(vol, aff)
img.set_sform(aff, 1)
img.set_qform(aff, 1)
nib.save(img, d + "/labels.nii.gz")
PY
time_runs() {
  local times=()
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s.%N)
    "$VESK2D_FIT" --dicom "$work/study" --all-slices --out-native "$work/t2.nii.gz" "$@" > "$work/out.json"
    t1=$(date +%s.%N)
    times+=("$(echo "$t1 - $t0" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}
plain=$(time_runs)
labelled=$(time_runs --labels "$work/labels.nii.gz" --cartilage-label 2 --bone-label 1 --regions 3 \
  --layers 3,3,3 --divisions 5,5,5 --out-knee "$work/knee.tsv" --out-cells "$work/cells.nii.gz")
analysed=$(/usr/bin/python3 -c "import json,sys; print(json.load(open('$work/out.json'))['knee']['slicesAnalysed'])")
echo "all slices, no labels: ${plain} s (median of $runs)"
echo "all slices, labels:    ${labelled} s (median of $runs; $analysed of 20 slices analysed)"
echo "ratio: $(echo "scale=3; $labelled / $plain" | bc)"
