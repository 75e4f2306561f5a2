// vesk2d-fit with a saved analysis: the restore, its refusal and the
// analysis-state file it writes back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "batch/options.h"
#include "batch/run.h"
#include "analysis/slots.h"
#include "io/analysis_record.h"
#include "support/fit_series.h"
#include "support/sample_analysis.h"
#include "support/temp_dir.h"

using namespace vesk;
using nlohmann::json;
using vesk::testdata::TempDir;

namespace {

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

std::vector<uint8_t> sampleRecord(int model) {
  auto st = std::make_unique<State>();
  fillSampleAnalysis(*st);
  st->fitModel = model;
  return encodeAnalysisRecord(*st);
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A loaded T2 series with its echo times, as after "Analyze" and "設定txt".
struct Loaded {
  std::unique_ptr<State> st = std::make_unique<State>();
  std::unique_ptr<BatchUi> ui;
  Loaded() {
    ui = std::make_unique<BatchUi>(*st);
    const std::vector<double> te = {10, 20, 30, 40, 50, 60};
    makeFitSeries(*st, 20, 10, te, kModelT2, [&](int, int, int k) { return 1000.0 * std::exp(-te[size_t(k)] / 35.0); });
  }
};

}  // namespace

TEST(Vesk2dFitAnalysisArgs, OutputsOfAnAnalysisNeedOne) {
  for (const char* out : {"--out-report", "--out-analysis", "--out-3d"}) {
    batch::Options o;
    EXPECT_FALSE(batch::parseArgs({"--analyze", "a.img", out, "x"}, o).empty()) << out;
    batch::Options p;
    EXPECT_EQ(batch::parseArgs({"--analyze", "a.img", "--analysis", "a.msk", out, "x"}, p), "") << out;
  }
  batch::Options o;
  ASSERT_EQ(batch::parseArgs({"--dicom", "d", "--analysis", "a.msk", "--out-report", "r.txt", "--out-analysis",
                              "b.msk", "--out-3d", "c.map"},
                             o),
            "");
  EXPECT_EQ(o.analysis, "a.msk");
  EXPECT_EQ(o.outReport, "r.txt");
  EXPECT_EQ(o.outAnalysis, "b.msk");
  EXPECT_EQ(o.out3d, "c.map");
}

TEST(Vesk2dFitAnalysis, RestoredAndWrittenBackUnchanged) {
  TempDir dir;
  // The file's own model agrees with the series': every byte comes back.
  // Otherwise the model in force is what the file now records.
  for (int model : {kModelT2, kModelT1SR}) {
    SCOPED_TRACE(model);
    const std::vector<uint8_t> a = sampleRecord(model);
    writeBytes(dir / "a.msk", a);
    Loaded l;
    batch::Options o;
    o.analysis = dir / "a.msk";
    o.outAnalysis = dir / "b.msk";
    o.method = 1;  // the restore fits with the simplex all the same
    const batch::Outcome out = batch::fitLoaded(o, *l.st, *l.ui);
    ASSERT_EQ(out.exitCode, 0) << out.reason;
    EXPECT_TRUE(out.report["cellsDone"].get<bool>());
    EXPECT_EQ(out.report["method"], "simplex");
    EXPECT_EQ(out.report["fitModel"], kModelT2);
    const std::vector<uint8_t> b = readBytes(o.outAnalysis);
    ASSERT_EQ(b.size(), a.size());
    EXPECT_TRUE(std::equal(a.begin(), a.end() - 4, b.begin()));
    EXPECT_EQ(b[b.size() - 4], kModelT2);
  }
}

TEST(Vesk2dFitAnalysis, ARefusedFileExitsThreeAndWritesNothing) {
  TempDir dir;
  std::vector<uint8_t> bad = sampleRecord(kModelT2);
  bad.resize(1000);
  writeBytes(dir / "bad.msk", bad);
  Loaded l;
  batch::Options o;
  o.analysis = dir / "bad.msk";
  o.outAnalysis = dir / "b.msk";
  o.outNative = dir / "n.raw";
  const batch::Outcome out = batch::fitLoaded(o, *l.st, *l.ui);
  EXPECT_EQ(out.exitCode, batch::kExitRefused);
  EXPECT_EQ(out.report["messages"], json::array({"マスクファイルエラー"}));
  EXPECT_FALSE(out.report["cellsDone"].get<bool>());
  EXPECT_FALSE(out.report.contains("method"));
  EXPECT_FALSE(exists(o.outAnalysis));
  EXPECT_FALSE(exists(o.outNative));
  EXPECT_FALSE(l.st->mapCalculated);
}

// Another writer may leave bytes in a slot it marks empty (region count 0):
// the slot is read as empty, and its bytes come back out as they went in.
TEST(Vesk2dFitAnalysis, EmptySlotsHoldingBytesAreWrittenBackByteForByte) {
  TempDir dir;
  std::vector<uint8_t> a = sampleRecord(kModelT2);
  const std::vector<RecordField>& t = analysisRecordFields();
  auto field = [&](const char* name) -> const RecordField& {
    for (const RecordField& f : t)
      if (std::string(f.name) == name) return f;
    throw std::runtime_error(name);
  };
  auto put = [&](const char* name, size_t element, uint64_t bits) {
    const RecordField& f = field(name);
    const size_t w = recordTypeBytes(f.type);
    for (size_t b = 0; b < w; ++b) a[f.offset + element * w + b] = uint8_t(bits >> (8 * b));
  };
  // Slots 2 and 4 (0-based 1 and 3) are unused in the sample; mark them
  // empty (region count 0) and fill them with what another writer may leave
  // behind, within each field's own range.
  const size_t perSlotPolygon = field("slot polygonPoints").count / 5;
  const size_t perSlotTrace = field("slot tracePoints").count / 5;
  for (size_t slot : {size_t(1), size_t(3)}) {
    put("slot regionCount", slot, 0);
    put("slot divisionCount", slot * 3, 4);
    put("slot layerCount", slot * 3 + 1, 2);
    put("slot polygonCount", slot, 7);
    put("slot polygonPoints", slot * perSlotPolygon + 5, 321);
    put("slot tracePoints", slot * perSlotTrace + 11, 77);
    put("slot cutState", slot * 3, 2);
    put("slot cutsDone", slot, 1);
    double length = 12.5;
    uint64_t bits;
    std::memcpy(&bits, &length, 8);
    put("slot traceLength", slot * 12 + 1, bits);
  }
  ASSERT_TRUE(checkAnalysisRecord(a.data(), a.size())) << checkAnalysisRecord(a.data(), a.size()).detail;
  writeBytes(dir / "a.msk", a);

  Loaded l;
  batch::Options o;
  o.analysis = dir / "a.msk";
  o.outAnalysis = dir / "b.msk";
  const batch::Outcome out = batch::fitLoaded(o, *l.st, *l.ui);
  ASSERT_EQ(out.exitCode, 0) << out.reason;
  // Read as empty slots.
  EXPECT_EQ(l.st->slotGeometry[1].polygonCount, 0);
  EXPECT_EQ(l.st->slotGeometry[3].cutsDone, 0);
  const std::vector<uint8_t> b = readBytes(o.outAnalysis);
  ASSERT_EQ(b.size(), a.size());
  const auto differs = std::mismatch(a.begin(), a.end(), b.begin());
  EXPECT_TRUE(differs.first == a.end()) << "first difference at byte " << (differs.first - a.begin());
  // A slot stored into holds that analysis from then on.
  storeSlot(*l.st, 1);
  const std::vector<uint8_t> c = encodeAnalysisRecord(*l.st);
  const RecordField& regions = field("slot regionCount");
  EXPECT_EQ(c[regions.offset + 2], uint8_t(l.st->region.regionCount));
  EXPECT_EQ(c[regions.offset + 6], 0);
}
