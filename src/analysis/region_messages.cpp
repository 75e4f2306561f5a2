/*
 * Holds the fixed texts of the region analysis and maps its failure values to text. Each switch
 * names every enumerator of its enum. The trailing returns give an empty string for any other
 * value.
 */
#include "analysis/region_messages.h"

namespace vesk {

const char* const kRegionOverwriteCaption = "Overwrite";
const char* const kRegionOverwriteQuestion = "領域は設定されています\n上書きしますか?";
const char* const kSnapFailedText = "両端指定ボタンをクリックしてポイントを指定しなおしてください。";
const char* const kSnapErrorText = "error interpoint2";

std::string traceFailureText(TraceFailure f) {
  switch (f) {
    // None gives an empty string, so a caller can show the result whether or not a failure
    // occurred.
    case TraceFailure::None: return "";
    case TraceFailure::StartTooManyCandidates: return "スタート方向の決定に失敗（候補が3以上）";
    case TraceFailure::StartTooFewCandidates: return "スタート方向の決定に失敗（候補が2未満）";
    case TraceFailure::StartEqualDistances: return "スタート候補点の距離が同じ";
    case TraceFailure::NoEdgeNeighbour: return "周囲をたどっているときに8近傍に縁がなかった";
    case TraceFailure::TraceTooLong: return "周囲をたどっているときに点の数が上限（1000）を超えた";
  }
  return "";
}

std::string cellFailureText(CellFailure f, int region) {
  switch (f) {
    case CellFailure::None: return "";
    case CellFailure::ZeroLength:
      // The region number is shown 1-based: region 0 gives the text for region 1.
      return "領域" + std::to_string(region + 1) + "の周囲の長さが0のため分割できなかった";
  }
  return "";
}

// pointIndex 2, the point P2, gives "defregion3".
std::string offOutlineText(int pointIndex) { return "defregion" + std::to_string(pointIndex + 1); }

}  // namespace vesk
