#include "io/dicom_study.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <set>

#include "core/settings.h"
#include "io/dicom_gdcm.h"
#include "io/file_bytes.h"

namespace vesk {
namespace {

constexpr const char* kExplicitLittle = "1.2.840.10008.1.2.1";
constexpr size_t kMarkerHead = 1004;  // "DICM" may start at offsets 0..1000
// Large enough for a 1024 x 1024 image with any reasonable header; a
// multi-frame object holds a whole series.
constexpr uint64_t kFileLimit = uint64_t(256) << 20;
constexpr uint64_t kMultiFrameLimit = uint64_t(2048) << 20;
// The most a header that the library cannot parse is read for.
constexpr size_t kFallbackHeaderLimit = size_t(16) << 20;
// Positions closer than this along the normal are one slice.
constexpr double kSameSlice = 1e-3;

// How deep below the chosen folder folders are entered.
constexpr int kMaxDepth = 64;

// Every regular file below dir as a path relative to it; folders reached
// through symbolic links are not entered (no loops). Folders deeper than
// the reader follows are kept in tooDeep.
bool listTree(const std::string& dir, const std::string& relative, std::vector<std::string>& out, int depth,
              std::vector<std::string>& tooDeep) {
  const std::string here = relative.empty() ? dir : joinPath(dir, relative);
  DIR* d = ::opendir(here.c_str());
  if (!d) return false;
  std::vector<std::string> subdirs;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    const std::string full = joinPath(dir, rel);
    struct stat link {};
    if (::lstat(full.c_str(), &link) != 0) continue;
    if (S_ISDIR(link.st_mode)) {
      subdirs.push_back(rel);
      continue;
    }
    struct stat target {};
    if (::stat(full.c_str(), &target) == 0 && S_ISREG(target.st_mode)) out.push_back(rel);
  }
  ::closedir(d);
  std::sort(subdirs.begin(), subdirs.end());
  for (const std::string& s : subdirs) {
    if (depth < kMaxDepth) listTree(dir, s, out, depth + 1, tooDeep);
    else tooDeep.push_back(s);
  }
  return true;
}

struct Entry {
  DicomImageRef ref;
  DicomWalk header;
  size_t order = 0;  // place in the byte order of the paths, frames in their order
  bool damaged = false;
  bool topLevel = false;  // directly in the chosen folder
};

// The transfer syntaxes whose pixel data are stored uncompressed.
bool nativeSyntax(const std::string& uid) {
  return uid.empty() || uid == "1.2.840.10008.1.2" || uid == "1.2.840.10008.1.2.1" || uid == "1.2.840.10008.1.2.2" ||
         uid == "1.2.840.10008.1.2.1.99";
}

std::string imageName(const DicomImageRef& r) {
  return r.frame < 0 ? r.path : r.path + " (フレーム " + std::to_string(r.frame + 1) + ")";
}

std::string numberText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Whether the images directly in a folder lie at one slice position: the
// same Image Position (Patient), or where they have none the same Slice
// Location. Images that carry neither, or a position that is not a finite
// number (the one-slice read names those), do not count.
bool atOnePosition(const std::vector<const Entry*>& images) {
  std::optional<std::array<double, 3>> position;
  std::optional<double> location;
  for (const Entry* e : images) {
    const DicomWalk& h = e->header;
    if (h.position) {
      const auto& p = *h.position;
      if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
      if (!position) position = p;
      else if (std::hypot(p[0] - (*position)[0], p[1] - (*position)[1], p[2] - (*position)[2]) > kSameSlice)
        return false;
    } else if (h.sliceLocation && std::isfinite(*h.sliceLocation)) {
      if (!location) location = h.sliceLocation;
      else if (std::fabs(*h.sliceLocation - *location) > kSameSlice) return false;
    }
  }
  return true;
}

double parameterOf(const DicomImageRef& r, int model) {
  switch (model) {
    case kModelT2: case kModelR2: return r.te;
    case kModelT1SR: return r.tr;
    case kModelT1IR: return r.ti;
    case kModelADC: return r.b;
    default: return 0.0;
  }
}

const char* parameterName(int model) {
  switch (model) {
    case kModelT2: case kModelR2: return "Echo Time";
    case kModelT1SR: return "Repetition Time";
    case kModelT1IR: return "Inversion Time";
    case kModelADC: return "b値";
    default: return "";
  }
}

std::string sizeText(int columns, int rows) { return std::to_string(columns) + "x" + std::to_string(rows); }

// The model the first two images of a one-slice directory would give.
int modelOfImages(const std::vector<const Entry*>& inNameOrder) {
  std::array<double, kMaxImages> te{}, tr{}, ti{}, b{};
  for (size_t k = 0; k < inNameOrder.size() && k < 2; ++k) {
    te[k] = inNameOrder[k]->ref.te;
    tr[k] = inNameOrder[k]->ref.tr;
    ti[k] = inNameOrder[k]->ref.ti;
    b[k] = inNameOrder[k]->ref.b;
  }
  return guessModel(te, tr, ti, b);
}

// Builds one listed series from its images (in name order).
DicomSeriesEntry buildSeries(const std::vector<const Entry*>& all) {
  DicomSeriesEntry s;
  const DicomWalk& first = all.front()->header;
  s.uid = first.seriesUid;
  s.number = first.seriesNumber;
  s.acquisition = first.acquisitionNumber;
  s.description = dicomTextToUtf8(first.seriesDescription, first.specificCharacterSet);
  // Pixel formats that are not read: the series is listed with the reason.
  std::set<std::string> formats;
  std::string formatRefusal;
  for (const Entry* e : all) {
    const std::string refusal = pixelFormatRefusal(e->header, nativeSyntax(e->ref.transferSyntax));
    if (!refusal.empty() && formats.insert(refusal).second) {
      s.problems.push_back(refusal);
      if (formatRefusal.empty()) formatRefusal = refusal;
    }
  }
  // An image that cannot be placed joins no slice, so it is never fitted
  // together with another position's images.
  std::vector<const Entry*> entries;
  for (const Entry* e : all) {
    const std::string problem = geometryProblem(e->header);
    if (problem.empty()) {
      entries.push_back(e);
      continue;
    }
    s.leftOut.push_back(imageName(e->ref) + ": " + problem + ": どのスライスにも入れません");
    s.problems.push_back(s.leftOut.back());
  }
  if (entries.empty()) {
    s.rows = first.rows;
    s.columns = first.columns;
    s.refusal = formatRefusal.empty() ? s.leftOut.front() : formatRefusal;
    return s;
  }
  s.rows = entries.front()->header.rows;
  s.columns = entries.front()->header.columns;
  for (const Entry* e : entries)
    if (e->header.orientation) {
      s.orientation = e->header.orientation;
      break;
    }

  // Where each image lies along the slice normal; without Image Position
  // the Slice Location, without both one slice.
  std::array<double, 3> normal{0, 0, 1};
  if (s.orientation) {
    const auto& o = *s.orientation;
    normal = {o[1] * o[5] - o[2] * o[4], o[2] * o[3] - o[0] * o[5], o[0] * o[4] - o[1] * o[3]};
  }
  const bool allPositions = std::all_of(entries.begin(), entries.end(),
                                        [](const Entry* e) { return e->header.position.has_value(); });
  const bool allLocations = std::all_of(entries.begin(), entries.end(),
                                        [](const Entry* e) { return e->header.sliceLocation.has_value(); });
  auto positionOf = [&](const Entry* e) {
    if (allPositions) {
      const auto& p = *e->header.position;
      return p[0] * normal[0] + p[1] * normal[1] + p[2] * normal[2];
    }
    if (allLocations) return *e->header.sliceLocation;
    return 0.0;
  };
  if (!allPositions)
    s.problems.push_back(allLocations
                             ? "Image Position (Patient) のない画像があります: スライスの位置は Slice Location によります"
                             : "Image Position (Patient) と Slice Location のない画像があります: "
                               "1スライスとして読み込み、画像は Instance Number の順です");

  // Slices: positions sorted, neighbours closer than the tolerance merged.
  std::vector<std::pair<double, const Entry*>> placed;
  for (const Entry* e : entries) placed.emplace_back(positionOf(e), e);
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::vector<const Entry*>> slices;
  std::vector<double> slicePositions;
  for (size_t i = 0; i < placed.size(); ++i) {
    if (i == 0 || placed[i].first - placed[i - 1].first > kSameSlice) {
      slices.emplace_back();
      slicePositions.push_back(placed[i].first);
    }
    slices.back().push_back(placed[i].second);
  }
  for (auto& sl : slices)
    std::sort(sl.begin(), sl.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });

