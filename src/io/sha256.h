// SHA-256 digests (FIPS 180-4) of byte strings and of files, for the record
// of which input files made an output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vesk {

class Sha256 {
 public:
  Sha256();
  void update(const uint8_t* data, size_t n);
  // The digest as 64 lower-case hexadecimal digits; the object is spent.
  std::string hexDigest();

 private:
  void block(const uint8_t* p);
  std::array<uint32_t, 8> h_;
  std::array<uint8_t, 64> buf_{};
  size_t used_ = 0;
  uint64_t total_ = 0;
};

std::string sha256Hex(const uint8_t* data, size_t n);
inline std::string sha256Hex(const std::string& s) {
  return sha256Hex(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// The digest of a regular file's whole content, read in pieces; nothing when
// it cannot be read or is not a regular file (opening never waits).
std::optional<std::string> fileSha256Hex(const std::string& path);

}  // namespace vesk
