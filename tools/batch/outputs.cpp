#include "batch/outputs.h"

#include <cstdio>

#include "io/map_files.h"

namespace vesk::batch {

std::vector<PendingFile> outputFiles(const Options& o, const State& st) {
  std::vector<PendingFile> files;
  // Each content is made only when its file is asked for.
  auto add = [&](const std::string& path, auto values) {
    if (!path.empty()) files.push_back({path, float32Bytes(values())});
  };
  add(o.outDisplay, [&] { return displayedMapValues(st); });
  add(o.outNative, [&] { return nativeMapValues(st, 0); });
  add(o.outS0, [&] { return nativeMapValues(st, 1); });
  return files;
}

std::optional<std::string> writeOutputs(const Options& o, const State& st) {
  const std::vector<PendingFile> files = outputFiles(o, st);
  std::vector<const std::string*> written;
  for (const PendingFile& out : files) {
    bool ok = !out.bytes.empty();
    if (ok) {
      FILE* f = std::fopen(out.path.c_str(), "wb");
      ok = f != nullptr;
      if (f) {
        ok = std::fwrite(out.bytes.data(), 1, out.bytes.size(), f) == out.bytes.size();
        ok = std::fclose(f) == 0 && ok;
      }
    }
    if (!ok) {
      std::remove(out.path.c_str());
      for (const std::string* p : written) std::remove(p->c_str());
      return "cannot write " + out.path;
    }
    written.push_back(&out.path);
  }
  return std::nullopt;
}

}  // namespace vesk::batch
