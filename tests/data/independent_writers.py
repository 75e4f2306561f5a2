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

  OUTDIR/own_series/      four echoes of one slice, every file in a series of its
                          own (as converters write them); Echo Time 10..40
  OUTDIR/with_subfolder/  three echoes of one slice (TE 10..30), and in sub/
                          two images of another slice and echo times
  OUTDIR/marker_offsets/  one image with "DICM" at offsets 0, 128, 500 and 1001
                          of its file (TE 10, 20, 30, 40)
  OUTDIR/echo_in_sequence/ two echoes whose top-level Echo Time (99) is
                          followed by the true one inside a sequence of
                          undefined length (TE 15, 45)
  OUTDIR/format_NAME/     two echoes in a pixel format that is not read:
                          rgb (interleaved), rgb_planar, bits8, bits8_implicit,
                          bits32, lossy01 (Lossy Image Compression "01")
  OUTDIR/charsets/        four series of one image each, their descriptions in
                          ISO_IR 100, ISO 2022 IR 87, ISO 2022 IR 13 with IR 87,
                          and ISO_IR 192 (series numbers 1..4)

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
from pydicom.uid import ExplicitVRLittleEndian, ImplicitVRLittleEndian, MRImageStorage, generate_uid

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


def mr_image(te, series_uid, position, instance=1, implicit=False):
    """One MR image of 8 x 6 signed 16-bit pixels, explicit VR unless implicit."""
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = MRImageStorage
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ImplicitVRLittleEndian if implicit else ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = implicit
    ds.SOPClassUID = MRImageStorage
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = 'MR'
    ds.StudyInstanceUID = '2.25.1234'
    ds.SeriesInstanceUID = series_uid
    ds.RepetitionTime = 2000
    ds.EchoTime = te
    ds.InstanceNumber = instance
    ds.ImagePositionPatient = position
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.Rows, ds.Columns = 6, 8
    ds.PixelSpacing = [0.5, 0.5]
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = 16, 16, 15
    ds.PixelRepresentation = 1
    pixels = np.fromfunction(lambda y, x: 1000 - te * 5 + x + 10 * y, (6, 8), dtype=np.int64).astype('<i2')
    ds.PixelData = pixels.tobytes()
    return ds


def save(ds, path):
    ds.save_as(path, write_like_original=False)


def one_slice_folders(out):
    d = os.path.join(out, 'own_series')
    os.makedirs(d, exist_ok=True)
    for k, te in enumerate([10, 20, 30, 40]):
        save(mr_image(te, generate_uid(), [-2, -1.5, 7.25], k + 1), os.path.join(d, 'echo%d.dcm' % (k + 1)))

    d = os.path.join(out, 'with_subfolder')
    os.makedirs(os.path.join(d, 'sub'), exist_ok=True)
    for k, te in enumerate([10, 20, 30]):
        save(mr_image(te, generate_uid(), [0, 0, 5], k + 1), os.path.join(d, 'e%d.dcm' % (k + 1)))
    for k, te in enumerate([50, 60]):
        save(mr_image(te, generate_uid(), [0, 0, 8], k + 1), os.path.join(d, 'sub', 'x%d.dcm' % (k + 1)))

    # The same file with its marker moved: the preamble cut or grown.
    d = os.path.join(out, 'marker_offsets')
    os.makedirs(d, exist_ok=True)
    for k, (offset, te) in enumerate([(0, 10), (128, 20), (500, 30), (1001, 40)]):
        tmp = os.path.join(d, 'tmp')
        save(mr_image(te, generate_uid(), [0, 0, 0], k + 1), tmp)
        with open(tmp, 'rb') as f:
            body = f.read()
        os.remove(tmp)
        assert body[128:132] == b'DICM'
        with open(os.path.join(d, 'm%d.dcm' % (k + 1)), 'wb') as f:
            f.write(b'\0' * offset + body[128:])

    d = os.path.join(out, 'echo_in_sequence')
    os.makedirs(d, exist_ok=True)
    for k, te in enumerate([15, 45]):
        ds = mr_image(99, '2.25.77', [0, 0, 0], k + 1)
        item = Dataset()
        item.EchoTime = te
        ds.MREchoSequence = Sequence([item])       # (0018,9114), after (0018,0081)
        ds['MREchoSequence'].is_undefined_length = True
        item.is_undefined_length_sequence_item = True
        save(ds, os.path.join(d, 'e%d.dcm' % (k + 1)))


def format_folders(out):
    def rgb(ds, planar):
        ds.SamplesPerPixel = 3
        ds.PhotometricInterpretation = 'RGB'
        ds.PlanarConfiguration = 1 if planar else 0
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
        ds.PixelData = (np.arange(6 * 8 * 3) % 251).astype('u1').tobytes()

    def bits8(ds):
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
        ds.PixelData = (np.arange(6 * 8) + 40).astype('u1').tobytes()

    def bits32(ds):
        ds.BitsAllocated, ds.BitsStored, ds.HighBit = 32, 32, 31
        ds.PixelData = (np.arange(6 * 8) * 1000 - 7000000).astype('<i4').tobytes()

    def lossy(ds):
        ds.LossyImageCompression = '01'
        ds.LossyImageCompressionRatio = 8

    cases = {'rgb': (lambda ds: rgb(ds, False), False), 'rgb_planar': (lambda ds: rgb(ds, True), False),
             'bits8': (bits8, False), 'bits8_implicit': (bits8, True), 'bits32': (bits32, False),
             'lossy01': (lossy, False)}
    for name, (change, implicit) in cases.items():
        d = os.path.join(out, 'format_' + name)
        os.makedirs(d, exist_ok=True)
        for k, te in enumerate([10, 20]):
            ds = mr_image(te, '2.25.88', [0, 0, 0], k + 1, implicit)
            change(ds)
            save(ds, os.path.join(d, 'e%d.dcm' % (k + 1)))
            back = pydicom.dcmread(os.path.join(d, 'e%d.dcm' % (k + 1)))
            assert back.is_implicit_VR == implicit


CHARSETS = [('ISO_IR 100', "Genou gauche \u00e0 l'\u00e9cho"),
            (['', 'ISO 2022 IR 87'], '\u819d T2 \u30de\u30c3\u30d7'),
            (['ISO 2022 IR 13', 'ISO 2022 IR 87'], '\uff8b\uff7b\uff9e \u819d T2'),
            ('ISO_IR 192', 'Knie \u2014 T2 \u819d')]


def charsets(out):
    d = os.path.join(out, 'charsets')
    os.makedirs(d, exist_ok=True)
    for k, (charset, text) in enumerate(CHARSETS):
        ds = mr_image(10, generate_uid(), [0, 0, 3 * k], 1)
        ds.SpecificCharacterSet = charset
        ds.SeriesNumber = k + 1
        ds.SeriesDescription = text
        save(ds, os.path.join(d, 's%d.dcm' % (k + 1)))
        assert pydicom.dcmread(os.path.join(d, 's%d.dcm' % (k + 1))).SeriesDescription == text


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    analyze(out)
    dicom(out)
    one_slice_folders(out)
    format_folders(out)
    charsets(out)


if __name__ == '__main__':
    main()