  s.model = modelOfImages(slices.front());
  std::set<double> values;
  for (const Entry* e : entries)
    if (s.model != kModelNone) values.insert(parameterOf(e->ref, s.model));
  s.parameters.assign(values.begin(), values.end());

  size_t most = 0;
  for (const auto& sl : slices) most = std::max(most, sl.size());
  for (size_t k = 0; k < slices.size(); ++k) {
    DicomSliceEntry out;
    out.position = slicePositions[k];
    std::vector<const Entry*> sorted = slices[k];
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Entry* a, const Entry* b) {
      const double pa = parameterOf(a->ref, s.model), pb = parameterOf(b->ref, s.model);
      if (pa != pb) return pa < pb;
      return a->ref.instance < b->ref.instance;
    });
    for (const Entry* e : sorted) out.images.push_back(e->ref);
    s.slicePositions.push_back(sorted.front()->header.position);
    if (slices[k].size() < most)
      s.problems.push_back("スライス " + std::to_string(k + 1) + " の画像は " + std::to_string(slices[k].size()) +
                           " 枚です (多いスライスは " + std::to_string(most) + " 枚)");
    s.slices.push_back(std::move(out));
  }

  std::set<std::pair<int, int>> sizes;
  std::set<std::string> syntaxes;
  int missing = 0;
  for (const Entry* e : entries) {
    sizes.insert({e->header.columns, e->header.rows});
    if (!e->ref.transferSyntax.empty()) syntaxes.insert(e->ref.transferSyntax);
    if (s.model != kModelNone && parameterOf(e->ref, s.model) == 0) ++missing;
    if (e->damaged) s.problems.push_back(e->ref.path + ": ファイルが途中で切れているか壊れています");
  }
  if (sizes.size() > 1) {
    std::string text = "画像サイズが異なります (";
    for (auto it = sizes.begin(); it != sizes.end(); ++it)
      text += (it == sizes.begin() ? "" : ", ") + sizeText(it->first, it->second);
    s.problems.push_back(text + ")");
  }
  if (missing > 0)
    s.problems.push_back(std::to_string(missing) + " 枚の画像に " + parameterName(s.model) + " がありません");
  s.transferSyntaxes.assign(syntaxes.begin(), syntaxes.end());
  for (const std::string& ts : s.transferSyntaxes) {
    const std::string refusal = transferSyntaxRefusal(ts);
    if (refusal.empty()) continue;
    s.problems.push_back(refusal);
    if (s.refusal.empty()) s.refusal = refusal;
  }
  if (s.refusal.empty()) s.refusal = formatRefusal;
  return s;
}

