// DICOM files of any transfer syntax through the GDCM library: the header
// of a file (and of each frame of an enhanced multi-frame object) and the
// decoded pixels of one image. The only place that includes GDCM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/dicom_reader.h"

namespace vesk {

// What the header of one file says, read up to its pixel data.
struct DicomFileHeader {
  bool read = false;          // the library could parse the header
  std::string transferSyntax;
  // One entry per image: a single-frame file has one; an enhanced
  // multi-frame object one per frame, each with the shared and the frame's
  // own functional groups applied over the file's top-level values.
  std::vector<DicomWalk> images;
  bool multiFrame = false;
};

// Reads the header of a file without its pixel data. read is false when the
// library cannot parse it (an unknown transfer syntax, a damaged file).
DicomFileHeader readDicomFileHeader(const std::string& path);

// Decodes the pixel data of a file, keeping the last file decoded so that
// the frames of one multi-frame object are decoded once.
class DicomFrameDecoder {
 public:
  // The 16-bit little-endian values of image `frame` (0 for a single-frame
  // file), rows x columns of them, top row first; 8-bit data are widened.
  // Returns "" on success, otherwise what is wrong.
  std::string decode(const std::string& path, int frame, std::vector<uint8_t>& pixels, int& rows, int& columns);

 private:
  std::string path_;
  std::string problem_;
  std::vector<char> buffer_;
  int rows_ = 0, columns_ = 0, frames_ = 0, bytesPerPixel_ = 0;
  bool signed_ = false;
};

}  // namespace vesk
