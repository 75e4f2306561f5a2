// SHA-256 digests (FIPS 180-4) of byte strings and of files, for the record
// of which input files made an output; the hashing is OpenSSL's (which uses
// the processor's SHA instructions where it has them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct evp_md_ctx_st;

namespace vesk {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const uint8_t* data, size_t n);
  // The digest as 64 lower-case hexadecimal digits; the object is spent.
  std::string hexDigest();

 private:
  evp_md_ctx_st* ctx_;
};

std::string sha256Hex(const uint8_t* data, size_t n);
inline std::string sha256Hex(const std::string& s) {
  return sha256Hex(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// The digest of a regular file's whole content, read in pieces; nothing when
// it cannot be read or is not a regular file (opening never waits).
std::optional<std::string> fileSha256Hex(const std::string& path);

}  // namespace vesk
