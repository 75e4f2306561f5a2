// The working state of the program: one loaded slice series, its parameter
// list, the fitted maps, the display settings and the region analysis of up to
// five slots. The window owns one State; every command reads and writes it.
//
// Field types are chosen so that the toolkit's data targets can bind to them
// directly: 8-bit flags are uint8_t, 16-bit options int16_t, colours uint32_t.
#pragma once

#include <array>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "core/fit_options.h"
#include "core/zeroed_vector.h"

namespace vesk {

constexpr int kGrid = 512;                  // the display grid is always 512 x 512
constexpr int kGridPixels = kGrid * kGrid;
constexpr int kMaxImages = 20;              // parameter list and DICOM staging capacity
constexpr int kTableColumns = 16;           // the parameter table shows the first 16 values
constexpr int kPolygonCapacity = 300;
constexpr int kRegions = 3;
constexpr int kTraces = 4;
constexpr int kTracePoints = 1000;
constexpr int kSlots = 5;
constexpr int kCells = 45;                  // 3 regions x 3 layers x 5 divisions
constexpr int kAnnotations = 20;
constexpr int kLutSize = 1024;
constexpr int kLutImageWidth = 70;
constexpr int kLutImageHeight = 190;

using Colour = uint32_t;  // opaque 32-bit colour, red in the low byte

constexpr Colour rgb(int r, int g, int b) {
  return Colour(r & 0xff) | (Colour(g & 0xff) << 8) | (Colour(b & 0xff) << 16) | (0xffu << 24);
}
constexpr int redOf(Colour c) { return int(c & 0xff); }
constexpr int greenOf(Colour c) { return int((c >> 8) & 0xff); }
constexpr int blueOf(Colour c) { return int((c >> 16) & 0xff); }

constexpr Colour kRed = rgb(255, 0, 0);
constexpr Colour kGreen = rgb(0, 255, 0);
constexpr Colour kBlue = rgb(0, 0, 255);
constexpr Colour kYellow = rgb(255, 255, 0);
constexpr Colour kCyan = rgb(0, 255, 255);
constexpr Colour kWhite = rgb(255, 255, 255);
constexpr Colour kBlack = rgb(0, 0, 0);
constexpr Colour kCutActiveColour = kYellow;
constexpr Colour kCutDoneColour = kRed;

// The nine four-step difference colours, lowest band first.
constexpr std::array<Colour, 9> kDefaultDiffColours = {
    rgb(0, 100, 255), rgb(0, 255, 200), rgb(0, 200, 0),   rgb(0, 90, 0),     rgb(56, 56, 56),
    rgb(255, 0, 0),   rgb(255, 127, 0), rgb(255, 255, 0), rgb(255, 255, 255)};

// Signal models, as numbered by the model option menu.
enum FitModel : int {
  kModelNone = 0,
  kModelT2 = 1,
  kModelR2 = 2,
  kModelT1SR = 3,
  kModelT1IR = 4,
  kModelADC = 5,
  kModelT2Epg = 6,  // multi-echo spin-echo T2 by extended phase graphs
};
enum SeriesSource : int { kSourceNone = 0, kSourceDicom = 1, kSourceAnalyze = 2 };
enum ViewMode : int { kViewImage = 1, kViewMap = 2, kViewRegion = 3, kViewCells = 4, kViewThickness = 5 };

struct Point {
  int32_t x = -1;
  int32_t y = -1;
};
struct Point16 {
  int16_t x = 0;
  int16_t y = 0;
};

// Geometry of one region analysis. The working copy and each slot copy share
// this layout so that switching slots is a plain assignment.
struct RegionGeometry {
  std::array<Point, kPolygonCapacity> polygonPoints{};
  int32_t polygonCount = 0;
  // Per region: P0, P1 (first cut) and P2, P3 (second cut).
  std::array<std::array<Point, 4>, kRegions> cutRecords{};
  std::array<int32_t, kRegions> cutState{};
  int16_t regionCount = 1;
  std::array<int16_t, kRegions> layerCount{};
  std::array<int16_t, kRegions> divisionCount{};
  std::array<std::array<std::array<Point, kTracePoints>, kTraces>, kRegions> tracePoints{};
  std::array<std::array<std::array<double, kTracePoints>, kTraces>, kRegions> traceCumLength{};
  std::array<std::array<double, kTraces>, kRegions> traceLength{};
  std::array<std::array<double, kTraces>, kRegions> traceSpare{};
  std::array<std::array<int32_t, kTraces>, kRegions> traceCount{};
  uint8_t polygonMode = 0;
  uint8_t roiReady = 0;
  uint8_t cutMode = 0;
  uint8_t cutsDone = 0;
  uint8_t tracesDone = 0;
  uint8_t cellsDone = 0;
  uint8_t thicknessDone = 0;

