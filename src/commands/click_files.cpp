/*
 * Saves the region's click coordinates. The outline text is built first, and an empty one ends the
 * command with a note. The cut text, if any, adds a second file on the same base name. A single
 * overwrite question covers both files, and writeFilesSafely writes them as one set.
 */
#include "commands/click_files.h"

#include <optional>
#include <string>
#include <vector>

#include "analysis/click_files.h"
#include "io/file_bytes.h"
#include "io/safe_write.h"

namespace vesk {
namespace {

std::vector<uint8_t> bytesOf(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A trailing ".txt" is dropped only when something comes before it: "a.txt" becomes "a", while
// ".txt" alone is kept.
std::string withoutTxt(std::string path) {
  const std::string ext = ".txt";
  if (path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0)
    path.resize(path.size() - ext.size());
  return path;
}

}  // namespace

void saveClickFiles(State& st, Ui& ui) {
  const std::string outline = outlineClickText(st);
  if (outline.empty()) return say(st, ui, "座標保存: 保存する領域がありません（先に「領域設定」で領域を閉じてください）");
  const std::string cuts = cutClickText(st);
  const std::optional<std::string> chosen =
      ui.saveFile(FileDialogRequest{"Save coordinates", "", st.maskDir, "Text (*.txt)\nAll Files (*)"});
  if (!chosen || chosen->empty()) return;
  const std::string base = withoutTxt(*chosen);
  std::vector<PendingFile> files{{base + "_outline.txt", bytesOf(outline)}};
  // With empty cuts there is only one pending file, so files[1] is read below only when cuts is
  // non-empty.
  if (!cuts.empty()) files.push_back({base + "_cuts.txt", bytesOf(cuts)});
  bool exists = false;
  // A file counts as existing when one byte of it can be read; once one is found, || skips the
  // remaining reads.
  for (const PendingFile& f : files) exists = exists || readFileBytes(f.path, 1).ok;
  if (exists && !ui.askYesNo("Overwrite file", "上書きしますか？")) return;
  if (const std::optional<std::string> failure = writeFilesSafely(files)) {
    ui.info("ファイルを保存できませんでした\n" + *failure);
    return;
  }
  std::string text = "座標保存: " + files[0].path;
  if (cuts.empty())
    text += " に書きました（切れ目がまだないので切れ目のファイルはありません）";
  else
    text += " と " + files[1].path + " に書きました（" + clickOptions(st) + "）";
  say(st, ui, text);
}

}  // namespace vesk
