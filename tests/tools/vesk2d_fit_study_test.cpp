// vesk2d-fit on DICOM studies: the listing, the choice of series and slice,
// its refusals, and every slice at once as NIfTI volumes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "support/dicom_studies.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

using nlohmann::json;
using vesk::testdata::TempDir;
namespace td = vesk::testdata;

namespace {

const std::string kTool = std::string(VESK_TOOLS_DIR) + "/vesk2d-fit";
const char* kImplicit = "1.2.840.10008.1.2";

using vesk::testdata::ToolRun;
ToolRun runTool(const std::string& args) { return vesk::testdata::runProgram(kTool, args); }

std::vector<unsigned char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// A study exported in implicit VR, as scanners do, with a lossy series beside
// in a folder of its own (images of one position directly in the study's
// folder would make it a one-slice folder).
struct Study {
  TempDir root;
  std::string dir = root / "study";
  Study() {
    td::writeStudy(dir, kImplicit);
    td::makeDirectories(dir + "/A3");
    for (int echo = 0; echo < 2; ++echo)
      td::writeBytes(dir + "/A3/lossy" + std::to_string(echo),
                     td::inTransferSyntax(td::mrDicomFile(td::studyT2Image(0, echo, 9)), "1.2.840.10008.1.2.4.91"));
  }
};

}  // namespace

TEST(Vesk2dFitStudy, ListPrintsTheSeriesAndSlicesAsOneJsonLine) {
  Study s;
  const ToolRun r = runTool("--dicom " + s.dir + " --list");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  const json j = json::parse(r.out);
  ASSERT_EQ(j.size(), 1u);  // "series" only: every file belongs to one
  ASSERT_EQ(j["series"].size(), 3u);

  const json& loc = j["series"][0];
  EXPECT_EQ(loc["index"], 1);
  EXPECT_EQ(loc["seriesNumber"], 1);
  EXPECT_EQ(loc["description"], "localiser");
  EXPECT_EQ(loc["model"], "none");
  EXPECT_EQ(loc["parameters"], json::array());
  EXPECT_EQ(loc["problems"], json::array());

  const json& t2 = j["series"][1];
  EXPECT_EQ(t2["index"], 2);
  EXPECT_EQ(t2["seriesUID"], "2.25.555");
  EXPECT_EQ(t2["seriesNumber"], 5);
  EXPECT_EQ(t2["description"], "T2 map");
  EXPECT_EQ(t2["model"], "t2");
  EXPECT_EQ(t2["parameters"], json({10, 20, 30, 40}));
  EXPECT_EQ(t2["rows"], 8);
  EXPECT_EQ(t2["columns"], 8);
  EXPECT_EQ(t2["transferSyntaxes"], json({kImplicit}));
  EXPECT_EQ(t2["slices"], json::parse(R"([{"index":1,"position":-5.0,"images":4},{"index":2,"position":2.5,"images":4},
                                          {"index":3,"position":10.0,"images":4}])"));
  EXPECT_EQ(t2["problems"], json::array());

  const json& lossy = j["series"][2];
  EXPECT_EQ(lossy["seriesNumber"], 9);
  EXPECT_EQ(lossy["model"], "t2");
  EXPECT_EQ(lossy["transferSyntaxes"], json({"1.2.840.10008.1.2.4.91"}));
  ASSERT_EQ(lossy["problems"].size(), 1u);
  EXPECT_NE(lossy["problems"][0].get<std::string>().find("非可逆圧縮"), std::string::npos);
}

TEST(Vesk2dFitStudy, AChosenSliceGivesTheMapOfItsImagesAsAOneSliceFolder) {
  Study s;
  td::writeStudySliceFolder(s.root / "one", 2);
  const ToolRun folder = runTool("--dicom " + s.root / "one" + " --out-native " + s.root / "folder.f32");
  ASSERT_EQ(folder.status, 0) << folder.err;
  // Slice 2 as written lies at 2.5 mm: the second listed.
  const ToolRun chosen =
      runTool("--dicom " + s.dir + " --series 2 --slice 2 --out-native " + s.root / "chosen.f32");
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(readBytes(s.root / "chosen.f32"), readBytes(s.root / "folder.f32"));
  const json j = json::parse(chosen.out);
  EXPECT_EQ(j["series"], 2);
  EXPECT_EQ(j["slice"], 2);
  EXPECT_EQ(j["paramValues"][3], 40);
}

