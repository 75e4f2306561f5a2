#include "io/dicom_structure.h"

#include <zlib.h>

#include <climits>
#include <cstdint>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vesk {
namespace {

constexpr uint32_t kUndefined = 0xFFFFFFFFu;
constexpr const char* kDeflated = "1.2.840.10008.1.2.1.99";
constexpr int kMaxDepth = 32;
// The most a deflated header (all before the pixel data) may inflate to.
constexpr size_t kInflatedHeaderLimit = size_t(64) << 20;
// What a deflated data set may hold after its pixel data beyond what the
// header declares for them (a padding element, a signature).
constexpr size_t kInflatedTrailing = size_t(64) << 10;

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
  // Called for each top-level element of known length with where its value starts.
  std::function<void(uint16_t group, uint16_t element, size_t at, uint32_t length)> topLevel;

  Checker(const uint8_t* data, bool explicitVr_, bool little_, size_t* stopAt_ = nullptr)
      : d(data), explicitVr(explicitVr_), little(little_), stopAt(stopAt_) {}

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
      if (depth == 0 && topLevel) topLevel(group, element, pos, len);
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

// The meta group: explicit VR little endian, group 0002 only, each element
// lying inside the data and the group length ending where the group does.
struct MetaGroup {
  size_t end = 0;  // where the data set starts
  std::string syntax;
  std::vector<std::pair<size_t, size_t>> elements;  // [start, end) of each element
};

bool readMetaGroup(const uint8_t* data, size_t size, size_t start, MetaGroup& m) {
  const Checker meta{data, true, true};
  size_t pos = start;
  size_t groupEnd = 0;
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
      m.syntax.assign(reinterpret_cast<const char*>(data + next), len);
      while (!m.syntax.empty() && (m.syntax.back() == '\0' || m.syntax.back() == ' ')) m.syntax.pop_back();
    }
    pos = next + len;
    m.elements.emplace_back(at, pos);
  }
  m.end = pos;
  // The group length must end where the group does, and a data set must follow.
  return pos < size && (!groupEnd || groupEnd == pos);
}

void put16(std::vector<uint8_t>& out, uint16_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); }

// What a data set's header declares its pixel data to hold: rows x columns x
// frames x samples x bytes per sample; 0 without a size.
uint64_t declaredPixelBytes(const uint8_t* data, size_t headerEnd) {
  uint64_t rows = 0, columns = 0, samples = 1, bits = 16, frames = 1;
  Checker walk{data, true, true};
  walk.topLevel = [&](uint16_t group, uint16_t element, size_t at, uint32_t length) {
    if (group != 0x0028) return;
    if (element == 0x0008) {  // Number of Frames, IS
      uint64_t n = 0;
      for (uint32_t i = 0; i < length; ++i)
        if (data[at + i] >= '0' && data[at + i] <= '9' && n < 10000000) n = n * 10 + (data[at + i] - '0');
      frames = std::max<uint64_t>(n, 1);
      return;
    }
    if (length < 2) return;
    const uint64_t v = walk.u16(at);
    if (element == 0x0002) samples = std::min<uint64_t>(std::max<uint64_t>(v, 1), 4);
    if (element == 0x0010) rows = v;
    if (element == 0x0011) columns = v;
    if (element == 0x0100) bits = std::min<uint64_t>(v, 64);
  };
  size_t pos = 0;
  walk.elements(pos, headerEnd, 0, false);
  return rows * columns * frames * samples * ((bits + 7) / 8);
}

}  // namespace

Inflation inflateDicomFile(const uint8_t* data, size_t size, size_t start, bool headerOnly,
                           std::vector<uint8_t>& out) {
  MetaGroup meta;
  if (!readMetaGroup(data, size, start, meta) || meta.syntax != kDeflated) return Inflation::NotDeflated;

  // The data set, inflated a piece at a time: first up to its pixel data
  // (the header), then no further than that header says the pixels hold.
  std::vector<uint8_t> body;
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Inflation::Damaged;
  z.next_in = const_cast<Bytef*>(data + meta.end);
  z.avail_in = uInt(std::min<size_t>(size - meta.end, 0xFFFFFFFFu));
  int rc = Z_OK;
  size_t headerEnd = SIZE_MAX;  // where the top-level pixel data element starts, once found
  size_t limit = kInflatedHeaderLimit;
  size_t piece = size_t(256) << 10;
  while (rc == Z_OK) {
    const size_t at = body.size();
    if (at > limit) break;
    // One byte past the limit tells a stream that goes on from one that ends there.
    body.resize(std::min(limit + 1, at + piece));
    z.next_out = body.data() + at;
    z.avail_out = uInt(body.size() - at);
    rc = inflate(&z, Z_NO_FLUSH);
    body.resize(body.size() - z.avail_out);
    piece = std::min<size_t>(piece * 2, size_t(64) << 20);
    if (headerEnd == SIZE_MAX) {
      size_t stop = SIZE_MAX, pos = 0;
      const Checker walk{body.data(), true, true, &stop};
      if (walk.elements(pos, body.size(), 0, false) && stop != SIZE_MAX) {
        headerEnd = stop;
        if (headerOnly) {
          body.resize(headerEnd);
          break;
        }
        // The pixel element's tag, VR and length, the pixels the header
        // declares (a size past what is ever decoded is refused later
        // anyway), and a little for elements after them.
        limit = headerEnd + 12 + size_t(std::min<uint64_t>(declaredPixelBytes(body.data(), headerEnd),
                                                           uint64_t(1) << 30)) + kInflatedTrailing;
      }
    }
  }
  inflateEnd(&z);
  if (body.size() > limit) return headerEnd == SIZE_MAX ? Inflation::HeaderTooLarge : Inflation::PastDeclared;
  if (!(headerOnly && headerEnd != SIZE_MAX) && rc != Z_STREAM_END) return Inflation::Damaged;

  // The same file with its data set inflated: the meta group names explicit
  // VR little endian, its group length counted again.
  out.assign(data, data + start);
  size_t lengthAt = SIZE_MAX;
  for (const auto& [from, to] : meta.elements) {
    const uint16_t element = uint16_t(data[from + 2] | (data[from + 3] << 8));
    if (element == 0x0010) {
      static const char kExplicit[] = "1.2.840.10008.1.2.1";  // with its NUL, 20 bytes
      put16(out, 0x0002);
      put16(out, 0x0010);
      out.insert(out.end(), {'U', 'I'});
      put16(out, uint16_t(sizeof kExplicit));
      out.insert(out.end(), kExplicit, kExplicit + sizeof kExplicit);
      continue;
    }
    if (element == 0x0000 && to - from == 12) lengthAt = out.size() + 8;
    out.insert(out.end(), data + from, data + to);
  }
  if (lengthAt != SIZE_MAX) {
    const uint32_t groupLength = uint32_t(out.size() - (lengthAt + 4));
    std::memcpy(out.data() + lengthAt, &groupLength, 4);  // little-endian host
  }
  out.insert(out.end(), body.begin(), body.end());
  return Inflation::Inflated;
}

bool dicomStructureIntact(const uint8_t* data, size_t size, size_t start, size_t* pixelDataEnd) {
  MetaGroup meta;
  if (!readMetaGroup(data, size, start, meta)) return false;
  size_t pos = meta.end;
  const std::string& syntax = meta.syntax;

  // A deflated data set is checked once inflated (inflateDicomFile).
  if (syntax == kDeflated) return false;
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
