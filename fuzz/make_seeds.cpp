// Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/:
// small, valid inputs that reach every branch of the readers.
#include <algorithm>
#include <string>
#include <vector>

#include "support/dicom_studies.h"
#include "support/series_writers.h"

using namespace vesk::testdata;

namespace {

// The values are base, base + 37, base + 74 and so on. For example, ramp(12, -20) runs -20, 17, 54
// up to 387, and n must match the pixel count it fills.
std::vector<int16_t> ramp(int n, int base) {
  std::vector<int16_t> v(n);
  for (int i = 0; i < n; ++i) v[i] = int16_t(base + 37 * i);
  return v;
}

// Takes a by value and appends b to that copy, so the caller's first argument stays as it was.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  // The corpus root is the first argument when one is given, otherwise fuzz/corpus relative to the
  // working directory. Each target's seeds go in a folder named after it.
  const std::string root = argc > 1 ? argv[1] : "fuzz/corpus";
  const std::string dicom = root + "/dicom_walker", analyze = root + "/analyze", list = root + "/param_list";
  // Each folder is made before anything is written into it; the dicom_study folder is made further
  // down the same way.
  makeDirectories(dicom);
  makeDirectories(analyze);
  makeDirectories(list);

  // DICOM: a plain echo, a rescaled inversion-recovery image, sequences of
  // both kinds, long-form VRs, a large image header and encapsulated pixels.
  MrSlice echo;
  echo.rows = 3;
  echo.columns = 4;
  // 3 rows × 4 columns = 12 pixels, so the ramp has 12 values, from -20 to 387.
  echo.pixels = ramp(12, -20);
  echo.echoTime = 20;
  echo.repetitionTime = 2000;
  echo.windowCentre = 100;
  echo.windowWidth = 300;
  writeBytes(dicom + "/echo.dcm", mrDicomFile(echo));

  // Copied from echo, so it keeps the 3 × 4 pixels and window, and changes only the timing,
  // rescale and spacing fields.
  MrSlice ir = echo;
  ir.echoTime = 0;
  ir.inversionTime = 150;
  ir.writeRescale = true;
  // Under the DICOM rule slope × stored + intercept, the first pixel, -20, maps to -140.
  ir.rescaleSlope = 2;
  ir.rescaleIntercept = -100;
  ir.pixelSpacing = "0.7";
  writeBytes(dicom + "/inversion.dcm", mrDicomFile(ir));

  DicomBuilder seq;
  // The sequences nest items inside items and are all closed before the image elements, so the 2 ×
  // 2 image and its four pixel bytes come after every sequence.
  seq.preamble(0)
      .text(0x0018, 0x0081, "DS", "10\\20")
      .beginSequence(0x0008, 0x1140)
      .beginItem()
      .beginSequence(0x0040, 0x0260)
      .beginItem(10)
      .text(0x0018, 0x0082, "DS", "300")
      .endSequence()
      .endItem()
      .beginItem(0)
      .beginItem()
      .fd(0x0018, 0x9087, 1000.0)
      .endItem()
      .endSequence()
      .element(0x0008, 0x1150, "SQ", {0xFE, 0xFF, 0x00, 0xE0, 0x00, 0x00, 0x00, 0x00})
      .us(0x0028, 0x0010, 2)
      .us(0x0028, 0x0011, 2)
      .text(0x0028, 0x0030, "DS", "0.5\\0.5")
      .text(0x0020, 0x0032, "DS", "1\\2\\3")
      .text(0x0020, 0x0037, "DS", "1\\0\\0\\0\\1\\0")
      .pixelData({1, 2, 3, 4});
  writeBytes(dicom + "/sequences.dcm", seq.bytes());

  DicomBuilder longVrs;
  longVrs.preamble(4);
  // Each of the twelve VRs is written on the same tag with a four-byte value, one element per VR.
  for (const char* vr : {"OB", "OW", "OF", "UT", "UN", "UR", "UC", "OD", "OL", "OV", "SV", "UV"})
    longVrs.element(0x0009, 0x1000, vr, {'1', '2', '3', '4'});
  longVrs.element(0x0018, 0x0080, "UL", {0, 0, 0, 0}).us(0x0028, 0x0010, 1).us(0x0028, 0x0011, 1);
  // A 1 × 1 image, whose single pixel byte is written with VR OB.
  longVrs.pixelData({7}, "OB");
  writeBytes(dicom + "/long-vrs.dcm", longVrs.bytes());

