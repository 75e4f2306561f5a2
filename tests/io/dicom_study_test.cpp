#include "io/dicom_study.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "commands/calculation.h"
#include "commands/series.h"
#include "support/dicom_studies.h"
#include "support/scripted_ui.h"
#include "support/series_writers.h"
#include "support/temp_dir.h"

using namespace vesk;
using testdata::Bytes;
using testdata::MrSlice;
using testdata::TempDir;

namespace {

using testdata::kStudyEchoes;
using testdata::kStudySize;
using testdata::studyT2Image;
using testdata::writeStudy;
using testdata::writeStudySliceFolder;
constexpr int kSize = kStudySize;
const double* const kEchoes = kStudyEchoes;

struct Session {
  std::unique_ptr<State> st = std::make_unique<State>();
  ScriptedUi ui;
  void open(const std::string& dir) {
    ui.dirAnswers.push_back(dir);
    openDicom(*st, ui);
  }
  void fit() {
    ASSERT_TRUE(st->imageLoaded);
    calculateMap(*st, ui);
    ASSERT_TRUE(st->mapCalculated);
  }
};

}  // namespace

TEST(DicomStudy, ListsSeriesAndSlicesInTheirOrderAndPassesOverOtherFiles) {
  TempDir dir;
  writeStudy(dir.path(), "1.2.840.10008.1.2.1");
  DicomStudy study;
  ASSERT_EQ(scanDicomStudy(dir.path(), study), DicomScanOutcome::Listed);
  EXPECT_TRUE(study.needsSelection());
  EXPECT_TRUE(study.problems.empty());
  ASSERT_EQ(study.series.size(), 2u);

  const DicomSeriesEntry& loc = study.series[0];
  EXPECT_EQ(loc.number, 1);
  EXPECT_EQ(loc.description, "localiser");
  EXPECT_EQ(loc.model, kModelNone);
  EXPECT_TRUE(loc.parameters.empty());
  ASSERT_EQ(loc.slices.size(), 1u);
  EXPECT_TRUE(loc.problems.empty());

  const DicomSeriesEntry& t2 = study.series[1];
  EXPECT_EQ(t2.uid, "2.25.555");
  EXPECT_EQ(t2.number, 5);
  EXPECT_EQ(t2.model, kModelT2);
  EXPECT_EQ(t2.parameters, (std::vector<double>{10, 20, 30, 40}));
  EXPECT_EQ(t2.rows, kSize);
  EXPECT_EQ(t2.transferSyntaxes, std::vector<std::string>{"1.2.840.10008.1.2.1"});
  EXPECT_TRUE(t2.problems.empty());
  ASSERT_EQ(t2.slices.size(), 3u);
  const double sorted[] = {-5, 2.5, 10};
  const int sliceOf[] = {1, 2, 0};
  for (int k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(t2.slices[k].position, sorted[k]);
    ASSERT_EQ(t2.slices[k].images.size(), 4u);
    for (int e = 0; e < 4; ++e) {
      EXPECT_EQ(t2.slices[k].images[e].te, kEchoes[e]);
      EXPECT_EQ(t2.slices[k].images[e].instance, 1 + e + 4 * sliceOf[k]);
    }
  }
}

// Every syntax: the selected slice of a study, and the same images as a
// one-slice folder in that syntax, give the map of the explicit folder.
TEST(DicomStudy, EverySyntaxGivesTheMapOfAnExplicitOneSliceFolder) {
  TempDir root;
  writeStudySliceFolder(root / "explicit", 2);
  Session reference;
  reference.open(root / "explicit");
  reference.fit();
  ASSERT_TRUE(reference.ui.messages.empty());

  for (const std::string& syntax : testdata::kDecodedSyntaxes) {
    SCOPED_TRACE(syntax);
    const std::string studyDir = root / ("study-" + syntax);
    writeStudy(studyDir, syntax);
    DicomStudy study;
    ASSERT_EQ(scanDicomStudy(studyDir, study), DicomScanOutcome::Listed);
    ASSERT_EQ(study.series.size(), 2u);
    EXPECT_EQ(study.series[1].transferSyntaxes, std::vector<std::string>{syntax});
    EXPECT_TRUE(study.series[1].problems.empty());
    // Slice 2 (position 2.5) is the second listed.
    ASSERT_EQ(study.series[1].slices.size(), 3u);
    Session chosen;
    commitDicomRead(*chosen.st, chosen.ui, studyDir, readDicomImages(study.series[1].slices[1].images, kModelNone));
    chosen.fit();
    EXPECT_EQ(chosen.st->originalStack, reference.st->originalStack);
    EXPECT_EQ(chosen.st->seriesTE, reference.st->seriesTE);
    EXPECT_EQ(chosen.st->fitResult, reference.st->fitResult);

    // The same four files alone in a folder load without a choice.
    const std::string one = root / ("one-" + syntax);
    testdata::makeDirectories(one);
    for (int echo = 0; echo < 4; ++echo)
      testdata::writeBytes(one + "/e" + std::to_string(echo),
                           testdata::inTransferSyntax(testdata::mrDicomFile(studyT2Image(2, echo)), syntax));
    Session folder;
    folder.open(one);
    folder.fit();
    EXPECT_TRUE(folder.ui.messages.empty());
    EXPECT_EQ(folder.st->fitResult, reference.st->fitResult);
  }
}

