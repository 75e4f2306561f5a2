// DICOM series of one slice: one file per image, explicit VR little endian,
// uncompressed 16-bit pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/loaded_series.h"

namespace vesk {

// Offset just past "DICM" when it starts at one of the offsets 0..1000.
std::optional<size_t> findDicmMarker(const uint8_t* data, size_t size);

// What one walk over the elements of a file found. A later occurrence of an
// element, also inside a sequence, overwrites an earlier one.
struct DicomWalk {
  enum End {
    PixelData,  // stopped at (7FE0,0010); its value starts at pixelOffset
    EndOfData,  // reached the end of the data without pixel data
    PastEnd,    // an element claims more bytes than the data holds
    UnsupportedSyntax,  // the meta group names a transfer syntax this walk cannot read
  } end = EndOfData;
  std::string transferSyntax;        // (0002,0010), trailing padding removed; empty when absent
  size_t pixelOffset = 0;
  uint32_t pixelLength = 0;          // 0xFFFFFFFF: encapsulated (compressed) pixel data
  int rows = -1, columns = -1;       // -1 when absent
  double repetitionTime = 0, echoTime = 0, inversionTime = 0, bValue = 0;
  std::optional<std::array<double, 3>> position;
  std::optional<std::array<double, 6>> orientation;
  std::optional<double> pixelHeight, pixelWidth;  // Pixel Spacing: row spacing, column spacing
  double windowCentre = 0, windowWidth = 0;
  float rescaleIntercept = 0.0f, rescaleSlope = 1.0f;  // a value that is not a finite number counts as absent
  // What places the image in a study: its series, acquisition and instance.
  std::string seriesUid, seriesDescription;            // (0020,000E), (0008,103E), padding removed
  std::optional<int> seriesNumber;                     // (0020,0011)
  int acquisitionNumber = 0, instanceNumber = 0;       // (0020,0012), (0020,0013); 0 when absent
  std::optional<double> sliceLocation;                 // (0020,1041)
  int numberOfFrames = 1;                              // (0028,0008)
  // (0028,0103): 0 unsigned, 1 signed. The pixels are read as signed 16-bit
  // whatever it says; an unsigned image with a value above 32767 is refused.
  std::optional<int> pixelRepresentation;
  // The pixel format as the header declares it; -1 or empty when absent.
  int samplesPerPixel = -1, bitsAllocated = -1;   // (0028,0002), (0028,0100)
  std::string photometric;                        // (0028,0004)
  std::string lossyCompression;                   // (0028,2110): "01" once lossy compressed
  std::string sopInstanceUid;                     // (0008,0018)
  std::string specificCharacterSet;               // (0008,0005), as written (values split at backslashes)

