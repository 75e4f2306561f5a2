/*
 * Checks the byte layout of the saved analysis record: its field table, exact offsets in an
 * encoded sample, reading back both accepted file sizes, refusal of unreadable or wrongly sized
 * files, and range checks on the contents. The tests that encode all start from the same sample
 * built by analysedState, then read bytes back or edit a copy with the little-endian helpers
 * below. The full form is the earlier form with the model number appended, so several tests run
 * against both sizes or against the shorter prefix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

#include "io/analysis_record.h"
#include "support/sample_analysis.h"
#include "support/temp_dir.h"

using namespace vesk;
using vesk::testdata::TempDir;

namespace {

// Assembles a signed 32-bit value from four bytes, lowest first; the parts are combined unsigned
// so that shifting the top byte into bit 31 stays defined before the final cast.
int32_t i32At(const std::vector<uint8_t>& b, size_t off) {
  return int32_t(uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24);
}
// Low byte first; both bytes promote to int before the shift, so the high byte is not lost.
uint16_t u16At(const std::vector<uint8_t>& b, size_t off) { return uint16_t(b[off] | b[off + 1] << 8); }
// Builds the 64 raw bits little-endian and copies them into a double, so NaN and infinity come
// back bit for bit instead of through a numeric conversion.
double f64At(const std::vector<uint8_t>& b, size_t off) {
  uint64_t v = 0;
  for (int k = 0; k < 8; ++k) v |= uint64_t(b[off + size_t(k)]) << (8 * k);
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}
// The reverse of i32At, low byte first; a negative value goes through uint32_t, so -1 becomes four
// 0xFF bytes.
void putI32(std::vector<uint8_t>& b, size_t off, int32_t v) {
  for (int k = 0; k < 4; ++k) b[off + size_t(k)] = uint8_t(uint32_t(v) >> (8 * k));
}
void putU16(std::vector<uint8_t>& b, size_t off, uint16_t v) {
  b[off] = uint8_t(v);
  b[off + 1] = uint8_t(v >> 8);
}
// Copies the double's bits into an integer before splitting them, so NaN and infinity are written
// exactly as given.
void putF64(std::vector<uint8_t>& b, size_t off, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  for (int k = 0; k < 8; ++k) b[off + size_t(k)] = uint8_t(v >> (8 * k));
}

// Writes only the first n bytes of b, which lets one encoded record produce files of the earlier
// size, short files and empty files.
void writeBytes(const std::string& path, const std::vector<uint8_t>& b, size_t n) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(n));
}

// The zoom and model values set here are the ones the layout test expects: 2.5 at offset 0, the
// centre 300 and 211 at offsets 8 and 10, and the model number in the last four bytes.
std::unique_ptr<State> analysedState() {
  auto st = std::make_unique<State>();
  fillSampleAnalysis(*st);
  st->zoomFactor = 2.5;
  st->zoomCentre = {300, 211};
  st->fitModel = kModelT1SR;
  return st;
}

}  // namespace

// Each field must start where the previous one ended (offset plus count times the element size),
// so a gap or an overlap shows up at the field after it. The table must end at the full record
// size, and its last field, the model number, must start exactly at the earlier size, which makes
// the earlier form the full one without that field.
TEST(AnalysisRecord, TableIsContiguousAndEndsWithTheModelNumber) {
  const auto& t = analysisRecordFields();
  ASSERT_FALSE(t.empty());
  size_t next = 0;
  for (const RecordField& f : t) {
    EXPECT_EQ(f.offset, next) << f.name;
    next = f.offset + f.count * recordTypeBytes(f.type);
  }
  EXPECT_EQ(next, kAnalysisRecordSize);
  EXPECT_STREQ(t.back().name, "fitModel");
  EXPECT_EQ(t.back().offset, kAnalysisRecordEarlierSize);
}

// Spot-checks values the sample puts at fixed offsets; within an array, each step past its start
// is the element size times the flattened index.
TEST(AnalysisRecord, LayoutAtTheByte) {
  auto st = analysedState();
  const std::vector<uint8_t> b = encodeAnalysisRecord(*st);
  ASSERT_EQ(b.size(), size_t(20043029));
  EXPECT_EQ(f64At(b, 0), 2.5);
  EXPECT_EQ(u16At(b, 8), 300);
  EXPECT_EQ(u16At(b, 10), 211);
  EXPECT_EQ(u16At(b, 12), 5);  // divisions of region 1
  EXPECT_EQ(u16At(b, 18), 3);  // layers of region 1
  // Offset 24 holds the region count, 2 in the sample. The trace points start right after it at
  // 26, and the next check reaches element (6 * 1000 + 3) * 2 + 1 = 12007, that is byte 26 + 4 *
  // 12007 = 48054, where the sample stores 221.
  EXPECT_EQ(u16At(b, 24), 2);
  // tracePoints[1][2][3].y: ((1 * 4 + 2) * 1000 + 3) * 2 + 1 elements in
  EXPECT_EQ(i32At(b, 26 + 4 * size_t(((1 * 4 + 2) * 1000 + 3) * 2 + 1)), 100 + 120 + 1);
  EXPECT_EQ(f64At(b, 192122 + 8 * 3), 1.0);          // traceSpare[0][3]
  EXPECT_EQ(i32At(b, 192218 + 4 * 5), 91);           // traceCount[1][1]
  EXPECT_EQ(i32At(b, 192266 + 8 * 2), 400);          // polygon point 2, x
  EXPECT_EQ(i32At(b, 192266 + 8 * 4), -1);           // unset polygon point
  EXPECT_EQ(i32At(b, 194666), 4);
  EXPECT_EQ(i32At(b, 194670 + 8 * 4 + 4 * 0), 200);  // record 1, P0 x
  EXPECT_EQ(i32At(b, 194766 + 4), 4);
  EXPECT_EQ(u16At(b, 194778 + 2 * (150 * 512 + 150)), 2);
  EXPECT_EQ(u16At(b, 719066 + 2 * (150 * 512 + 141)), 3);
  EXPECT_EQ(i32At(b, 1243354), 2);                    // roiSlot
  EXPECT_EQ(i32At(b, 1243358), 2);                    // loadedSlot
  EXPECT_EQ(u16At(b, 1243422), 1);                    // slot 0 region count
  EXPECT_EQ(u16At(b, 1243422 + 4), 2);                // slot 2 region count
  // Per-slot arrays hold one kGridPixels-sized plane per slot back to back, so slot 4, element 7
  // is index kGridPixels * 4 + 7.
  EXPECT_EQ(u16At(b, 2217192 + 2 * (size_t(kGridPixels) * 4 + 7)), 0xFFFF);
  EXPECT_EQ(u16At(b, 4838632 + 2 * (size_t(kGridPixels) * 4 + 5)), 45);
  EXPECT_EQ(u16At(b, 4838632 + 2 * (size_t(kGridPixels) * 2 + 150 * 512 + 141)), 3);
  // Flag arrays use one byte per slot, so slot 2's flag is two bytes past the array start.
  EXPECT_EQ(b[7460072 + 2], 1);  // slot 2 cutsDone
  EXPECT_EQ(b[7460077 + 2], 1);  // slot 2 cellsDone
  EXPECT_EQ(b[7460097 + 0], 1);  // roiSlotUsed[0]
  EXPECT_EQ(b[7460097 + 1], 0);
  EXPECT_EQ(b[7460102 + 0], 1);  // slot 0 polygonMode
  EXPECT_EQ(b[7460107], 1);      // working thicknessDone
  EXPECT_EQ(f64At(b, 7460113 + 8 * (200 * 512 + 200)), 2.2);
  EXPECT_EQ(f64At(b, 9557265 + 8 * (size_t(kGridPixels) * 3 + 9)), 1.5);
  // 20043025 plus these four bytes gives 20043029, the size asserted above.
  EXPECT_EQ(i32At(b, 20043025), kModelT1SR);
}

// Each accepted size is written as its own file and read back. The earlier form must report itself
// as earlier with model 0, and the full form must carry the sample's model.
TEST(AnalysisRecord, BothFormsReadBackIntoEveryField) {
  TempDir dir;
  auto st = analysedState();
  const std::vector<uint8_t> b = encodeAnalysisRecord(*st);
  for (size_t size : {kAnalysisRecordSize, kAnalysisRecordEarlierSize}) {
    SCOPED_TRACE(size);
    writeBytes(dir / "a.msk", b, size);
    RecordCheck why;
    auto rec = readAnalysisRecord(dir / "a.msk", &why);
    ASSERT_TRUE(rec) << why.detail;
    EXPECT_EQ(rec->earlierForm, size == kAnalysisRecordEarlierSize);
    EXPECT_EQ(rec->model, size == kAnalysisRecordSize ? kModelT1SR : 0);

    auto back = std::make_unique<State>();
    // The target state starts with a model different from the sample's, which shows whether
    // applying the record overwrites it.
    back->fitModel = kModelT2;
    // The bytes are applied exactly as read, so the earlier form, without the model field, must
    // still fill every other field.
    applyAnalysisRecord(rec->bytes.data(), rec->bytes.size(), *back);
    EXPECT_EQ(back->fitModel, kModelT2);  // the model number is the command's to use
    EXPECT_EQ(back->zoomFactor, 2.5);
    EXPECT_EQ(back->zoomCentre.x, 300);
    EXPECT_EQ(back->roiSlot, 2);
    EXPECT_EQ(back->region.tracePoints[1][3][93].x, st->region.tracePoints[1][3][93].x);
    EXPECT_EQ(back->region.traceSpare[1][2], 0.75);
    EXPECT_EQ(back->slotGeometry[0].polygonMode, 1);
    EXPECT_EQ(back->slotGeometry[2].cellsDone, 1);
    EXPECT_EQ(back->roiMask, st->roiMask);
    EXPECT_EQ(back->cellMask, st->cellMask);
    EXPECT_EQ(back->roiMaskSlots, st->roiMaskSlots);
    EXPECT_EQ(back->slotThicknessMap, st->slotThicknessMap);
    // Written again, the same bytes (the model number aside).
    back->fitModel = kModelT1SR;
    // Encoding the read-back state, with the model put back, must reproduce the first size bytes
    // exactly, which covers every field and not only the ones checked one by one above.
    const std::vector<uint8_t> again = encodeAnalysisRecord(*back);
    EXPECT_TRUE(std::equal(again.begin(), again.begin() + long(size), b.begin()));
  }
}

// Only the two exact sizes are accepted: anything shorter, anything between the two sizes, and
// anything one byte longer is WrongSize, while a missing path or a directory fails as Unreadable.
// The same RecordCheck is reused, so each expectation reads the problem set by the call just
// before it.
TEST(AnalysisRecord, UnreadableOrWrongSizedFilesAreRefused) {
  TempDir dir;
  const std::vector<uint8_t> b = encodeAnalysisRecord(*analysedState());
  RecordCheck why;
  EXPECT_FALSE(readAnalysisRecord(dir / "missing.msk", &why));
  EXPECT_EQ(why.problem, RecordProblem::Unreadable);
  EXPECT_FALSE(readAnalysisRecord(dir.path(), &why));  // a directory
  EXPECT_EQ(why.problem, RecordProblem::Unreadable);
  // The sizes cover one byte on either side of the earlier size and one byte below the full size.
  for (size_t size : {size_t(0), size_t(1000), kAnalysisRecordEarlierSize - 1, kAnalysisRecordEarlierSize + 1,
                      kAnalysisRecordSize - 1}) {
    writeBytes(dir / "short.msk", b, size);
    EXPECT_FALSE(readAnalysisRecord(dir / "short.msk", &why)) << size;
    EXPECT_EQ(why.problem, RecordProblem::WrongSize) << size;
  }
  std::vector<uint8_t> longer = b;
  longer.push_back(0);
  writeBytes(dir / "long.msk", longer, longer.size());
  EXPECT_FALSE(readAnalysisRecord(dir / "long.msk", &why));
  EXPECT_EQ(why.problem, RecordProblem::WrongSize);
}

// Each case edits a copy of a valid encoded record and states whether the check must still accept
// it; every refused case must report OutOfRange. The accepted cases mark the edges: values in
// unused regions, values past a count, and values in a slot whose region count is 0 are not
// checked.
TEST(AnalysisRecord, OutOfRangeContentsAreRefusedUnusedValuesAreNot) {
  const std::vector<uint8_t> good = encodeAnalysisRecord(*analysedState());
  // Guards the table: if the sample itself were refused, every refused case would pass for the
  // wrong reason.
  ASSERT_TRUE(checkAnalysisRecord(good.data(), good.size())) << checkAnalysisRecord(good.data(), good.size()).detail;
  // Byte offsets of the working trace points and the per-slot trace points, captured by reference
  // by the lambdas that need them.
  const size_t trace = 26, slotTrace = 1243432;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> edit;
    bool taken;
  };
  // Per the cases, the zoom factor must be finite and at least 1 (512 is accepted, 1e308 is not),
  // the zoom centre must be below 512, region counts 0 and 4 are refused, and trace counts -1 and
  // 1000 are refused while 999 is accepted. The sample has 2 regions, so edits at region index 2
  // fall in an unused region and pass.
  const std::vector<Case> cases = {
      {"zoom factor below 1", [](auto& b) { putF64(b, 0, 0.5); }, false},
      {"zoom factor not a number", [](auto& b) { putF64(b, 0, NAN); }, false},
      {"zoom factor infinite", [](auto& b) { putF64(b, 0, INFINITY); }, false},
      {"zoom factor exactly 1", [](auto& b) { putF64(b, 0, 1.0); }, true},
      {"zoom centre x 512", [](auto& b) { putU16(b, 8, 512); }, false},
      {"zoom centre y -1", [](auto& b) { putU16(b, 10, 0xFFFF); }, false},
      {"region count 0", [](auto& b) { putU16(b, 24, 0); }, false},
      {"region count 4", [](auto& b) { putU16(b, 24, 4); }, false},
      {"division count 6 in a used region", [](auto& b) { putU16(b, 12 + 2, 6); }, false},
      {"division count 0 in a used region", [](auto& b) { putU16(b, 12, 0); }, false},
      {"division count 0 in an unused region", [](auto& b) { putU16(b, 12 + 4, 0); }, true},
      {"layer count 4 in a used region", [](auto& b) { putU16(b, 18 + 2, 4); }, false},
      {"layer count 9 in an unused region", [](auto& b) { putU16(b, 18 + 4, 9); }, true},
      {"zoom factor 1e308", [](auto& b) { putF64(b, 0, 1e308); }, false},
      {"zoom factor 512", [](auto& b) { putF64(b, 0, 512.0); }, true},
      {"slot region count 0 (an empty slot)", [](auto& b) { putU16(b, 1243422 + 2 * 3, 0); }, true},
      {"empty slot with zero counts and cells done", [](auto& b) {
         // Zeroing slot 1's region count makes it empty, so its zeroed counts, its cells-done flag
         // and the far-off cut point all go unchecked.
         putU16(b, 1243422 + 2 * 1, 0);
         for (size_t r = 0; r < 3; ++r) putU16(b, 1243362 + 2 * (3 + r), 0), putU16(b, 1243392 + 2 * (3 + r), 0);
         b[7460077 + 1] = 1;
         putI32(b, 2216652 + 96 * 1, 2000000000);
       }, true},
      {"slot with cells done, a cut point of its region far off", [](auto& b) {
         // The same two edits with the slot's region count left alone are refused, so it is the
         // emptiness of the slot that excuses them in the previous case.
         b[7460077 + 1] = 1;
         putI32(b, 2216652 + 96 * 1, 1000000000);
       }, false},
      {"slot division count 6, used", [](auto& b) { putU16(b, 1243362 + 2 * 6, 6); }, false},
      {"slot division count 6, unused region", [](auto& b) { putU16(b, 1243362 + 2 * 2, 6); }, true},
      {"trace count 1000", [](auto& b) { putI32(b, 192218 + 4 * 3, 1000); }, false},
      {"trace count -1", [](auto& b) { putI32(b, 192218, -1); }, false},
      {"trace count 999", [](auto& b) { putI32(b, 192218 + 4 * 11, 999); }, true},
      {"slot trace count 1000", [](auto& b) { putI32(b, 2204392 + 4 * 59, 1000); }, false},
      {"trace point off the grid", [&](auto& b) { putI32(b, trace + 4 * (2 * 5), 512); }, false},
      {"trace point beyond the count", [&](auto& b) { putI32(b, trace + 4 * (2 * 500), -7); }, true},
      {"slot trace point off the grid",
       [&](auto& b) { putI32(b, slotTrace + 4 * (2 * 24000 + 2 * 1000 + 1), -1); }, false},
      {"polygon count 301", [](auto& b) { putI32(b, 194666, 301); }, false},
      {"polygon count 300", [](auto& b) { putI32(b, 194666, 300); }, false},  // the unset points are (-1, -1)
      {"polygon point off the grid", [](auto& b) { putI32(b, 192266 + 8 * 3 + 4, 600); }, false},
      {"slot polygon count -1", [](auto& b) { putI32(b, 2216632 + 4, -1); }, false},
      {"cut state 5", [](auto& b) { putI32(b, 194766 + 8, 5); }, false},
      {"entered cut point off the grid", [](auto& b) { putI32(b, 194670 + 8 * 5, 512); }, false},
      {"cut point not entered", [](auto& b) { putI32(b, 194670 + 8 * 9, -1); }, true},
      {"cut point of a counted region not entered, far off", [](auto& b) {
         // A cut point of a counted region is range-checked even when marked as not entered:
         // 2000000000 is refused here, while -1 in a point not entered is accepted above.
         putI32(b, 194766 + 4, 0);
         putI32(b, 194670 + 32, 2000000000);
       }, false},
      {"trace length not a number", [](auto& b) { putF64(b, 192026, NAN); }, false},
      {"slot trace length infinite", [](auto& b) { putF64(b, 2203432 + 8 * 24, INFINITY); }, false},
      {"cumulative length not a number", [](auto& b) { putF64(b, 96026 + 8 * 5, NAN); }, false},
      {"cumulative length negative", [](auto& b) { putF64(b, 96026, -1.0); }, false},
      {"cumulative length decreasing", [](auto& b) { putF64(b, 96026 + 8 * 5, 3.0); }, false},
      {"steps twice the distance of the points", [](auto& b) {
         // Sets lengths that rise by 2 per point and a total of 180 that matches them. The lengths
         // agree with each other, yet the case is refused, so the steps are compared against the
         // distances between the trace points themselves.
         for (size_t p = 0; p <= 90; ++p) putF64(b, 96026 + 8 * p, 2.0 * double(p));
         putF64(b, 192026, 180.0);
       }, false},
      {"total beyond the sum of the steps", [](auto& b) { putF64(b, 192026, 90.5); }, false},
      {"total off by rounding", [](auto& b) { putF64(b, 192026, 90.0 + 1e-9); }, true},
      {"lengths summed in single precision", [](auto& b) {
         // A float running sum drifts away from the exact multiples; the check must accept that
         // drift, as it accepts the 1e-9 excess in the total above.
         float sum = 0.0f;
         for (size_t p = 0; p <= 90; ++p, sum += 1.0000001f) putF64(b, 96026 + 8 * p, sum);
         putF64(b, 192026, double(sum - 1.0000001f));
       }, true},
      {"cumulative length beyond the count not a number", [](auto& b) { putF64(b, 96026 + 8 * 95, NAN); }, true},
      {"cell number 46", [](auto& b) { putU16(b, 719066 + 2 * 1000, 46); }, false},
      {"slot cell number 46", [](auto& b) { putU16(b, 4838632 + 2 * (size_t(kGridPixels) * 4 + 1), 46); }, false},
      {"region label 0xFFFF", [](auto& b) { putU16(b, 194778 + 2 * 1000, 0xFFFF); }, true},
      {"roiSlot 5", [](auto& b) { putI32(b, 1243354, 5); }, false},
      {"loadedSlot -1", [](auto& b) { putI32(b, 1243358, -1); }, false},
      {"thickness not a number", [](auto& b) { putF64(b, 7460113 + 8 * 77, NAN); }, false},
      {"slot thickness infinite", [](auto& b) { putF64(b, 9557265 + 8 * 77, -INFINITY); }, false},
      {"model 6", [](auto& b) { putI32(b, 20043025, 6); }, false},
      {"model -1", [](auto& b) { putI32(b, 20043025, -1); }, false},
      {"model 0", [](auto& b) { putI32(b, 20043025, 0); }, true},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh copy of the good bytes, so edits never accumulate.
    std::vector<uint8_t> b = good;
    c.edit(b);
    const RecordCheck r = checkAnalysisRecord(b.data(), b.size());
    EXPECT_EQ(bool(r), c.taken) << c.what << " " << r.detail;
    if (!c.taken) {
      EXPECT_EQ(r.problem, RecordProblem::OutOfRange) << c.what;
    }
  }
  // An empty slot reads as a slot never used, whatever its counts and flags.
  {
    // Slot 4 is made empty while its cells-done flag is set and its cut value is made huge. The
    // check must pass, and applying the record must reset that slot.
    std::vector<uint8_t> b = good;
    putU16(b, 1243422 + 2 * 4, 0);
    putU16(b, 1243392 + 2 * 12, 0);
    b[7460077 + 4] = 1;
    putI32(b, 2216652 + 96 * 4, 2000000000);
    ASSERT_TRUE(checkAnalysisRecord(b.data(), b.size()));
    auto st = std::make_unique<State>();
    applyAnalysisRecord(b.data(), b.size(), *st);
    RegionGeometry fresh;
    fresh.clear();
    const RegionGeometry& g = st->slotGeometry[4];
    // The empty slot must read back with region count 1, the layer count of a cleared geometry, a
    // zero cut point and cells not done.
    EXPECT_EQ(g.regionCount, 1);
    EXPECT_EQ(g.layerCount, fresh.layerCount);
    EXPECT_EQ(g.cutRecords[0][0].x, 0);
    EXPECT_FALSE(g.cellsDone);
    EXPECT_EQ(st->slotGeometry[2].regionCount, 2);  // a used slot is kept as it is
  }
  // The earlier form has no model number to check.
  std::vector<uint8_t> b = good;
  // 77 is not a valid model, but with only the earlier size passed to the check, those four bytes
  // are never seen.
  putI32(b, 20043025, 77);
  EXPECT_TRUE(checkAnalysisRecord(b.data(), kAnalysisRecordEarlierSize));
}