TEST(DicomStudy, EnhancedMultiFrameObjectsListEachFramesPositionAndEcho) {
  TempDir root;
  testdata::EnhancedMr mr;
  mr.rows = mr.columns = kSize;
  mr.orientation = "1\\0\\0\\0\\0\\-1";
  mr.seriesNumber = 7;
  mr.repetitionTime = 2000;
  // Echo-major frame order: all slices of echo 1, then of echo 2 ...
  for (int echo = 0; echo < 4; ++echo)
    for (int slice = 0; slice < 3; ++slice) {
      const MrSlice s = studyT2Image(slice, echo);
      mr.frames.push_back({s.pixels, kEchoes[echo], 0, 0, s.position});
    }
  testdata::makeDirectories(root / "study");
  testdata::writeBytes(root / "study/enhanced.dcm", testdata::enhancedMrFile(mr));
  DicomStudy study;
  ASSERT_EQ(scanDicomStudy(root / "study", study), DicomScanOutcome::Listed);
  ASSERT_EQ(study.series.size(), 1u);
  const DicomSeriesEntry& s = study.series[0];
  EXPECT_EQ(s.model, kModelT2);
  EXPECT_EQ(s.parameters, (std::vector<double>{10, 20, 30, 40}));
  ASSERT_EQ(s.slices.size(), 3u);
  EXPECT_DOUBLE_EQ(s.slices[0].position, -5);
  EXPECT_TRUE(s.problems.empty());

  writeStudySliceFolder(root / "explicit", 1);
  Session reference;
  reference.open(root / "explicit");
  reference.fit();
  Session chosen;
  commitDicomRead(*chosen.st, chosen.ui, root / "study", readDicomImages(s.slices[0].images, kModelNone));
  chosen.fit();
  EXPECT_EQ(chosen.st->originalStack, reference.st->originalStack);
  EXPECT_EQ(chosen.st->fitResult, reference.st->fitResult);
  EXPECT_EQ(chosen.st->pixelSizeCopy, reference.st->pixelSizeCopy);
}

TEST(DicomStudy, FaultsOfTheFilesAreListedAndNeverStopTheListing) {
  TempDir dir;
  for (int slice = 0; slice < 3; ++slice)
    for (int echo = 0; echo < 4; ++echo) {
      if (slice == 1 && echo == 3) continue;  // one image short
      MrSlice s = studyT2Image(slice, echo);
      if (slice == 2 && echo == 0) {  // another size
        s.rows = s.columns = 4;
        s.pixels.resize(16);
      }
      testdata::writeBytes(dir / ("t2-" + std::to_string(slice) + std::to_string(echo)), testdata::mrDicomFile(s));
    }
  // A series stored with lossy compression (listed with every field) and a
  // file cut inside its header.
  const Bytes lossy = testdata::inTransferSyntax(testdata::mrDicomFile(studyT2Image(0, 0, 9)), "1.2.840.10008.1.2.4.91");
  const Bytes good = testdata::mrDicomFile(studyT2Image(0, 1, 9));
  testdata::writeBytes(dir / "lossy", lossy);
  testdata::writeBytes(dir / "cut", Bytes(good.begin(), good.begin() + 300));
  DicomStudy study;
  ASSERT_EQ(scanDicomStudy(dir.path(), study), DicomScanOutcome::Listed);
  ASSERT_EQ(study.series.size(), 2u);
  const DicomSeriesEntry& t2 = study.series[0];
  EXPECT_EQ(t2.problems, (std::vector<std::string>{"スライス 1 の画像は 3 枚です (多いスライスは 4 枚)",
                                                   "画像サイズが異なります (4x4, 8x8)"}));
  const DicomSeriesEntry& refused = study.series[1];
  EXPECT_EQ(refused.number, 9);
  EXPECT_EQ(refused.transferSyntaxes, std::vector<std::string>{"1.2.840.10008.1.2.4.91"});
  const std::string lossyText = "転送構文 1.2.840.10008.1.2.4.91 は非可逆圧縮です: 圧縮で信号値が変わるため、定量マップには使えません";
  ASSERT_FALSE(refused.problems.empty());
  EXPECT_EQ(refused.problems.back(), lossyText);
  EXPECT_EQ(refused.refusal, lossyText);
  const DicomRead read = readDicomImages(refused.slices[0].images, kModelNone);
  EXPECT_EQ(read.failure, "DICOMファイルを読み込めませんでした\n" + dir / "lossy" + "\n" + lossyText);
}

