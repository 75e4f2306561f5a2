#!/usr/bin/python3
"""DICOM series for the NIfTI geometry tests, and the check of a NIfTI map
against the geometry nibabel derives from the source files.

  nifti_geometry.py write OUTDIR
      OUTDIR/oblique/   three echoes by pydicom, 40 x 32 pixels, an oblique
                        orientation, unequal row and column spacing
      OUTDIR/large/     two echoes by pydicom, 1024 x 1024 pixels

  nifti_geometry.py check NIFTI RAW SOURCE GRID [ZOOM CX CY]
      NIFTI   the file to check (.nii or .nii.gz)
      RAW     the same map as float32, top row first, as the program holds it
      SOURCE  a DICOM directory or an Analyze .hdr
      GRID    'native' or 'display' (the 512 x 512 display grid, magnified by
              ZOOM about (CX, CY) when ZOOM is above 1)
      Exits with 0 when the affine agrees to 1e-4 mm and every value is the
      raw one in the voxel order of the source; prints what differs otherwise.
"""
import os
import sys

import nibabel as nib
import numpy as np
import warnings
warnings.filterwarnings("ignore", "The DICOM readers are highly experimental")
from nibabel.nicom import dicomwrappers  # noqa: E402


def write_series(out, name, rows, cols, spacing, iop, ipp, echo_times, pixels):
    import pydicom  # noqa: F401
    from pydicom.dataset import Dataset, FileMetaDataset
    from pydicom.uid import ExplicitVRLittleEndian, MRImageStorage, generate_uid
    d = os.path.join(out, name)
    os.makedirs(d, exist_ok=True)
    study, series = generate_uid(), generate_uid()
    for k, te in enumerate(echo_times):
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = MRImageStorage
        meta.MediaStorageSOPInstanceUID = generate_uid()
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds = Dataset()
        ds.file_meta = meta
        ds.is_little_endian, ds.is_implicit_VR = True, False
        ds.SOPClassUID, ds.SOPInstanceUID = MRImageStorage, meta.MediaStorageSOPInstanceUID
        ds.Modality = 'MR'
        ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series
        ds.RepetitionTime, ds.EchoTime, ds.InstanceNumber = 2000, te, k + 1
        ds.ImagePositionPatient = ['%.6f' % v for v in ipp]
        ds.ImageOrientationPatient = ['%.8f' % v for v in iop]
        ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, 'MONOCHROME2'
        ds.Rows, ds.Columns = rows, cols
        ds.PixelSpacing = spacing
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 16, 15, 1
        ds.PixelData = pixels(k).astype('<i2').tobytes()
        ds['PixelData'].VR = 'OW'
        ds.save_as(os.path.join(d, 'IM%d.dcm' % (k + 1)), write_like_original=False)


def write(out):
    # An oblique slice: the coronal plane turned about two axes.
    a, b = np.radians(20.0), np.radians(-35.0)
    rz = np.array([[np.cos(a), -np.sin(a), 0], [np.sin(a), np.cos(a), 0], [0, 0, 1]])
    rx = np.array([[1, 0, 0], [0, np.cos(b), -np.sin(b)], [0, np.sin(b), np.cos(b)]])
    r = rz @ rx
    row, col = r @ [1, 0, 0], r @ [0, 0, -1]
    h, w = 32, 40
    yy, xx = np.mgrid[0:h, 0:w]
    write_series(out, 'oblique', h, w, [0.6, 0.4], list(row) + list(col), [-12.25, 30.5, 7.125], [10, 20, 30],
                 lambda k: (1500 + 10 * xx + 3 * yy) * np.exp(-10 * (k + 1) / (30 + xx + yy)))
    n = 1024
    yy, xx = np.mgrid[0:n, 0:n]
    write_series(out, 'large', n, n, [0.2, 0.2], [1, 0, 0, 0, 1, 0], [-102.4, -98.0, 15.0], [15, 45],
                 lambda k: (800 + (xx % 97) * 5 + (yy % 89) * 3) * np.exp(-15 * (1 + 2 * k) / (25 + (xx % 60))))


def lps_to_ras_columns_first(dcm_affine):
    """nibabel's DICOM affine maps (row, column, slice) to LPS; the map files
    index (column, row, slice) in RAS."""
    swap = np.eye(4)[[1, 0, 2, 3]].T
    return np.diag([-1, -1, 1, 1]) @ dcm_affine @ swap