  DicomBuilder large;
  // 2097152 is 1024 × 1024 × 2, the two sizes above at two bytes a pixel, yet no pixel bytes
  // follow the element header.
  large.preamble(0).us(0x0028, 0x0010, 1024).us(0x0028, 0x0011, 1024).header(0x7FE0, 0x0010, "OW", 2097152);
  writeBytes(dicom + "/large-header.dcm", large.bytes());

  DicomBuilder encapsulated;
  // 0xFFFFFFFF is DICOM's undefined length, and concat adds eight bytes after the element header.
  encapsulated.preamble(0).us(0x0028, 0x0010, 2).us(0x0028, 0x0011, 2).header(0x7FE0, 0x0010, "OB", 0xFFFFFFFFu);
  writeBytes(dicom + "/encapsulated.dcm", concat(encapsulated.bytes(), Bytes(8)));

  // Files the import refuses with a reason: a data set in another transfer
  // syntax, an image cut where an element ends, rescale values and a pixel
  // spacing that are not usable numbers.
  DicomBuilder implicitVr;
  // The meta part names a transfer syntax, and the data set after it is ten raw bytes added
  // without the element helpers.
  implicitVr.preamble().meta("1.2.840.10008.5.1.4.1.1.4", "2.25.8", "1.2.840.10008.1.2");
  implicitVr.raw({0x28, 0x00, 0x10, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00});
  writeBytes(dicom + "/implicit-vr.dcm", implicitVr.bytes());
  DicomBuilder cut;
  // The sizes are written and nothing follows them, so the file ends at an element boundary with
  // no pixel data.
  cut.preamble().meta("1.2.840.10008.5.1.4.1.1.4", "2.25.9").us(0x0028, 0x0010, 2).us(0x0028, 0x0011, 2);
  writeBytes(dicom + "/cut-at-element.dcm", cut.bytes());
  DicomBuilder badValues;
  // 1e-400 underflows a double, 1e999 overflows it, nan is not a number, and 1e308 is finite but
  // near the top of the range.
  badValues.preamble(0)
      .text(0x0018, 0x0081, "DS", "1e-400")
      .us(0x0028, 0x0010, 2)
      .us(0x0028, 0x0011, 2)
      .text(0x0028, 0x0030, "DS", "1e308\\1e308")
      .text(0x0028, 0x1052, "DS", "nan")
      .text(0x0028, 0x1053, "DS", "1e999")
      .pixelData({1, 2, 3, 4});
  writeBytes(dicom + "/unusable-values.dcm", badValues.bytes());

  // DICOM studies: one small echo in every transfer syntax that is read
  // (and one lossy, refused), an enhanced multi-frame inversion-recovery
  // object, an unsigned image above the signed range and a directory record.
  const std::string study = root + "/dicom_study";
  makeDirectories(study);
  MrSlice tiny = echo;
  tiny.rows = tiny.columns = 8;  // JPEG 2000 needs 8 x 8 at least
  // 8 × 8 = 64 values, from 300 up to 300 + 37 × 63 = 2631.
  tiny.pixels = ramp(64, 300);
  tiny.seriesNumber = 3;
  tiny.description = "T2";
  const Bytes smallFile = mrDicomFile(tiny);
  writeBytes(study + "/explicit.dcm", smallFile);
  const struct {
    const char* name;
    const char* uid;
  } syntaxes[] = {{"implicit", "1.2.840.10008.1.2"},          {"big-endian", "1.2.840.10008.1.2.2"},
                  {"deflated", "1.2.840.10008.1.2.1.99"},     {"rle", "1.2.840.10008.1.2.5"},
                  {"jpeg-lossless", "1.2.840.10008.1.2.4.70"}, {"jpeg-ls", "1.2.840.10008.1.2.4.80"},
                  {"jpeg2000", "1.2.840.10008.1.2.4.90"},      {"jpeg2000-lossy", "1.2.840.10008.1.2.4.91"}};
  // Each entry re-encodes the same small file in the named syntax, which gives eight more files
  // beside explicit.dcm.
  for (const auto& s : syntaxes) writeBytes(study + "/" + s.name + ".dcm", inTransferSyntax(smallFile, s.uid));
  EnhancedMr enhanced;
  enhanced.rows = enhanced.columns = 3;
  enhanced.repetitionTime = 3000;
  // Three frames of 3 × 3 = 9 pixels each, written into one file.
  enhanced.frames = {{ramp(9, 900), 0, 50, 0, "0\\0\\0"}, {ramp(9, 200), 0, 400, 0, "0\\0\\0"},
                     {ramp(9, 700), 0, 1500, 0, "0\\0\\0"}};
  writeBytes(study + "/enhanced-ir.dcm", enhancedMrFile(enhanced));
  MrSlice unsignedHigh = tiny;
  unsignedHigh.pixelRepresentation = 0;
  // Converting uint16_t(40000) to int16_t keeps the bit pattern, which is -25536 when signed, so
  // the value is 40000 only when read as unsigned.
  unsignedHigh.pixels[3] = int16_t(uint16_t(40000));
  writeBytes(study + "/unsigned-high.dcm", mrDicomFile(unsignedHigh));
  DicomBuilder directory;
  // Only the meta part and one text element, with no image at all.
  directory.preamble().meta("1.2.840.10008.1.3.10", "2.25.9").text(0x0004, 0x1130, "CS", "STUDY");
  writeBytes(study + "/dicomdir.dcm", directory.bytes());