TEST(DicomStudy, WithoutImagePositionSlicesFollowTheSliceLocationOrAreOne) {
  TempDir dir;
  for (int echo = 0; echo < 2; ++echo) {
    MrSlice s = studyT2Image(0, echo);
    s.position = "";
    testdata::writeBytes(dir / ("e" + std::to_string(echo)), testdata::mrDicomFile(s));
  }
  DicomStudy study;
  ASSERT_EQ(scanDicomStudy(dir.path(), study), DicomScanOutcome::Listed);
  ASSERT_EQ(study.series.size(), 1u);
  EXPECT_EQ(study.series[0].slices.size(), 1u);
  EXPECT_FALSE(study.needsSelection());
  ASSERT_EQ(study.series[0].problems.size(), 1u);
  EXPECT_NE(study.series[0].problems[0].find("Instance Number"), std::string::npos);
}

TEST(DicomStudy, TwoAcquisitionsOfOneSliceAreListedApart) {
  TempDir dir;
  for (int acquisition = 1; acquisition <= 2; ++acquisition)
    for (int echo = 0; echo < 4; ++echo) {
      MrSlice s = studyT2Image(0, echo);
      s.acquisition = acquisition;
      testdata::writeBytes(dir / ("a" + std::to_string(acquisition) + std::to_string(echo)), testdata::mrDicomFile(s));
    }
  DicomStudy study;
  ASSERT_EQ(scanDicomStudy(dir.path(), study), DicomScanOutcome::Listed);
  ASSERT_EQ(study.series.size(), 2u);
  for (const DicomSeriesEntry& s : study.series) {
    EXPECT_EQ(s.slices.size(), 1u);
    EXPECT_EQ(s.slices[0].images.size(), 4u);
  }
  EXPECT_EQ(study.series[0].acquisition, 1);
  EXPECT_EQ(study.series[1].acquisition, 2);
}

TEST(DicomStudy, AFolderThatCannotBeListedOrACancelledScanLoadsNothing) {
  DicomStudy study;
  EXPECT_EQ(scanDicomStudy("/no/such/folder", study), DicomScanOutcome::CannotList);
  TempDir dir;
  writeStudy(dir.path(), "1.2.840.10008.1.2.1");
  size_t calls = 0;
  EXPECT_EQ(scanDicomStudy(dir.path(), study, [&](size_t, size_t) { return ++calls < 3; }),
            DicomScanOutcome::Cancelled);
  EXPECT_EQ(calls, 3u);
}

// The decoding library stops the whole program on some damaged files: every
// cut of a file in each syntax must come back as a listed fault or a refusal.
TEST(DicomStudy, FilesCutAnywhereAreListedOrRefusedNeverFatal) {
  testdata::EnhancedMr mr;
  mr.rows = mr.columns = 4;
  for (int echo = 0; echo < 2; ++echo) mr.frames.push_back({std::vector<int16_t>(16, int16_t(100 * (echo + 1))),
                                                            kEchoes[echo], 0, 0, "0\\0\\0"});
  const Bytes explicitFile = testdata::mrDicomFile(studyT2Image(0, 0));
  const std::vector<Bytes> files = {
      testdata::inTransferSyntax(explicitFile, "1.2.840.10008.1.2"),
      testdata::inTransferSyntax(explicitFile, "1.2.840.10008.1.2.2"),
      testdata::inTransferSyntax(explicitFile, "1.2.840.10008.1.2.1.99"),
      testdata::inTransferSyntax(explicitFile, "1.2.840.10008.1.2.4.80"),
      testdata::enhancedMrFile(mr),
  };
  TempDir dir;
  auto readAll = [&](const Bytes& bytes) {
    testdata::writeBytes(dir / "f", bytes);
    DicomStudy study;
    EXPECT_EQ(scanDicomStudy(dir.path(), study), DicomScanOutcome::Listed);
    return readDicomImages(study.files, kModelNone);
  };
  for (size_t f = 0; f < files.size(); ++f) {
    const Bytes& whole = files[f];
    const DicomRead complete = readAll(whole);
    ASSERT_EQ(complete.result.outcome, DicomSeriesBuilder::Outcome::Loaded) << f;
    for (size_t n = 132; n < whole.size(); n += (n < 600 ? 1 : 7)) {
      // Cutting padding after a deflated stream leaves the whole image.
      const DicomRead read = readAll(Bytes(whole.begin(), whole.begin() + long(n)));
      if (read.result.outcome == DicomSeriesBuilder::Outcome::Loaded) {
        EXPECT_EQ(read.result.series.original, complete.result.series.original) << f << " cut at " << n;
      }
    }
  }
}

