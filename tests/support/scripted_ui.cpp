/*
 * Stands in for the real UI by taking answers from queues and recording what the code under test
 * shows. Dialog answers are taken from the front of their queue, and drawing goes into one raster
 * per canvas, which can be read back when readableCanvases is set.
 */
#include "support/scripted_ui.h"

namespace vesk {

bool ScriptedUi::askYesNo(const std::string& caption, const std::string& text) {
  questions.emplace_back(caption, text);
  // The question is recorded even when no answer is queued, and an empty queue answers "No".
  if (yesNoAnswers.empty()) return false;
  bool a = yesNoAnswers.front();
  yesNoAnswers.pop_front();
  return a;
}

// Returns nullopt both for an empty queue and for a cancel that was queued, so callers cannot tell
// the two apart.
static std::optional<std::string> next(std::deque<std::optional<std::string>>& q) {
  if (q.empty()) return std::nullopt;
  auto a = q.front();
  q.pop_front();
  return a;
}

std::optional<std::string> ScriptedUi::openFile(const FileDialogRequest& req) {
  fileRequests.push_back(req);
  // openFile and saveFile draw from the same queue in call order.
  return next(fileAnswers);
}
std::optional<std::string> ScriptedUi::saveFile(const FileDialogRequest& req) {
  fileRequests.push_back(req);
  return next(fileAnswers);
}
std::optional<std::string> ScriptedUi::openDirectory(const FileDialogRequest& req) {
  fileRequests.push_back(req);
  return next(dirAnswers);
}

std::string ScriptedUi::tableCell(Table t, int r, int c) const {
  auto it = cells.find({int(t), r, c});
  return it == cells.end() ? std::string() : it->second;
}

bool ScriptedUi::readCanvas(Canvas c, int w, int h, std::vector<Colour>& pixels) {
  const RasterPainter& r = raster(c);
  // A request larger than the raster fails, while a smaller one copies the top-left w x h corner
  // row by row.
  if (!readableCanvases || w > r.width() || h > r.height()) return false;
  pixels.resize(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = r.at(x, y);
  return true;
}

RasterPainter& ScriptedUi::raster(Canvas c) {
  switch (c) {
    case Canvas::Main: return mainCanvas;
    case Canvas::Plot: return plotCanvas;
    case Canvas::Thickness: return thicknessCanvas;
    case Canvas::ColourBar: return colourBarCanvas;
    case Canvas::Difference: return diffCanvas;
  }
  // A Canvas value outside the listed ones falls back to the main raster.
  return mainCanvas;
}

}  // namespace vesk
