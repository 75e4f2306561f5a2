// The one routine under every file the program and its tools write: each file
// goes to a temporary beside its target and is renamed over the target only
// when complete, so a failed write leaves whatever was at the path as it was.
//
// A symbolic link at a path is followed and the file it leads to is replaced
// (the link stays). A path that holds a directory, a device, a named pipe or
// a socket is refused before anything is written; so is an existing file
// that may not be written to. A replaced file keeps its permission bits; a
// new one gets 0666 less the umask.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vesk {

struct PendingFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

// Writes all files, or none of them: every file is written to its temporary
// first, and only when all are complete are they renamed over their targets.
// On failure only the temporaries made here are removed, and the returned
// message names the file that failed. Nothing on success.
std::optional<std::string> writeFilesSafely(const std::vector<PendingFile>& files);

// One file.
std::optional<std::string> writeFileSafely(const std::string& path, const std::vector<uint8_t>& bytes);

// Why a write failed, for callers that word their own message.
struct WriteFailure {
  enum Kind {
    NotAFile,   // a directory, device, named pipe or socket is at the path; nothing was tried
    ReadOnly,   // an existing file that may not be written to
    System,     // creating, writing or renaming failed (errno in error: full disk, no such directory)
  } kind = System;
  std::string path;     // the path as the caller gave it
  std::string reason;   // short English text: "it is a directory", "No space left on device"
  int error = 0;        // errno for System
};

// writeFilesSafely with the failure as data. message() of the result is the
// text writeFilesSafely returns.
std::optional<WriteFailure> writeFilesChecked(const std::vector<PendingFile>& files);
std::string message(const WriteFailure& f);

// For writers that can only write to a path of their own choosing (the
// toolkit's settings object): fill writes the whole content into the
// temporary it is given and returns false when it could not. Otherwise as
// writeFileSafely.
std::optional<std::string> writeFileSafelyWith(const std::string& path,
                                               const std::function<bool(const std::string& temporary)>& fill);

// The file a write to path replaces or creates: path itself, or where the
// symbolic links at path lead. Nothing when the links cannot be followed.
std::optional<std::string> writeTargetOf(const std::string& path);

// The first two paths (indices, earlier first) that a write would land on the
// same file: the same text, or links leading to one file or one new name in
// one directory. Nothing when all differ.
std::optional<std::pair<size_t, size_t>> sharedWriteTarget(const std::vector<std::string>& paths);

// Removes temporaries of target that an interrupted write left beside it (the
// program was ended between writing and renaming) and that are older than
// minAgeSeconds, so that a write in progress elsewhere is left alone. Returns
// how many were removed.
int removeStaleTemporaries(const std::string& target, int minAgeSeconds = 10);

// For tests: a fault to inject. Called with the target path before each
// write to its temporary and before its rename; a non-zero errno value makes
// that step fail with it, as a full disk would (ENOSPC). An empty function
// removes the fault.
enum class WriteStep { Write, Rename };
void setWriteFaultForTesting(std::function<int(const std::string& target, WriteStep step)> fault);

}  // namespace vesk