  // Analyze: header followed by the image file.
  AnalyzeLayout small;
  small.width = 4;
  small.height = 3;
  small.count = 2;
  small.pixdim[0] = small.pixdim[1] = 0.5f;
  // 4 × 3 × 2 = 24 values, from -5 to 846.
  writeBytes(analyze + "/small.bin", concat(analyzeHeader(small), analyzeImage(ramp(24, -5), 4, 3, 2)));
  AnalyzeLayout scaled = small;
  // One image of 4 × 3 = 12 values, from 400 to 807.
  scaled.count = 1;
  scaled.scale = 2.5f;
  scaled.offset = -100.0f;
  writeBytes(analyze + "/scaled.bin", concat(analyzeHeader(scaled), analyzeImage(ramp(12, 400), 4, 3, 1)));
  AnalyzeLayout unscaled = small;
  // Zero scale and zero first pixel size. Any series loaded from this file must still pass the
  // fuzz target's check that pixelSize[0] is above 0.
  unscaled.scale = 0.0f;
  unscaled.pixdim[0] = 0.0f;
  writeBytes(analyze + "/zero-scale.bin", concat(analyzeHeader(unscaled), analyzeImage(ramp(24, 9), 4, 3, 2)));
  AnalyzeLayout wide = small;
  wide.width = 600;
  wide.height = 400;
  // Header only. Both 600 and 400 exceed the 512 that the fuzz target allows for a loaded series.
  writeBytes(analyze + "/too-wide.bin", analyzeHeader(wide));

  // A header written most significant byte first, sizes included.
  Bytes swapped = analyzeHeader(small);
  // Reverses the first four bytes, the header's size field, so it reads most significant byte
  // first.
  std::reverse(swapped.begin(), swapped.begin() + 4);
  // At offsets 40, 42, ..., 54, eight two-byte values each get their bytes swapped. The image data
  // after the header is left as written.
  for (int off = 40; off < 56; off += 2) std::swap(swapped[size_t(off)], swapped[size_t(off) + 1]);
  writeBytes(analyze + "/big-endian.bin", concat(swapped, analyzeImage(ramp(24, -5), 4, 3, 2)));

  // Parameter lists.
  writeText(list + "/echo-times.txt", "10\n20\n30\n40\n");
  // Mixes spaces, a tab and a CRLF line end, with values near .5 for rounding.
  writeText(list + "/rounding.txt", "9.5 9.49 12.4\t80\r\n");
  // Exponent, sign and bare-point forms, with 7e lacking its exponent digits.
  writeText(list + "/forms.txt", "1e3 -2.5E-1 +.5 6. 7e 8");
  std::string many;
  // 25 values, from 10 to 250, which is more than the 20 the fuzz target accepts from one parse.
  for (int i = 1; i <= 25; ++i) many += std::to_string(i * 10) + " ";
  writeText(list + "/twenty-five.txt", many);
  writeText(list + "/stops.txt", "12abc 5\n");
  // The literal is split in two so that the hex escape ends before "10". Written as one literal,
  // \xBF10 would be a single escape.
  writeText(list + "/byte-order-mark.txt", "\xEF\xBB\xBF" "10 20\n");
  // 1e-400 and 1e999 fall outside a double's range, while the fuzz target demands that every
  // parsed value be finite.
  writeText(list + "/underflow.txt", "1e-400 20 1e999 5");
  return 0;
}