// True when two images of one slice share their parameter value but come
// from different acquisitions: the series holds the slice twice.
bool twoAcquisitions(const DicomSeriesEntry& s, const std::vector<const Entry*>& entries) {
  std::map<std::string, int> acquisitionOf;
  for (const Entry* e : entries) acquisitionOf[e->ref.path + "#" + std::to_string(e->ref.frame)] =
      e->header.acquisitionNumber;
  for (const DicomSliceEntry& sl : s.slices)
    for (size_t i = 1; i < sl.images.size(); ++i) {
      const DicomImageRef& a = sl.images[i - 1];
      const DicomImageRef& b = sl.images[i];
      if (parameterOf(a, s.model) == parameterOf(b, s.model) &&
          acquisitionOf[a.path + "#" + std::to_string(a.frame)] != acquisitionOf[b.path + "#" + std::to_string(b.frame)])
        return true;
    }
  return false;
}

}  // namespace

bool decodedTransferSyntax(const std::string& uid) {
  static const std::set<std::string> kDecoded = {
      "",                        // no meta group: read as explicit VR little endian
      "1.2.840.10008.1.2",       // implicit VR little endian
      "1.2.840.10008.1.2.1",     // explicit VR little endian
      "1.2.840.10008.1.2.2",     // explicit VR big endian
      "1.2.840.10008.1.2.1.99",  // deflated explicit VR little endian
      "1.2.840.10008.1.2.5",     // RLE lossless
      "1.2.840.10008.1.2.4.57",  // JPEG lossless, process 14
      "1.2.840.10008.1.2.4.70",  // JPEG lossless, process 14, first-order prediction
      "1.2.840.10008.1.2.4.80",  // JPEG-LS lossless
      "1.2.840.10008.1.2.4.90",  // JPEG 2000 lossless only
  };
  return kDecoded.count(uid) > 0;
}

