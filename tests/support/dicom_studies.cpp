/*
 * Builds DICOM test inputs in memory and on disk: synthetic T2 images of a small knee study, that
 * study exported as an archive would export it, and enhanced MR objects holding all frames in one
 * file. inTransferSyntax re-encodes an explicit VR file through GDCM, and writeStudy runs every
 * image through it, so the whole study shares one syntax. studyT2Image and studyLocaliser only
 * fill MrSlice values; mrDicomFile from series_writers turns them into bytes. enhancedMrFile
 * instead assembles the dataset element by element with DicomBuilder.
 */
#include "support/dicom_studies.h"

#include <gdcmImageChangeTransferSyntax.h>
#include <gdcmImageReader.h>
#include <gdcmImageWriter.h>
#include <gdcmTrace.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace vesk::testdata {

const std::vector<std::string> kDecodedSyntaxes = {
    "1.2.840.10008.1.2.1",     // explicit VR little endian
    "1.2.840.10008.1.2",       // implicit VR little endian
    "1.2.840.10008.1.2.2",     // explicit VR big endian
    "1.2.840.10008.1.2.1.99",  // deflated explicit VR little endian
    "1.2.840.10008.1.2.5",     // RLE lossless
    "1.2.840.10008.1.2.4.70",  // JPEG lossless, first-order prediction
    "1.2.840.10008.1.2.4.80",  // JPEG-LS lossless
    "1.2.840.10008.1.2.4.90",  // JPEG 2000 lossless
};

Bytes inTransferSyntax(const Bytes& explicitFile, const std::string& uid) {
  // Turns off GDCM's warning and error tracing, so a failed read or conversion is reported only
  // through the exceptions below.
  gdcm::Trace::SetWarning(false);
  gdcm::Trace::SetError(false);
  std::istringstream in(std::string(explicitFile.begin(), explicitFile.end()));
  gdcm::ImageReader reader;
  reader.SetStream(in);
  // The input must be readable as an image, not just as a dataset, because the conversion needs
  // the pixel data.
  if (!reader.Read()) throw std::runtime_error("cannot read the file to re-encode");
  gdcm::ImageChangeTransferSyntax change;
  change.SetTransferSyntax(gdcm::TransferSyntax::GetTSType(uid.c_str()));
  change.SetInput(reader.GetImage());
  if (!change.Change()) throw std::runtime_error("cannot encode in " + uid);
  std::ostringstream out;
  gdcm::ImageWriter writer;
  writer.SetStream(out);
  // The writer takes the reader's dataset for every attribute except the pixels, which come from
  // the converted image; Change() must have succeeded before GetOutput() is used.
  writer.SetFile(reader.GetFile());
  writer.SetImage(change.GetOutput());
  if (!writer.Write()) throw std::runtime_error("cannot write in " + uid);
  const std::string s = out.str();
  return Bytes(s.begin(), s.end());
}

const double kStudyEchoes[4] = {10, 20, 30, 40};
// Along the normal (0, 1, 0), written out of order.
const double kStudySlicePositions[3] = {10, -5, 2.5};


// One echo of one slice of the knee T2 series: a decay that differs from
// pixel to pixel and from slice to slice.
MrSlice studyT2Image(int slice, int echo, int seriesNumber) {
  MrSlice s;
  s.rows = s.columns = kStudySize;
  s.pixels.resize(kStudySize * kStudySize);
  for (int p = 0; p < kStudySize * kStudySize; ++p) {
    // T2 grows by 1 per pixel and by 7 per slice, so no two pixels share a curve. For pixel 0,
    // slice 0 at echo 10 the stored value is 2000·e^-0.5 ≈ 1213.06, truncated to 1213.
    const double t2 = 20.0 + p + 7 * slice;
    s.pixels[size_t(p)] = int16_t(2000 * std::exp(-kStudyEchoes[echo] / t2) + slice);
  }
  s.echoTime = kStudyEchoes[echo];
  s.repetitionTime = 2000;
  // Numbers the 12 images 1 to 12, slice-major: slice 2, echo 3 gives 12.
  s.instance = 1 + echo + 4 * slice;
  s.seriesNumber = seriesNumber;
  // For series 5 this is "2.25.555". Series number 1 would give "2.25.551", the same UID as the
  // localiser.
  s.seriesUid = "2.25.55" + std::to_string(seriesNumber);
  s.description = "T2 map";
  char position[64];
  // %g keeps the text short: slice 1 gives "-64\-5\64" and slice 2 gives "-64\2.5\64".
  std::snprintf(position, sizeof position, "-64\\%g\\64", kStudySlicePositions[slice]);
  s.position = position;
  return s;
}

MrSlice studyLocaliser() {
  MrSlice s;
  s.rows = s.columns = kStudySize;
  s.pixels.assign(kStudySize * kStudySize, 300);
  s.echoTime = 5;
  s.repetitionTime = 20;
  s.seriesNumber = 1;
  s.seriesUid = "2.25.551";
  s.description = "localiser";
  return s;
}

