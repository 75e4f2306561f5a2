// The SHA-256 of the provenance records and the PNG writer of the pictures.
#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <string>
#include <vector>

#include "io/png_file.h"
#include "io/sha256.h"
#include "support/temp_dir.h"

using namespace vesk;

namespace {

TEST(Sha256, KnownDigestsWholeAndInPieces) {
  // FIPS 180-4 examples, and a message crossing the 56-byte padding edge.
  struct Case {
    std::string text, digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sha256Hex(c.text), c.digest) << c.text.size();
    Sha256 pieces;  // odd piece sizes cross every block boundary
    const auto* p = reinterpret_cast<const uint8_t*>(c.text.data());
    // Pieces of 37 bytes never line up with 64-byte blocks, and the last piece is cut short by
    // min. Empty text skips the loop, so a digest with no update must equal the empty-string
    // digest.
    for (size_t at = 0; at < c.text.size(); at += 37) pieces.update(p + at, std::min<size_t>(37, c.text.size() - at));
    EXPECT_EQ(pieces.hexDigest(), c.digest) << c.text.size();
  }
}

TEST(Sha256, FilesAreHashedAndOthersAreNot) {
  testdata::TempDir dir;
  std::ofstream(dir / "f.txt") << "abc";
  EXPECT_EQ(fileSha256Hex(dir / "f.txt"),
            std::optional<std::string>("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // A missing path and a directory both give no digest rather than the digest of empty input.
  EXPECT_FALSE(fileSha256Hex(dir / "missing"));
  EXPECT_FALSE(fileSha256Hex(dir.path()));  // a directory
}

TEST(PngFile, DecodesToTheSameColours) {
  const int w = 5, h = 3;
  std::vector<Colour> px;
  // Channel values stay within 0 to 255: red reaches at most 14 * 17 = 238, and green falls no
  // lower than 255 - 42 = 213.
  for (int i = 0; i < w * h; ++i) px.push_back(rgb(i * 17, 255 - i * 3, i % 2 ? 0 : 200));
  const std::vector<uint8_t> bytes = pngBytes(px.data(), w, h);
  ASSERT_FALSE(bytes.empty());

  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()));
  EXPECT_EQ(int(img.width), w);
  EXPECT_EQ(int(img.height), h);
  // The format is set before PNG_IMAGE_SIZE so the buffer is 3 * w * h bytes. A row stride of 0
  // then means tightly packed rows.
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgbOut(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgbOut.data(), 0, nullptr));
  for (int i = 0; i < w * h; ++i) {
    EXPECT_EQ(rgbOut[3 * i], redOf(px[i]));
    EXPECT_EQ(rgbOut[3 * i + 1], greenOf(px[i]));
    EXPECT_EQ(rgbOut[3 * i + 2], blueOf(px[i]));
  }
  // Zero width or null pixels give an empty vector instead of a PNG.
  EXPECT_TRUE(pngBytes(px.data(), 0, 3).empty());
  EXPECT_TRUE(pngBytes(nullptr, 5, 3).empty());
}

}  // namespace
