// The control tree of the main window, in construction order (which is also
// the layout order inside each container).
#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "app/finite_real_target.h"
#include "app/my_window.h"
#include "commands/fit_options.h"

namespace {

constexpr FXColor kLightYellow = FXRGB(255, 255, 200);
constexpr FXColor kLightGreen = FXRGB(240, 255, 240);
constexpr FXColor kLightBlue = FXRGB(240, 240, 255);
constexpr FXColor kTableGrey = FXRGB(240, 240, 240);
constexpr FXColor kWhite = FXRGB(255, 255, 255);

// A table cell with its own background. The table's cell colours form a
// 2 x 2 pattern over row and column parity and cannot colour one cell.
class ColouredItem : public FXTableItem {
 public:
  ColouredItem(const FXString& text, FXColor colour) : FXTableItem(text), colour_(colour) {}

 protected:
  void drawBackground(const FXTable* table, FXDC& dc, FXint x, FXint y, FXint w, FXint h) const override {
    if (!isSelected()) dc.setForeground(colour_);
    FXTableItem::drawBackground(table, dc, x, y, w, h);
  }

 private:
  FXColor colour_;
};

void setTableColour(FXTable* t, FXColor c) {
  t->setBackColor(c);
  for (int r = 0; r < 2; ++r)
    for (int col = 0; col < 2; ++col) t->setCellColor(r, col, c);
}

void colourCell(FXTable* t, int row, int col, FXColor c) { t->setItem(row, col, new ColouredItem(t->getItemText(row, col), c)); }

// Frames hold their children close; the sizes of the design leave little room.
constexpr FXuint kFill = LAYOUT_FILL_X | LAYOUT_FILL_Y;
constexpr FXint kScrollLine = 20;  // pixels per arrow click of the window's scroll bars

FXHorizontalFrame* row(FXComposite* p, FXuint opts = LAYOUT_FILL_X, FXint h = 0) {
  return new FXHorizontalFrame(p, opts, 0, 0, 0, h, 0, 0, 0, 0, 2, 1);
}
FXVerticalFrame* column(FXComposite* p, FXuint opts = 0, FXint w = 0) {
  return new FXVerticalFrame(p, opts, 0, 0, w, 0, 0, 0, 0, 0, 2, 1);
}
FXMatrix* matrix(FXComposite* p, int columns, FXuint opts = 0, FXint w = 0) {
  return new FXMatrix(p, columns, MATRIX_BY_COLUMNS | opts, 0, 0, w, 0, 1, 1, 1, 1, 1, 1);
}
FXVerticalFrame* page(FXComposite* book, FXuint frame = FRAME_THICK | FRAME_RAISED) {
  return new FXVerticalFrame(book, frame | kFill, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2);
}
FXLabel* label(FXComposite* p, const char* text, FXuint opts = 0, FXint w = 0) {
  return new FXLabel(p, text, nullptr, LABEL_NORMAL | opts, 0, 0, w, 0, 1, 1, 1, 1);
}
FXButton* button(FXComposite* p, const char* text, FXObject* tgt, FXSelector sel, FXint w = 0) {
  return new FXButton(p, text, nullptr, tgt, sel, BUTTON_NORMAL | (w ? LAYOUT_FIX_WIDTH : 0), 0, 0, w, 0, 3, 3, 1, 1);
}
FXTextField* realField(FXComposite* p, int columns, FXDataTarget* dt, FXint w = 0) {
  return new FXTextField(p, columns, dt, FXDataTarget::ID_VALUE,
                         TEXTFIELD_REAL | FRAME_SUNKEN | FRAME_THICK | (w ? LAYOUT_FIX_WIDTH : 0), 0, 0, w, 0, 2, 2, 1, 1);
}
FXTextField* intField(FXComposite* p, int columns, FXDataTarget* dt, FXint w = 0) {
  return new FXTextField(p, columns, dt, FXDataTarget::ID_VALUE,
                         TEXTFIELD_INTEGER | FRAME_SUNKEN | FRAME_THICK | (w ? LAYOUT_FIX_WIDTH : 0), 0, 0, w, 0, 2, 2, 1, 1);
}
FXCheckButton* check(FXComposite* p, const char* text, FXDataTarget* dt) {
  return new FXCheckButton(p, text, dt, FXDataTarget::ID_VALUE, CHECKBUTTON_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0);
}
FXRadioButton* radio(FXComposite* p, const char* text, FXDataTarget* dt, int value, FXint w = 0) {
  return new FXRadioButton(p, text, dt, FXDataTarget::ID_OPTION + value,
                           RADIOBUTTON_NORMAL | (w ? LAYOUT_FIX_WIDTH : 0), 0, 0, w, 0, 1, 1, 1, 1);
}
FXColorWell* colourWell(FXComposite* p, FXDataTarget* dt, FXint w = 0) {
  return new FXColorWell(p, 0, dt, FXDataTarget::ID_VALUE,
                         COLORWELL_OPAQUEONLY | FRAME_SUNKEN | FRAME_THICK | LAYOUT_CENTER_Y | (w ? LAYOUT_FIX_WIDTH : 0),
                         0, 0, w, 0, 1, 1, 1, 1);
}
FXSlider* slider(FXComposite* p, FXDataTarget* dt, int lo, int hi, FXint w = 0) {
  auto* s = new FXSlider(p, dt, FXDataTarget::ID_VALUE,
                         SLIDER_HORIZONTAL | LAYOUT_CENTER_Y | (w ? LAYOUT_FIX_WIDTH : LAYOUT_FILL_X | LAYOUT_FILL_COLUMN),
                         0, 0, w, 0);
  s->setRange(lo, hi);
  return s;
}
FXCanvas* canvas(FXComposite* p, FXObject* tgt, FXSelector sel, FXint w, FXint h, FXuint opts = 0) {
  return new FXCanvas(p, tgt, sel, LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT | opts, 0, 0, w, h);
}
FXTabItem* tab(FXTabBook* book, const char* text, bool bottom) {
  return new FXTabItem(book, text, nullptr, bottom ? TAB_BOTTOM_NORMAL : TAB_TOP_NORMAL, 0, 0, 0, 0, 4, 4, 1, 1);
}

}  // namespace