bool lossyTransferSyntax(const std::string& uid) {
  static const std::set<std::string> kLossy = {
      "1.2.840.10008.1.2.4.50",  // JPEG baseline
      "1.2.840.10008.1.2.4.51",  // JPEG extended
      "1.2.840.10008.1.2.4.81",  // JPEG-LS near-lossless
      "1.2.840.10008.1.2.4.91",  // JPEG 2000 (lossy allowed)
  };
  return kLossy.count(uid) > 0;
}

std::string transferSyntaxRefusal(const std::string& uid) {
  if (decodedTransferSyntax(uid)) return "";
  if (lossyTransferSyntax(uid))
    return "転送構文 " + uid + " は非可逆圧縮です: 圧縮で信号値が変わるため、定量マップには使えません";
  return "転送構文 " + uid + " には対応していません";
}

DicomScanOutcome scanDicomStudy(const std::string& dir, DicomStudy& study, const DicomScanProgress& progress) {
  study = DicomStudy();
  std::vector<std::string> names, tooDeep;
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !listTree(dir, "", names, 0, tooDeep))
    return DicomScanOutcome::CannotList;
  std::sort(names.begin(), names.end());
  for (const std::string& deep : tooDeep)
    study.problems.push_back(joinPath(dir, deep) + ": フォルダが深すぎるため読みません (" +
                             std::to_string(kMaxDepth) + " 階層まで)");

  std::vector<Entry> entries;
  for (size_t n = 0; n < names.size(); ++n) {
    if (progress && !progress(n, names.size())) return DicomScanOutcome::Cancelled;
    const std::string path = joinPath(dir, names[n]);
    const FileBytes head = readFileBytes(path, kMarkerHead);
    if (!head.ok || !findDicmMarker(head.bytes.data(), head.bytes.size())) continue;

    DicomFileHeader header = readDicomFileHeader(path);
    bool damaged = false;
    if (!header.read && !header.problem.empty()) {
      study.problems.push_back(path + ": " + header.problem);
      continue;
    }
    if (!header.read) {
      // The library refuses unknown syntaxes and damaged files: the header is
      // walked here as explicit VR little endian, as far as it goes.
      const FileBytes file = readFileBytes(path, kFallbackHeaderLimit);
      const auto start = file.ok ? findDicmMarker(file.bytes.data(), file.bytes.size()) : std::nullopt;
      if (!start) {
        study.problems.push_back(path + ": ファイルを読み込めませんでした");
        continue;
      }
      const DicomWalk walk = walkDicom(file.bytes.data(), file.bytes.size(), *start);
      damaged = walk.end == DicomWalk::PastEnd && !file.overLimit;
      header.transferSyntax = walk.transferSyntax;
      header.images = {walk};
    }
    for (size_t f = 0; f < header.images.size(); ++f) {
      Entry e;
      const DicomWalk& h = header.images[f];
      e.ref = {path, header.multiFrame ? int(f) : -1, header.transferSyntax, h.echoTime, h.repetitionTime,
               h.inversionTime, h.bValue, h.instanceNumber, h.rows, h.columns};
      e.header = h;
      e.order = entries.size();
      e.damaged = damaged;
      e.topLevel = names[n].find('/') == std::string::npos;
      if (e.topLevel) study.files.push_back(e.ref);
      if (h.hasImageAttributes()) {
        entries.push_back(std::move(e));
      } else if (damaged && h.seriesUid.empty()) {
        study.problems.push_back(path + ": ファイルが途中で切れているか壊れています");
      }
    }
  }
  if (progress && !progress(names.size(), names.size())) return DicomScanOutcome::Cancelled;

  // A folder whose own images lie at one position (or carry none) is a
  // one-slice folder whatever their series: converters give every file a
  // series of its own, some scanners every echo. A folder without images of
  // its own is a study when its subfolders hold some.
  std::vector<const Entry*> own;
  for (const Entry& e : entries)
    if (e.topLevel) own.push_back(&e);
  study.oneSliceFolder = own.empty() ? entries.empty() : atOnePosition(own);

  // An image without a Series Instance UID belongs to no series. A copy of
  // an image already met (the same SOP Instance UID and frame) counts once.
  std::map<std::string, std::vector<const Entry*>> byUid;
  std::map<std::string, std::string> seen;
  for (const Entry& e : entries) {
    if (!e.header.sopInstanceUid.empty()) {
      // A copy repeats what places and numbers the image too; two images
      // that share a UID but differ there (a writer's fault) both count.
      const DicomWalk& h = e.header;
      char key[256];
      std::snprintf(key, sizeof key, "#%d#%d#%d#%.17g#%.17g#%.17g#%.17g#%.17g#%.17g#%.17g", e.ref.frame,
                    h.acquisitionNumber, h.instanceNumber, h.echoTime,
                    h.repetitionTime, h.inversionTime, h.bValue, h.position ? (*h.position)[0] : 0.0,
                    h.position ? (*h.position)[1] : 0.0, h.position ? (*h.position)[2] : 0.0);
      const auto [it, first] = seen.emplace(h.sopInstanceUid + "#" + h.seriesUid + key, imageName(e.ref));
      if (!first) {
        study.problems.push_back(imageName(e.ref) + ": " + it->second +
                                 " と同じ画像です (SOP Instance UID が同じ): 1枚として数えます");
        continue;
      }
    }
    if (e.header.seriesUid.empty())
      study.problems.push_back(e.ref.path + ": Series Instance UID がありません");
    else
      byUid[e.header.seriesUid].push_back(&e);
  }
  for (const auto& [uid, list] : byUid) {
    DicomSeriesEntry whole = buildSeries(list);
    if (!twoAcquisitions(whole, list)) {
      study.series.push_back(std::move(whole));
      continue;
    }
    std::map<int, std::vector<const Entry*>> byAcquisition;
    for (const Entry* e : list) byAcquisition[e->header.acquisitionNumber].push_back(e);
    for (const auto& [acquisition, part] : byAcquisition) study.series.push_back(buildSeries(part));
  }
  std::stable_sort(study.series.begin(), study.series.end(), [](const DicomSeriesEntry& a, const DicomSeriesEntry& b) {
    const int na = a.number.value_or(0), nb = b.number.value_or(0);
    if (na != nb) return na < nb;
    if (a.uid != b.uid) return a.uid < b.uid;
    return a.acquisition < b.acquisition;
  });
  return DicomScanOutcome::Listed;
}

