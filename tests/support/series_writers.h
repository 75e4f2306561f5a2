// Writers for the series formats the program reads: Analyze 7.5 pairs and
// explicit-VR little-endian DICOM files, byte by byte. Used by the sample
// generator and by the tests to make small fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::testdata {

using Bytes = std::vector<uint8_t>;

// ---- Analyze 7.5 ----

struct AnalyzeLayout {
  int width = 0, height = 0, count = 0;
  float pixdim[3] = {1.0f, 1.0f, 1.0f};  // pixel width, height, slice thickness (mm)
  float scale = 1.0f;                    // bytes 112..115
  float offset = 0.0f;                   // bytes 116..119
};

// The 348-byte header (int16 data, 16 bits per pixel).
Bytes analyzeHeader(const AnalyzeLayout& layout);
// The image file for count images of width x height given top row first;
// the file stores each image bottom row first.
Bytes analyzeImage(const std::vector<int16_t>& topRowFirst, int width, int height, int count);
// Writes stem + ".hdr" and stem + ".img".
void writeAnalyzePair(const std::string& stem, const AnalyzeLayout& layout, const std::vector<int16_t>& topRowFirst);

// ---- DICOM ----

// Builds a file element by element. VRs with a 4-byte length (OB, OW, SQ, UN,
// UT, ...) are written in that form, all others with a 2-byte length.
// A number as a DICOM decimal string (DS) holds it: at most ten significant digits.
std::string formatDecimal(double v);

class DicomBuilder {
 public:
  // 128 zero bytes (or another count) and "DICM".
  DicomBuilder& preamble(size_t zeros = 128);
  // File meta group with its group length; explicit VR little endian.
  DicomBuilder& meta(const std::string& sopClassUid, const std::string& sopInstanceUid,
                     const std::string& transferSyntax = "1.2.840.10008.1.2.1");
  DicomBuilder& element(uint16_t group, uint16_t element, const char* vr, const Bytes& value);
  // Text values are padded to even length (UI with a zero byte, others with a blank).
  DicomBuilder& text(uint16_t group, uint16_t element, const char* vr, const std::string& value);
  DicomBuilder& us(uint16_t group, uint16_t element, uint16_t value);
  DicomBuilder& fd(uint16_t group, uint16_t element, double value);
  // An element header claiming len bytes, without the value (for truncated files).
  DicomBuilder& header(uint16_t group, uint16_t element, const char* vr, uint32_t len);
  // Sequences and items of undefined length, and their delimiters.
  DicomBuilder& beginSequence(uint16_t group, uint16_t element);
  DicomBuilder& beginItem(uint32_t length = 0xFFFFFFFFu);
  DicomBuilder& endItem();
  DicomBuilder& endSequence();
  DicomBuilder& pixelData(const std::vector<int16_t>& pixels, const char* vr = "OW");
  DicomBuilder& raw(const Bytes& bytes);

  const Bytes& bytes() const { return bytes_; }

 private:
  void put16(uint16_t v);
  void put32(uint32_t v);
  Bytes bytes_;
};

bool isLongFormVr(const char* vr);

// One MR image as a scanner would write it: geometry, timing, window, rescale.
struct MrSlice {
  int rows = 0, columns = 0;
  std::vector<int16_t> pixels;            // rows x columns, top row first
  double echoTime = 0, repetitionTime = 0, inversionTime = 0;  // 0: element left out
  std::string pixelSpacing = "0.5\\0.5";  // "" leaves it out
  double windowCentre = 0, windowWidth = 0;  // width 0: window left out
  double rescaleIntercept = 0, rescaleSlope = 1;
  bool writeRescale = false;
  // Pixel Representation: 1 signed, 0 unsigned (pixels then holds the bit
  // patterns of the unsigned values), -1 leaves the element out.
  int pixelRepresentation = 1;
  int instance = 1;
  // Where the image lies and what it belongs to; "" or 0 leaves an element out.
  std::string position = "-64\\-64\\0";
  std::string orientation = "1\\0\\0\\0\\0\\-1";
  std::string seriesUid = "2.25.3000000000000000001";
  int seriesNumber = 0;
  int acquisition = 0;
  std::string description;
  double bValue = 0;
  // What a scanner writes besides, for tools that stack a study by it; ""
  // or 0 leaves an element out. sopInstanceUid "" derives one from instance.
  std::string sopInstanceUid;
  std::string studyDate, studyTime, seriesDate, seriesTime, acquisitionTime;
  std::string frameOfReferenceUid, studyId;
  int echoNumber = 0;
  double sliceThickness = 0, spacingBetweenSlices = 0;
};
Bytes mrDicomFile(const MrSlice& slice);

// ---- files ----

void writeBytes(const std::string& path, const Bytes& bytes);
void writeText(const std::string& path, const std::string& text);
// Creates a directory and its parents.
void makeDirectories(const std::string& path);

}  // namespace vesk::testdata