template <typename T>
FXDataTarget* MyWindow::bind(T& field, FXSelector id) {
  // A typed real that is not a finite number is refused where it is read.
  std::unique_ptr<FXDataTarget> dt;
  if constexpr (std::is_same_v<T, double>)
    dt = std::make_unique<FiniteRealTarget>();
  else
    dt = std::make_unique<FXDataTarget>();
  dt->connect(field, id ? this : nullptr, id);
  dataTargets_.push_back(std::move(dt));
  return dataTargets_.back().get();
}

FXPopup* MyWindow::newPopup() {
  popups_.push_back(new FXPopup(this));
  return popups_.back();
}

void MyWindow::buildControlTree() {
  vesk::State& st = *state_;
  Controls& c = controls_;

  // An option menu sending its entry index to tgt with sel.
  auto menuTo = [this](FXComposite* p, std::initializer_list<const char*> entries, FXObject* tgt, FXSelector sel) {
    FXPopup* pane = newPopup();
    for (const char* e : entries)
      new FXOption(pane, e, nullptr, nullptr, 0, JUSTIFY_HZ_APART | ICON_AFTER_TEXT, 0, 0, 0, 0, 1, 1, 1, 1);
    auto* m = new FXOptionMenu(p, pane, FRAME_RAISED | FRAME_THICK | JUSTIFY_HZ_APART | ICON_AFTER_TEXT, 0, 0, 0, 0,
                               1, 1, 1, 1);
    m->setTarget(tgt);
    m->setSelector(sel);
    return m;
  };
  // An option menu bound as a whole: its entry index is the field's value,
  // and it follows values set in code (for example read from the settings).
  auto optionMenu = [&menuTo](FXComposite* p, std::initializer_list<const char*> entries, FXDataTarget* dt) {
    return menuTo(p, entries, dt, FXDataTarget::ID_VALUE);
  };

  auto* scroll = new FXScrollWindow(this, kFill);
  content_ = scroll;
  // An arrow click or a wheel notch moves by about a line of controls, not
  // the scroll bar's default of one pixel.
  scroll->horizontalScrollBar()->setLine(kScrollLine);
  scroll->verticalScrollBar()->setLine(kScrollLine);
  auto* packer = new FXPacker(scroll, FRAME_RAISED | FRAME_THICK | kFill, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);

  auto* columns = new FXHorizontalFrame(packer, kFill, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0);

  // ================= left column =================
  auto* left = column(columns, LAYOUT_FIX_WIDTH | LAYOUT_FILL_Y, 512);

  // 1. main canvas
  c.mainCanvas = canvas(left, this, ID_CANVAS, 512, 512);

  // 2. status, annotation toggle and its colour
  auto* statusRow = row(left);
  c.statusLabel = label(statusRow, "", LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT | JUSTIFY_LEFT | LAYOUT_CENTER_Y);
  c.statusLabel->setFont(fonts_.gothic12);
  c.annotationToggle = new FXToggleButton(statusRow, "Annotation\t線を引いて長さを測ります",
                                          "Cancel\t線を引いて長さを測ります", nullptr, nullptr, this, ID_ANNOTATION,
                                          TOGGLEBUTTON_NORMAL | LAYOUT_FIX_WIDTH | LAYOUT_CENTER_Y, 0, 0, 80, 0);
  c.annotationToggle->setState(false);
  c.annotationToggle->disable();
  FXColorWell* annotationWell = colourWell(statusRow, bind(st.annotationColour, ID_REDRAW));
  // The status label takes the rest of the row and two lines of its font, so
  // that a long text goes on in a second line instead of being cut off.
  c.statusLabel->setWidth(512 - c.annotationToggle->getWidth() - annotationWell->getDefaultWidth() -
                          2 * statusRow->getHSpacing());
  c.statusLabel->setHeight(2 * fonts_.gothic12->getFontHeight() + c.statusLabel->getPadTop() +
                           c.statusLabel->getPadBottom());

  // 3. open buttons and grey window
  auto* openRow = row(left, LAYOUT_FILL_X | LAYOUT_FIX_HEIGHT, 45);
  auto* open = matrix(openRow, 6, LAYOUT_FIX_WIDTH | LAYOUT_CENTER_Y, 300);
  label(open, "開く", LAYOUT_FIX_WIDTH, 30);
  button(open, "DICOM\tDICOM形式のファイルを開きます", this, ID_OPEN_DICOM, 60);
  button(open, "Analyze\tアナライズ形式のファイルを開きます", this, ID_OPEN_ANALYZE, 60);
  auto* paramPane = new FXMenuPane(this);
  popups_.push_back(paramPane);
  new FXMenuCommand(paramPane, "T2 - TE (ms)", nullptr, this, ID_PARAM_T2);
  new FXMenuCommand(paramPane, "R2 - TE (ms)", nullptr, this, ID_PARAM_R2);
  new FXMenuCommand(paramPane, "T1 (SR) - TR (ms)", nullptr, this, ID_PARAM_T1SR);
  new FXMenuCommand(paramPane, "T1 (IR) - TI (ms)", nullptr, this, ID_PARAM_T1IR);
  new FXMenuCommand(paramPane, "diffusion - b-value (s/mm2)", nullptr, this, ID_PARAM_B);
  new FXMenuCommand(paramPane, "T2 (EPG) - TE (ms)", nullptr, this, ID_PARAM_T2EPG);
  new FXMenuButton(open, "設定txt", nullptr, paramPane,
                   MENUBUTTON_DOWN | FRAME_RAISED | FRAME_THICK | JUSTIFY_NORMAL | ICON_AFTER_TEXT | LAYOUT_FIX_WIDTH, 0,
                   0, 60, 0, 3, 3, 1, 1);
  button(open, "マスク", this, ID_MASK_RECALC, 60);
  auto* grey = matrix(openRow, 2, LAYOUT_FILL_X | LAYOUT_CENTER_Y);
  label(grey, "最小値");
  c.greyLowSlider = slider(grey, bind(st.greyLowPercent, ID_RANGE_LOW), 0, 100);
  label(grey, "最大値");
  c.greyHighSlider = slider(grey, bind(st.greyHighPercent, ID_RANGE_HIGH), 0, 100);

  // 4. view mode
  auto* view = matrix(left, 6);
  label(view, "表示");
  FXDataTarget* viewMode = bind(st.viewMode, ID_REDRAW);
  radio(view, "原画像", viewMode, 1, 90);
  radio(view, "map(全体)", viewMode, 2, 90);
  radio(view, "map(領域)", viewMode, 3, 90);
  radio(view, "map(分割)", viewMode, 4, 90);
  radio(view, "厚さ", viewMode, 5, 90);

  // 5. parameter table
  c.paramTable = new FXTable(left, this, ID_TABLE, LAYOUT_FILL_X | LAYOUT_FIX_HEIGHT | HSCROLLER_NEVER | VSCROLLER_NEVER,
                             0, 0, 0, 41, 0, 0, 0, 0);
  c.paramTable->setTableSize(1, vesk::kTableColumns);
  setTableColour(c.paramTable, kWhite);
  for (int col = 0; col < vesk::kTableColumns; ++col) {
    c.paramTable->setColumnText(col, FXStringVal(col + 1));
    c.paramTable->setColumnWidth(col, 30);
  }
  c.paramTable->setRowHeaderWidth(31);
  // Narrow margins leave the numbers the room of the 30-pixel columns.
  c.paramTable->setMarginLeft(1);
  c.paramTable->setMarginRight(1);
  c.paramTable->setRowText(0, " ");
  colourCell(c.paramTable, 0, 0, kWhite);
  colourCell(c.paramTable, 0, 1, kLightGreen);

  // 6. zoom, model, method, calculate, about
  auto* calc = matrix(left, 6, LAYOUT_FIX_WIDTH, 512);
  button(calc, "拡大", this, ID_ZOOM);
  c.modelMenu =
      optionMenu(calc, {"計算式", "T2", "R2", "T1-SR", "T1-IR", "ADC", "T2 (EPG)"}, bind(st.fitModel, ID_MODEL));
  c.methodMenu = optionMenu(calc, {"Simplex", "LM"}, bind(st.fitMethod));
  button(calc, "計算", this, ID_CALC);
  button(calc, "about", this, ID_ABOUT);

  // ================= right column =================
  auto* right = column(columns, kFill);

  // 1. upper tab book, tabs along the bottom
  auto* upper = new FXTabBook(right, nullptr, 0, TABBOOK_BOTTOMTABS | LAYOUT_FILL_X | LAYOUT_FIX_HEIGHT, 0, 0, 0, 340, 0,
                              0, 0, 0);

  tab(upper, "プロット", true);
  auto* plotPage = page(upper, FRAME_NONE);
  c.plotCanvas = canvas(plotPage, this, ID_PLOT, 480, 300);

  tab(upper, "平均、標準偏差", true);
  auto* statsPage = new FXHorizontalFrame(upper, FRAME_THICK | FRAME_RAISED | kFill, 0, 0, 0, 0, 2, 2, 2, 2, 2, 0);
  c.statsTable = new FXTable(statsPage, this, ID_TABLE,
                             LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT | HSCROLLER_NEVER | VSCROLLER_NEVER, 0, 0, 406, 305,
                             0, 0, 0, 0);
  c.statsTable->setTableSize(16, 9);
  c.statsTable->setColumnHeaderHeight(0);
  c.statsTable->setRowHeaderWidth(0);
  setTableColour(c.statsTable, kTableGrey);
  for (int r = 0; r < 16; ++r) c.statsTable->setRowHeight(r, 19);
  for (int col = 0; col < 9; ++col) c.statsTable->setColumnWidth(col, col % 3 == 0 ? 25 : 55);
  for (int r = 1; r <= 15; ++r)
    for (int block = 0; block < 3; ++block) c.statsTable->setItemText(r, block * 3, FXStringVal(block * 15 + r));
  for (int block = 0; block < 3; ++block) {
    c.statsTable->setItemText(0, block * 3 + 1, "mean");
    c.statsTable->setItemText(0, block * 3 + 2, "SD");
  }
  colourCell(c.statsTable, 0, 0, kLightBlue);
  colourCell(c.statsTable, 0, 3, kLightBlue);
  colourCell(c.statsTable, 0, 1, kLightGreen);
  colourCell(c.statsTable, 0, 2, kLightGreen);
  auto* statsSide = column(statsPage, LAYOUT_FIX_WIDTH | LAYOUT_FILL_Y, 50);
  new FXButton(statsSide, "選択\nコピー", nullptr, c.statsTable, FXTable::ID_COPY_SEL, BUTTON_NORMAL | LAYOUT_FILL_X);
  new FXButton(statsSide, "すべて\n選択", nullptr, c.statsTable, FXTable::ID_SELECT_ALL, BUTTON_NORMAL | LAYOUT_FILL_X);
  check(statsSide, "番号", bind(st.showCellNumbers, ID_RANGE_LOW));

  tab(upper, "厚さ", true);
  auto* thickPage = new FXHorizontalFrame(upper, FRAME_THICK | FRAME_RAISED | kFill, 0, 0, 0, 0, 2, 2, 2, 2, 2, 0);
  c.thicknessTable = new FXTable(thickPage, this, ID_TABLE,
                                 LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT | HSCROLLER_NEVER | VSCROLLER_NEVER, 0, 0, 141,
                                 305, 0, 0, 0, 0);
  c.thicknessTable->setTableSize(16, 3);
  c.thicknessTable->setColumnHeaderHeight(0);
  c.thicknessTable->setRowHeaderWidth(0);
  setTableColour(c.thicknessTable, kWhite);
  for (int r = 0; r < 16; ++r) c.thicknessTable->setRowHeight(r, 19);
  c.thicknessTable->setColumnWidth(0, 30);
  c.thicknessTable->setColumnWidth(1, 55);
  c.thicknessTable->setColumnWidth(2, 55);
  for (int r = 1; r <= 15; ++r) c.thicknessTable->setItemText(r, 0, FXStringVal(r));
  c.thicknessTable->setItemText(0, 1, "mean");
  c.thicknessTable->setItemText(0, 2, "min");
  auto* thickSide = column(thickPage, LAYOUT_FILL_Y);
  c.thicknessCanvas = canvas(thickSide, this, ID_THICKNESS_CANVAS, 310, 240);
  auto* profiles = matrix(thickSide, 5);
  for (int k = 0; k < 3; ++k) {
    check(profiles, "", bind(st.profileShow[k], ID_THICKNESS_CANVAS));
    FXDataTarget* division = bind(st.profileDivision[k], ID_THICKNESS_CANVAS);
    c.profileSlider[k] = slider(profiles, division, 1, 15, 150);
    intField(profiles, 3, division);
    colourWell(profiles, bind(st.profileColour[k], ID_THICKNESS_CANVAS));
    check(profiles, "min/max", bind(st.profileMinMax[k], ID_THICKNESS_CANVAS));
  }

  tab(upper, "差分", true);
  auto* diffPage = page(upper);
  c.diffCanvas = canvas(diffPage, this, ID_DIFF_CANVAS, 460, 200);
  auto* diffRow = row(diffPage);
  auto* diffLeft = column(diffRow, LAYOUT_FIX_WIDTH, 390);
  auto* diffButtons = matrix(diffLeft, 3);
  button(diffButtons, "マスク/マップ読込", this, ID_DIFF_LOAD);
  button(diffButtons, "更新", this, ID_DIFF_UPDATE);
  button(diffButtons, "原画像に差分結果を返す", this, ID_DIFF_APPLY);
  auto* diffRange = matrix(diffLeft, 3, LAYOUT_FILL_X);
  FXDataTarget* diffLow = bind(st.diffLow, ID_DIFF_LOW);
  label(diffRange, "最小値");
  realField(diffRange, 6, diffLow);
  c.diffLowSlider = slider(diffRange, diffLow, 0, 100);
  FXDataTarget* diffHigh = bind(st.diffHigh, ID_DIFF_HIGH);
  label(diffRange, "最大値");
  realField(diffRange, 6, diffHigh);
  c.diffHighSlider = slider(diffRange, diffHigh, 0, 100);
  auto* diffLut = new FXGroupBox(diffRow, "差分LUT", GROUPBOX_TITLE_LEFT | FRAME_GROOVE | LAYOUT_FILL_X, 0, 0, 0, 0, 2, 2,
                                 1, 1, 1, 0);
  FXDataTarget* diffLutMode = bind(st.diffLutMode, ID_DIFF_HIGH);
  radio(diffLut, "+R/-B", diffLutMode, 1);
  radio(diffLut, "+B/-R", diffLutMode, 2);
  radio(diffLut, "4段階", diffLutMode, 3);
  // The paths of B have a row of their own, as wide as the canvas: a long
  // path is shortened in the middle (whole in the tooltip) and never pushes
  // the buttons out of the tab.
  auto* diffPaths = column(diffPage, LAYOUT_FIX_WIDTH, 460);
  c.diffMaskLabel = label(diffPaths, "mask: ", JUSTIFY_LEFT | LAYOUT_FIX_WIDTH, 460);
  c.diffMapLabel = label(diffPaths, "map: ", JUSTIFY_LEFT | LAYOUT_FIX_WIDTH, 460);

  // 2. colour bar and region analysis
  auto* middle = row(right);

  auto* bar = column(middle, LAYOUT_FIX_WIDTH, 76);
  c.colourBarCanvas = canvas(bar, this, ID_COLORBAR, 70, 190, LAYOUT_CENTER_X);
  auto* unit = matrix(bar, 2);
  label(unit, "単位: 10e");
  // Room for two digits and a sign ("-12"); the column widens if the label
  // and the field need more than its 76 pixels.
  intField(unit, 3, bind(st.unitExponent));
  bar->setWidth(std::max(bar->getWidth(), unit->getDefaultWidth()));
  button(bar, "単位変更", this, ID_UNIT)->setLayoutHints(LAYOUT_FILL_X);
  auto* lut = new FXGroupBox(bar, "LUT", GROUPBOX_TITLE_LEFT | FRAME_GROOVE | LAYOUT_FILL_X, 0, 0, 0, 0, 2, 2, 1, 1, 1,
                             0);
  FXDataTarget* lutMode = bind(st.lutMode, ID_RANGE_LOW);
  radio(lut, "R>G>B", lutMode, 1);
  radio(lut, "B>G>R", lutMode, 2);
  radio(lut, "W>B", lutMode, 3);
  button(lut, "LUT貼付", this, ID_LUT_PASTE)->setLayoutHints(LAYOUT_FILL_X);

  auto* region = column(middle, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  // a. region, lines, slot, colours
  auto* regionRow = matrix(region, 7);
  button(regionRow, "領域設定", this, ID_SET_REGION);
  check(regionRow, "領域ライン表示", bind(st.showRoiLines, ID_REDRAW));
  c.slotCombo = new FXComboBox(regionRow, 2, bind(st.slotChoice, ID_SLOT), FXDataTarget::ID_VALUE,
                               COMBOBOX_STATIC | FRAME_SUNKEN | FRAME_THICK | LAYOUT_CENTER_Y, 0, 0, 0, 0, 2, 2, 1, 1);
  for (int n = 1; n <= vesk::kSlots; ++n) c.slotCombo->appendItem(FXStringVal(n));
  c.slotCombo->setNumVisible(vesk::kSlots);
  colourWell(regionRow, bind(st.polygonColour, ID_REDRAW));
  colourWell(regionRow, bind(st.otherSlotColour, ID_REDRAW));
  button(regionRow, "座標保存\t領域と切れ目のクリックを vesk2d-fit --polygon/--cuts 用のファイルに保存します", this,
         ID_SAVE_CLICKS);
  // b. end points and region count
  auto* endsRow = matrix(region, 3);
  c.endpointsButton = button(endsRow, "両端指定", this, ID_ENDPOINTS);
  c.regionCountMenu = optionMenu(endsRow, {"1領域(2本)", "2領域(3本)", "3領域(4本)"}, bind(st.regionCountOption));
  // c. display and statistics ranges
  auto* ranges = matrix(region, 10);
  label(ranges, "表示");
  realField(ranges, 4, bind(st.mapWindowLimitLow, ID_RANGE_LOW), 40);
  label(ranges, "-");
  FXDataTarget* mapLow = bind(st.mapWindowLow, ID_RANGE_LOW);
  realField(ranges, 6, mapLow, 40);
  c.mapLowSlider = slider(ranges, mapLow, 0, 200, 70);
  c.mapLowSlider->setHeadSize(10);
  label(ranges, "～");
  FXDataTarget* mapHigh = bind(st.mapWindowHigh, ID_RANGE_HIGH);
  c.mapHighSlider = slider(ranges, mapHigh, 0, 200, 70);
  c.mapHighSlider->setHeadSize(10);
  realField(ranges, 6, mapHigh, 40);
  label(ranges, "-");
  realField(ranges, 4, bind(st.mapWindowLimitHigh, ID_RANGE_HIGH), 40);
  label(ranges, "計算");
  realField(ranges, 4, bind(st.calcLimitLow, ID_CALC_BOUNDS), 40);
  label(ranges, "-");
  realField(ranges, 6, bind(st.calcLow, ID_CALC_BOUNDS), 40);
  label(ranges, " ");
  label(ranges, "～");
  label(ranges, " ");
  realField(ranges, 6, bind(st.calcHigh, ID_CALC_BOUNDS), 40);
  label(ranges, "-");
  realField(ranges, 4, bind(st.calcLimitHigh, ID_CALC_BOUNDS), 40);
  // d. divide, layers and divisions per region, line options
  auto* divide = matrix(region, 6);
  button(divide, "分割", this, ID_DIVIDE);
  auto* perRegion = matrix(divide, 3);
  for (int r = 0; r < vesk::kRegions; ++r)
    c.layerMenu[r] = optionMenu(perRegion, {"1層", "2層", "3層"}, bind(st.layerOption[r]));
  for (int r = 0; r < vesk::kRegions; ++r)
    c.divisionMenu[r] = optionMenu(perRegion, {"1分割", "2分割", "3分割", "4分割", "5分割"}, bind(st.divisionOption[r]));
  c.layerMenu[0]->setBackColor(kLightYellow);
  c.divisionMenu[0]->setBackColor(kLightYellow);
  auto* lineChecks = matrix(divide, 1);
  check(lineChecks, "分割ラインを表示", bind(st.showDivisionLines, ID_REDRAW));
  check(lineChecks, "内部を均一にする", bind(st.uniformCells, ID_REDRAW));
  // Under the two checks rather than beside them: the label stays whole at
  // the window's default width.
  auto* lineColour = matrix(lineChecks, 2);
  label(lineColour, "分割ライン色");
  colourWell(lineColour, bind(st.cellLineColour, ID_REDRAW), 20);

  // d'. outline and cuts from a segmentation's labels, below the division
  // controls in the room above the fit options, so nothing above moves
  auto* labelRow = matrix(region, 6);
  button(labelRow, "ラベル読込\tセグメンテーションのラベル画像 (NIfTI) を読み込みます", this, ID_LABEL_LOAD);
  label(labelRow, "軟骨");
  intField(labelRow, 3, bind(labels_.cartilageLabel));
  label(labelRow, "骨");
  intField(labelRow, 3, bind(labels_.boneLabel));
  button(labelRow,
         "ラベルから領域\t読み込んだラベル画像から、この断面の領域と切れ目を作ります (続けて「分割」)", this,
         ID_LABEL_REGION);

  // e. the fit options of "計算", at the foot of the region column: level with
  // the model menu and "計算" at the bottom of the left column, in room the
  // colour bar column leaves free (the left column has no height to spare at
  // the window's default size). The window keeps them in step with the state
  // (onUpdFitOptions).
  auto* fitBox = new FXGroupBox(region, "計算オプション", GROUPBOX_TITLE_LEFT | FRAME_GROOVE | LAYOUT_FILL_X | LAYOUT_BOTTOM,
                                0, 0, 0, 0, 2, 2, 1, 1, 1, 0);
  auto* options = matrix(fitBox, 7);
  label(options, "ノイズ\tフィットのノイズモデル (T2, R2, T2 (EPG))", LAYOUT_CENTER_Y);
  using vesk::kNoiseMenuEntries;
  c.noiseMenu = menuTo(options, {kNoiseMenuEntries[0], kNoiseMenuEntries[1], kNoiseMenuEntries[2]}, this, ID_FIT_NOISE);
  label(options, " σ\tRicianノイズのσ (信号値の単位, 0より大きい値)", LAYOUT_CENTER_Y);
  FXDataTarget* sigma = bind(st.fitOptions.sigma, ID_FIT_SIGMA);
  static_cast<FiniteRealTarget*>(sigma)->setPositiveOnly();
  c.sigmaField = realField(options, 6, sigma, 45);
  c.sigmaAutoCheck = new FXCheckButton(options, "自動\t系列の背景からσを推定します", this, ID_FIT_SIGMA_AUTO,
                                       CHECKBUTTON_NORMAL | LAYOUT_CENTER_Y, 0, 0, 0, 0, 0, 0, 0, 0);
  label(options, " ");
  c.dropFirstCheck = new FXCheckButton(options, "第1エコー除外\t最初のエコーをフィットに使いません", this,
                                       ID_FIT_DROP_FIRST, CHECKBUTTON_NORMAL | LAYOUT_CENTER_Y, 0, 0, 0, 0, 0, 0, 0, 0);

  // 3. lower tab book, tabs on top
  auto* lower = new FXTabBook(right, nullptr, 0, TABBOOK_NORMAL | kFill, 0, 0, 0, 0, 0, 0, 0, 0);

  tab(lower, "結果出力", false);
  auto* outPage = page(lower);
  auto* outButtons = matrix(outPage, 6);
  button(outButtons, "結果をコピー", this, ID_COPY_RESULTS);
  button(outButtons, "分割マスク保存", this, ID_SAVE_DIVMASK);
  auto* mapPane = new FXMenuPane(this);
  popups_.push_back(mapPane);
  new FXMenuCommand(mapPane, "現在のmapを保存", nullptr, this, ID_SAVE_MAP);
  new FXMenuCommand(mapPane, "原画像のサイズで保存", nullptr, this, ID_SAVE_MAP_ORIGINAL);
  new FXMenuCommand(mapPane, "3D用map保存", nullptr, this, ID_SAVE_MAP_3D);
  new FXMenuCommand(mapPane, "NIfTI形式で保存", nullptr, this, ID_SAVE_MAP_NIFTI);
  new FXMenuButton(outButtons, "map保存", nullptr, mapPane,
                   MENUBUTTON_DOWN | FRAME_RAISED | FRAME_THICK | JUSTIFY_NORMAL | ICON_AFTER_TEXT, 0, 0, 0, 0, 3, 3, 1, 1);
  // The canvas and the colour bar as one picture.
  button(outButtons, "PNG保存\t表示中の画像とカラーバーをPNGで保存します", this, ID_SAVE_PNG);
  auto* outChecks = matrix(outPage, 4);
  // Each box sits apart from the label of the check before it.
  outChecks->setHSpacing(12);
  check(outChecks, "ファイル名", bind(st.outputFileName));
  check(outChecks, "平均、標準偏差", bind(st.outputStats));
  check(outChecks, "厚さ", bind(st.outputThickness));
  check(outChecks, "プロファイル", bind(st.outputProfile));

  tab(lower, "プリセット", false);
  auto* presetPage = page(lower);
  label(presetPage, "表示/計算のパラメータを読み込み/保存します");
  auto* presets = matrix(presetPage, 4);
  for (int n = 1; n <= 4; ++n) {
    label(presets, ("設定 " + std::to_string(n)).c_str());
    button(presets, "load", this, FXSelector(ID_PRESET_LOAD1 + n - 1));
    c.presetName[n - 1] = new FXTextField(presets, 20, nullptr, 0, TEXTFIELD_NORMAL, 0, 0, 0, 0, 2, 2, 1, 1);
    c.presetName[n - 1]->setText(st.presetNames[n - 1].c_str());
    button(presets, "save", this, FXSelector(ID_PRESET_SAVE1 + n - 1));
  }

  tab(lower, "設定", false);
  auto* settingsPage = page(lower);
  auto* inner = new FXTabBook(settingsPage, nullptr, 0, TABBOOK_NORMAL | kFill, 0, 0, 0, 0, 0, 0, 0, 0);
  tab(inner, "初期値", false);
  auto* startPage = page(inner);
  auto* start = matrix(startPage, 7);
  // A start value must be a finite number above 0.
  auto startValue = [&](double& field) {
    FXDataTarget* dt = bind(field);
    static_cast<FiniteRealTarget*>(dt)->setPositiveOnly();
    return dt;
  };
  label(start, "T2(R2)");
  realField(start, 8, startValue(st.initialGuess[0]));
  label(start, "ms");
  label(start, "  ");
  label(start, "ADC");
  realField(start, 8, startValue(st.initialGuess[3]));
  label(start, "mm2/s");
  label(start, "T1-SR");
  realField(start, 8, startValue(st.initialGuess[1]));
  label(start, "ms");
  for (int i = 0; i < 4; ++i) label(start, "");  // keep the columns aligned
  label(start, "T1-IR");
  realField(start, 8, startValue(st.initialGuess[2]));
  label(start, "ms");
  button(startPage, " 保存 ", this, ID_SAVE_INITIAL);

  tab(inner, "その他", false);
  auto* otherPage = page(inner);
  auto* wheelRow = row(otherPage);
  label(wheelRow, "表示(原画像/map全体)でのホイールクリック時の大きさ(50)", LAYOUT_CENTER_Y);
  intField(wheelRow, 6, bind(st.wheelClickSize));
  auto* thickRow = row(otherPage);
  check(thickRow, "厚さの最大最小を固定", bind(st.fixThicknessRange, ID_RANGE_LOW));
  label(thickRow, "最小:", LAYOUT_CENTER_Y);
  realField(thickRow, 6, bind(st.thicknessMin, ID_RANGE_LOW));
  label(thickRow, "最大:", LAYOUT_CENTER_Y);
  realField(thickRow, 6, bind(st.thicknessMax, ID_RANGE_LOW));
  auto* diffColourRow = row(otherPage);
  label(diffColourRow, "差分4段階色\t各色下段から, 2段目比率(%), 3段目比率(%)", LAYOUT_CENTER_Y);
  for (int i = 0; i < 9; ++i) colourWell(diffColourRow, bind(st.diffColours[i], ID_DIFF_HIGH));
  intField(diffColourRow, 3, bind(st.diffSplit[0], ID_DIFF_HIGH), 23);
  intField(diffColourRow, 3, bind(st.diffSplit[1], ID_DIFF_HIGH), 23);
  button(diffColourRow, "reset", this, ID_DIFF_RESET_COLORS);
  auto* marginRow = row(otherPage);
  label(marginRow, "3DT2マージン", LAYOUT_CENTER_Y);
  realField(marginRow, 4, bind(st.margin3D));

  tab(lower, "移動回転", false);
  auto* mrPage = page(lower);
  auto* mrButtons = row(mrPage);
  button(mrButtons, "対象3Dマスク読込", this, ID_MR_LOAD_MASK, 120);
  button(mrButtons, "リセット", this, ID_MR_RESET, 120);
  button(mrButtons, "決定", this, ID_MR_APPLY, 120);
  auto* mrFiles = matrix(mrPage, 2);
  button(mrFiles, "読込", this, ID_MR_LOAD);
  button(mrFiles, "保存", this, ID_MR_SAVE);

  // Frames take no mouse input of their own, so a wheel turned over a panel
  // reached no window and the scroll window never heard of it. Enabled, they
  // receive it and pass it up to the scroll window, which scrolls.
  std::function<void(FXWindow*)> enableFrames = [&](FXWindow* w) {
    for (FXWindow* child = w->getFirst(); child; child = child->getNext()) {
      if (dynamic_cast<FXPacker*>(child) || dynamic_cast<FXMatrix*>(child)) child->enable();
      enableFrames(child);
    }
  };
  enableFrames(scroll);
}