  void clear();  // empty polygon (all points (-1, -1)), zero cuts and traces, counts 1, flags 0
};

// What a slot keeps beside its geometry: the options of its analysis, the
// open cut records and the region summary.
struct SlotOptions {
  std::array<int16_t, kRegions> layerOption = {1, 1, 1};
  std::array<int16_t, kRegions> divisionOption = {1, 1, 1};
  int16_t regionCountOption = 1;
  int16_t cutRecordsRemaining = 0;
  double regionMean = 0, regionSD = 0, regionArea = 0;
};

struct State {
  State();  // allocates the fixed buffers and sets every default

  // ---- series and images ----
  uint8_t imageLoaded = 0;
  int32_t seriesSource = kSourceNone;
  std::string seriesName;  // the Analyze file or DICOM directory the loaded series came from
  std::array<int16_t, 8> dimsOriginal{};
  std::array<int16_t, 8> dimsDisplay{};
  int32_t imageCount = 0;
  std::vector<int16_t> displayStack;    // per load: imageCount x 512 x 512
  std::vector<int16_t> originalStack;   // per load: imageCount x height x width
  ZeroedVector<uint16_t> dicomStaging;   // fixed: 20 x 512 x 512
  int32_t stackMin = 0;
  int32_t stackMax = 0;
  std::array<double, 3> pixelSize{};      // display grid: width, height (mm), slice thickness
  std::array<double, 3> pixelSizeCopy{};  // as read, before resampling
  std::array<double, 3> imagePosition{};
  std::array<double, 6> imageOrientation{};
  std::array<int32_t, 2> cropOffset{};   // DICOM: source column and row of native pixel (0, 0)
  std::array<float, kMaxImages> rescaleIntercept{};  // per image of a DICOM series
  std::array<float, kMaxImages> rescaleSlope{};      // per image; 1.0 when not given
  int32_t imageIndex = 0;
  std::string statusText;  // text of the status label

  // ---- parameters and model ----
  std::array<double, kMaxImages> paramValues{};
  std::array<double, kMaxImages> seriesTE{};
  std::array<double, kMaxImages> seriesTR{};
  std::array<double, kMaxImages> seriesTI{};
  std::array<double, kMaxImages> seriesB{};
  int32_t fitModel = kModelNone;
  int32_t shownModel = kModelNone;
  uint8_t paramsReady = 0;
  int32_t fitMethod = 0;  // 0 simplex, 1 Levenberg-Marquardt
  // Start values of T2/R2 (ms), T1-SR (ms), T1-IR (ms) and ADC (mm^2/s). The
  // T1-IR start is 1000 ms: from much lower values the simplex settles in a
  // false minimum (negative S0, T1 of a few ms) for ordinary cartilage.
  std::array<double, 4> initialGuess{};
  static constexpr std::array<double, 4> kDefaultInitialGuess = {40.0, 1500.0, 1000.0, 0.001};
  // Noise treatment, first-echo exclusion and the EPG settings of the fit.
  FitOptions fitOptions;

