// vesk2d-fit --labels: a synthetic knee study with a label volume drawn on
// it, the same labels as dcm2niix's grid and as floats, slices without a
// plate, and every refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/run_tool.h"
#include "support/series_writers.h"
#include "support/temp_dir.h"

using nlohmann::json;
using vesk::testdata::TempDir;
using vesk::testdata::ToolRun;
namespace td = vesk::testdata;

namespace {

// VESK_TOOLS_DIR is a compile-time definition naming the directory of built tools.
const std::string kTool = std::string(VESK_TOOLS_DIR) + "/vesk2d-fit";
// A Python script beside the test data that writes the label volumes used in these tests from a
// raw label file.
const std::string kVolumes = std::string(VESK_TEST_DATA) + "/../tools/label_volumes.py";

// Runs the built tool with a shell-style argument string and captures its exit status, standard
// output and standard error.
ToolRun runTool(const std::string& args) { return td::runProgram(kTool, args); }

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The knee: 64 x 64 pixels of 0.5 mm, 4 coronal slices 3 mm apart. Bone
// (label 1) fills rows 32..45 of columns 4..59; the plate (label 2) lies on it
// in rows 26..31 of columns 10..53, six pixels thick, in slices 2 to 4; slice
// 1 has bone only. T2 rises 6 ms per pixel from the bone surface (the line
// between rows 31 and 32) everywhere, so the map is linear across the plate.
constexpr int kSize = 64, kSlices = 4;
constexpr double kPixel = 0.5, kStep = 3.0;
const std::vector<double> kEchoes = {10, 20, 40, 60};

// T2 = 20 + 6·(31.5 − row), clamped to 10..90 ms. Row 31, the plate row touching the bone, gives
// 23 ms; row 26 gives 53 ms; rows near the top clamp to 90.
double t2At(int row) { return std::clamp(20.0 + 6.0 * (31.5 - row), 10.0, 90.0); }

// Bone is tested first. Plate pixels exist only for k ≥ 1, which leaves slice index 0 (slice 1)
// without cartilage.
int labelAt(int k, int x, int y) {
  if (y >= 32 && y <= 45 && x >= 4 && x <= 59) return 1;
  if (k >= 1 && y >= 26 && y <= 31 && x >= 10 && x <= 53) return 2;
  return 0;
}
// Plate rows 26..31 and columns 10..53 give 6 × 44 = 264 pixels per slice that has a plate.
constexpr int kPlatePixels = 6 * 44;

struct Knee {
  TempDir root;
  std::string study = root / "study";
  std::string labels = root / "labels";
  Knee() {
    td::makeDirectories(study);
    td::makeDirectories(labels);
    // One DICOM file per slice and echo, numbered slice by slice: slice k, echo e gets instance 4k
    // + e + 1, from 1 to 16.
    int instance = 1;
    for (int k = 0; k < kSlices; ++k)
      for (double te : kEchoes) {
        td::MrSlice s;
        s.rows = s.columns = kSize;
        s.pixels.resize(size_t(kSize) * kSize);
        for (int y = 0; y < kSize; ++y)
          for (int x = 0; x < kSize; ++x) s.pixels[size_t(y) * kSize + x] = int16_t(std::lround(1000 * std::exp(-te / t2At(y))));
        s.echoTime = te;
        s.repetitionTime = 2000;
        s.instance = instance;
        s.seriesNumber = 3;
        s.description = "T2 knee";
        // Rows along +x, columns along -z (LPS): slices stack along +y.
        s.orientation = "1\\0\\0\\0\\0\\-1";
        // Slice k sits at y = 3k mm (LPS), with its first pixel at x −16 and z 16.
        s.position = "-16\\" + td::formatDecimal(kStep * k) + "\\16";
        s.pixelSpacing = "0.5\\0.5";
        td::writeBytes(study + "/IM" + std::to_string(instance++), td::mrDicomFile(s));
      }
    // The labels on the series' own grid, slice by slice, top row first.
    std::vector<int16_t> raw;
    for (int k = 0; k < kSlices; ++k)
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) raw.push_back(int16_t(labelAt(k, x, y)));
    std::ofstream(labels + "/labels.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size() * 2));
    // dcm2niix's file of the same series, for its grid.
    const std::string converted = root / "dcm2niix";
    td::makeDirectories(converted);
    const std::string convert = "dcm2niix -z n -f series -o " + converted + " " + study + " > /dev/null 2>&1";
    std::string reference;
    // dcm2niix is optional here. If it fails or writes no .nii file, the reference stays empty and
    // the check after the script reports it; the lexically first .nii found is used.
    if (std::system(convert.c_str()) == 0)
      for (const auto& e : std::filesystem::directory_iterator(converted))
        if (e.path().extension() == ".nii" && (reference.empty() || e.path().string() < reference)) reference = e.path();
    // Voxel (i, j, k) of the series grid in RAS: x = 16 - 0.5 i, y = -3 k, z = 16 - 0.5 j.
    const std::string affine = "-0.5 0 0 16  0 0 -3 0  0 -0.5 0 16";
    // The later tests read the files this script writes into the labels directory, including
    // series.nii.gz, dcm2niix.nii.gz, float.nii, half.nii.gz and elsewhere.nii.gz.
    const std::string write = "/usr/bin/python3 " + kVolumes + " " + labels + "/labels.raw 64 64 4 " + affine + " " +
                              labels + " " + reference;
    EXPECT_EQ(std::system(write.c_str()), 0) << write;
    EXPECT_FALSE(reference.empty()) << "dcm2niix wrote no file";
  }
  // Every slice with cartilage label 2 on bone label 1, 3 layers and 3 divisions fitted by
  // Levenberg–Marquardt; `more` adds outputs or overrides.
  std::string run(const std::string& labelFile, const std::string& more = "") const {
    return "--dicom " + study + " --all-slices --labels " + labels + "/" + labelFile +
           " --cartilage-label 2 --bone-label 1 --layers 3 --divisions 3 --method lm " + more;
  }
};

// A function-local static, built on first use and shared by every test in this file, so the study
// and its label files are written once.
const Knee& knee() {
  static Knee k;
  return k;
}

}  // namespace

