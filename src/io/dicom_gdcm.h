// DICOM files of any transfer syntax through the GDCM library: the header
// of a file (and of each frame of an enhanced multi-frame object) and the
// decoded pixels of one image. The only place that includes GDCM.
#pragma once

#include <cstdint>
#include <memory>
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
  // Why read is false, where it can be said (a deflated data set that
  // expands past what its header declares); "" otherwise.
  std::string problem;
};

// Reads the header of a file without its pixel data. read is false when the
// library cannot parse it (an unknown transfer syntax, a damaged file).
DicomFileHeader readDicomFileHeader(const std::string& path);

// Decodes the pixel data of files, once each: a reading of a series (or a
// whole --all-slices run) keeps one decoder, which keeps the last file read
// so that the frames of one multi-frame object come from one reading, and
// one child process for every compressed file.
class DicomFrameDecoder {
 public:
  DicomFrameDecoder();
  ~DicomFrameDecoder();
  DicomFrameDecoder(const DicomFrameDecoder&) = delete;
  DicomFrameDecoder& operator=(const DicomFrameDecoder&) = delete;

  // The 16-bit little-endian values of image `frame` (0 for a single-frame
  // file), rows x columns of them, top row first; 8-bit data are widened.
  // transferSyntax, as the header names it, sends compressed files straight
  // to the child. Returns "" on success, otherwise what is wrong.
  std::string decode(const std::string& path, int frame, std::vector<uint8_t>& pixels, int& rows, int& columns,
                     const std::string& transferSyntax = "");

  // readDicomFileHeader of path, kept for the next images of the same file.
  const DicomFileHeader& header(const std::string& path);

  // How many child processes decoded compressed data so far.
  int childrenStarted() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesk
