#include "io/dicom_structure.h"

#include <zlib.h>

#include <string>
#include <vector>

namespace vesk {
namespace {

constexpr uint32_t kUndefined = 0xFFFFFFFFu;
constexpr int kMaxDepth = 32;
// A deflated data set is inflated at most to this size for the check.
constexpr size_t kInflateLimit = size_t(1) << 30;

bool longFormVr(const uint8_t* vr) {
  static const char* const kLong[] = {"OB", "OW", "OF", "SQ", "UT", "UN", "UR", "UC", "OD", "OL", "OV", "SV", "UV"};
  for (const char* v : kLong)
    if (vr[0] == uint8_t(v[0]) && vr[1] == uint8_t(v[1])) return true;
  return false;
}

// Every VR of the standard. The library reads any other with a 4-byte
// length (as the standard says of VRs it does not know) where this check
// would read 2 bytes: such a file is not handed to it.
bool knownVr(const uint8_t* vr) {
  static const char* const kShort[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FL", "FD", "IS", "LO",
                                       "LT", "PN", "SH", "SL", "SS", "ST", "TM", "UI", "UL", "US"};
  for (const char* v : kShort)
    if (vr[0] == uint8_t(v[0]) && vr[1] == uint8_t(v[1])) return true;
  return longFormVr(vr);
}

struct Checker {
  const uint8_t* d;
  bool explicitVr;
  bool little;
  size_t* stopAt = nullptr;  // stop at the top-level pixel data, storing the end of its header

  uint16_t u16(size_t p) const { return little ? uint16_t(d[p] | (d[p + 1] << 8)) : uint16_t((d[p] << 8) | d[p + 1]); }
  uint32_t u32(size_t p) const {
    return little ? uint32_t(d[p]) | (uint32_t(d[p + 1]) << 8) | (uint32_t(d[p + 2]) << 16) | (uint32_t(d[p + 3]) << 24)
                  : (uint32_t(d[p]) << 24) | (uint32_t(d[p + 1]) << 16) | (uint32_t(d[p + 2]) << 8) | uint32_t(d[p + 3]);
  }

  // Elements from pos to end; a delimited run ends with an item delimiter.
  bool elements(size_t& pos, size_t end, int depth, bool delimited) const {
    for (;;) {
      if (pos == end) return !delimited;
      if (end - pos < 8) return false;
      const size_t elementStart = pos;
      const uint16_t group = u16(pos), element = u16(pos + 2);
      if (group == 0xFFFE) {
        // A delimiter's length is 0: the library reads (and allocates) any other.
        if (delimited && element == 0xE00D && u32(pos + 4) == 0) {
          pos += 8;
          return true;
        }
        return false;
      }
      pos += 4;
      uint32_t len = 0;
      bool sequence = false;
      if (explicitVr) {
        const uint8_t* vr = d + pos;
        if (!knownVr(vr)) return false;
        sequence = vr[0] == 'S' && vr[1] == 'Q';
        if (longFormVr(vr)) {
          if (end - pos < 8) return false;
          len = u32(pos + 4);
          pos += 8;
        } else {
          len = u16(pos + 2);
          pos += 4;
        }
      } else {
        len = u32(pos);
        pos += 4;
      }
      const bool pixels = group == 0x7FE0 && element == 0x0010;
      if (pixels && depth == 0 && stopAt) {
        // Native pixels need not be read for the header: the bytes end before
        // their element, whose length the library would allocate before
        // finding the data short. It reads the items of encapsulated ones
        // even then, so they are checked and kept.
        if (len != kUndefined) {
          *stopAt = elementStart;
          return true;
        }
        if (!undefinedItems(pos, end, depth + 1, true)) return false;
        *stopAt = pos;
        return true;
      }
      if (len == kUndefined) {
        if (depth >= kMaxDepth || !undefinedItems(pos, end, depth + 1, pixels)) return false;
        continue;
      }
      if (len > end - pos) return false;
      const bool looksLikeItems = !explicitVr && !pixels && len >= 8 && u16(pos) == 0xFFFE && u16(pos + 2) == 0xE000;
      if (sequence || looksLikeItems) {
        if (depth >= kMaxDepth || !definedItems(pos, pos + len, depth + 1)) return false;
      }
      pos += len;
    }
  }