DicomRead readDicomImages(const std::vector<DicomImageRef>& images, int currentModel, DicomFrameDecoder* shared) {
  DicomRead out;
  DicomSeriesBuilder builder;
  std::unique_ptr<DicomFrameDecoder> own;
  if (!shared) own = std::make_unique<DicomFrameDecoder>();
  DicomFrameDecoder& decoder = shared ? *shared : *own;
  std::string& failure = out.failure;
  auto tooLarge = [](const std::string& path, uint64_t limit) {
    return "DICOMファイルを読み込めませんでした\n" + path + "\nファイルが大きすぎます (" +
           std::to_string(limit >> 20) + " MBまで)";
  };
  for (const DicomImageRef& ref : images) {
    const std::string& path = ref.path;
    const bool multiFrame = ref.frame >= 0;
    if (!multiFrame && (ref.transferSyntax.empty() || ref.transferSyntax == kExplicitLittle)) {
      // Explicit VR little endian files are walked here, element by element.
      const FileBytes head = readFileBytes(path, kMarkerHead);
      if (!head.ok || !findDicmMarker(head.bytes.data(), head.bytes.size())) continue;
      if (head.fileSize > kFileLimit) {
        failure = tooLarge(path, kFileLimit);
        break;
      }
      const FileBytes file = readFileBytes(path, kFileLimit);
      if (!file.ok) {
        failure = "DICOMファイルを読み込めませんでした\n" + path;
        break;
      }
      if (builder.addFile(path, file.bytes.data(), file.bytes.size()) == DicomSeriesBuilder::Step::Stop) break;
      continue;
    }
    if (const std::string refusal = transferSyntaxRefusal(ref.transferSyntax); !refusal.empty()) {
      builder.fail(path, refusal);
      break;
    }
    const FileBytes head = readFileBytes(path, kMarkerHead);
    if (!head.ok) {
      failure = "DICOMファイルを読み込めませんでした\n" + path;
      break;
    }
    const uint64_t limit = multiFrame ? kMultiFrameLimit : kFileLimit;
    if (head.fileSize > limit) {
      failure = tooLarge(path, limit);
      break;
    }
    const DicomFileHeader& header = decoder.header(path);
    const size_t index = size_t(std::max(ref.frame, 0));
    if (!header.read || index >= header.images.size()) {
      builder.fail(path, header.problem.empty() ? "ファイルが途中で切れているか壊れています" : header.problem);
      break;
    }
    DicomWalk values = header.images[index];
    if (!values.hasImageAttributes()) continue;
    // Formats that are not read are refused by what the header declares,
    // before anything is decoded.
    if (const std::string refusal = pixelFormatRefusal(values, nativeSyntax(ref.transferSyntax)); !refusal.empty()) {
      builder.fail(path, refusal);
      break;
    }
    std::vector<uint8_t> pixels;
    int rows = 0, columns = 0;
    if (const std::string problem = decoder.decode(path, int(index), pixels, rows, columns, header.transferSyntax);
        !problem.empty()) {
      builder.fail(path, problem);
      break;
    }
    values.rows = rows;
    values.columns = columns;
    if (builder.addDecoded(path, values, pixels) == DicomSeriesBuilder::Step::Stop) break;
  }
  if (failure.empty()) {
    out.result = builder.finish(currentModel);
    if (out.result.outcome == DicomSeriesBuilder::Outcome::Bad) failure = out.result.message;
  }
  return out;
}

