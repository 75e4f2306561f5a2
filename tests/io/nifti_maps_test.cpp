// NIfTI map files read back by nibabel: the geometry against the one nibabel
// derives from the source series (DICOM through nibabel.nicom, Analyze
// through its Analyze reader), the values against the program's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "commands/calculation.h"
#include "commands/files.h"
#include "commands/series.h"
#include "io/file_bytes.h"
#include "io/map_files.h"
#include "io/nifti_file.h"
#include "io/nifti_maps.h"
#include "io/safe_write.h"
#include "support/knee_phantom.h"
#include "support/scripted_ui.h"
#include "support/temp_dir.h"

using namespace vesk;
using testdata::TempDir;

namespace {

// Both the suite's "write" step and each "check" run go through this command, with the script
// taken from the compile-time VESK_TEST_DATA directory.
std::string script() { return std::string("/usr/bin/python3 ") + VESK_TEST_DATA + "/nifti_geometry.py"; }

std::string readText(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<uint8_t> floatBytes(const std::vector<float>& v) {
  std::vector<uint8_t> b(v.size() * 4);
  // The buffer has four bytes per value, so three floats give 12 bytes, which the script reads
  // back as raw float32.
  std::memcpy(b.data(), v.data(), b.size());  // little-endian host
  return b;
}

class NiftiMaps : public ::testing::Test {
 protected:
  // Runs once for the whole suite. A failing script is only recorded in status_, and SetUp reports
  // it in every test together with the captured log.txt output.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    testdata::writeSamples(dir_->path() + "/samples");
    const std::string cmd = script() + " write " + dir_->path() + " > " + dir_->path() + "/log.txt 2>&1";
    status_ = std::system(cmd.c_str());
  }
  // Frees the shared directory and resets the pointer so that a later setup starts from nothing.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // An ASSERT in SetUp stops the test before its body runs, so no test goes on to use files that
  // the script did not write.
  void SetUp() override {
    ASSERT_EQ(status_, 0) << "nifti_geometry.py failed (python3-nibabel and python3-pydicom are needed):\n"
                          << readText(dir_->path() + "/log.txt");
  }

  // A T2 map by the two-point formula from the first two images, so that the
  // fit takes no time whatever the size.
  static std::unique_ptr<State> fitted(const std::string& source, double zoom = 1.0, Point16 centre = {}) {
    // The ".img" suffix picks the Analyze opener; a name of four characters or fewer goes to the
    // DICOM opener. Only the Analyze branch sets the T2 model explicitly.
    auto st = std::make_unique<State>();
    ScriptedUi ui;
    if (source.size() > 4 && source.compare(source.size() - 4, 4, ".img") == 0) {
      ui.fileAnswers.push_back(source);
      openAnalyze(*st, ui);
      st->fitModel = kModelT2;
    } else {
      ui.dirAnswers.push_back(source);
      openDicom(*st, ui);
    }
    EXPECT_TRUE(st->imageLoaded) << source << (ui.messages.empty() ? "" : ui.messages.back());
    st->paramValues.fill(0.0);
    // Setting these two values with paramsReady stands in for loading a list file, so the fit uses
    // 10 and 20 ms.
    st->paramValues[0] = 10;
    st->paramValues[1] = 20;
    st->paramsReady = 1;
    // Zoom and centre must be set before calculateMap so that the display grid is built with them.
    st->zoomFactor = zoom;
    st->zoomCentre = centre;
    calculateMap(*st, ui);
    EXPECT_TRUE(st->mapCalculated) << source;
    return st;
  }

  // Writes the plane as NIfTI and as raw float32 and has nibabel compare them
  // with the source.
  static void expectNibabelAgrees(const std::string& name, const std::vector<float>& plane,
                                  const std::vector<uint8_t>& nifti, const std::string& check, const std::string& grid,
                                  const std::string& zoomArgs = "") {
    // The raw file takes the NIfTI name plus ".raw", so each case writes a matching pair.
    const std::string nii = dir_->path() + "/" + name, raw = nii + ".raw";
    ASSERT_FALSE(writeFileSafely(nii, nifti));
    ASSERT_FALSE(writeFileSafely(raw, floatBytes(plane)));
    const std::string log = nii + ".log";
    // The arguments are: check, the NIfTI file, the raw file, the source series, the grid kind
    // ("native" or "display"), and an optional zoom and centre. An empty zoomArgs just leaves an
    // extra space.
    const std::string cmd = script() + " check " + nii + " " + raw + " " + check + " " + grid + " " + zoomArgs +
                            " > " + log + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << name << ":\n" << readText(log);
  }

  // Shared by every test in the suite. status_ stays -1 until SetUpTestSuite has run the script.
  static TempDir* dir_;
  static int status_;
};

TempDir* NiftiMaps::dir_ = nullptr;
int NiftiMaps::status_ = -1;

TEST_F(NiftiMaps, DicomSeriesCarryTheScannerGeometry) {
  struct Case {
    const char* dir;
    bool cropped;
  };
  // The sample's coronal slice, an oblique one with unequal spacing, and a
  // 1024 x 1024 series of which the central part is kept.
  for (const Case& c : {Case{"samples/knee_t2_dicom", false}, Case{"oblique", false}, Case{"large", true}}) {
    SCOPED_TRACE(c.dir);
    const std::string src = dir_->path() + "/" + c.dir;
    auto st = fitted(src);
    ASSERT_TRUE(st->mapCalculated);
    // Only the large series is cropped, and its kept part starts 256 pixels in.
    EXPECT_EQ(st->cropOffset[0], c.cropped ? 256 : 0);
    // "samples/knee_t2_dicom" gives "knee_t2_dicom". For "oblique", rfind returns npos, and npos +
    // 1 wraps to 0, so the whole name is kept.
    const std::string stem = std::string(c.dir).substr(std::string(c.dir).rfind('/') + 1);
    // Index 0 is the fitted map and index 1 is S0. Each is written at the native grid.
    const std::vector<float> map = nativeMapValues(*st, 0), s0 = nativeMapValues(*st, 1);
    expectNibabelAgrees(stem + "_map.nii", map, nativeNiftiBytes(*st, map, "T2", false), src, "native");
    // The last argument asks for gzip, which matches the ".nii.gz" name.
    expectNibabelAgrees(stem + "_s0.nii.gz", s0, nativeNiftiBytes(*st, s0, "S0", true), src, "native");
    const std::vector<float> shown = displayedMapValues(*st);
    expectNibabelAgrees(stem + "_display.nii", shown, displayNiftiBytes(*st, shown, "T2", false), src,
                        "display");
  }
}

TEST_F(NiftiMaps, AnalyzeSeriesKeepTheSourcesAffineAndRowOrder) {
  const std::string img = dir_->path() + "/samples/knee_t2.img", hdr = dir_->path() + "/samples/knee_t2.hdr";
  auto st = fitted(img);
  ASSERT_TRUE(st->mapCalculated);
  const std::vector<float> map = nativeMapValues(*st, 0);
  expectNibabelAgrees("analyze_map.nii.gz", map, nativeNiftiBytes(*st, map, "T2", true), hdr, "native");
  // Takes only as many goodness values as the map has pixels.
  std::vector<float> r2(st->fitGoodness.begin(), st->fitGoodness.begin() + long(map.size()));
  expectNibabelAgrees("analyze_r2.nii", r2, nativeNiftiBytes(*st, r2, "R2", false), hdr, "native");

  // The display grid, magnified about a point away from the centre.
  auto zoomed = fitted(img, 2.5, Point16{300, 200});
  const std::vector<float> shown = displayedMapValues(*zoomed);
  // These arguments must repeat the zoom 2.5 and centre (300, 200) passed to fitted, or the script
  // would rebuild a different grid.
  expectNibabelAgrees("analyze_display.nii", shown, displayNiftiBytes(*zoomed, shown, "T2", false), hdr,
                      "display", "2.5 300 200");
}

TEST(NiftiFile, NamesAndLayout) {
  // The suffix check ignores case and needs a dot, so a bare "nii" is rejected.
  EXPECT_TRUE(isNiftiPath("a/map.nii"));
  EXPECT_TRUE(isNiftiPath("MAP.NII.GZ"));
  EXPECT_TRUE(isGzipPath("map.nii.gz"));
  EXPECT_FALSE(isGzipPath("map.nii"));
  EXPECT_FALSE(isNiftiPath("map.raw"));
  EXPECT_FALSE(isNiftiPath("nii"));

  MapGeometry g;
  g.width = 3;
  g.height = 2;
  // An identity rotation with zero translation, given as three rows of four.
  g.affine = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  const std::vector<float> v = {1, 2, 3, 4, 5, 6};
  const std::vector<uint8_t> plain = niftiFileBytes(v, g, "x", false);
  // A single-file NIfTI-1 image has its data at offset 352, after the 348-byte header and four
  // extension bytes, so six float32 values add 24 bytes.
  ASSERT_EQ(plain.size(), 352u + 24u);
  int32_t sizeofHdr;
  std::memcpy(&sizeofHdr, plain.data(), 4);
  EXPECT_EQ(sizeofHdr, 348);
  // "n+1\0" at offset 344 is the NIfTI-1 magic for header and data in one file.
  EXPECT_EQ(std::memcmp(plain.data() + 344, "n+1\0", 4), 0);
  float first;
  std::memcpy(&first, plain.data() + 352, 4);
  EXPECT_EQ(first, 1.0f);
  g.rowsBottomUp = true;
  const std::vector<uint8_t> flipped = niftiFileBytes(v, g, "x", false);
  // With width 3 and height 2 the rows are {1,2,3} and {4,5,6}, so a bottom-up file starts with 4.
  std::memcpy(&first, flipped.data() + 352, 4);
  EXPECT_EQ(first, 4.0f);  // the bottom row first
  const std::vector<uint8_t> gz = niftiFileBytes(v, g, "x", true);
  ASSERT_GT(gz.size(), 2u);
  // 0x1f 0x8b are the two gzip magic bytes.
  EXPECT_EQ(gz[0], 0x1f);
  EXPECT_EQ(gz[1], 0x8b);
}

TEST(NiftiSave, AsksLikeTheOtherMapFilesAndAddsTheExtension) {
  TempDir dir;
  State st;
  ScriptedUi ui;
  saveNiftiMap(st, ui);  // no map: nothing happens
  EXPECT_TRUE(ui.fileRequests.empty());

  st.imageLoaded = 1;
  st.seriesSource = kSourceAnalyze;
  st.dimsOriginal = {4, 2, 2, 1, 1, 0, 0, 0};
  st.imageCount = 1;
  st.pixelSizeCopy = {0.5, 0.5, 3.0};
  st.fitResult = {40, 41, 42, 43, 1000, 1000, 1000, 1000};
  st.mapCalculated = 1;
  // Given without an extension, the name is saved as "t2map.nii".
  ui.fileAnswers.push_back(dir / "t2map");
  saveNiftiMap(st, ui);
  ASSERT_EQ(ui.fileRequests.size(), 1u);
  EXPECT_EQ(ui.fileRequests[0].caption, "Save Map");
  // Sixteen data bytes after the 352-byte header, which is four float32 values.
  EXPECT_EQ(readFileBytes(dir / "t2map.nii", 1 << 20).bytes.size(), 352u + 16u);
  // The saved path is stored under the "niftifile" key for the next dialog.
  EXPECT_EQ(ui.store.readString("niftifile", ""), dir / "t2map.nii");
  EXPECT_NE(st.mapFile, dir / "t2map.nii");  // the "差分" tab's "Open map" does not offer it
  // A new file raises no overwrite question.
  EXPECT_TRUE(ui.questions.empty());

  // An existing file: "No" keeps it as it was.
  st.fitResult[0] = 99;
  ui.fileAnswers.push_back(dir / "t2map.nii");
  ui.yesNoAnswers.push_back(false);
  saveNiftiMap(st, ui);
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0], std::make_pair(std::string("Overwrite mask"), std::string("上書きしますか？")));
  float first;
  std::memcpy(&first, readFileBytes(dir / "t2map.nii", 1 << 20).bytes.data() + 352, 4);
  EXPECT_EQ(first, 42.0f);  // rows bottom up: the old file's top row is stored second
}

}  // namespace