TEST(Vesk2dFitStudy, ChoicesThatCannotBeMadeAreRefused) {
  Study s;
  const std::string out = s.root / "map.f32";
  const struct {
    std::string args;
    int status;
    std::vector<std::string> named;  // in the message on standard error
  } cases[] = {
      {"", 2, {"--list", "--series", "--slice"}},
      {"--slice 1", 2, {"--series"}},
      {"--series 2", 2, {"--slice", "3 slices"}},
      {"--series 4 --slice 1", 2, {"--series 4", "3 series"}},
      {"--series 2 --slice 4", 2, {"--slice 4", "3 slices"}},
      {"--series 0 --slice 1", 2, {"--series"}},
      {"--series 2 --slice 1 --all-slices", 2, {"--slice", "--all-slices"}},
      {"--series 2 --all-slices", 2, {"--all-slices", ".nii"}},  // a raw output
      {"--list --series 2", 2, {"--list"}},
      {"--series 3 --slice 1", 3, {"非可逆圧縮"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun r = runTool("--dicom " + s.dir + " " + c.args + " --out-native " + out);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& n : c.named) EXPECT_NE(r.err.find(n), std::string::npos) << r.err;
    EXPECT_FALSE(std::ifstream(out).good());
  }
  const ToolRun noDicom = runTool("--analyze a.img --list");
  EXPECT_EQ(noDicom.status, 2);
}

TEST(Vesk2dFitStudy, AllSlicesWritesVolumesThatFollowTheSlices) {
  Study s;
  const std::string volume = s.root / "t2.nii";
  const ToolRun r = runTool("--dicom " + s.dir + " --series 2 --all-slices --out-native " + volume);
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);
  ASSERT_EQ(j["slices"].size(), 3u);
  const double positions[] = {-5, 2.5, 10};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(j["slices"][k]["index"], k + 1);
    EXPECT_EQ(j["slices"][k]["position"], positions[k]);
    EXPECT_TRUE(j["slices"][k]["fitMs"].is_number());
    EXPECT_TRUE(j["slices"][k]["messages"].is_array());
  }

  const std::vector<unsigned char> nii = readBytes(volume);
  ASSERT_EQ(nii.size(), 352u + 8 * 8 * 3 * 4);
  int16_t dim[8];
  std::memcpy(dim, nii.data() + 40, sizeof dim);
  EXPECT_EQ(dim[0], 3);
  EXPECT_EQ(dim[1], 8);
  EXPECT_EQ(dim[2], 8);
  EXPECT_EQ(dim[3], 3);
  float srow[3][4];
  std::memcpy(srow, nii.data() + 280, sizeof srow);
  // Listed slice 1 lies at (-64, -5, 64) LPS, slice 2 at (-64, 2.5, 64): the
  // step (0, 7.5, 0) in LPS is (0, -7.5, 0) in RAS; the corner is slice 1's.
  EXPECT_FLOAT_EQ(srow[0][2], 0);
  EXPECT_FLOAT_EQ(srow[1][2], -7.5f);
  EXPECT_FLOAT_EQ(srow[2][2], 0);
  EXPECT_FLOAT_EQ(srow[0][3], 64);
  EXPECT_FLOAT_EQ(srow[1][3], 5);
  EXPECT_FLOAT_EQ(srow[2][3], 64);

  // Layer k is the map of listed slice k fitted alone.
  for (int k = 0; k < 3; ++k) {
    const std::string one = s.root / ("slice" + std::to_string(k + 1) + ".f32");
    const ToolRun single =
        runTool("--dicom " + s.dir + " --series 2 --slice " + std::to_string(k + 1) + " --out-native " + one);
    ASSERT_EQ(single.status, 0) << single.err;
    const std::vector<unsigned char> plane = readBytes(one);
    ASSERT_EQ(plane.size(), 8u * 8 * 4);
    EXPECT_TRUE(std::equal(plane.begin(), plane.end(), nii.begin() + 352 + long(k) * 256)) << k;
  }
}

