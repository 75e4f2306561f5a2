// vesk2d-fit on DICOM studies: --list, the choice of a series and a slice,
// and --all-slices with NIfTI volumes.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "io/dicom_study.h"

namespace vesk::batch {

struct Options;
struct Outcome;

struct StudyOptions {
  bool list = false;       // --list
  int series = 0;          // --series I (1-based in listing order); 0: not given
  int slice = 0;           // --slice K (1-based in listing order); 0: not given
  bool allSlices = false;  // --all-slices
};

// The help lines of these options.
const char* studyUsageText();

// Reads args[i] when it is one of these options (moving i past its value):
// nothing when it is not, "" when read, otherwise what is wrong.
std::optional<std::string> parseStudyArg(const std::vector<std::string>& args, size_t& i, StudyOptions& o);

// What is wrong with the combination of these options and the others, or "".
std::string checkStudyOptions(const Options& o);

// The --list object: {"series":[...]} (and "problems" for files of no series).
nlohmann::json studyListing(const DicomStudy& study);

}  // namespace vesk::batch
