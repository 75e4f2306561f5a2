// "PNG保存" beside the map saves: the button reaches the command, which
// writes the quick-look picture of what the canvas shows.
#include <fstream>
#include <iterator>

#include "commands/quick_look.h"
#include "gui_support.h"
#include "support/temp_dir.h"

namespace {

class PngSave : public WindowTest {};

TEST_F(PngSave, TheButtonSavesTheCanvasAndColourBar) {
  ProbeWindow& win = open();
  FXButton* button = withText<FXButton>(&win, "PNG保存");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->getSelector(), FXSelector(MyWindow::ID_SAVE_PNG));

  // A grey ramp as the loaded image.
  vesk::State& st = win.state();
  st.imageLoaded = 1;
  st.imageCount = 1;
  // Each pixel's value is its x position, so with stackMin 0 and stackMax kGrid - 1 each row runs
  // through the whole grey range.
  st.displayStack.assign(size_t(vesk::kGridPixels), 0);
  for (int i = 0; i < vesk::kGridPixels; ++i) st.displayStack[size_t(i)] = int16_t(i % vesk::kGrid);
  st.stackMin = 0;
  st.stackMax = vesk::kGrid - 1;
  st.viewMode = vesk::kViewImage;

  vesk::testdata::TempDir dir;
  // The answer has no extension: the file read back below is "look.png".
  dialogs.fileAnswers.push_back(dir / "look");
  button->getTarget()->handle(button, FXSEL(SEL_COMMAND, button->getSelector()), nullptr);
  ASSERT_EQ(dialogs.fileRequests.size(), 1u);
  EXPECT_TRUE(dialogs.messages.empty());

  std::ifstream in(dir / "look.png", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // More than 24 bytes are needed so that the big-endian reads at offsets 16 and 20 stay inside
  // the data.
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint8_t(bytes[at + 3]);
  };
  // The PNG header chunk holds the width at byte 16 and the height at byte 20.
  EXPECT_EQ(be32(16), uint32_t(vesk::kQuickLookWidth));
  EXPECT_EQ(be32(20), uint32_t(vesk::kQuickLookHeight));
  // Building the picture again from the same state must give identical bytes, so the button writes
  // exactly what quickLookPng produces.
  const std::vector<uint8_t> again = vesk::quickLookPng(st, dialogs);
  EXPECT_EQ(bytes, std::string(again.begin(), again.end()));
}

}  // namespace
