#include "app/fox_settings.h"

#include <sys/stat.h>

#include <cstdio>

#include "io/safe_write.h"
#include "io/settings_file.h"

namespace {

// Length of a value once the toolkit has quoted and escaped it for the file.
size_t writtenLength(const std::string& v) {
  bool quoted = false;
  size_t escaped = 2;  // the quotes
  for (size_t i = 0; i < v.size(); ++i) {
    unsigned char c = (unsigned char)v[i];
    bool edgeSpace = c == ' ' && (i == 0 || i + 1 == v.size());
    if (c >= 0x7f || c < 0x20 || c == '"' || c == '\'' || c == '\\' || edgeSpace) quoted = true;
    if (c == '\n' || c == '\r' || c == '\b' || c == '\v' || c == '\a' || c == '\f' || c == '\t' || c == '\\' ||
        c == '"' || c == '\'')
      escaped += 2;
    else if (c < 0x20 || c > 0x7f)
      escaped += 4;
    else
      escaped += 1;
  }
  return quoted ? escaped : v.size();
}

}  // namespace

FoxSettings::Start FoxSettings::open(const std::string& path) {
  path_ = path;
  settings_.clear();
  setAsideBeforeSave_ = false;
  neverSave_ = false;
  // A save that was cut off between writing and renaming left its temporary
  // beside the file.
  vesk::removeStaleTemporaries(vesk::writeTargetOf(path).value_or(path));
  if (!FXStat::exists(path.c_str())) {
    vesk::createEmptyFile(path);
    return Start::Fresh;
  }
  auto text = vesk::readWholeFile(path);
  if (text && vesk::isWellFormedSettingsText(*text) && settings_.parseFile(path.c_str(), true)) {
    // A file without the section was created by a start that never got to
    // write it (the program was killed): that start's defaults apply.
    return settings_.existingSection(kSection) ? Start::Parsed : Start::Fresh;
  }
  settings_.clear();
  // Only a plain file is moved aside; anything else under that name (a
  // directory, a pipe) is left alone and the settings are not saved.
  struct stat sb;
  if (lstat(path.c_str(), &sb) == 0 && (S_ISREG(sb.st_mode) || S_ISLNK(sb.st_mode)))
    setAsideBeforeSave_ = true;
  else
    neverSave_ = true;
  std::fprintf(stderr, "vesk2d: %s is not a readable settings file; starting from the built-in defaults\n",
               path.c_str());
  return Start::Unreadable;
}

bool FoxSettings::save() {
  if (path_.empty()) return false;
  if (neverSave_) {
    std::fprintf(stderr, "vesk2d: settings not saved: %s is not a settings file and was left alone\n", path_.c_str());
    return false;
  }
  if (setAsideBeforeSave_) {
    auto aside = vesk::moveAside(path_);
    if (!aside) {
      std::fprintf(stderr, "vesk2d: %s left as it was; settings not saved\n", path_.c_str());
      return false;
    }
    std::fprintf(stderr, "vesk2d: the unreadable settings file was kept as %s\n", aside->c_str());
    setAsideBeforeSave_ = false;
  }
  const auto failure =
      vesk::writeFileSafelyWith(path_, [this](const std::string& temp) { return settings_.unparseFile(temp.c_str()); });
  if (failure) std::fprintf(stderr, "vesk2d: settings not saved: %s\n", failure->c_str());
  return !failure;
}

bool FoxSettings::has(const std::string& key) const { return settings_.existingEntry(kSection, key.c_str()); }

double FoxSettings::readReal(const std::string& key, double def) const {
  return settings_.readRealEntry(kSection, key.c_str(), def);
}

int FoxSettings::readInt(const std::string& key, int def) const {
  return settings_.readIntEntry(kSection, key.c_str(), def);
}

std::string FoxSettings::readString(const std::string& key, const std::string& def) const {
  const char* v = settings_.readStringEntry(kSection, key.c_str(), nullptr);
  return v ? std::string(v) : def;
}

vesk::Colour FoxSettings::readColour(const std::string& key, vesk::Colour def) const {
  return settings_.readColorEntry(kSection, key.c_str(), def);
}

void FoxSettings::writeReal(const std::string& key, double v) { settings_.writeRealEntry(kSection, key.c_str(), v); }

void FoxSettings::writeInt(const std::string& key, int v) { settings_.writeIntEntry(kSection, key.c_str(), v); }

void FoxSettings::writeString(const std::string& key, const std::string& v) {
  // A line the toolkit could not read back whole would make the next start
  // refuse the whole file; such a value (a path of thousands of bytes) is
  // not kept.
  if (key.size() + 1 + writtenLength(v) > vesk::kMaxSettingsLine) {
    std::fprintf(stderr, "vesk2d: value of %s too long to keep in the settings file\n", key.c_str());
    settings_.writeStringEntry(kSection, key.c_str(), "");
    return;
  }
  settings_.writeStringEntry(kSection, key.c_str(), v.c_str());
}

void FoxSettings::writeColour(const std::string& key, vesk::Colour v) {
  settings_.writeColorEntry(kSection, key.c_str(), v);
}