  // Items up to a sequence delimiter; fragments of encapsulated pixel data
  // are not parsed further.
  bool undefinedItems(size_t& pos, size_t end, int depth, bool fragments) const {
    for (;;) {
      if (end - pos < 8) return false;
      const uint16_t group = u16(pos), element = u16(pos + 2);
      const uint32_t len = u32(pos + 4);
      pos += 8;
      if (group == 0xFFFE && element == 0xE0DD) return len == 0;
      if (group != 0xFFFE || element != 0xE000) return false;
      if (len == kUndefined) {
        if (fragments || !elements(pos, end, depth, true)) return false;
        continue;
      }
      if (len > end - pos) return false;
      if (!fragments) {
        size_t p = pos;
        if (!elements(p, pos + len, depth, false)) return false;
      }
      pos += len;
    }
  }

  // The items of a sequence of known length, filling [pos, end) exactly.
  bool definedItems(size_t pos, size_t end, int depth) const {
    while (pos < end) {
      if (end - pos < 8) return false;
      const uint16_t group = u16(pos), element = u16(pos + 2);
      const uint32_t len = u32(pos + 4);
      pos += 8;
      if (group != 0xFFFE || element != 0xE000) return false;
      if (len == kUndefined) {
        if (!elements(pos, end, depth, true)) return false;
        continue;
      }
      if (len > end - pos) return false;
      size_t p = pos;
      if (!elements(p, pos + len, depth, false)) return false;
      pos += len;
    }
    return true;
  }
};

bool inflateRaw(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = uInt(size);
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (out.size() >= kInflateLimit) break;
    const size_t at = out.size();
    out.resize(at + (size_t(1) << 20));
    z.next_out = out.data() + at;
    z.avail_out = uInt(out.size() - at);
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(out.size() - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

}  // namespace

bool dicomStructureIntact(const uint8_t* data, size_t size, size_t start, size_t* pixelDataEnd) {
  // The meta group: explicit VR little endian, group 0002 only.
  const Checker meta{data, true, true};
  size_t pos = start;
  size_t groupEnd = 0;
  std::string syntax;
  while (size - pos >= 8 && meta.u16(pos) == 0x0002) {
    const size_t at = pos;
    size_t next = pos;
    // One element at a time: the run stops where group 0002 ends.
    const uint8_t* vr = data + pos + 4;
    if (!knownVr(vr)) return false;
    uint32_t len = 0;
    if (longFormVr(vr)) {
      if (size - pos < 12) return false;
      len = meta.u32(pos + 8);
      next = pos + 12;
    } else {
      len = meta.u16(pos + 6);
      next = pos + 8;
    }
    if (len == kUndefined || len > size - next) return false;
    if (meta.u16(at + 2) == 0x0000 && len == 4) groupEnd = next + 4 + meta.u32(next);
    if (meta.u16(at + 2) == 0x0010) {
      syntax.assign(reinterpret_cast<const char*>(data + next), len);
      while (!syntax.empty() && (syntax.back() == '\0' || syntax.back() == ' ')) syntax.pop_back();
    }
    pos = next + len;
  }
  // The group length must end where the group does, and a data set must follow.
  if (pos >= size || (groupEnd && groupEnd != pos)) return false;

  if (syntax == "1.2.840.10008.1.2.1.99") {
    std::vector<uint8_t> inflated;
    if (!inflateRaw(data + pos, size - pos, inflated)) return false;
    const Checker body{inflated.data(), true, true};
    size_t p = 0;
    if (pixelDataEnd) *pixelDataEnd = size;
    return body.elements(p, inflated.size(), 0, false);
  }
  // Explicit VR little endian, also with encapsulated (compressed) pixels.
  static const char* const kExplicitLittle[] = {
      "1.2.840.10008.1.2.1",    "1.2.840.10008.1.2.5",    "1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51",
      "1.2.840.10008.1.2.4.57", "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.80", "1.2.840.10008.1.2.4.81",
      "1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91"};
  bool explicitVr = true, little = true, known = false;
  for (const char* uid : kExplicitLittle) known = known || syntax == uid;
  if (syntax == "1.2.840.10008.1.2") {
    explicitVr = false;
  } else if (syntax == "1.2.840.10008.1.2.2") {
    little = false;
  } else if (!known) {
    return false;  // no syntax, or one this check cannot read
  }
  size_t stop = size;
  const Checker body{data, explicitVr, little, pixelDataEnd ? &stop : nullptr};
  if (!body.elements(pos, size, 0, false)) return false;
  if (pixelDataEnd) *pixelDataEnd = stop;
  return true;
}

}  // namespace vesk