TEST(Vesk2dFitLabels, TheKneeTableFollowsTheDepthLawAndTheVolumeTheLabels) {
  const Knee& k = knee();
  const std::string table = k.root / "knee.tsv", cells = k.root / "cells.nii.gz", map = k.root / "t2.nii.gz";
  const ToolRun r = runTool(k.run("series.nii.gz", "--out-knee " + table + " --out-cells " + cells + " --out-native " + map));
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);

  // Slice 1 has no plate: skipped, named, with the reason.
  ASSERT_EQ(j["slices"].size(), 4u);
  // Slice 1 stays in the list with no cells; both stderr and its own messages give the reason.
  EXPECT_EQ(j["slices"][0]["analysed"], false);
  EXPECT_EQ(j["slices"][0]["cells"], json::array());
  EXPECT_NE(r.err.find("slice 1 skipped: no pixel labelled 2"), std::string::npos) << r.err;
  const json& last = j["slices"][0]["messages"];
  EXPECT_NE(last.back().get<std::string>().find("no pixel labelled 2"), std::string::npos);
  for (int s = 1; s < 4; ++s) {
    EXPECT_EQ(j["slices"][s]["analysed"], true) << s;
    // 3 layers × 3 divisions give 9 cells on every slice that has a plate.
    EXPECT_EQ(j["slices"][s]["cells"].size(), 9u) << s;
  }

  const json& kj = j["knee"];
  EXPECT_EQ(kj["slicesAnalysed"], 3);
  // 3 slices × 264 pixels × 0.25 mm² × 3 mm = 594 mm³, which counts all plate pixels and not only
  // those in cells.
  EXPECT_NEAR(kj["volumeMm3"].get<double>(), 3 * kPlatePixels * kPixel * kPixel * kStep, 1e-6);
  ASSERT_EQ(kj["cells"].size(), 9u);

  // Layer 1 lies at the bone; the layers' means follow T2 = 20 + 6 ms per
  // pixel of depth at their middles (the plate spans depth 0.125 to 6 pixels
  // on the display grid).
  const std::string text = readText(table);
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "region\tlayer\tdivision\tmean\tsd\tn\tslices");
  int rows = 0, layerRows = 0, regionRows = 0;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string region, layer, division;
    double mean = 0, sd = 0;
    long n = 0;
    int slices = 0;
    f >> region >> layer >> division >> mean >> sd >> n >> slices;
    ++rows;
    EXPECT_EQ(slices, 3) << line;
    if (layer == "all") {
      ++regionRows;
      continue;
    }
    const int l = std::stoi(layer);
    // The middle of layer l lies at depth 0.125 + (l − 0.5)·5.875/3 pixels. Layer 1 gives depth ≈
    // 1.10 and 26.6 ms; layer 3 gives ≈ 5.02 and 50.1 ms.
    const double expected = 20.0 + 6.0 * (0.125 + (l - 0.5) * 5.875 / 3.0);
    EXPECT_NEAR(mean, expected, 1.5) << line;
    if (division == "all") ++layerRows;
  }
  // 9 cell rows, plus 3 rows of a layer over all divisions, plus 1 row for the whole region, makes
  // 13.
  EXPECT_EQ(rows, 9 + 3 + 1);
  EXPECT_EQ(layerRows, 3);
  EXPECT_EQ(regionRows, 1);

  // The cells volume: the map's shape, codes 111..133 on about the plate's pixels.
  const std::string dump = "/usr/bin/python3 -c \"import nibabel as n, numpy as np; c=n.load('" + cells +
                           "'); m=n.load('" + map +
                           "'); d=np.asarray(c.dataobj); print(c.get_data_dtype(), c.shape==m.shape, "
                           "np.allclose(c.affine, m.affine), int((d[:,:,0]>0).sum()), int((d[:,:,1]>0).sum()), "
                           "sorted(set(np.unique(d).tolist())))\"";
  FILE* p = popen(dump.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buffer[512] = {};
  // At most 511 bytes are read, enough for this single line of output.
  const size_t got = fread(buffer, 1, sizeof buffer - 1, p);
  pclose(p);
  const std::string seen(buffer, got);
  // After the 15-character prefix and its space, the two counts start at offset 16.
  EXPECT_EQ(seen.substr(0, 15), "int16 True True") << seen;
  std::istringstream counts(seen.substr(16));
  int none = -1, plate = -1;
  counts >> none >> plate;
  // Slice index 0 has no plate, so none of its voxels belongs to any cell.
  EXPECT_EQ(none, 0) << seen;
  // The plate's two ends beyond the end cuts (each a pixel in from the end
  // of the bone interface) lie in no cell.
  EXPECT_LE(plate, kPlatePixels) << seen;
  // The lower bound is 264 − 2·6 − 4 = 248: a six-row strip may fall outside the cells at each
  // end, plus 4 pixels of slack.
  EXPECT_GE(plate, kPlatePixels - 2 * 6 - 4) << seen;
  // Nine codes, one per cell: region 1 in the hundreds and digits 1..3 in the tens and units, plus
  // 0 for voxels outside every cell.
  EXPECT_NE(seen.find("[0, 111, 112, 113, 121, 122, 123, 131, 132, 133]"), std::string::npos) << seen;
}

