// Checks that the elements of a DICOM file lie within it before the file is
// handed to the decoding library, which stops the whole program (it asserts)
// on some damaged files instead of reporting them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk {

// Whether every element of the file, from start (just past "DICM"), has its
// value inside the data in the transfer syntax its meta group names
// (implicit or explicit VR, little or big endian, deflated), with every
// sequence, item and encapsulated fragment closed by a delimiter of length 0. False also for a syntax
// this check cannot read, and when the meta group names none.
// With pixelDataEnd given, the check stops at the pixel data of the data
// set (their value is not needed) and stores where the bytes a header
// reader needs end: just before native pixel data, just past encapsulated
// pixel data's items (the whole data for a deflated data set).
bool dicomStructureIntact(const uint8_t* data, size_t size, size_t start, size_t* pixelDataEnd = nullptr);

}  // namespace vesk
