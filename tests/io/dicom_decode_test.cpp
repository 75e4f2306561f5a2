// Decoding DICOM pixel data at what they cost: a deflated data set inflates
// no further than its header declares, each file is decoded once per run,
// and compressed data are decoded in one child process per run that a
// crashing decoder costs one file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "io/dicom_gdcm.h"
#include "io/dicom_study.h"
#include "io/isolated_worker.h"
#include "support/dicom_studies.h"
#include "support/series_writers.h"
#include "support/temp_dir.h"

using namespace vesk;
using testdata::Bytes;
using testdata::TempDir;

namespace {

constexpr const char* kDeflated = "1.2.840.10008.1.2.1.99";

long peakMemoryKb() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Where the meta group of a file (after "DICM" at 128) ends.
size_t metaEnd(const Bytes& file) {
  size_t pos = 132;
  while (pos + 8 <= file.size() && file[pos] == 0x02 && file[pos + 1] == 0x00) {
    const std::string vr(reinterpret_cast<const char*>(&file[pos + 4]), 2);
    if (vr == "OB" || vr == "OW" || vr == "UN" || vr == "SQ" || vr == "UT") {
      uint32_t len = 0;
      std::memcpy(&len, &file[pos + 8], 4);
      pos += 12 + len;
    } else {
      pos += 8 + size_t(file[pos + 6] | (file[pos + 7] << 8));
    }
  }
  return pos;
}

Bytes rawDeflate(const Bytes& data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&z, uLong(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// An explicit VR little endian data set deflated under the meta group of a
// deflated file.
Bytes deflatedFile(const Bytes& dataSet) {
  const Bytes model = testdata::inTransferSyntax(testdata::mrDicomFile(testdata::studyT2Image(0, 0)), kDeflated);
  Bytes out(model.begin(), model.begin() + long(metaEnd(model)));
  const Bytes packed = rawDeflate(dataSet);
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

void element(Bytes& out, uint16_t group, uint16_t elem, const char* vr, uint32_t length) {
  out.insert(out.end(), {uint8_t(group), uint8_t(group >> 8), uint8_t(elem), uint8_t(elem >> 8), uint8_t(vr[0]),
                         uint8_t(vr[1]), 0, 0, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                         uint8_t(length >> 24)});
}

}  // namespace

// The child answers request after request; a request that crashes it or
// outlasts the timeout costs that request only, and the next one starts a
// new child.
TEST(IsolatedWorker, ACrashOrATimeoutCostsTheRequestAndTheNextStartsANewChild) {
  IsolatedWorker worker(
      [](const std::string& request) {
        if (request == "crash") std::abort();
        if (request == "hang") ::pause();
        return request + "!";
      },
      std::chrono::milliseconds(500));
  const struct {
    const char* request;
    std::optional<std::string> answer;
    int children;  // started after the request
  } steps[] = {
      {"a", std::string("a!"), 1},   {"b", std::string("b!"), 1},    {"crash", std::nullopt, 1},
      {"c", std::string("c!"), 2},   {"hang", std::nullopt, 2},      {"d", std::string("d!"), 3},
      {"", std::string("!"), 3},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.request);
    EXPECT_EQ(worker.ask(step.request), step.answer);
    EXPECT_EQ(worker.started(), step.children);
  }
}

// A deflate stream may expand a thousandfold: a 0.3 MB file whose 8 x 8
// image holds 300 MB of pixel data is listed by its header and refused by
// name when read, and one whose header alone expands past 64 MB is named in
// the listing; neither is inflated to what it holds. An honest deflated file
// beside them reads as before.
TEST(DicomDecode, DeflatedDataInflateNoFurtherThanTheirHeaderDeclares) {
  const Bytes explicitFile = testdata::mrDicomFile(testdata::studyT2Image(0, 0));
  const Bytes dataSet(explicitFile.begin() + long(metaEnd(explicitFile)), explicitFile.end());
  const Bytes pixelTag = {0xE0, 0x7F, 0x10, 0x00};
  const auto pixelAt = std::find_end(dataSet.begin(), dataSet.end(), pixelTag.begin(), pixelTag.end());
  ASSERT_NE(pixelAt, dataSet.end());

  Bytes longPixels(dataSet.begin(), pixelAt);  // 8 x 8 declared, 300 MB held
  element(longPixels, 0x7FE0, 0x0010, "OW", 300u << 20);
  longPixels.resize(longPixels.size() + (size_t(300) << 20), 0);
  Bytes longHeader;  // 80 MB before the pixel data
  const Bytes studyUidTag = {0x20, 0x00, 0x0D, 0x00};
  const auto studyUid = std::search(dataSet.begin(), dataSet.end(), studyUidTag.begin(), studyUidTag.end());
  ASSERT_NE(studyUid, dataSet.end());
  longHeader.assign(dataSet.begin(), studyUid);
  element(longHeader, 0x0019, 0x1010, "OB", 80u << 20);
  longHeader.resize(longHeader.size() + (size_t(80) << 20), 0);
  longHeader.insert(longHeader.end(), studyUid, dataSet.end());

  TempDir root;
  testdata::makeDirectories(root / "pixels");
  testdata::makeDirectories(root / "header");
  testdata::writeBytes(root / "pixels/f", deflatedFile(longPixels));
  testdata::writeBytes(root / "header/f", deflatedFile(longHeader));
  testdata::writeBytes(root / "header/g", deflatedFile(dataSet));
  const long before = peakMemoryKb();

  DicomStudy study;
  ASSERT_EQ(scanDicomStudy(root / "pixels", study), DicomScanOutcome::Listed);
  ASSERT_EQ(study.series.size(), 1u);
  EXPECT_EQ(study.series[0].transferSyntaxes, std::vector<std::string>{kDeflated});
  EXPECT_EQ(readDicomImages(study.files, kModelNone).failure,
            "DICOMファイルを読み込めませんでした\n" + root / "pixels/f" +
                "\n圧縮データを展開すると、ヘッダーの示す画像の大きさを超えます");

  ASSERT_EQ(scanDicomStudy(root / "header", study), DicomScanOutcome::Listed);
  EXPECT_EQ(study.problems, std::vector<std::string>{root / "header/f" + ": 展開したヘッダーが大きすぎます (64 MBまで)"});
  ASSERT_EQ(study.series.size(), 1u);
  ASSERT_EQ(study.series[0].slices.size(), 1u);
  const DicomRead honest = readDicomImages(study.series[0].slices[0].images, kModelNone);
  EXPECT_EQ(honest.failure, "");
  EXPECT_EQ(honest.result.outcome, DicomSeriesBuilder::Outcome::Loaded);

  // At most the 64 MB of a header, never the 300 MB held.
  EXPECT_LT(peakMemoryKb() - before, 200 * 1024);
}

// One decoder over a run: every slice of a compressed study, single-frame
// files and enhanced objects whose frames hold all slices, gives the pixels
// written, each frame decoded from its own fragments, with one child process
// for the whole run.
TEST(DicomDecode, OneDecoderReadsEverySliceOfACompressedStudyWithOneChild) {
  TempDir root;
  testdata::EnhancedMr mr;
  mr.rows = mr.columns = testdata::kStudySize;
  mr.orientation = "1\\0\\0\\0\\0\\-1";  // normal (0, 1, 0), as the positions vary
  mr.repetitionTime = 2000;
  for (int echo = 0; echo < 4; ++echo)
    for (int slice = 0; slice < 3; ++slice) {
      const testdata::MrSlice s = testdata::studyT2Image(slice, echo);
      mr.frames.push_back({s.pixels, testdata::kStudyEchoes[echo], 0, 0, s.position});
    }
  for (const std::string syntax : {"1.2.840.10008.1.2.5", "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.80"}) {
    SCOPED_TRACE(syntax);
    const std::string files = root / ("files-" + syntax), enhanced = root / ("enhanced-" + syntax);
    testdata::writeStudy(files, syntax);
    testdata::makeDirectories(enhanced);
    testdata::writeBytes(enhanced + "/all.dcm", testdata::inTransferSyntax(testdata::enhancedMrFile(mr), syntax));
    DicomStudy study;
    ASSERT_EQ(scanDicomStudy(files, study), DicomScanOutcome::Listed);
    const DicomSeriesEntry& series = study.series.back();
    ASSERT_EQ(series.slices.size(), 3u);
    DicomFrameDecoder decoder;
    for (size_t k = 0; k < 3; ++k) {
      const DicomRead read = readDicomImages(series.slices[k].images, kModelNone, &decoder);
      ASSERT_EQ(read.failure, "");
      ASSERT_EQ(read.result.outcome, DicomSeriesBuilder::Outcome::Loaded);
      // Listed slice k lies at the k-th position from the lowest: -5, 2.5, 10.
      const int written = k == 0 ? 1 : k == 1 ? 2 : 0;
      std::vector<int16_t> expected;
      for (int echo = 0; echo < 4; ++echo) {
        const auto& p = testdata::studyT2Image(written, echo).pixels;
        expected.insert(expected.end(), p.begin(), p.end());
      }
      EXPECT_EQ(read.result.series.original, expected) << "slice " << k + 1;
    }
    // The enhanced object frame by frame, in an order of its own, with the
    // same decoder (the library's writer rewrites the frames' geometry, so
    // the frames are taken by index here).
    ASSERT_EQ(scanDicomStudy(enhanced, study), DicomScanOutcome::Listed);
    ASSERT_EQ(study.files.size(), mr.frames.size());
    for (size_t f : {7u, 0u, 11u, 3u, 4u}) {
      const DicomRead read = readDicomImages({study.files[f]}, kModelNone, &decoder);
      ASSERT_EQ(read.failure, "") << "frame " << f;
      EXPECT_EQ(read.result.series.original, mr.frames[f].pixels) << "frame " << f;
    }
    EXPECT_EQ(decoder.childrenStarted(), 1);
  }
}

// A decoder that stops its process on a damaged stream (lossless JPEG with a
// few bytes turned) costs that file, refused by name; the next file read by
// the same decoder is read by a new child.
TEST(DicomDecode, AFileThatStopsTheDecoderIsRefusedByNameAndTheNextIsRead) {
  const Bytes explicitFile = testdata::mrDicomFile(testdata::studyT2Image(0, 0));
  const Bytes whole = testdata::inTransferSyntax(explicitFile, "1.2.840.10008.1.2.4.70");
  const Bytes pixelTag = {0xE0, 0x7F, 0x10, 0x00};
  const auto at = std::find_end(whole.begin(), whole.end(), pixelTag.begin(), pixelTag.end());
  ASSERT_NE(at, whole.end());
  TempDir root;
  testdata::makeDirectories(root / "good");
  testdata::writeBytes(root / "good/f", whole);
  DicomStudy good;
  ASSERT_EQ(scanDicomStudy(root / "good", good), DicomScanOutcome::Listed);
  const std::vector<int16_t> pixels = testdata::studyT2Image(0, 0).pixels;

  DicomFrameDecoder decoder;
  int refused = 0;
  for (size_t n = size_t(at - whole.begin()) + 12; n + 3 <= whole.size(); ++n) {
    Bytes damaged = whole;
    std::rotate(damaged.begin() + long(n), damaged.begin() + long(n) + 2, damaged.begin() + long(n) + 3);
    if (damaged == whole) continue;
    const std::string dir = root / std::to_string(n);
    testdata::makeDirectories(dir);
    testdata::writeBytes(dir + "/f", damaged);
    DicomStudy study;
    ASSERT_EQ(scanDicomStudy(dir, study), DicomScanOutcome::Listed);
    const int before = decoder.childrenStarted();
    const DicomRead read = readDicomImages(study.files, kModelNone, &decoder);
    if (!read.failure.empty()) {
      ++refused;
      EXPECT_EQ(read.failure.rfind("DICOMファイルを読み込めませんでした\n" + dir + "/f\n", 0), 0u) << read.failure;
    }
    const DicomRead next = readDicomImages(good.files, kModelNone, &decoder);
    ASSERT_EQ(next.failure, "") << "after the bytes turned at " << n;
    EXPECT_EQ(next.result.series.original, pixels);
    // A child that died was started again for the good file, and only then.
    EXPECT_LE(decoder.childrenStarted() - before, 1);
  }
  EXPECT_GT(refused, 0);
  // At least one damaged stream stopped its child.
  EXPECT_GT(decoder.childrenStarted(), 1);
}