  // ---- maps ----
  std::vector<double> fitResult;   // 2 planes of width x height: parameter, S0
  std::vector<double> fitGoodness; // 2 planes of width x height: R², RMSE of each pixel's fit
  uint8_t goodnessWanted = 1;      // 0: a fit leaves fitGoodness empty (a run that writes neither map)
  // Planes of the fits that have them, width x height each, empty otherwise:
  // the offset C (noise offset) and the refocusing angle in degrees (T2 (EPG)).
  std::vector<double> fitOffset;
  std::vector<double> fitRefocus;
  // The Rician sigma the last map was fitted with (0 for the other fits).
  double fitSigma = 0.0;
  std::vector<double> mapDisplay;  // fixed: 2 planes of 512 x 512
  uint8_t mapCalculated = 0;
  int32_t unitExponent = 0;
  int32_t appliedUnitExponent = 0;
  double unitScale = 1.0;
  double mapMin = 0, mapMax = 0, s0Min = 0, s0Max = 0;
  double displayLow = 1.5;
  double displayHigh = 2.0;
  // How the last map was made (0 none, 1 two points, 2 simplex, 3 LM) and
  // its elapsed time in whole milliseconds, as the status line reports it.
  int32_t lastFitMethod = 0;
  int64_t lastFitMs = 0;
  // The model the shown map was fitted with: the results name it, whatever
  // the model menu shows by now.
  int32_t mapModel = kModelNone;

  // ---- display ----
  int32_t viewMode = kViewImage;
  int32_t mapIndex = 0;
  double greyLowPercent = 0.0;
  double greyHighPercent = 100.0;
  double mapWindowLow = 20.0, mapWindowHigh = 80.0;
  double mapWindowLimitLow = 0.0, mapWindowLimitHigh = 200.0;
  double calcLow = 0.0, calcHigh = 100.0;
  double calcLimitLow = 0.0, calcLimitHigh = 200.0;
  int32_t lutMode = 1;
  std::array<uint8_t, kLutSize> lutRed{}, lutGreen{}, lutBlue{};
  int32_t lutTableMode = 0;  // the lutMode the table was last built for; 0: never built
  std::vector<Colour> lutImagePixels;  // fixed: 70 x 190, zeroed
  uint8_t lutPasting = 0;
  std::vector<Colour> displayPixels;   // fixed: 512 x 512, the picture of the main canvas
  int32_t wheelClickSize = 50;
  uint8_t middleHeld = 0, keyHeld = 0;
  uint8_t zoomSelecting = 0;
  double selectionFactor = 1.0;
  Point16 selectionCentre{};
  uint8_t zoomActive = 0;
  uint8_t zoomPending = 0;
  double zoomFactor = 1.0;
  Point16 zoomCentre{};
  int32_t showRoiLines = 1;
  int32_t showDivisionLines = 1;
  int32_t uniformCells = 0;
  int32_t showCellNumbers = 0;

  // ---- colours ----
  Colour polygonColour = kGreen;
  Colour otherSlotColour = kCyan;
  Colour cellLineColour = kGreen;
  Colour cellLineColour2 = kRed;
  Colour cellLineColour3 = kCyan;
  std::array<Colour, 3> profileColour = {kBlue, rgb(0, 200, 0), kRed};
  Colour annotationColour = kYellow;
  std::array<Colour, 9> diffColours = kDefaultDiffColours;
  std::array<int32_t, 2> diffSplit = {33, 67};

  // ---- region analysis, current slot ----
  int32_t roiSlot = 0;
  int32_t slotChoice = 1;  // number chosen in the slot combo box ("1".."5")
  int32_t loadedSlot = 0;  // the slot whose analysis the working fields hold
  std::array<uint8_t, kSlots> roiSlotUsed{};
  RegionGeometry region;                  // the working geometry and flags
  std::vector<uint16_t> roiMask;          // per load: 512 x 512 region labels
  std::vector<uint16_t> roiMaskSlots;     // per load: 5 x 512 x 512
  int16_t regionCountOption = 1;
  int16_t cutRecordsRemaining = 0;
  std::array<int16_t, kRegions> layerOption{};
  std::array<int16_t, kRegions> divisionOption{};
  uint8_t divisionRunning = 0;
  ZeroedVector<uint16_t> cellMask;      // fixed: 512 x 512, cells 1..45
  std::array<double, kCells> cellMeans{};
  std::array<double, kCells> cellSDs{};
  std::array<int32_t, kCells> cellCount{};
  // Per region up to 1000 pairs (x0, y0, x3, y3) at the index of their trace-0 point.
  std::vector<std::array<int32_t, 4>> thicknessPairs;  // fixed: 3 x 1000
  std::array<double, 19> divisionThicknessMin{};
  std::array<double, 19> divisionThicknessMean{};
  // Per division, 100 samples of (mean, min, max).
  std::vector<std::array<double, 3>> profileData;       // fixed: 19 x 100
  int32_t profileTotal = 0;  // divisions of the last thickness run
  double regionMean = 0, regionSD = 0, regionArea = 0;
  ZeroedVector<double> edgeMap;         // fixed: 512 x 512
  ZeroedVector<double> thicknessMap;    // fixed: 512 x 512
  int32_t fixThicknessRange = 0;
  double thicknessMin = 0.0, thicknessMax = 0.0;
  double thicknessShownMin = 0.0, thicknessShownMax = 0.0;
  int32_t outputFileName = 1, outputStats = 1, outputThickness = 1, outputProfile = 1;
  // The three profile rows of the thickness tab: shown, chosen division, min/max curves.
  std::array<int32_t, 3> profileShow = {1, 1, 1};
  std::array<int32_t, 3> profileDivision = {1, 2, 3};
  std::array<int32_t, 3> profileMinMax = {0, 0, 0};

