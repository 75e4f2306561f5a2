/*
 * Encodes colours as an 8-bit RGB PNG in a byte vector. The colours are first unpacked into packed
 * RGB rows with a table of row pointers. libpng then writes through appendBytes into the output
 * vector. An error inside libpng jumps back to the setjmp point, which frees the library
 * structures and returns an empty vector.
 */
#include "io/png_file.h"

#include <png.h>

#include <csetjmp>

namespace vesk {

namespace {

// libpng's write callback. Its I/O pointer is the output vector registered by png_set_write_fn,
// and each chunk libpng produces is appended to it.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Everything already lands in the vector, so flushing has nothing to do.
void noFlush(png_structp) {}

}  // namespace

std::vector<uint8_t> pngBytes(const Colour* pixels, int w, int h) {
  std::vector<uint8_t> out;
  if (!pixels || w <= 0 || h <= 0) return out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return out;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    // The write struct must still be freed when the info struct cannot be made.
    png_destroy_write_struct(&png, nullptr);
    return out;
  }
  // The rows are built before setjmp, so nothing with a destructor is made
  // between the jump point and the library calls.
  std::vector<uint8_t> rgbRows(size_t(w) * h * 3);
  // Each pixel takes three bytes: pixel 5 fills bytes 15, 16 and 17.
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    rgbRows[3 * i] = uint8_t(redOf(pixels[i]));
    rgbRows[3 * i + 1] = uint8_t(greenOf(pixels[i]));
    rgbRows[3 * i + 2] = uint8_t(blueOf(pixels[i]));
  }
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) rows[size_t(y)] = rgbRows.data() + size_t(y) * w * 3;

  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    // Bytes written before the error may already be in the vector, so it is emptied.
    out.clear();
    return out;
  }
  png_set_write_fn(png, &out, appendBytes, noFlush);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows.data());
  // With no transforms, the rows are written as they are given.
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace vesk