// The series holds signed 16-bit values: unsigned pixels above 32767 would
// turn negative, so such a file is refused by name with its value range, in
// every transfer syntax, alone or among signed files. Unsigned files within
// the range, and files that do not say, load as before.
TEST(DicomStudy, UnsignedPixelsAboveTheSignedRangeAreRefusedNotWrapped) {
  struct File {
    int pixelRepresentation;  // -1: not written
    int lo, hi;               // the first and the last of 16 values
  };
  const char* kExplicit = "1.2.840.10008.1.2.1";
  const struct {
    const char* name;
    const char* syntax;
    std::vector<File> files;
    int refused;       // index of the file named, -1: the folder loads
    const char* range;
  } cases[] = {
      {"one unsigned file above 32767", kExplicit, {{0, 100, 40000}}, 0, "100〜40000"},
      {"unsigned up to 32767", kExplicit, {{0, 0, 32767}, {0, 5, 30000}}, -1, ""},
      {"signed and unsigned files", kExplicit, {{1, -50, 3000}, {0, 100, 3000}}, -1, ""},
      {"an unsigned file above among signed", kExplicit, {{1, -50, 3000}, {0, 100, 65535}}, 1, "100〜65535"},
      {"the same in implicit VR", "1.2.840.10008.1.2", {{1, -50, 3000}, {0, 100, 65535}}, 1, "100〜65535"},
      {"the same in JPEG-LS lossless", "1.2.840.10008.1.2.4.80", {{1, -50, 3000}, {0, 100, 65535}}, 1,
       "100〜65535"},
      {"no Pixel Representation: taken as signed", kExplicit, {{-1, 100, 40000}}, -1, ""},
  };
  TempDir root;
  // A loaded series that a refused folder must leave as it was.
  writeStudySliceFolder(root / "loaded", 0);
  Session before;
  before.open(root / "loaded");
  ASSERT_TRUE(before.st->imageLoaded);
  const std::vector<int16_t> loadedStack = before.st->originalStack;

  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = root / ("case" + std::to_string(n++));
    testdata::makeDirectories(dir);
    std::vector<int16_t> expected;
    for (size_t f = 0; f < c.files.size(); ++f) {
      MrSlice s;
      s.rows = s.columns = 4;
      s.echoTime = 10.0 * double(f + 1);
      s.pixelRepresentation = c.files[f].pixelRepresentation;
      for (int p = 0; p < 16; ++p)
        s.pixels.push_back(int16_t(uint16_t(c.files[f].lo + (c.files[f].hi - c.files[f].lo) * p / 15)));
      expected.insert(expected.end(), s.pixels.begin(), s.pixels.end());
      // Explicit VR files as written here: the library's writer would add the
      // element where it is left out.
      const Bytes file = testdata::mrDicomFile(s);
      testdata::writeBytes(dir + "/e" + std::to_string(f),
                           std::string(c.syntax) == kExplicit ? file : testdata::inTransferSyntax(file, c.syntax));
    }
    Session fresh;
    fresh.open(dir);
    if (c.refused < 0) {
      ASSERT_TRUE(fresh.st->imageLoaded);
      EXPECT_EQ(fresh.st->originalStack, expected);
      continue;
    }
    const std::string message = "DICOMファイルを読み込めませんでした\n" + dir + "/e" + std::to_string(c.refused) +
                                "\n符号なしの画素値 " + c.range +
                                " は読み込めません: 32767 を超える値は符号付き16ビットに収まりません";
    EXPECT_EQ(fresh.ui.messages, std::vector<std::string>{message});
    EXPECT_FALSE(fresh.st->imageLoaded);

    before.ui.messages.clear();
    before.ui.yesNoAnswers.push_back(true);
    before.open(dir);
    EXPECT_EQ(before.ui.messages, std::vector<std::string>{message});
    EXPECT_TRUE(before.st->imageLoaded);
    EXPECT_EQ(before.st->originalStack, loadedStack);
  }
}

