// Checks that the elements of a DICOM file lie within it before the file is
// handed to the decoding library, which stops the whole program (it asserts)
// on some damaged files instead of reporting them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk {

// Whether every element of the file, from start (just past "DICM"), has its
// value inside the data in the transfer syntax its meta group names
// (implicit or explicit VR, little or big endian), with every
// sequence, item and encapsulated fragment closed by a delimiter of length 0. False also for a syntax
// this check cannot read, and when the meta group names none.
// With pixelDataEnd given, the check stops at the pixel data of the data
// set (their value is not needed) and stores where the bytes a header
// reader needs end: just before native pixel data, just past encapsulated
// pixel data's items.
// A deflated data set is none of these: inflateDicomFile gives the file
// with its data set inflated, which this check then reads.
bool dicomStructureIntact(const uint8_t* data, size_t size, size_t start, size_t* pixelDataEnd = nullptr);

enum class Inflation {
  NotDeflated,     // the meta group names another syntax (or cannot be read)
  Inflated,        // out holds the file
  Damaged,         // the stream ends early or is not a deflate stream
  HeaderTooLarge,  // more than 64 MB before any pixel data
  PastDeclared,    // the data expand past what the header declares
};

// A file whose data set is deflated, written again with that data set
// inflated and its meta group naming explicit VR little endian. A
// deflated stream may expand a thousandfold, so nothing is inflated past
// what the header declares: up to the pixel data (at most 64 MB), then the
// pixels its rows x columns x frames x samples x bytes make and a little
// for elements after them. With headerOnly the data set ends where its
// pixel data would start.
Inflation inflateDicomFile(const uint8_t* data, size_t size, size_t start, bool headerOnly,
                           std::vector<uint8_t>& out);

}  // namespace vesk
