#!/usr/bin/python3
"""Writes small series with independent writers for the reader tests.

Usage: independent_writers.py OUTDIR

  OUTDIR/plain.hdr/.img   Analyze 7.5 by nibabel (AnalyzeImage: the scale
                          field is left at 0, meaning unscaled)
  OUTDIR/spm2.hdr/.img    Analyze by nibabel (Spm2AnalyzeImage: scale and
                          offset in bytes 112..119)
  OUTDIR/dicom/           three echoes by pydicom, explicit VR little endian,
                          with sequences of defined and undefined length,
                          long-form VRs and a text file beside them

For each series NAME it also writes NAME.expected (the values the program
should hold: int16 little endian, image after image, top row first) and
NAME.meta (one line: width height count pixel-width pixel-height, then for
DICOM the echo times).
"""
import os
import sys

import nibabel as nib
import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian, MRImageStorage, generate_uid

W, H, N = 24, 20, 3


def raw(x, y, k):
    return (x * 7 + y * 13 + k * 101) % 2000 - 300


def f32_trunc16(values, slope, inter):
    v = values.astype(np.float32) * np.float32(slope) + np.float32(inter)
    return np.trunc(v).astype(np.int64).astype(np.uint16).astype(np.int16)


def write_expected(out, name, images, meta):
    # images: list of H x W arrays, top row first
    np.stack(images).astype('<i2').tofile(os.path.join(out, name + '.expected'))
    with open(os.path.join(out, name + '.meta'), 'w') as f:
        f.write(' '.join(str(m) for m in meta) + '\n')


def analyze(out):
    # Array axes x, y, image; the first row in the file (y = 0) is the bottom
    # row of the picture.
    data = np.fromfunction(raw, (W, H, N), dtype=np.int64).astype(np.int16)
    img = nib.AnalyzeImage(data, np.diag([0.7, 0.8, 2.0, 1.0]))
    img.set_data_dtype(np.int16)
    nib.save(img, os.path.join(out, 'plain.img'))
    back = nib.AnalyzeImage.load(os.path.join(out, 'plain.img'))
    with open(os.path.join(out, 'plain.hdr'), 'rb') as f:
        assert np.frombuffer(f.read()[112:116], '<f4')[0] == 0
    unscaled = np.asanyarray(back.dataobj)
    write_expected(out, 'plain', [unscaled[:, ::-1, k].T for k in range(N)], [W, H, N, 0.7, 0.8])

    # The same values with a scale factor and an offset: nibabel's SPM2
    # header keeps them in bytes 112..119 (scl_slope, scl_inter).
    img = nib.Spm2AnalyzeImage(data, np.diag([0.5, 0.5, 3.0, 1.0]))
    img.set_data_dtype(np.int16)
    nib.save(img, os.path.join(out, 'spm2.img'))
    with open(os.path.join(out, 'spm2.hdr'), 'rb') as f:
        hdr = nib.Spm2AnalyzeHeader.from_fileobj(f)
    hdr['scl_slope'], hdr['scl_inter'] = 2.5, -100.0
    with open(os.path.join(out, 'spm2.hdr'), 'wb') as f:
        hdr.write_to(f)
    back = nib.Spm2AnalyzeImage.load(os.path.join(out, 'spm2.img'))
    slope, inter = float(back.dataobj.slope), float(back.dataobj.inter)
    assert (slope, inter) == (2.5, -100.0)
    stored = back.dataobj.get_unscaled()
    write_expected(out, 'spm2', [f32_trunc16(stored[:, ::-1, k].T, slope, inter) for k in range(N)],
                   [W, H, N, 0.5, 0.5])


def dicom(out):
    d = os.path.join(out, 'dicom')
    os.makedirs(d, exist_ok=True)
    echo_times = [12.5, 25, 37.5]
    expected = []
    study, series = generate_uid(), generate_uid()
    for k, te in enumerate(echo_times):
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = MRImageStorage
        meta.MediaStorageSOPInstanceUID = generate_uid()
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds = Dataset()
        ds.file_meta = meta
        ds.is_little_endian = True
        ds.is_implicit_VR = False
        ds.SOPClassUID = MRImageStorage
        ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
        ds.Modality = 'MR'
        ds.PatientName = 'INDEPENDENT^WRITER'
        ds.StudyInstanceUID, ds.SeriesInstanceUID = study, series
        ds.RetrieveURL = 'https://example.org/wado/series/' + series   # UR
        ds.add_new(0x00080119, 'UC', 'a long code value ' * 4)          # UC
        ds.add_new(0x00660040, 'OL', b'\x01\x00\x00\x00' * 3)           # OL
        ds.add_new(0x00660022, 'OD', np.arange(3, dtype='<f8').tobytes())  # OD
        ds.add_new(0x00720081, 'OV', np.arange(2, dtype='<u8').tobytes())  # OV
        ds.add_new(0x00720082, 'SV', [-5, 7])                            # SV
        ds.add_new(0x00720083, 'UV', [5, 2 ** 40])                       # UV
        ref = Dataset()
        ref.ReferencedSOPClassUID = MRImageStorage
        ref.ReferencedSOPInstanceUID = generate_uid()
        ds.ReferencedImageSequence = Sequence([ref])                     # defined length
        ds.RepetitionTime = 2000
        ds.EchoTime = te
        ds.InstanceNumber = k + 1
        ds.ImagePositionPatient = [-10, -12.5, 3]
        ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = 'MONOCHROME2'
        ds.Rows, ds.Columns = H, W
        ds.PixelSpacing = [0.6, 0.4]                                     # row, column spacing
        ds.BitsAllocated, ds.BitsStored, ds.HighBit = 16, 16, 15
        ds.PixelRepresentation = 1
        ds.WindowCenter, ds.WindowWidth = 500, 1000
        ds.RescaleIntercept, ds.RescaleSlope = 0, 1
        slope, inter = 1.0, 0.0
        if k == 1:
            # An enhanced-style transformation inside a sequence of undefined
            # length overrides the plain rescale above it.
            item = Dataset()
            item.RescaleIntercept, item.RescaleSlope, item.RescaleType = -50, 3, 'US'
            ds.PixelValueTransformationSequence = Sequence([item])
            ds['PixelValueTransformationSequence'].is_undefined_length = True
            item.is_undefined_length_sequence_item = True
            slope, inter = 3.0, -50.0
        pixels = np.fromfunction(lambda y, x: raw(x, y, k), (H, W), dtype=np.int64).astype('<i2')
        ds.PixelData = pixels.tobytes()
        ds['PixelData'].VR = 'OW'
        ds.save_as(os.path.join(d, 'IM%d.dcm' % (k + 1)), write_like_original=False)
        back = pydicom.dcmread(os.path.join(d, 'IM%d.dcm' % (k + 1)))
        assert not back.is_implicit_VR and back.is_little_endian
        expected.append(f32_trunc16(back.pixel_array.astype(np.int64), slope, inter))
    with open(os.path.join(d, 'notes.txt'), 'w') as f:
        f.write('Three echoes written by pydicom %s\n' % pydicom.__version__)
    write_expected(out, 'dicom', expected, [W, H, N, 0.4, 0.6] + echo_times)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    analyze(out)
    dicom(out)


if __name__ == '__main__':
    main()
