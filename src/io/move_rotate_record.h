// The move/rotate record (.vk2sr): nine lines of text, the centre, shift,
// shift at the last press and press point as decimal integers, then the
// angle in degrees.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vesk {

struct MoveRotateRecord {
  std::array<int32_t, 2> centre{};
  std::array<int32_t, 2> shift{};
  std::array<int32_t, 2> shiftAtPress{};
  std::array<int32_t, 2> pressPoint{};
  double angle = 0.0;
};

// Integers beyond this and angles beyond kRecordAngleLimit degrees are not a
// movement this tool made: such a record is refused.
constexpr int32_t kRecordIntegerLimit = 100000;
constexpr double kRecordAngleLimit = 1.0e6;

// Each value on its own line; the angle with up to six significant digits.
std::string formatMoveRotateRecord(const MoveRotateRecord& rec);

// Eight decimal integers and one real number separated by white space, and
// nothing else. Nothing when a value is missing, malformed, not finite or
// out of range.
std::optional<MoveRotateRecord> parseMoveRotateRecord(const std::string& text);

// The name a record is saved under: ".vk2sr" is appended unless the file
// name already ends in exactly ".vk2sr" (case counts).
std::string withRecordExtension(const std::string& path);

}  // namespace vesk
