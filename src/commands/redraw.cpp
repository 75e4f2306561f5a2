/*
 * Draws the main canvas. renderBase runs the renderer for the view mode and the colour bar, and
 * redraw then paints st.displayPixels and the overlays in one paint request. paintMainCanvas,
 * onRedrawRequest and onRedrawTimer are entry points that end in redraw. startZoom and
 * zoomCentreFor set up and bound the zoom selection. showPointerInfo builds the status readout for
 * the pixel under the pointer from the data of the current view mode, keeping it in st.statusText
 * as well as showing it.
 */
#include "commands/redraw.h"

#include <cmath>
#include <string>

#include "commands/colour_bar.h"
#include "core/format.h"
#include "core/settings_store.h"
#include "display/colour_bar.h"
#include "display/colour_table.h"
#include "display/overlays.h"
#include "display/render.h"

namespace vesk {

const char* const kStartScreenTitle = "T2/T1/ADC値解析ソフト Vesk2D 1.20a ";

namespace {

// Renders the base picture of the view mode, falling back while its data are
// missing. False when there is nothing to show (no series).
bool renderBase(State& st, Ui& ui, int x, int y, int state) {
  // The loop ends because every fallback chain reaches kViewImage, which always returns: Region
  // falls back to Map and then to Image, and Map, Cells, Thickness and unknown values fall back to
  // Image.
  for (;;) {
    switch (st.viewMode) {
      case kViewImage:
        if (!st.imageLoaded) return false;
        drawColourBar(st, ui);
        // In image mode the colour bar is drawn before the image is rendered.
        renderImage(st, x, y, state);
        return true;
      case kViewMap:
        if (st.mapCalculated) {
          drawColourBar(st, ui);
          renderMap(st, x, y, state);
          return true;
        }
        // The fallback is written into st.viewMode, so the next redraw starts from the simpler
        // mode.
        st.viewMode = kViewImage;
        break;
      case kViewRegion:
        if (st.region.roiReady) {
          drawColourBar(st, ui);
          renderRegions(st);
          return true;
        }
        st.viewMode = kViewMap;
        break;
      case kViewCells:
        if (!st.imageLoaded) return false;
        // Cells and thickness render the grey image first, and the cell or thickness picture goes
        // over it.
        renderImage(st, x, y, state);
        if (st.region.cellsDone) {
          drawColourBar(st, ui);
          renderCells(st);
          return true;
        }
        st.viewMode = kViewImage;
        break;
      case kViewThickness:
        if (!st.imageLoaded) return false;
        renderImage(st, x, y, state);
        if (st.region.thicknessDone) {
          updateColourTable(st);  // the bar is painted after the picture here
          renderThickness(st);
          drawColourBar(st, ui);  // now showing the thickness range
          return true;
        }
        st.viewMode = kViewImage;
        break;
      default:  // not a view mode: show the image
        st.viewMode = kViewImage;
        break;
    }
  }
}

// The acquisition parameter label for the model; empty for an unknown model, which makes
// showPointerInfo leave it out.
const char* parameterPrefix(int model) {
  switch (model) {
    case kModelT2:
    case kModelR2: return " TE:";
    case kModelT1SR: return " TR:";
    case kModelT1IR: return " TI:";
    case kModelADC: return " b:";
    default: return "";
  }
}

// "T2map: (X,Y) value", or empty without a model.
std::string mapLine(const State& st, const std::string& xy, size_t i) {
  const char* prefix = nullptr;
  switch (st.fitModel) {
    case kModelT2: prefix = "T2map: ("; break;
    case kModelR2: prefix = "R2map: ("; break;
    case kModelT1SR:
    case kModelT1IR: prefix = "T1map: ("; break;
    case kModelADC: prefix = "ADCmap: ("; break;
    default: return "";
  }
  return prefix + xy + ") " + formatG(st.mapDisplay[i]);
}

// An out-of-range image index reads as 0.0 instead of indexing paramValues.
double paramOf(const State& st, int index) { return index >= 0 && index < kMaxImages ? st.paramValues[index] : 0.0; }

}  // namespace

void redraw(State& st, Ui& ui, int x, int y, int state) {
  if (!renderBase(st, ui, x, y, state)) return;
  ui.paint(Canvas::Main, [&](Painter& p) {
    p.image(st.displayPixels.data(), kGrid, kGrid, 0, 0);
    drawOverlays(st, p, x, y);
    // This write to the settings runs inside every main-canvas paint while annotation mode is on.
    if (st.annotationMode) rememberAnnotationColour(st, ui);
  });
}

void rememberAnnotationColour(const State& st, Ui& ui) {
  ui.settings().writeColour("color_annotation", st.annotationColour);
}

void paintMainCanvas(State& st, Ui& ui) {
  if (!st.imageLoaded) {
    ui.paint(Canvas::Main, [](Painter& p) {
      p.fillRect(0, 0, kGrid, kGrid, kBlack);
      p.text(15, 30, kStartScreenTitle, FontRole::Gothic12, kWhite);
    });
    return;
  }
  // The canvas is cleared to black first, so any region the base picture leaves unpainted shows
  // black.
  ui.paint(Canvas::Main, [](Painter& p) { p.fillRect(0, 0, kGrid, kGrid, kBlack); });
  redraw(st, ui, 1, 1, 0);
}

void onRedrawRequest(State& st, Ui& ui) {
  if (st.imageLoaded) {
    // The grey window is forced to high >= 1 and low < high; for example high 0.5 and low 3 become
    // high 1 and low 0.
    if (st.greyHighPercent < 1.0) st.greyHighPercent = 1.0;
    if (st.greyLowPercent >= st.greyHighPercent) st.greyLowPercent = st.greyHighPercent - 1;
  }
  paintMainCanvas(st, ui);
}

void onRedrawTimer(State& st, Ui& ui) { redraw(st, ui, 1, 1, 0); }

const char* const kZoomTooLateMessage =
    "拡大は計算と領域設定の前にだけ指定できます\n（拡大は次の計算で画像に適用されます）\n拡大するには画像を開き直してください";

void startZoom(State& st, Ui& ui) {
  if (!st.imageLoaded) {
    ui.info(kOpenSeriesFirstMessage);
    return;
  }
  // The magnification is applied to the images by the next calculation, so
  // it cannot change under a map or a region that already exists.
  if (st.mapCalculated || st.region.polygonMode || st.region.roiReady || st.region.cutMode ||
      st.region.tracesDone) {
    ui.info(kZoomTooLateMessage);
    return;
  }
  // Selection always starts at factor 2 centred at (256, 256), the middle of the grid.
  st.selectionFactor = 2.0;
  st.selectionCentre = Point16{256, 256};
  st.zoomSelecting = 1;
  st.zoomActive = 0;
  st.zoomPending = 0;
  st.statusText = "画像上でホイールを回転させて画像を拡大できます";
  ui.setStatus(st.statusText);
  redraw(st, ui, 1, 1, 0);
}

Point16 zoomCentreFor(double factor, int x, int y) {
  // A factor below 1, or NaN (which fails the >= test), is treated as 1.
  if (!(factor >= 1.0)) factor = 1.0;
  // h is the half-width of the magnified window. At factor 2, h = 128, so x = 50 moves to 128 and
  // x = 450 moves to 383. At factor 1, every x ends at 255.
  const double h = 256.0 / factor;
  if (x - h < 0) x = int(h);
  if (y - h < 0) y = int(h);
  if (x + h > 511) x = int(511 - h);
  if (y + h > 511) y = int(511 - h);
  return Point16{int16_t(x), int16_t(y)};
}

void showPointerInfo(State& st, Ui& ui, int x, int y) {
  // Pixel 512 lies just off the canvas: nothing to read there.
  if (!st.imageLoaded || x < 0 || y < 0 || x >= kGrid || y >= kGrid) return;
  // The pointer coordinates are shown 1-based, while i indexes the 0-based row-major grid.
  const size_t i = size_t(y) * kGrid + x;
  const std::string xy = std::to_string(x + 1) + "," + std::to_string(y + 1);
  std::string text;

  if (st.lutPasting) {
    text = "画像上で左クリックしてLookUpTableを貼り付ける場所を決定してください";
  } else if (st.zoomSelecting) {
    text = "ホイールで拡大縮小　左クリックで決定  zoom: x" + formatG(st.selectionFactor);
  } else if (st.viewMode == kViewImage) {
    const int16_t* img = currentImage(st);
    if (!img) return;
    text = "(" + xy + "," + std::to_string(st.imageIndex + 1) + ") " + std::to_string(img[i]);
    if (st.paramsReady) {
      const char* prefix = parameterPrefix(st.fitModel);
      if (*prefix) text += prefix + formatG(paramOf(st, st.imageIndex));
    } else {
      text += "　 設定テキストファイルが読み込まれていません";
    }
  } else if (st.viewMode == kViewMap) {
    // Map index 1 reads the S0 plane, which starts kGridPixels values into mapDisplay; any other
    // index shows the fitted map value.
    if (st.mapIndex == 1)
      text = "S0: (" + xy + ") " + formatG(st.mapDisplay[size_t(kGridPixels) + i]);
    else
      text = mapLine(st, xy, i);
  } else if (st.viewMode == kViewRegion) {
    // Pixels labelled 2 or more in the ROI mask show the map value; elsewhere the raw stack value
    // is shown with the first parameter value.
    if (st.roiMask.size() == size_t(kGridPixels) && st.roiMask[i] >= 2) {
      text = mapLine(st, xy, i);
    } else {
      if (st.displayStack.size() < size_t(kGridPixels)) return;
      text = "(" + xy + ") " + std::to_string(st.displayStack[i]) + " TE:" + formatG(st.paramValues[0]);
    }
  } else if (st.viewMode == kViewCells) {
    const int label = st.cellMask[i];
    // Labels outside 1..kCells (0 for background) are shown as the bare number, without
    // statistics.
    if (label >= 1 && label <= kCells) {
      // A cell of one pixel has no SD: nothing follows the sign.
      const double sd = st.cellSDs[label - 1];
      text = std::to_string(label) + ":  " + formatG(st.cellMeans[label - 1]) + "±" +
             (std::isfinite(sd) ? formatG(sd) : std::string());
    } else {
      text = std::to_string(label);
    }
  } else if (st.viewMode == kViewThickness) {
    if (st.cellMask[i] > 0)
      text = "厚さ: " + formatG(round2(st.thicknessMap[i])) + " mm  （最大: " + formatG(round2(st.thicknessShownMax)) +
             " mm  最小: " + formatG(round2(st.thicknessShownMin)) + " mm）";
    else
      text = "厚さ: 0";
  } else {
    return;
  }
  st.statusText = text;
  ui.setStatus(text);
}

void endStatusInstruction(State& st, Ui& ui, int x, int y) {
  // The stored text is cleared before showPointerInfo runs, so an early return there (pointer off
  // the canvas) leaves the label empty.
  st.statusText.clear();
  ui.setStatus(st.statusText);
  showPointerInfo(st, ui, x, y);
}

}  // namespace vesk