namespace {

// Overwrites the value of an element of a file, written with the VR given
// or in implicit VR (nullptr): the header's claims without the data to back
// them.
void overwrite(Bytes& file, uint16_t group, uint16_t element, const char* vr, const std::string& value) {
  Bytes head = {uint8_t(group), uint8_t(group >> 8), uint8_t(element), uint8_t(element >> 8)};
  if (vr) head.insert(head.end(), {uint8_t(vr[0]), uint8_t(vr[1]), uint8_t(value.size()), 0});
  else head.insert(head.end(), {uint8_t(value.size()), 0, 0, 0});
  const auto at = std::search(file.begin(), file.end(), head.begin(), head.end());
  ASSERT_NE(at, file.end()) << std::hex << group << "," << element;
  std::copy(value.begin(), value.end(), at + 8);
}

std::string us(uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; }

// Writes `file` as the one file of the folder `dir`, lists the folder and
// reads the images listed.
DicomRead listAndReadAlone(const std::string& dir, const Bytes& file) {
  testdata::makeDirectories(dir);
  testdata::writeBytes(dir + "/f", file);
  DicomStudy study;
  EXPECT_EQ(scanDicomStudy(dir, study), DicomScanOutcome::Listed);
  EXPECT_FALSE(study.files.empty());
  return readDicomImages(study.files, kModelNone);
}

long peakMemoryKb() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

// A damaged header that claims a huge image or more frames than its pixel
// data hold is refused before anything is decoded: the decoding library would
// otherwise allocate and fill what the header claims (512 MB for a 1 kB file).
TEST(DicomStudy, SizesTheirPixelDataCannotHoldAreRefusedBeforeDecoding) {
  testdata::EnhancedMr mr;
  mr.rows = mr.columns = 8;
  for (int echo = 0; echo < 2; ++echo)
    mr.frames.push_back({std::vector<int16_t>(64, int16_t(100 * (echo + 1))), kEchoes[echo], 0, 0, "0\\0\\0"});
  const Bytes enhanced = testdata::enhancedMrFile(mr);

  Bytes huge = testdata::inTransferSyntax(testdata::mrDicomFile(studyT2Image(0, 0)), "1.2.840.10008.1.2");
  overwrite(huge, 0x0028, 0x0010, nullptr, us(16000));
  overwrite(huge, 0x0028, 0x0011, nullptr, us(16000));
  Bytes moreFrames = enhanced;  // 99 frames of 1024 x 1024 claimed, 2 of 8 x 8 held
  overwrite(moreFrames, 0x0028, 0x0008, "IS", "99");
  overwrite(moreFrames, 0x0028, 0x0010, "US", us(1024));
  overwrite(moreFrames, 0x0028, 0x0011, "US", us(1024));
  Bytes moreFramesThanFragments = testdata::inTransferSyntax(enhanced, "1.2.840.10008.1.2.5");
  overwrite(moreFramesThanFragments, 0x0028, 0x0008, "IS", "99");
  overwrite(moreFramesThanFragments, 0x0028, 0x0010, "US", us(1024));
  overwrite(moreFramesThanFragments, 0x0028, 0x0011, "US", us(1024));
  const struct {
    const char* name;
    Bytes file;
    const char* problem;
  } cases[] = {
      {"16000 x 16000 pixels claimed", huge, "画像が大きすぎます (16000x16000)"},
      {"more native frames than held", moreFrames, "ファイルが途中で切れているか壊れています"},
      {"more frames than fragments", moreFramesThanFragments, "ファイルが途中で切れているか壊れています"},
  };
  const long before = peakMemoryKb();
  TempDir root;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = root / std::to_string(n++);
    const DicomRead read = listAndReadAlone(dir, c.file);
    EXPECT_EQ(read.failure, "DICOMファイルを読み込めませんでした\n" + dir + "/f\n" + c.problem);
  }
  // Nothing near the sizes claimed was allocated.
  EXPECT_LT(peakMemoryKb() - before, 100 * 1024);
}