std::vector<DicomImageRef> DicomStudy::imagesWithoutChoice() const {
  if (oneSliceFolder) return files;
  if (needsSelection() || series.empty() || series[0].slices.empty()) return {};
  return series[0].slices[0].images;
}

DicomRead readDicomStudyWithoutChoice(const DicomStudy& study, const std::string& dir, int currentModel) {
  DicomRead out;
  if (!study.oneSliceFolder && study.series.size() == 1 && study.series[0].slices.empty()) {
    out.failure = "DICOMファイルを読み込めませんでした\n" + dir + "\n" + study.series[0].refusal;
    return out;
  }
  // Images at several positions that belong to no series cannot be sorted
  // into slices.
  if (!study.oneSliceFolder && study.series.empty() && !study.problems.empty()) {
    out.failure = "DICOMファイルを読み込めませんでした\n" + dir + "\n" + study.problems.front();
    return out;
  }
  return readDicomImages(study.imagesWithoutChoice(), currentModel);
}

std::string missingImagesText(const DicomSeriesEntry& s, size_t k) {
  if (k >= s.slices.size()) return "";
  size_t most = 0;
  for (const DicomSliceEntry& sl : s.slices) most = std::max(most, sl.images.size());
  const DicomSliceEntry& slice = s.slices[k];
  std::vector<double> missing;
  if (s.model != kModelNone) {
    std::set<double> have;
    for (const DicomImageRef& r : slice.images) have.insert(parameterOf(r, s.model));
    for (const double v : s.parameters)
      if (!have.count(v)) missing.push_back(v);
  }
  if (missing.empty() && slice.images.size() >= most) return "";
  std::string text = "スライス " + std::to_string(k + 1) + " の画像は " + std::to_string(slice.images.size()) +
                     " 枚です (多いスライスは " + std::to_string(most) + " 枚)";
  if (!missing.empty()) {
    text += ": " + std::string(parameterName(s.model)) + " ";
    for (size_t i = 0; i < missing.size(); ++i) text += (i ? ", " : "") + numberText(missing[i]);
    text += " の画像がありません";
  }
  return text;
}

std::string severalSlicesMessage(const DicomStudy& study, const std::string& dir) {
  size_t slices = 0;
  for (const DicomSeriesEntry& s : study.series) slices += s.slices.size();
  return "フォルダには " + std::to_string(study.series.size()) + " シリーズ、" + std::to_string(slices) +
         " スライスがあります: 読み込むスライスを選んでください\n" + dir;
}

}  // namespace vesk