// A study as an archive exports it: nested folders, names that say nothing,
// the echoes and slices in no particular order, a DICOMDIR and a note beside.
void writeStudy(const std::string& root, const std::string& syntax) {
  makeDirectories(root + "/A1/B7");
  makeDirectories(root + "/A2");
  // The localiser is the only file with a fixed name.
  writeBytes(root + "/A1/IM0", inTransferSyntax(mrDicomFile(studyLocaliser()), syntax));
  int n = 0;
  for (int echo : {2, 0, 3, 1})
    for (int slice : {1, 2, 0}) {
      // Files alternate between the two folders by write order, so each folder holds a mix of
      // echoes and slices.
      const std::string dir = n % 2 ? root + "/A1/B7" : root + "/A2";
      // Names come from write order: n = 0 gives 27519 % 1000 = 519, n = 1 gives 692.
      writeBytes(dir + "/" + std::to_string(9173 * (n + 3) % 1000),
                           inTransferSyntax(mrDicomFile(studyT2Image(slice, echo)), syntax));
      ++n;
    }
  DicomBuilder dicomdir;
  // The DICOMDIR holds only the preamble, the meta header and one text element, with no directory
  // records.
  dicomdir.preamble().meta("1.2.840.10008.1.3.10", "2.25.9").text(0x0004, 0x1130, "CS", "STUDY");
  writeBytes(root + "/DICOMDIR", dicomdir.bytes());
  // A file that is not DICOM sits among the images.
  writeText(root + "/A2/notes.txt", "exported\n");
}

// The images of one slice as a one-slice folder of explicit VR files.
void writeStudySliceFolder(const std::string& dir, int slice) {
  makeDirectories(dir);
  for (int echo = 0; echo < 4; ++echo)
    writeBytes(dir + "/e" + std::to_string(echo), mrDicomFile(studyT2Image(slice, echo)));
}


Bytes enhancedMrFile(const EnhancedMr& mr) {
  const std::string sopClass = "1.2.840.10008.5.1.4.1.1.4.1";
  // The SOP instance UID is derived from the series UID, so two objects built with the same
  // seriesUid get the same instance UID.
  const std::string instance = mr.seriesUid + ".1";
  DicomBuilder b;
  b.preamble().meta(sopClass, instance);
  b.text(0x0008, 0x0016, "UI", sopClass);
  b.text(0x0008, 0x0018, "UI", instance);
  b.text(0x0008, 0x0060, "CS", "MR");
  // An empty description, a zero series number (126) and a zero repetition time (139) leave their
  // elements out entirely.
  if (!mr.description.empty()) b.text(0x0008, 0x103E, "LO", mr.description);
  b.text(0x0020, 0x000D, "UI", "2.25.2000000000000000001");
  b.text(0x0020, 0x000E, "UI", mr.seriesUid);
  if (mr.seriesNumber != 0) b.text(0x0020, 0x0011, "IS", std::to_string(mr.seriesNumber));
  b.text(0x0020, 0x0013, "IS", "1");
  b.us(0x0028, 0x0002, 1);
  b.text(0x0028, 0x0004, "CS", "MONOCHROME2");
  b.text(0x0028, 0x0008, "IS", std::to_string(mr.frames.size()));
  // Rows and columns are cast to 16 bits, so values above 65535 wrap.
  b.us(0x0028, 0x0010, uint16_t(mr.rows));
  b.us(0x0028, 0x0011, uint16_t(mr.columns));
  b.us(0x0028, 0x0100, 16);
  b.us(0x0028, 0x0101, 16);
  b.us(0x0028, 0x0102, 15);
  b.us(0x0028, 0x0103, 1);
  // Shared functional groups.
  b.beginSequence(0x5200, 0x9229).beginItem();
  if (mr.repetitionTime != 0)
    b.beginSequence(0x0018, 0x9112).beginItem().text(0x0018, 0x0080, "DS", formatDecimal(mr.repetitionTime)).endItem().endSequence();
  b.beginSequence(0x0020, 0x9116).beginItem().text(0x0020, 0x0037, "DS", mr.orientation).endItem().endSequence();
  b.beginSequence(0x0028, 0x9110).beginItem().text(0x0028, 0x0030, "DS", mr.pixelSpacing).endItem().endSequence();
  b.endItem().endSequence();
  // Per-frame functional groups.
  b.beginSequence(0x5200, 0x9230);
  std::vector<int16_t> all;
  for (const EnhancedFrame& f : mr.frames) {
    b.beginItem();
    // A zero echo time, inversion time or b-value means "absent", so a frame whose true value is 0
    // cannot be written.
    if (f.echoTime != 0) b.beginSequence(0x0018, 0x9114).beginItem().fd(0x0018, 0x9082, f.echoTime).endItem().endSequence();
    if (f.inversionTime != 0)
      b.beginSequence(0x0018, 0x9115).beginItem().fd(0x0018, 0x9079, f.inversionTime).endItem().endSequence();
    if (f.bValue != 0) b.beginSequence(0x0018, 0x9117).beginItem().fd(0x0018, 0x9087, f.bValue).endItem().endSequence();
    b.beginSequence(0x0020, 0x9113).beginItem().text(0x0020, 0x0032, "DS", f.position).endItem().endSequence();
    b.endItem();
    // Frames are concatenated in list order into one pixel buffer. Nothing checks that each frame
    // holds rows x columns pixels.
    all.insert(all.end(), f.pixels.begin(), f.pixels.end());
  }
  b.endSequence();
  b.pixelData(all);
  return b.bytes();
}

}  // namespace vesk::testdata
