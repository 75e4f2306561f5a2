/*
 * Wraps an OpenSSL digest context: the constructor readies it for SHA-256, update feeds bytes, and
 * hexDigest finishes it once and spells the result in hexadecimal. sha256Hex and fileSha256Hex
 * each make one object, feed it all the bytes and finish it.
 */
#include "io/sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <new>

namespace vesk {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  // A context that cannot be made or started is thrown as bad_alloc, so no object exists without a
  // ready context.
  if (!ctx_ || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

void Sha256::update(const uint8_t* data, size_t n) {
  // A zero-length piece is skipped, so a null pointer with n = 0 never reaches OpenSSL.
  if (n > 0) EVP_DigestUpdate(ctx_, data, n);
}

std::string Sha256::hexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // size is 32 for SHA-256; each byte gives two digits, high half first, so 0xa5 becomes "a5".
  EVP_DigestFinal_ex(ctx_, digest, &size);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::string sha256Hex(const uint8_t* data, size_t n) {
  Sha256 s;
  s.update(data, n);
  return s.hexDigest();
}

std::optional<std::string> fileSha256Hex(const std::string& path) {
  // O_NONBLOCK keeps the open of a named pipe from waiting; fstat on the opened descriptor checks
  // the very file that is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  Sha256 s;
  uint8_t buf[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    // An interrupted read is retried instead of failing the digest.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    s.update(buf, size_t(got));
  }
  ::close(fd);
  return s.hexDigest();
}

}  // namespace vesk
