// Whole-file reading and directory listing through POSIX calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

struct FileBytes {
  bool ok = false;               // the file could be opened and read
  bool notRegular = false;       // the path names a directory, device, named pipe or socket
  bool overLimit = false;        // it holds more than the limit; bytes has the first limit bytes
  uint64_t fileSize = 0;         // the size the file system gives for it
  std::vector<uint8_t> bytes;
};

// Opens a regular file for reading without ever waiting: a named pipe, a
// device, a directory or a socket is refused at once (notRegular set when the
// path exists but is none). The descriptor is blocking again when returned;
// -1 when refused.
int openRegularFile(const std::string& path, bool* notRegular = nullptr);

// Reads at most limit bytes from the start of a regular file. Nothing else is
// read (notRegular), and opening never waits: a named pipe without a writer
// or a device is refused at once.
FileBytes readFileBytes(const std::string& path, size_t limit);

// A last line for the message of a file that could not be read: empty, or
// "\n" and why a path that is not a regular file was not opened.
std::string notRegularNote(const FileBytes& file);

// Why a path cannot be read as a regular file, as a line for a message
// ("ファイルがありません", "フォルダです", "通常のファイルではありません",
// "読み込めません"); empty when it can be opened.
std::string unreadableReason(const std::string& path);

// The directory part of a path ("" for a bare name, "/" for a file in the root).
std::string directoryOf(const std::string& path);

// The path of a file in a directory, with one separator between them.
std::string joinPath(const std::string& dir, const std::string& name);

// Names of the regular files of a directory (symbolic links to regular files
// count; subdirectories do not), sorted by name in byte order so that the
// same directory always loads in the same order. Nothing when it cannot be
// listed.
std::optional<std::vector<std::string>> listRegularFiles(const std::string& dir);

}  // namespace vesk