// The decoding library allocates whatever length an element claims before
// finding the data short: a delimiter of a sequence or item with a length
// (it must be 0), native pixel data longer than the file, even when only the
// header is read (4 GB for 0xF0000000), and the length of a VR that is none
// of the standard's, read as 4 bytes. Such lengths never reach it; the
// listing and the read go on without that allocation.
TEST(DicomStudy, LengthsBeyondTheFileNeverReachTheLibrary) {
  testdata::EnhancedMr mr;
  mr.rows = mr.columns = 8;
  for (int echo = 0; echo < 2; ++echo)
    mr.frames.push_back({std::vector<int16_t>(64, int16_t(100 * (echo + 1))), kEchoes[echo], 0, 0, "0\\0\\0"});
  auto withLength = [](Bytes file, uint16_t element, bool last) {
    const Bytes delimiter = {0xFE, 0xFF, uint8_t(element), uint8_t(element >> 8), 0, 0, 0, 0};
    auto at = last ? std::find_end(file.begin(), file.end(), delimiter.begin(), delimiter.end())
                   : std::search(file.begin(), file.end(), delimiter.begin(), delimiter.end());
    EXPECT_NE(at, file.end());
    if (at != file.end()) at[7] = 0xD2;
    return file;
  };
  const Bytes encapsulated = testdata::inTransferSyntax(testdata::mrDicomFile(studyT2Image(0, 0)),
                                                        "1.2.840.10008.1.2.4.80");
  Bytes longPixels = testdata::inTransferSyntax(testdata::mrDicomFile(studyT2Image(0, 0)), "1.2.840.10008.1.2");
  const Bytes pixelTag = {0xE0, 0x7F, 0x10, 0x00};
  const auto pixelAt = std::find_end(longPixels.begin(), longPixels.end(), pixelTag.begin(), pixelTag.end());
  ASSERT_NE(pixelAt, longPixels.end());
  pixelAt[7] = 0xF0;
  // "TI" is no VR: the library reads it with a 4-byte length, here the text
  // "2.25" of the value (892 MB).
  Bytes unknownVr = testdata::mrDicomFile(studyT2Image(0, 0));
  const Bytes studyUid = {0x20, 0x00, 0x0D, 0x00, 'U', 'I'};
  const auto uidAt = std::search(unknownVr.begin(), unknownVr.end(), studyUid.begin(), studyUid.end());
  ASSERT_NE(uidAt, unknownVr.end());
  uidAt[4] = 'T';
  // In the meta group the library stops the whole program on it (it asserts).
  Bytes unknownMetaVr = testdata::mrDicomFile(studyT2Image(0, 0));
  const Bytes implementationUid = {0x02, 0x00, 0x12, 0x00, 'U', 'I'};
  const auto metaAt = std::search(unknownMetaVr.begin(), unknownMetaVr.end(), implementationUid.begin(),
                                  implementationUid.end());
  ASSERT_NE(metaAt, unknownMetaVr.end());
  metaAt[4] = 'T';
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"a VR the standard does not have", unknownVr},
      {"the same in the meta group", unknownMetaVr},
      {"the pixel fragments' sequence delimiter", withLength(encapsulated, 0xE0DD, true)},
      {"native pixel data longer than the file", longPixels},
      {"an item delimiter in the functional groups", withLength(testdata::enhancedMrFile(mr), 0xE00D, false)},
  };
  const long before = peakMemoryKb();
  TempDir root;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    listAndReadAlone(root / std::to_string(n++), c.file);
  }
  // The fragments cannot be decoded without the library: refused by name.
  DicomStudy study;
  ASSERT_EQ(scanDicomStudy(root / "2", study), DicomScanOutcome::Listed);
  EXPECT_EQ(readDicomImages(study.files, kModelNone).failure,
            "DICOMファイルを読み込めませんでした\n" + root / "2/f\nファイルが途中で切れているか壊れています");
  EXPECT_LT(peakMemoryKb() - before, 100 * 1024);
}

// The decoding library's image reader works out the geometry too, and stops
// the whole program (it asserts) on an enhanced object whose orientation and
// frame positions are damaged (a case the fuzzer found: five bytes changed in
// the inversion-recovery seed it starts from). The pixels are decoded without
// that reader.
TEST(DicomStudy, DamagedGeometryNeverStopsThePixelDecoding) {
  auto ramp = [](int base) {
    std::vector<int16_t> v(9);
    for (int i = 0; i < 9; ++i) v[size_t(i)] = int16_t(base + 37 * i);
    return v;
  };
  testdata::EnhancedMr mr;
  mr.rows = mr.columns = 3;
  mr.repetitionTime = 3000;
  mr.frames = {{ramp(900), 0, 50, 0, "0\\0\\0"}, {ramp(200), 0, 400, 0, "0\\0\\0"}, {ramp(700), 0, 1500, 0, "0\\0\\0"}};
  Bytes file = testdata::enhancedMrFile(mr);
  ASSERT_EQ(file.size(), 1196u);
  // The meta group's SOP Class UID, the Study Instance UID, the orientation's
  // tag, a frame's position tag and a frame's Plane Position Sequence tag.
  const std::pair<size_t, uint8_t> changes[] = {{177, 0x80}, {414, ' '}, {652, 0xD5}, {968, '3'}, {1066, 0x1B}};
  for (const auto& [at, value] : changes) file[at] = value;
  TempDir dir;
  testdata::writeBytes(dir / "f", file);
  DicomStudy study;
  ASSERT_EQ(scanDicomStudy(dir.path(), study), DicomScanOutcome::Listed);
  ASSERT_FALSE(study.files.empty());
  const DicomRead read = readDicomImages(study.files, kModelNone);
  EXPECT_EQ(read.failure, "");
}

