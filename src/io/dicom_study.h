// A DICOM study as a scanner or an archive exports it: a folder tree of
// files of several series, each of several slices, in any transfer syntax.
// The headers are read (not the pixels), the images grouped into series and
// slices, and any one slice read as a one-slice directory would be.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "io/dicom_reader.h"

namespace vesk {

class DicomFrameDecoder;

// One image of a study: a single-frame file, or one frame of a multi-frame
// object.
struct DicomImageRef {
  std::string path;
  int frame = -1;              // -1: a single-frame file
  std::string transferSyntax;  // as the file's meta group names it; "" when absent
  double te = 0, tr = 0, ti = 0, b = 0;
  int instance = 0;
  int rows = -1, columns = -1;  // as its header says; -1 when absent
};

struct DicomSliceEntry {
  double position = 0;                // mm along the slice normal
  std::vector<DicomImageRef> images;  // ascending parameter value, ties by instance number
};

struct DicomSeriesEntry {
  std::string uid, description;
  std::optional<int> number;
  int acquisition = 0;                // set when one series held two acquisitions of its slices
  int model = 0;                      // the model a one-slice directory of it would set
  std::vector<double> parameters;     // sorted distinct values of the model's parameter
  int rows = 0, columns = 0;          // of its first image
  std::vector<std::string> transferSyntaxes;  // sorted, distinct
  std::vector<DicomSliceEntry> slices;        // ascending position; none when no image can be placed
  std::vector<std::string> problems;          // faults of its files
  // Images left out of every slice (a position or orientation that cannot
  // place them), each with why; also among the problems.
  std::vector<std::string> leftOut;
  // Where selecting any of its slices is refused: the message (a transfer
  // syntax that is not decoded, lossy compression); empty otherwise.
  std::string refusal;
  // Image Position (Patient) and Image Orientation (Patient) of the first
  // image of each slice, where the files hold them.
  std::vector<std::optional<std::array<double, 3>>> slicePositions;
  std::optional<std::array<double, 6>> orientation;
};

struct DicomStudy {
  std::vector<DicomSeriesEntry> series;  // by series number, then UID
  // Every file with the DICOM marker directly in the folder (subfolders are
  // not entered), images expanded frame by frame, in byte order of their
  // names: what a one-slice folder loads.
  std::vector<DicomImageRef> files;
  // Files whose header could not be read into any series, images without a
  // Series Instance UID, folders too deep to be read, copies of an image
  // already met (the same SOP Instance UID).
  std::vector<std::string> problems;
  // The folder is read as a one-slice folder: the images directly in it lie
  // at one slice position or carry none, whatever their series; false when
  // they lie at several, or when it holds no image itself but its subfolders do.
  bool oneSliceFolder = true;

  // A study of more than one series, or of one series of more than one
  // slice: a slice must be chosen.
  bool needsSelection() const {
    return !oneSliceFolder && (series.size() > 1 || (series.size() == 1 && series[0].slices.size() > 1));
  }
  // What loads without a choice: the folder's own files for a one-slice
  // folder, otherwise the one slice of the one series (nothing when there is
  // none, or when a slice must be chosen).
  std::vector<DicomImageRef> imagesWithoutChoice() const;
};

enum class DicomScanOutcome { Listed, CannotList, Cancelled };

// Called after each file with the files done and the total; returning false
// cancels the scan.
using DicomScanProgress = std::function<bool(size_t done, size_t total)>;

// Reads the headers of every regular file in dir and its subfolders (symbolic
// links to folders are not followed); files without the DICOM marker are
// passed over, objects without image attributes (a DICOMDIR) too.
DicomScanOutcome scanDicomStudy(const std::string& dir, DicomStudy& study, const DicomScanProgress& progress = {});

// The transfer syntaxes whose pixels are read: the uncompressed ones and the
// lossless compressions.
bool decodedTransferSyntax(const std::string& uid);
// The lossy compressions, refused on purpose.
bool lossyTransferSyntax(const std::string& uid);
// Why images in this syntax are not read (a line of a message), or "" when
// they are.
std::string transferSyntaxRefusal(const std::string& uid);

// Reads the images in the given order as the files of a one-slice directory
// are read: the same checks, limits, crop, rescale, model and sign
// restoration. failure holds the message of a file that stopped the read.
struct DicomRead {
  std::string failure;
  DicomSeriesBuilder::Result result;
};
// A decoder given (one for a whole --all-slices run) keeps each file decoded
// once and one child process for the compressed ones across the calls.
DicomRead readDicomImages(const std::vector<DicomImageRef>& images, int currentModel,
                          DicomFrameDecoder* decoder = nullptr);

// What slice k of a series lacks against the others (the parameter values
// its images do not have), as a line of a message; "" when nothing.
std::string missingImagesText(const DicomSeriesEntry& series, size_t slice);

// Reads what loads without a choice (imagesWithoutChoice); a study whose
// one series has no slice that can be read is refused with the reason.
DicomRead readDicomStudyWithoutChoice(const DicomStudy& study, const std::string& dir, int currentModel);

// What a folder of several series or slices says when no slice was chosen.
std::string severalSlicesMessage(const DicomStudy& study, const std::string& dir);

}  // namespace vesk