TEST(Vesk2dFitLabels, TheSameLabelsOnDcm2niixGridAndAsFloatsGiveTheSameKneeTable) {
  const Knee& k = knee();
  std::string tables[3];
  // The same labels in three forms: on the series' own grid, on the grid dcm2niix wrote, and
  // stored as floats.
  const char* files[3] = {"series.nii.gz", "dcm2niix.nii.gz", "float.nii"};
  for (int i = 0; i < 3; ++i) {
    const std::string table = k.root / ("knee" + std::to_string(i) + ".tsv");
    // Two regions, each with 2 layers, divided 2 and 1 times: 4 + 2 = 6 cell rows before the
    // summary rows.
    const ToolRun r = runTool(k.run(files[i], "--regions 2 --layers 2,2 --divisions 2,1 --out-knee " + table));
    ASSERT_EQ(r.status, 0) << files[i] << ": " << r.err;
    tables[i] = readText(table);
  }
  EXPECT_GT(std::count(tables[0].begin(), tables[0].end(), '\n'), 6);
  // The tables must be byte-identical whichever grid or type the labels came in.
  EXPECT_EQ(tables[1], tables[0]);
  EXPECT_EQ(tables[2], tables[0]);
}

TEST(Vesk2dFitLabels, RefusalsNameTheOptionOrTheFileAndWriteNothing) {
  const Knee& k = knee();
  const std::string out = k.root / "refused.tsv";
  const std::string base = "--dicom " + k.study + " --all-slices --method lm ";
  const std::string labels = k.labels + "/series.nii.gz";
  // Status 2 covers option errors caught before any work. Status 3 covers a label volume that is
  // unreadable, not whole numbers, outside the series, or missing the cartilage label.
  struct Case {
    std::string args;
    int status;
    std::string said;
  } cases[] = {
      {base + "--labels " + labels + " --bone-label 1", 2, "--cartilage-label"},
      {base + "--labels " + labels + " --cartilage-label 2", 2, "--bone-label"},
      {base + "--labels " + labels + " --cartilage-label 2 --bone-label 2", 2, "--bone-label"},
      {base + "--labels " + labels + " --cartilage-label 0 --bone-label 1", 2, "--cartilage-label"},
      {base + "--labels " + labels + " --cartilage-label 2 --bone-label 1.5", 2, "--bone-label"},
      {base + "--cartilage-label 2 --bone-label 1", 2, "--cartilage-label needs --labels"},
      {base + "--out-knee " + out, 2, "--out-knee needs --labels"},
      {base + "--labels " + labels + " --cartilage-label 2 --bone-label 1 --out-cells " + k.root / "c.img", 2,
       "--out-cells"},
      {"--analyze x.img --labels " + labels + " --cartilage-label 2 --bone-label 1", 2, "--labels needs --dicom"},
      {base + "--labels " + k.labels + "/labels.raw --cartilage-label 2 --bone-label 1 --out-knee " + out, 3,
       "cannot read the label volume"},
      {base + "--labels " + k.root / "none.nii" + " --cartilage-label 2 --bone-label 1 --out-knee " + out, 3,
       "cannot read the label volume"},
      {base + "--labels " + k.labels + "/half.nii.gz --cartilage-label 2 --bone-label 1 --out-knee " + out, 3,
       "whole numbers"},
      {base + "--labels " + k.labels + "/elsewhere.nii.gz --cartilage-label 2 --bone-label 1 --out-knee " + out, 3,
       "no slice of series 1 was analysed"},
      {base + "--labels " + labels + " --cartilage-label 7 --bone-label 1 --out-knee " + out, 3,
       "no pixel labelled 7"},
  };
  for (const Case& c : cases) {
    const ToolRun r = runTool(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << c.args << "\n" << r.err;
    // No case may create the table, including those refused after reading the study.
    EXPECT_FALSE(std::filesystem::exists(out)) << c.args;
  }
}

TEST(Vesk2dFitLabels, OneSliceOfTheStudyIsAnalysedAloneOrRefused) {
  const Knee& k = knee();
  const std::string table = k.root / "one.tsv";
  // With --slice, the JSON describes that one slice at top level instead of a slices array.
  ToolRun r = runTool("--dicom " + k.study + " --slice 3 --method lm --labels " + k.labels +
                      "/series.nii.gz --cartilage-label 2 --bone-label 1 --out-knee " + table);
  ASSERT_EQ(r.status, 0) << r.err;
  const json j = json::parse(r.out);
  EXPECT_EQ(j["analysed"], true);
  EXPECT_EQ(j["knee"]["slicesAnalysed"], 1);
  // One slice: 264 × 0.25 mm² × 3 mm = 198 mm³.
  EXPECT_NEAR(j["knee"]["volumeMm3"].get<double>(), kPlatePixels * kPixel * kPixel * kStep, 1e-6);
  // The row for region 1 over all layers and divisions is present.
  EXPECT_NE(readText(table).find("1\tall\tall\t"), std::string::npos);

  // Slice 1 has no plate, so analysing it alone is refused with status 3 and the table is not
  // written.
  r = runTool("--dicom " + k.study + " --slice 1 --method lm --labels " + k.labels +
              "/series.nii.gz --cartilage-label 2 --bone-label 1 --out-knee " + table + "x");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("no pixel labelled 2"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(table + "x"));
}
