#include "batch/outputs.h"

#include <cstdio>

#include "analysis/report.h"
#include "io/analysis_record.h"
#include "io/map3d.h"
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
  if (!o.outAnalysis.empty()) files.push_back({o.outAnalysis, encodeAnalysisRecord(st)});
  if (!o.out3d.empty()) files.push_back({o.out3d, encode3DMap(st, build3DMap(st))});
  if (!o.outReport.empty()) {
    const std::string text = resultsText(st);  // UTF-8, as the program keeps its texts
    files.push_back({o.outReport, std::vector<uint8_t>(text.begin(), text.end())});
  }
  return files;
}

std::optional<std::string> writeOutputs(const Options& o, const State& st) {
  const std::vector<PendingFile> files = outputFiles(o, st);
  for (const PendingFile& f : files)
    if (f.bytes.empty())
      return "cannot write " + f.path +
             (f.path == o.outReport ? ": \"結果をコピー\" would copy nothing" : ": no map of the series' size");
  // All or none, each beside its target; whatever was at a path stays when
  // anything fails.
  return writeFilesSafely(files);
}

}  // namespace vesk::batch