// The library's decoders stop the whole process on some damaged compressed
// streams (a Huffman table marker moved by a byte in lossless JPEG did). Such
// a file must be refused with a message and the program go on.
TEST(DicomStudy, DamagedCompressedStreamsAreRefusedNeverFatal) {
  const Bytes explicitFile = testdata::mrDicomFile(studyT2Image(0, 0));
  const char* compressed[] = {"1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.80", "1.2.840.10008.1.2.4.90",
                              "1.2.840.10008.1.2.5"};
  TempDir dir;
  for (const char* syntax : compressed) {
    SCOPED_TRACE(syntax);
    const Bytes whole = testdata::inTransferSyntax(explicitFile, syntax);
    // The stream follows the last (7FE0,0010) element tag.
    const Bytes pixelTag = {0xE0, 0x7F, 0x10, 0x00};
    const auto at = std::find_end(whole.begin(), whole.end(), pixelTag.begin(), pixelTag.end());
    ASSERT_NE(at, whole.end());
    const size_t start = size_t(at - whole.begin()) + 12;
    size_t tried = 0;
    for (size_t n = start; n + 3 <= whole.size(); ++n) {
      // Three bytes turned, as the fuzzer's finding did (00 FF C4 -> C4 00 FF).
      Bytes damaged = whole;
      std::rotate(damaged.begin() + long(n), damaged.begin() + long(n) + 2, damaged.begin() + long(n) + 3);
      if (damaged == whole) continue;
      const DicomRead read = listAndReadAlone(dir.path(), damaged);
      ++tried;
      if (read.result.outcome != DicomSeriesBuilder::Outcome::Loaded) {
        EXPECT_FALSE(read.failure.empty()) << "turned at " << n;
      }
    }
    EXPECT_GT(tried, 0u);
  }
}

// A folder is read as a one-slice folder when its own images lie at one
// position (or carry none), whatever their series; a study when they lie at
// several, or when it holds none itself but its subfolders do.
TEST(DicomStudy, AFolderIsAStudyOnlyWhenItsOwnImagesLieAtSeveralPositions) {
  // Echo e of slice k (0..2) in series uid, written to dir/name.
  auto image = [](const std::string& path, int slice, int echo, const std::string& uid, bool withPosition = true) {
    MrSlice s = studyT2Image(slice, echo);
    s.seriesUid = uid;
    if (!withPosition) s.position = "";
    testdata::makeDirectories(path.substr(0, path.rfind('/')));
    testdata::writeBytes(path, testdata::mrDicomFile(s));
  };
  const struct {
    const char* name;
    std::function<void(const std::string&)> write;
    bool oneSlice, needsSelection;
    size_t loadsWithoutChoice;  // images
  } cases[] = {
      {"one position, a series per file",
       [&](const std::string& d) { for (int e = 0; e < 4; ++e) image(d + "/e" + std::to_string(e), 1, e, "2.25.6" + std::to_string(e)); },
       true, false, 4},
      {"one position and a subfolder of another slice",
       [&](const std::string& d) {
         for (int e = 0; e < 3; ++e) image(d + "/e" + std::to_string(e), 0, e, "2.25.6" + std::to_string(e));
         for (int e = 0; e < 4; ++e) image(d + "/sub/e" + std::to_string(e), 2, e, "2.25.7");
       },
       true, false, 3},
      {"no positions", [&](const std::string& d) { for (int e = 0; e < 2; ++e) image(d + "/e" + std::to_string(e), e, e, "2.25.6" + std::to_string(e), false); },
       true, false, 2},
      {"two positions in one series",
       [&](const std::string& d) { for (int k = 0; k < 2; ++k) for (int e = 0; e < 4; ++e) image(d + "/s" + std::to_string(k) + std::to_string(e), k, e, "2.25.7"); },
       false, true, 0},
      {"no images of its own, one slice below", [&](const std::string& d) { for (int e = 0; e < 4; ++e) image(d + "/a/b/e" + std::to_string(e), 1, e, "2.25.7"); },
       false, false, 4},
      {"no images of its own, two slices below",
       [&](const std::string& d) { for (int k = 0; k < 2; ++k) for (int e = 0; e < 4; ++e) image(d + "/a/s" + std::to_string(k) + std::to_string(e), k, e, "2.25.7"); },
       false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.write(dir.path());
    DicomStudy study;
    ASSERT_EQ(scanDicomStudy(dir.path(), study), DicomScanOutcome::Listed);
    EXPECT_EQ(study.oneSliceFolder, c.oneSlice);
    EXPECT_EQ(study.needsSelection(), c.needsSelection);
    EXPECT_EQ(study.imagesWithoutChoice().size(), c.loadsWithoutChoice);
    Session s;
    s.open(dir.path());
    EXPECT_EQ(bool(s.st->imageLoaded), c.loadsWithoutChoice > 0) << (s.ui.messages.empty() ? "" : s.ui.messages[0]);
    if (c.loadsWithoutChoice > 0) {
      EXPECT_EQ(s.st->imageCount, int(c.loadsWithoutChoice));
    }
  }
}

// An image whose position or orientation cannot place it joins no slice:
// the series names it, and its slice is read without it.
TEST(DicomStudy, ImagesThatCannotBePlacedJoinNoSliceAndAreNamed) {
  const char* kPosition = "Image Position (Patient) が有限の数値ではありません";
  const char* kOrientationNumber = "Image Orientation (Patient) が有限の数値ではありません";
  const char* kOrientation = "Image Orientation (Patient) の行と列の向きが長さ0か平行です";
  const struct {
    const char* position;
    const char* orientation;
    const char* problem;
  } cases[] = {
      {"NaN\\0\\64", nullptr, kPosition},
      {"-64\\inf\\64", nullptr, kPosition},
      {"-64\\1e999\\64", nullptr, kPosition},
      {"-64\\\\64", nullptr, kPosition},
      {nullptr, "0\\0\\0\\0\\0\\0", kOrientation},
      {nullptr, "1\\0\\0\\-1\\0\\0", kOrientation},
      {nullptr, "1\\0\\0\\0\\NaN\\-1", kOrientationNumber},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.position ? c.position : c.orientation));
    TempDir dir;
    for (int slice = 0; slice < 3; ++slice)
      for (int echo = 0; echo < 4; ++echo) {
        MrSlice s = studyT2Image(slice, echo);
        if (slice == 1 && echo == 2) {
          if (c.position) s.position = c.position;
          if (c.orientation) s.orientation = c.orientation;
        }
        testdata::writeBytes(dir / ("t" + std::to_string(slice) + std::to_string(echo)), testdata::mrDicomFile(s));
      }
    DicomStudy study;
    ASSERT_EQ(scanDicomStudy(dir.path(), study), DicomScanOutcome::Listed);
    ASSERT_EQ(study.series.size(), 1u);
    const DicomSeriesEntry& t2 = study.series[0];
    ASSERT_EQ(t2.slices.size(), 3u);
    const std::string named = dir / "t12" + ": " + c.problem + ": どのスライスにも入れません";
    EXPECT_EQ(t2.leftOut, std::vector<std::string>{named});
    EXPECT_NE(std::find(t2.problems.begin(), t2.problems.end(), named), t2.problems.end());
    // Slice 1 as written lies at -5 mm: listed first.
    EXPECT_EQ(t2.slices[0].images.size(), 3u);
    for (const DicomSliceEntry& sl : t2.slices)
      for (const DicomImageRef& r : sl.images) EXPECT_NE(r.path, dir / "t12");
    EXPECT_EQ(missingImagesText(t2, 0), "スライス 1 の画像は 3 枚です (多いスライスは 4 枚): Echo Time 30 の画像がありません");
    EXPECT_EQ(missingImagesText(t2, 1), "");
  }
}

