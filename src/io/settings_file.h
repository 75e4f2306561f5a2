// Reading, checking and replacing the settings file on disk.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vesk {

// Longest line (without its line end) the toolkit's settings reader takes
// whole: it reads through a 2000-byte buffer and writes a terminator after
// the last byte of the line.
constexpr size_t kMaxSettingsLine = 1998;

// True when text is a settings file the toolkit reads completely and safely:
// no NUL bytes, no line longer than kMaxSettingsLine, and every line blank, a
// comment ('#' or ';'), a "[section]" header, or a "key=value" entry that
// follows a header. An empty text is well formed.
bool isWellFormedSettingsText(const std::string& text);

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> readWholeFile(const std::string& path);

// Creates an empty file; false when it exists already or cannot be created.
bool createEmptyFile(const std::string& path);

// Replaces path in one step through writeFileSafelyWith: `write` fills a new
// temporary file in the same directory, which is flushed to disk and then
// renamed over path. On any failure the old file stays as it was and the
// temporary file is removed. The new file keeps the old one's permission
// bits; a symbolic link is followed so that the file it points to is replaced.
bool replaceFile(const std::string& path, const std::function<bool(const std::string& tempPath)>& write);

// Renames path to path + ".bad" (or ".bad2", ".bad3", ... when taken) and
// returns the new name, or nothing when the rename failed.
std::optional<std::string> moveAside(const std::string& path);

}  // namespace vesk