// Slices of one series that differ in image size make no volume: refused
// before any fit (exit 3), the slices and their sizes named, nothing written,
// whatever the outputs asked for.
TEST(Vesk2dFitStudy, AllSlicesOfDifferentSizesAreRefusedByName) {
  TempDir root;
  const std::string dir = root / "study";
  td::makeDirectories(dir);
  for (int slice = 0; slice < 3; ++slice)
    for (int echo = 0; echo < 4; ++echo) {
      td::MrSlice s = td::studyT2Image(slice, echo);
      if (slice == 0) {  // at 10 mm: listed third
        s.rows = s.columns = 4;
        s.pixels.resize(16);
      }
      td::writeBytes(dir + "/i" + std::to_string(slice) + std::to_string(echo),
                     td::inTransferSyntax(td::mrDicomFile(s), kImplicit));
    }
  const std::string out = root / "t2.nii";
  for (const std::string& outputs : std::vector<std::string>{"", " --out-native " + out, " --out-display " + out}) {
    SCOPED_TRACE(outputs);
    const ToolRun r = runTool("--dicom " + dir + " --all-slices" + outputs);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("series 1: the slices differ in image size (slices 1, 2: 8x8; slice 3: 4x4)"),
              std::string::npos)
        << r.err;
    const json j = json::parse(r.out);
    EXPECT_EQ(j["loaded"], false);
    EXPECT_EQ(j["series"], 1);
    EXPECT_FALSE(j.contains("slices"));
    EXPECT_FALSE(std::ifstream(out).good());
  }
  // Each slice alone still fits.
  EXPECT_EQ(runTool("--dicom " + dir + " --series 1 --slice 3").status, 0);
}

// Unsigned pixels above 32767 would turn negative in the signed series: the
// file is refused (exit 3) with its name and value range, in a one-slice
// folder and as a chosen slice of a study alike, and nothing is written.
TEST(Vesk2dFitStudy, UnsignedPixelsAboveTheSignedRangeAreRefused) {
  TempDir root;
  const std::string one = root / "one", study = root / "study";
  td::makeDirectories(one);
  td::makeDirectories(study);
  for (int echo = 0; echo < 4; ++echo) {
    td::MrSlice s = td::studyT2Image(0, echo);
    if (echo == 1) {
      s.pixelRepresentation = 0;
      s.pixels[5] = int16_t(uint16_t(50000));
    }
    const td::Bytes file = td::mrDicomFile(s);
    td::writeBytes(one + "/e" + std::to_string(echo), file);
    td::writeBytes(study + "/e" + std::to_string(echo), td::inTransferSyntax(file, kImplicit));
    td::writeBytes(study + "/f" + std::to_string(echo), td::mrDicomFile(td::studyT2Image(1, echo)));
  }
  const std::string out = root / "map.f32";
  const struct {
    std::string args, file;
  } cases[] = {
      {"--dicom " + one, one + "/e1"},
      {"--dicom " + study + " --series 1 --slice 2", study + "/e1"},  // at 10 mm
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun r = runTool(c.args + " --out-native " + out);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find(c.file + " 符号なしの画素値 "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("〜50000 は読み込めません"), std::string::npos) << r.err;
    EXPECT_EQ(json::parse(r.out)["loaded"], false);
    EXPECT_FALSE(std::ifstream(out).good());
  }
}

