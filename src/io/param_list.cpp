// "設定txt" list files, the parameter table, the model option menu and the
// read-back of typed cells.
#include "io/param_list.h"

#include <cmath>

#include "core/format.h"
#include "core/settings.h"
#include "io/decimal.h"
#include "io/file_bytes.h"
#include "io/series_commands.h"

namespace vesk {
namespace {

struct ListKind {
  const char* caption;    // file dialog title
  const char* rowHeader;  // parameter table row header
};

// Indexed by model 1..6.
const ListKind kKinds[7] = {
    {"", ""},
    {"Open TE", "TE"},
    {"Open TE", "TE"},
    {"Open TR", "TR"},
    {"Open TI", "TI"},
    {"Open b-value", "b"},
    {"Open TE", "TE"},
};

const std::array<double, kMaxImages>* seriesListOf(const State& st, int model) {
  switch (model) {
    case kModelT2:
    case kModelR2:
    case kModelT2Epg: return &st.seriesTE;
    case kModelT1SR: return &st.seriesTR;
    case kModelT1IR: return &st.seriesTI;
    case kModelADC: return &st.seriesB;
    default: return nullptr;
  }
}

// Plenty for twenty numbers however they are spaced; a larger file is read
// up to this size.
constexpr size_t kListFileLimit = size_t(16) << 20;

}  // namespace

std::vector<double> parseParamList(std::string_view text) {
  std::vector<double> values;
  // A UTF-8 byte-order mark, as some editors write one, is not a token.
  size_t pos = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  double v = 0.0;
  while (values.size() < size_t(kMaxImages) && scanDecimal(text, pos, v)) values.push_back(v);
  return values;
}

std::string paramCellText(double value) { return formatG(std::floor(value + 0.5)); }

int seriesListEntries(const State& st, int model) {
  const auto* list = seriesListOf(st, model);
  if (!list) return 0;
  int n = 0;
  for (double v : *list)
    if (v != 0.0) ++n;
  return n;
}

void loadParamList(State& st, Ui& ui, int model) {
  if (model < kModelT2 || model > kModelT2Epg) return;
  if (!st.imageLoaded) {
    ui.info(kOpenSeriesFirstMessage);
    return;
  }
  const ListKind& kind = kKinds[model];

  FileDialogRequest req{kind.caption, st.paramFile, st.paramDir, "テキストファイル (*.txt)"};
  if (auto path = ui.openFile(req)) {
    FileBytes file = readFileBytes(*path, kListFileLimit);
    if (!file.ok) {
      // The dialog accepts any typed name: say so and keep the list as it was.
      ui.info("ファイルを開けませんでした\n" + *path + notRegularNote(file));
    } else {
      st.paramFile = *path;
      st.paramDir = directoryOf(*path);
      const std::string_view text(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
      const std::vector<double> values = parseParamList(text);

      st.paramValues.fill(0.0);
      const int count = int(values.size());
      for (int i = 0; i < count; ++i) {
        st.paramValues[i] = values[i];
        if (i < kTableColumns) ui.setTableCell(Table::Params, 0, i, paramCellText(values[i]));
      }
      // A warning only: the list stays as read.
      if (count != st.imageCount) ui.info("画像枚数と設定数が異なります\n設定を確認してください");
      ui.setTableRowHeader(Table::Params, 0, kind.rowHeader);
      for (int i = count; i < kTableColumns; ++i) ui.setTableCell(Table::Params, 0, i, "");

      st.statusText = "設定を読み込みました";
      ui.setStatus(st.statusText);
      if (model >= kModelT1SR) st.fitModel = model;
      st.paramsReady = 1;
      ui.repaint(Canvas::ColourBar);
      writeSettings(st, ui.settings());
    }
  }
  // The two echo-time entries select their model whenever a series is
  // loaded, even when the dialog was cancelled.
  if (model == kModelT2 || model == kModelR2) st.fitModel = model;
}

bool applySeriesList(State& st, Ui& ui) {
  if (st.fitModel == st.shownModel) return st.paramsReady;
  if (const auto* list = seriesListOf(st, st.fitModel)) {
    for (int i = 0; i < kMaxImages; ++i) {
      const double v = (*list)[i];
      st.paramValues[i] = v;
      if (i < kTableColumns) ui.setTableCell(Table::Params, 0, i, v == 0.0 ? std::string() : paramCellText(v));
    }
    ui.setTableRowHeader(Table::Params, 0, kKinds[st.fitModel].rowHeader);
  }
  int nonZero = 0;
  for (double v : st.paramValues)
    if (v != 0.0) ++nonZero;
  st.paramsReady = nonZero >= 2;
  return st.paramsReady;
}

void onModelChanged(State& st, Ui& ui) {
  if (st.fitModel == st.shownModel) return;
  if (st.mapCalculated) {
    ui.info("再計算は行われません\n以後の処理は結果が正しいかよく確認してください");
  } else {
    if (st.fitModel == kModelNone) return;
    applySeriesList(st, ui);
  }
  st.shownModel = st.fitModel;
}

void readParamTable(State& st, Ui& ui) {
  if (!st.paramsReady) return;
  const int n = std::min(st.imageCount, kTableColumns);
  for (int i = 0; i < n; ++i) {
    const double typed = leadingDecimal(ui.tableCell(Table::Params, 0, i));
    // A cell still showing the rounded stored value keeps the stored fraction.
    if (typed != std::floor(st.paramValues[i] + 0.5)) st.paramValues[i] = typed;
  }
}

}  // namespace vesk
