// DICOM files as scanners and archives write them: any transfer syntax, and
// enhanced MR objects holding every frame of a series in one file.
#pragma once

#include <string>
#include <vector>

#include "support/series_writers.h"

namespace vesk::testdata {

// The transfer syntaxes the reader decodes.
extern const std::vector<std::string> kDecodedSyntaxes;

// An explicit VR little endian file written again in another transfer
// syntax (implicit VR, big endian, deflated, RLE, JPEG lossless, JPEG-LS,
// JPEG 2000). Throws when the library cannot write it.
Bytes inTransferSyntax(const Bytes& explicitFile, const std::string& uid);

// A small knee study: a localiser (series 1, one image) and a T2 series
// (series 5, "T2 map") of kStudySize x kStudySize images, 3 slices at the
// positions kStudySlicePositions along the normal (0, 1, 0), 4 echoes each.
constexpr int kStudySize = 8;
extern const double kStudyEchoes[4];
extern const double kStudySlicePositions[3];
// Echo `echo` of slice `slice` (written order) of the T2 series.
MrSlice studyT2Image(int slice, int echo, int seriesNumber = 5);
MrSlice studyLocaliser();
// The study as an archive exports it, every file in the given syntax:
// nested folders, names that say nothing, a DICOMDIR and a note beside.
void writeStudy(const std::string& root, const std::string& syntax);
// The four echoes of one slice as a one-slice folder of explicit VR files.
void writeStudySliceFolder(const std::string& dir, int slice);

struct EnhancedFrame {
  std::vector<int16_t> pixels;  // rows x columns, top row first
  double echoTime = 0, inversionTime = 0, bValue = 0;
  std::string position;  // Image Position (Patient) of the frame
};

struct EnhancedMr {
  int rows = 0, columns = 0;
  std::string orientation = "1\\0\\0\\0\\1\\0";
  std::string pixelSpacing = "0.5\\0.5";
  std::string seriesUid = "2.25.4000000000000000001";
  int seriesNumber = 0;
  std::string description;
  double repetitionTime = 0;
  std::vector<EnhancedFrame> frames;
};

// One enhanced MR image object (explicit VR little endian): the shared
// functional groups hold orientation, spacing and timing, each frame's its
// position and effective echo time, inversion time or b-value.
Bytes enhancedMrFile(const EnhancedMr& mr);

}  // namespace vesk::testdata