  // Rows or Columns were met: the object is an image.
  bool hasImageAttributes() const { return rows >= 0 || columns >= 0; }
};

// Why the pixels an image header declares are not read (a line of a
// message), or "" when they are: colour (Samples per Pixel above 1, a colour
// Photometric Interpretation), an image marked lossy compressed, and, for
// uncompressed data (`native`), any Bits Allocated but 16, which would be
// read as 16-bit grey values that are not there.
std::string pixelFormatRefusal(const DicomWalk& w, bool native);

// Whether an Image Position (Patient) or Image Orientation (Patient) the
// header holds cannot place the image: a value that is not a finite number,
// a row or column direction of length zero, or the two parallel. The
// problem as a line of a message, or "".
std::string geometryProblem(const DicomWalk& w);

// Text of a header in the Specific Character Set it names, as UTF-8:
// ISO_IR 100 and the other single-byte sets, ISO_IR 192, and the Japanese
// sets (ISO 2022 IR 13, IR 87, IR 159 with their escape sequences); text
// without a set is kept where it is UTF-8. Bytes that cannot be converted
// become U+FFFD.
std::string dicomTextToUtf8(const std::string& text, const std::string& characterSet);

// Whether the data set of a file with this transfer syntax can be walked:
// explicit VR little endian and its encapsulated (compressed) forms, whose
// pixel data are then refused. Implicit VR, big endian and deflated data sets
// cannot.
bool walkableTransferSyntax(const std::string& uid);

// Stores a decimal string (DS) value of one of the elements the walk keeps,
// given as (group << 16) | element; other tags are ignored.
void storeDicomDecimal(DicomWalk& w, uint32_t tag, const uint8_t* value, size_t length);
// Stores a text value (UI, LO, IS) of one of the identity elements the walk
// keeps (series, acquisition, instance, frames); other tags are ignored.
void storeDicomText(DicomWalk& w, uint32_t tag, const uint8_t* value, size_t length);

// Walks the elements from start (just past "DICM") to the pixel data or the
// end of the data; it stops at the first element after the meta group when
// that group names a transfer syntax that cannot be walked. Sequences of undefined length are entered, so elements
// inside their items count; sequences of known length are skipped whole.
// Never reads outside [data, data + size).
DicomWalk walkDicom(const uint8_t* data, size_t size, size_t start);

// Reads the pixels a walk stopped at: signed 16-bit, row after row. Images
// larger than 512 in both directions (at most 1024 x 1024 pixels in all) keep
// their central 512 x 512 part; others must hold at most 512 x 512 pixels.
// Returns "" on success, otherwise what is wrong with the file.
std::string readDicomPixels(const uint8_t* data, size_t size, const DicomWalk& walk, std::vector<int16_t>& pixels,
                            int& width, int& height);

// The model the first two images suggest: the first of TE, TR, TI and b whose
// two entries are both non-zero and different gives T2, T1-SR, T1-IR or ADC;
// 0 when none does.
int guessModel(const std::array<double, kMaxImages>& te, const std::array<double, kMaxImages>& tr,
               const std::array<double, kMaxImages>& ti, const std::array<double, kMaxImages>& b);

// Unfolds magnitude inversion-recovery images: with the images in order of
// increasing TI, each pixel's values up to the last local maximum before its
// null are negated. Nothing changes when image 0 already holds a negative
// value (the data are signed); returns whether the restoration ran.
bool restoreInversionSign(std::vector<int16_t>& stack, int width, int height, int count,
                          const std::array<double, kMaxImages>& ti);

// Collects the images of a directory file by file and builds the series.
class DicomSeriesBuilder {
 public:
  enum class Step { Continue, Stop };
  // Offers the bytes of one file. Files without "DICM" and objects without
  // image attributes (Rows, Columns) or pixel data are passed over; an image
  // whose file ends before its pixel data is cut short (Stop). Stop when a file is bad (see
  // failure()) or when 20 images have been taken (the series is refused).
  // An image whose Pixel Representation says unsigned and whose kept pixels
  // hold a value above 32767 is bad: as signed 16-bit values they would turn
  // negative.
  Step addFile(const std::string& name, const uint8_t* data, size_t size);
  // Offers one image decoded elsewhere (another transfer syntax, a frame of a
  // multi-frame object): its header values and its pixels as 16-bit little
  // endian values, rows x columns of them. The same checks, limits and crop
  // as a file read here.
  Step addDecoded(const std::string& name, const DicomWalk& header, const std::vector<uint8_t>& pixels);
  // Stops the series with a message about one file (a transfer syntax that
  // is refused, pixel data that could not be decoded).
  Step fail(const std::string& name, const std::string& problem);

  enum class Outcome { Loaded, Empty, Mixed, TooMany, TooLarge, Bad };
  struct Result {
    Outcome outcome = Outcome::Empty;
    std::string message;   // for Bad
    LoadedSeries series;
    int model = 0;         // the guessed model, or the current one when none fits
    std::array<double, kMaxImages> te{}, tr{}, ti{}, b{};
    std::array<float, kMaxImages> rescaleIntercept{}, rescaleSlope{};
    std::optional<std::array<double, 3>> position;
    std::optional<std::array<double, 6>> orientation;
    double greyLow = 0, greyHigh = 100;
    bool pixelSizeReplaced = false;
  };
  // currentModel is kept when the parameters suggest none.
  Result finish(int currentModel);

  const std::string& failure() const { return failure_; }

 private:
  Step addWalked(const std::string& name, const uint8_t* data, size_t size, const DicomWalk& walk);
  struct Image {
    std::vector<int16_t> pixels;
    int width, height;        // stored size (512 x 512 after a crop)
    int rows, columns;        // as in the file
  };
  std::vector<Image> images_;
  std::array<double, kMaxImages> te_{}, tr_{}, ti_{}, b_{};
  std::array<float, kMaxImages> intercept_{}, slope_{};
  std::array<double, kMaxImages> centre_{}, width_{};
  std::optional<std::array<double, 3>> position_;
  std::optional<std::array<double, 6>> orientation_;
  std::optional<double> pixelHeight_, pixelWidth_;
  bool mixed_ = false;
  std::string failure_;
};

}  // namespace vesk
