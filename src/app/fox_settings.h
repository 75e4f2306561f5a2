// The settings store over the toolkit's settings object: section "VESK" of
// one settings file, written whole.
#pragma once

#include <fx.h>

#include <string>

#include "core/settings_store.h"

class FoxSettings : public vesk::SettingsStore {
 public:
  static constexpr const char* kSection = "VESK";

  enum class Start {
    Fresh,       // there was no file (an empty one was created, if possible), or
                 // the file holds no "VESK" section
    Parsed,      // the file was read into the store
    Unreadable,  // the file exists but cannot be read or is not a settings file
  };

  // Opens the settings file at path. A missing file is created empty. An
  // existing one is parsed only when it is a well-formed settings text;
  // otherwise the store stays empty and the file is kept: before the first
  // save a plain file is renamed to "<path>.bad" so that nothing of it is
  // lost, and anything else of that name (a directory) is never written over.
  Start open(const std::string& path);

  // Writes every entry of the store to the file, replacing it in one step.
  bool save();

  const std::string& path() const { return path_; }

  bool has(const std::string& key) const override;
  double readReal(const std::string& key, double def) const override;
  int readInt(const std::string& key, int def) const override;
  std::string readString(const std::string& key, const std::string& def) const override;
  vesk::Colour readColour(const std::string& key, vesk::Colour def) const override;
  void writeReal(const std::string& key, double v) override;
  void writeInt(const std::string& key, int v) override;
  void writeString(const std::string& key, const std::string& v) override;
  void writeColour(const std::string& key, vesk::Colour v) override;

 private:
  // The reading functions of the toolkit's settings object are not const.
  mutable FXSettings settings_;
  std::string path_;
  bool setAsideBeforeSave_ = false;
  bool neverSave_ = false;
};