def translate(dx, dy):
    t = np.eye(4)
    t[0, 3], t[1, 3] = dx, dy
    return t


def check(nifti, raw, source, grid, zoom=1.0, cx=256.0, cy=256.0):
    img = nib.load(nifti)
    got = img.affine
    data = np.asarray(img.dataobj)
    problems = []
    if img.header['sform_code'] <= 0 or img.header['qform_code'] <= 0:
        problems.append('sform/qform codes %s %s' % (img.header['sform_code'], img.header['qform_code']))
    # The qform's quaternion is stored in single precision, which for turns
    # near 180 degrees leaves direction cosines good to a few 1e-4 only.
    q, s = img.header.get_qform(), img.header.get_sform()
    qdir, sdir = q[:3, :3] / np.linalg.norm(q[:3, :3], axis=0), s[:3, :3] / np.linalg.norm(s[:3, :3], axis=0)
    if not (np.allclose(qdir, sdir, atol=1e-3) and np.allclose(q[:3, 3], s[:3, 3], atol=1e-4) and
            np.allclose(np.linalg.norm(q[:3, :3], axis=0), np.linalg.norm(s[:3, :3], axis=0), atol=1e-5)):
        problems.append('qform differs from sform:\n%s\n%s' % (q, s))
    if data.dtype != np.float32 or data.ndim != 3 or data.shape[2] != 1:
        problems.append('data %s %s' % (data.dtype, data.shape))

    if os.path.isdir(source):
        files = sorted(f for f in os.listdir(source) if f.endswith('.dcm'))
        wrapper = dicomwrappers.wrapper_from_file(os.path.join(source, files[0]))
        rows, cols = wrapper.image_shape
        top = lps_to_ras_columns_first(wrapper.affine)
        # nibabel's slice axis is the column direction crossed with the row
        # direction (for its row-first index order); the map's runs the other
        # way, row crossed with column, as the slices of a series are listed
        # and as its volume (and dcm2niix's) runs.
        top[:3, 2] = -top[:3, 2]
        w, h = cols, rows
        if rows > 512 and cols > 512:
            top = top @ translate(cols // 2 - 256, rows // 2 - 256)
            w = h = 512
        bottom_up = False
    else:
        src = nib.AnalyzeImage.load(source)
        w, h = src.shape[0], src.shape[1]
        # nibabel indexes the file's rows in stored order, the first row in
        # the file being the bottom of the picture: (x, y_top) from the top.
        top = src.affine @ np.array([[1, 0, 0, 0], [0, -1, 0, h - 1], [0, 0, 1, 0], [0, 0, 0, 1]])
        bottom_up = True

    if grid == 'display':
        z = zoom if zoom > 1.0 else 1.0
        x0 = (cx - 256.0 / z) if zoom > 1.0 else 0.0
        y0 = (cy - 256.0 / z) if zoom > 1.0 else 0.0
        d = np.array([[w / 512 / z, 0, 0, x0 * w / 512], [0, h / 512 / z, 0, y0 * h / 512], [0, 0, 1, 0],
                      [0, 0, 0, 1]])
        top = top @ d
        w = h = 512
    expected = top @ np.array([[1, 0, 0, 0], [0, -1, 0, h - 1], [0, 0, 1, 0], [0, 0, 0, 1]]) if bottom_up else top

    if not np.allclose(got, expected, rtol=0, atol=1e-4):
        problems.append('affine\n%s\nexpected\n%s' % (got, expected))
    values = np.fromfile(raw, '<f4').reshape(h, w)  # top row first
    want = (values[::-1, :] if bottom_up else values).T
    if data.shape[:2] != want.shape:
        problems.append('shape %s, expected %s' % (data.shape, want.shape))
    elif not np.array_equal(data[:, :, 0], want, equal_nan=True):
        problems.append('values differ at %d voxels' % np.sum(~((data[:, :, 0] == want) |
                                                               (np.isnan(data[:, :, 0]) & np.isnan(want)))))
    for p in problems:
        print(p)
    return 1 if problems else 0


def main():
    if sys.argv[1] == 'write':
        write(sys.argv[2])
        return 0
    args = sys.argv[2:]
    extra = [float(v) for v in args[4:]]
    return check(args[0], args[1], args[2], args[3], *extra)


if __name__ == '__main__':
    sys.exit(main())