namespace {

// The first element (group, element) holding one US value in a file written
// by mrDicomFile, in explicit VR or (as inTransferSyntax writes it) implicit
// VR, its value set to v.
void setUs(td::Bytes& file, uint16_t group, uint16_t element, uint16_t v, bool implicit) {
  const unsigned char exp[] = {uint8_t(group), uint8_t(group >> 8), uint8_t(element), uint8_t(element >> 8), 'U', 'S', 2, 0};
  const unsigned char imp[] = {uint8_t(group), uint8_t(group >> 8), uint8_t(element), uint8_t(element >> 8), 2, 0, 0, 0};
  const unsigned char* head = implicit ? imp : exp;
  const auto at = std::search(file.begin(), file.end(), head, head + 8);
  ASSERT_NE(at, file.end());
  at[8] = uint8_t(v);
  at[9] = uint8_t(v >> 8);
}

}  // namespace

// A folder of one slice whose files each carry a series of their own (as
// converters write them) is a one-slice folder: it fits without a choice,
// to the same map as the same files in one series.
TEST(Vesk2dFitStudy, OneSliceFoldersWithASeriesPerFileFitWithoutAChoice) {
  TempDir root;
  for (const char* folder : {"own", "shared"}) {
    td::makeDirectories(root / folder);
    for (int echo = 0; echo < 4; ++echo) {
      td::MrSlice s = td::studyT2Image(1, echo);
      if (std::string(folder) == "own") s.seriesUid = "2.25.9" + std::to_string(echo);
      td::writeBytes(root / folder + "/e" + std::to_string(echo), td::inTransferSyntax(td::mrDicomFile(s), kImplicit));
    }
  }
  const ToolRun own = runTool("--dicom " + root / "own" + " --out-native " + root / "own.f32");
  ASSERT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(json::parse(own.out)["paramValues"][3], 40);
  ASSERT_EQ(runTool("--dicom " + root / "shared" + " --out-native " + root / "shared.f32").status, 0);
  EXPECT_EQ(readBytes(root / "own.f32"), readBytes(root / "shared.f32"));
  // The listing still shows each file's series.
  EXPECT_EQ(json::parse(runTool("--dicom " + root / "own" + " --list").out)["series"].size(), 4u);
}

// Uncompressed pixels of another width, or colour, are refused by file and
// reason (exit 3, nothing written), never fitted as 16-bit grey values.
TEST(Vesk2dFitStudy, PixelFormatsThatAreNotReadAreRefused) {
  const struct {
    uint16_t element, value;
    const char* reason;
  } cases[] = {
      {0x0100, 8, "Bits Allocated 8 の画像には対応していません"},
      {0x0100, 32, "Bits Allocated 32 の画像には対応していません"},
      {0x0002, 3, "Samples per Pixel 3 の画像 (カラー画像) には対応していません"},
  };
  for (const auto& c : cases) {
    for (const bool implicit : {false, true}) {
      SCOPED_TRACE(std::string(c.reason) + (implicit ? " implicit" : ""));
      TempDir root;
      td::makeDirectories(root / "d");
      for (int echo = 0; echo < 2; ++echo) {
        // Patched after re-encoding: the encoder writes the pixel description
        // from what it decoded, which would undo the patch (colour becomes grey).
        td::Bytes file = td::mrDicomFile(td::studyT2Image(0, echo));
        if (implicit) file = td::inTransferSyntax(file, kImplicit);
        setUs(file, 0x0028, c.element, c.value, implicit);
        td::writeBytes(root / "d" + "/e" + std::to_string(echo), file);
      }
      const ToolRun r = runTool("--dicom " + root / "d" + " --out-native " + root / "map.f32");
      EXPECT_EQ(r.status, 3) << r.err;
      EXPECT_NE(r.err.find(root / "d" + "/e0 " + c.reason), std::string::npos) << r.err;
      EXPECT_FALSE(std::ifstream(root / "map.f32").good());
    }
  }
}