// In a one-slice folder an image that cannot be placed is refused by name:
// nothing says it lies where the others do.
TEST(DicomStudy, AOneSliceFolderWithAnImageThatCannotBePlacedIsRefused) {
  TempDir dir;
  for (int echo = 0; echo < 4; ++echo) {
    MrSlice s = studyT2Image(0, echo);
    if (echo == 3) s.position = "nan\\nan\\nan";
    testdata::writeBytes(dir / ("e" + std::to_string(echo)), testdata::mrDicomFile(s));
  }
  Session s;
  s.open(dir.path());
  EXPECT_FALSE(s.st->imageLoaded);
  EXPECT_EQ(s.ui.messages, std::vector<std::string>{"DICOMファイルを読み込めませんでした\n" + dir / "e3" +
                                                    "\nImage Position (Patient) が有限の数値ではありません: "
                                                    "位置の分からない画像は他の画像と一緒に読み込めません"});
}

// A copy of an image under another name counts once in a listing; folders
// deeper than the reader follows are named.
TEST(DicomStudy, CopiesCountOnceAndFoldersTooDeepAreNamed) {
  TempDir dir;
  for (int slice = 0; slice < 2; ++slice)
    for (int echo = 0; echo < 4; ++echo)
      testdata::writeBytes(dir / ("t" + std::to_string(slice) + std::to_string(echo)),
                           testdata::mrDicomFile(studyT2Image(slice, echo)));
  testdata::writeBytes(dir / "copy", testdata::mrDicomFile(studyT2Image(1, 2)));
  std::string deep = dir.path();
  for (int d = 0; d < 65; ++d) deep += "/d";
  testdata::makeDirectories(deep);
  testdata::writeBytes(deep + "/x", testdata::mrDicomFile(studyT2Image(0, 0, 7)));
  DicomStudy study;
  ASSERT_EQ(scanDicomStudy(dir.path(), study), DicomScanOutcome::Listed);
  ASSERT_EQ(study.series.size(), 1u);
  for (const DicomSliceEntry& sl : study.series[0].slices) EXPECT_EQ(sl.images.size(), 4u);
  EXPECT_TRUE(study.series[0].problems.empty());
  ASSERT_EQ(study.problems.size(), 2u);
  EXPECT_EQ(study.problems[0], deep + ": フォルダが深すぎるため読みません (64 階層まで)");
  EXPECT_EQ(study.problems[1], dir / "t12" + ": " + dir / "copy" + " と同じ画像です (SOP Instance UID が同じ): 1枚として数えます");
}
