// The one routine under every file the program and its tools write: each file
// goes to a temporary beside its target and is renamed over the target only
// when complete, so a failed write leaves whatever was at the path as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

}  // namespace vesk