  // ---- region slots ----
  std::array<RegionGeometry, kSlots> slotGeometry;
  // A slot copy read from an analysis file with region count 0 is an empty
  // slot (slotGeometry holds it cleared), but whatever its bytes held is
  // kept here and written back as read, so a reopened file saves unchanged;
  // storing an analysis into the slot drops it.
  std::array<std::optional<RegionGeometry>, kSlots> emptySlotAsRead;
  std::array<SlotOptions, kSlots> slotOptions;
  ZeroedVector<uint16_t> slotCellMask;     // fixed: 5 x 512 x 512
  ZeroedVector<double> slotEdgeMap;        // fixed: 5 x 512 x 512
  ZeroedVector<double> slotThicknessMap;   // fixed: 5 x 512 x 512

  // ---- tools ----
  std::array<std::array<int32_t, 4>, kAnnotations> annotationSegments{};
  int32_t annotationCount = 0;
  std::array<double, kAnnotations> annotationLengths{};
  uint8_t annotationMode = 0;
  uint8_t annotationEnabled = 0;  // the "Annotation" toggle can be pressed
  double diffHigh = 0.0, diffLow = 0.0;
  int32_t diffLutMode = 1;
  uint8_t diffReady = 0;
  // The comparison with an earlier analysis (B): its two files, the unfolded
  // grid (150 x 300: rows 0-49 A, 50-99 B, 100-149 A - B), the slider bound,
  // B's counts (kept apart from the working analysis) and the three strips
  // of 300 x 50 pixels. Sized by the first comparison.
  std::string diffMaskPath, diffMapPath;
  std::vector<double> diffGrid;
  double diffRange = 0.0;
  int16_t diffRegionCountB = 0;
  std::array<int16_t, kRegions> diffLayerCountB{}, diffDivisionCountB{};
  std::vector<Colour> diffImageA, diffImageB, diffImageDiff;
  uint8_t previewActive = 0;
  std::vector<int16_t> previewImage;      // fixed: 512 x 512
  std::vector<uint16_t> previewMask;      // fixed: 512 x 512
  int32_t mrActive = 0;
  std::array<int32_t, 2> mrCentre{};
  std::array<int32_t, 2> mrShift{};
  std::array<int32_t, 2> mrShiftAtPress{};
  std::array<int32_t, 2> mrPressPoint{};
  double mrAngle = 0.0;
  double margin3D = 15.0;

  // ---- remembered paths ----
  std::string dicomFile, dicomDir, analyzeFile, analyzeDir, paramFile, paramDir;
  std::string maskFile, maskDir, mapFile, mapDir, rotFile, rotDir;
  std::string roMaskName, roMaskDir;
  std::string homeDirectory, settingsPath;

  // Names typed into the four preset fields (not bound; filled from the settings).
  std::array<std::string, 4> presetNames;

  // Clears the thirteen stage flags together.
  void clearStageFlags();
};

class SettingsStore;

// Clears the series and every analysis built on it, then returns display
// ranges, options, colours and paths to the values last written into the
// settings store.
void clearWorkingState(State& st, const SettingsStore& settings);

}  // namespace vesk