// Images whose geometry cannot place them are never fitted together with
// another position's images: a series of such images is refused, an image
// of a series is left out of every slice and the run says so.
TEST(Vesk2dFitStudy, ImagesThatCannotBePlacedAreNeverFittedWithOthers) {
  TempDir root;
  const std::string flat = root / "flat", one = root / "one";
  for (int slice = 0; slice < 3; ++slice)
    for (int echo = 0; echo < 4; ++echo) {
      td::MrSlice s = td::studyT2Image(slice, echo);
      s.orientation = "0\\0\\0\\0\\0\\0";
      td::makeDirectories(flat);
      td::writeBytes(flat + "/i" + std::to_string(slice) + std::to_string(echo), td::mrDicomFile(s));
      s = td::studyT2Image(slice, echo);
      if (slice == 2 && echo == 1) s.position = "-64\\NaN\\64";
      td::makeDirectories(one);
      td::writeBytes(one + "/i" + std::to_string(slice) + std::to_string(echo), td::mrDicomFile(s));
    }
  const std::string orientation = "Image Orientation (Patient) の行と列の向きが長さ0か平行です";
  for (const char* choice : {"--slice 1", "--all-slices", ""}) {
    SCOPED_TRACE(choice);
    const ToolRun r = runTool("--dicom " + flat + " " + choice + " --out-native " + root / "m.nii");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find(orientation), std::string::npos) << r.err;
    EXPECT_FALSE(std::ifstream(root / "m.nii").good());
  }
  const json listed = json::parse(runTool("--dicom " + flat + " --list").out);
  EXPECT_EQ(listed["series"][0]["slices"], json::array());
  EXPECT_EQ(listed["series"][0]["problems"].size(), 12u);

  // Slice 2 as written lies at 2.5 mm, listed second.
  const std::string leftOut = one + "/i21: Image Position (Patient) が有限の数値ではありません: どのスライスにも入れません";
  const ToolRun slice = runTool("--dicom " + one + " --series 1 --slice 2");
  ASSERT_EQ(slice.status, 0) << slice.err;
  const json j = json::parse(slice.out);
  EXPECT_EQ(j["imageCount"], 3);
  EXPECT_EQ(j["paramValues"], json({10, 30, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  const std::string messages = j["messages"].dump();
  EXPECT_NE(messages.find(leftOut), std::string::npos) << messages;
  EXPECT_NE(messages.find("スライス 2 の画像は 3 枚です (多いスライスは 4 枚): Echo Time 20 の画像がありません"),
            std::string::npos)
      << messages;
  const ToolRun all = runTool("--dicom " + one + " --all-slices --out-native " + root / "v.nii");
  ASSERT_EQ(all.status, 0) << all.err;
  const json a = json::parse(all.out);
  EXPECT_NE(a["slices"][1]["messages"].dump().find("Echo Time 20 の画像がありません"), std::string::npos);
  EXPECT_EQ(a["slices"][0]["messages"].dump().find("の画像がありません"), std::string::npos);
}

// A one-slice map's slice axis runs the way the volume of its series runs.
TEST(Vesk2dFitStudy, OneSliceMapsShareTheSliceAxisOfTheVolume) {
  Study s;
  ASSERT_EQ(runTool("--dicom " + s.dir + " --series 2 --all-slices --out-native " + s.root / "v.nii").status, 0);
  td::writeStudySliceFolder(s.root / "one", 1);
  ASSERT_EQ(runTool("--dicom " + s.dir + " --series 2 --slice 2 --out-native " + s.root / "s.nii").status, 0);
  ASSERT_EQ(runTool("--dicom " + s.root / "one" + " --out-native " + s.root / "f.nii").status, 0);
  auto srow = [&](const std::string& path) {
    const std::vector<unsigned char> nii = readBytes(path);
    std::array<float, 12> m{};
    if (nii.size() >= 328) std::memcpy(m.data(), nii.data() + 280, sizeof(float) * 12);
    return m;
  };
  const auto volume = srow(s.root / "v.nii");
  for (const std::string& path : {s.root / "s.nii", s.root / "f.nii"}) {
    SCOPED_TRACE(path);
    const auto slice = srow(path);
    // One slice thick (1 mm), along the volume's step (0, -7.5, 0) in RAS.
    EXPECT_FLOAT_EQ(slice[2], 0);
    EXPECT_FLOAT_EQ(slice[6], -1);
    EXPECT_FLOAT_EQ(slice[10], 0);
    EXPECT_GT(slice[2] * volume[2] + slice[6] * volume[6] + slice[10] * volume[10], 0);
  }
}
