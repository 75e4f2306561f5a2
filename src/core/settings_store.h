// Typed key/value store of the settings file, section "VESK". The window
// backs it with the toolkit's settings object; tests use MemorySettings.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/state.h"

namespace vesk {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual bool has(const std::string& key) const = 0;
  virtual double readReal(const std::string& key, double def) const = 0;
  virtual int readInt(const std::string& key, int def) const = 0;
  virtual std::string readString(const std::string& key, const std::string& def) const = 0;
  virtual Colour readColour(const std::string& key, Colour def) const = 0;
  virtual void writeReal(const std::string& key, double v) = 0;
  virtual void writeInt(const std::string& key, int v) = 0;
  virtual void writeString(const std::string& key, const std::string& v) = 0;
  virtual void writeColour(const std::string& key, Colour v) = 0;
};

// In-memory store; values kept as typed text like the settings file keeps them.
class MemorySettings : public SettingsStore {
 public:
  bool has(const std::string& key) const override { return values_.count(key) != 0; }
  double readReal(const std::string& key, double def) const override;
  int readInt(const std::string& key, int def) const override;
  std::string readString(const std::string& key, const std::string& def) const override;
  Colour readColour(const std::string& key, Colour def) const override;
  void writeReal(const std::string& key, double v) override;
  void writeInt(const std::string& key, int v) override;
  void writeString(const std::string& key, const std::string& v) override { values_[key] = v; }
  void writeColour(const std::string& key, Colour v) override;
  const std::map<std::string, std::string>& values() const { return values_; }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace vesk
