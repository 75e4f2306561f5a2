#!/usr/bin/env bash
# Builds the libFuzzer targets with address and undefined-behaviour
# sanitizers into build/fuzz/. Not part of the test command.
#
#   fuzz/build.sh
#   cd build/fuzz/run-dicom_walker   # libFuzzer writes its job log (fuzz-0.log) here
#   ../dicom_walker_fuzzer -jobs=1 -workers=1 -max_total_time=600 \
#       corpus ../../../fuzz/corpus/dicom_walker
#
# Targets: dicom_walker, dicom_study, analyze, param_list, analysis_record. New inputs go to the first
# corpus directory, findings next to it; the committed seeds in
# fuzz/corpus/<target>/ are read only. build/fuzz/make_seeds fuzz/corpus
# writes the seeds again.
# Compressed DICOM pixel data are decoded in a child process (one per reading,
# started again when it dies); a decoder that
# aborts there leaves a crash- file although the program goes on. Replay a
# finding with -runs=1 before taking it as one.
set -euo pipefail
cd "$(dirname "$0")/.."

CXX=${CXX:-clang++-14}
out=build/fuzz
mkdir -p "$out"
flags=(-std=c++17 -O2 -g -fno-omit-frame-pointer -Isrc
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Wno-unknown-pragmas)
io=(src/io/decimal.cpp src/io/param_list.cpp src/io/resample.cpp src/io/loaded_series.cpp
    src/io/file_bytes.cpp src/io/analyze_reader.cpp src/io/dicom_reader.cpp
    src/io/analysis_record.cpp src/core/state.cpp src/core/format.cpp fuzz/stubs.cpp)

# The decoding library (Debian libgdcm-dev) behind the study listing, and
# behind the seed writer's files in other transfer syntaxes.
gdcm=(-isystem /usr/include/gdcm-3.0)
gdcm_libs=(-lgdcmMSFF -lgdcmDSED -lgdcmDICT -lgdcmIOD -lgdcmCommon -lz)

echo "building make_seeds"
"$CXX" -std=c++17 -O1 -Itests "${gdcm[@]}" fuzz/make_seeds.cpp tests/support/series_writers.cpp \
    tests/support/dicom_studies.cpp "${gdcm_libs[@]}" -o "$out/make_seeds"

for target in dicom_walker analyze param_list analysis_record; do
  echo "building ${target}_fuzzer"
  "$CXX" "${flags[@]}" "fuzz/${target}_fuzzer.cpp" "${io[@]}" -o "$out/${target}_fuzzer"
  mkdir -p "$out/run-$target/corpus"
done

# The study listing and the decoding of a chosen slice, through the library.
echo "building dicom_study_fuzzer"
"$CXX" "${flags[@]}" "${gdcm[@]}" fuzz/dicom_study_fuzzer.cpp "${io[@]}" src/io/dicom_study.cpp \
    src/io/dicom_gdcm.cpp src/io/dicom_structure.cpp src/io/isolated_worker.cpp "${gdcm_libs[@]}" \
    -o "$out/dicom_study_fuzzer"
mkdir -p "$out/run-dicom_study/corpus"
