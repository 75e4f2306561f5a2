/*
 * Keeps settings as strings in a map, converting numbers and colours on read and write; reads give
 * the caller's default when the key is absent.
 */
#include "core/settings_store.h"

#include <cstdio>
#include <cstdlib>

#include "core/format.h"

namespace vesk {

double MemorySettings::readReal(const std::string& key, double def) const {
  auto it = values_.find(key);
  if (it == values_.end()) return def;
  // v starts at def so that stored text sscanf cannot parse, such as "abc", also yields the
  // default.
  double v = def;
  std::sscanf(it->second.c_str(), "%lf", &v);
  return v;
}

int MemorySettings::readInt(const std::string& key, int def) const {
  auto it = values_.find(key);
  if (it == values_.end()) return def;
  int v = def;
  std::sscanf(it->second.c_str(), "%d", &v);
  return v;
}

std::string MemorySettings::readString(const std::string& key, const std::string& def) const {
  auto it = values_.find(key);
  return it == values_.end() ? def : it->second;
}

Colour MemorySettings::readColour(const std::string& key, Colour def) const {
  auto it = values_.find(key);
  if (it == values_.end()) return def;
  unsigned r, g, b;
  // Colours are stored as "#rrggbb"; text not matching all three hex pairs gives the default.
  if (std::sscanf(it->second.c_str(), "#%02x%02x%02x", &r, &g, &b) != 3) return def;
  return rgb(int(r), int(g), int(b));
}

// Written with sixteen significant digits.
void MemorySettings::writeReal(const std::string& key, double v) { values_[key] = formatString("%.16g", v); }
void MemorySettings::writeInt(const std::string& key, int v) { values_[key] = std::to_string(v); }
void MemorySettings::writeColour(const std::string& key, Colour v) {
  values_[key] = formatString("#%02x%02x%02x", redOf(v), greenOf(v), blueOf(v));
}

}  // namespace vesk
