/*
 * Converts a move/rotate record to text and back. Formatting writes the eight integers in field
 * order and then the angle, one per line, in the classic locale. Parsing splits the text at white
 * space and requires exactly nine tokens. It reads the first eight as bounded integers and the
 * ninth as a finite, bounded angle, and gives nothing if any of these steps fails.
 */
#include "io/move_rotate_record.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

namespace vesk {
namespace {

// Splits only at the six ASCII white-space characters. Runs of them, and white space at either
// end, never produce empty tokens, so empty text gives no tokens at all.
std::vector<std::string> whitespaceTokens(const std::string& text) {
  std::vector<std::string> tokens;
  std::string cur;
  for (char ch : text) {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f') {
      if (!cur.empty()) tokens.push_back(cur), cur.clear();
    } else {
      cur += ch;
    }
  }
  if (!cur.empty()) tokens.push_back(cur);
  return tokens;
}

// A leading '+' is accepted as the stream reader of the old files would.
const char* skipPlus(const std::string& s) { return (s.size() > 1 && s[0] == '+') ? s.data() + 1 : s.data(); }

// The value is read as a long long and checked against ±100000 before it is narrowed, so the cast
// cannot overflow. Because end must reach last, trailing characters are refused: "12x" fails,
// while "+12" is read as 12.
bool parseInteger(const std::string& s, int32_t& out) {
  const char* first = skipPlus(s);
  const char* last = s.data() + s.size();
  long long v = 0;
  auto [end, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || end != last) return false;
  if (v < -kRecordIntegerLimit || v > kRecordIntegerLimit) return false;
  out = int32_t(v);
  return true;
}

// from_chars also accepts "inf" and "nan"; the isfinite test refuses them, and the limit refuses
// values such as "2e6".
bool parseAngle(const std::string& s, double& out) {
  const char* first = skipPlus(s);
  const char* last = s.data() + s.size();
  double v = 0;
  auto [end, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || end != last || !std::isfinite(v) || std::fabs(v) > kRecordAngleLimit) return false;
  out = v;
  return true;
}

}  // namespace

std::string formatMoveRotateRecord(const MoveRotateRecord& rec) {
  std::ostringstream out;
  // The classic locale keeps the decimal point a '.' and adds no digit grouping, which matches the
  // locale-free from_chars used when the record is read back.
  out.imbue(std::locale::classic());
  for (const auto* pair : {&rec.centre, &rec.shift, &rec.shiftAtPress, &rec.pressPoint})
    out << (*pair)[0] << '\n' << (*pair)[1] << '\n';
  out << rec.angle << '\n';
  return out.str();
}

std::optional<MoveRotateRecord> parseMoveRotateRecord(const std::string& text) {
  const std::vector<std::string> tokens = whitespaceTokens(text);
  // A tenth token is refused just as a missing one is.
  if (tokens.size() != 9) return std::nullopt;
  MoveRotateRecord rec;
  int32_t* ints[8] = {&rec.centre[0],       &rec.centre[1],       &rec.shift[0],      &rec.shift[1],
                      &rec.shiftAtPress[0], &rec.shiftAtPress[1], &rec.pressPoint[0], &rec.pressPoint[1]};
  for (int i = 0; i < 8; ++i)
    if (!parseInteger(tokens[i], *ints[i])) return std::nullopt;
  if (!parseAngle(tokens[8], rec.angle)) return std::nullopt;
  return rec;
}

std::string withRecordExtension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // Only the part after the last '/' is searched for the dot. So "dir.vk2sr/file" becomes
  // "dir.vk2sr/file.vk2sr", "a.VK2SR" becomes "a.VK2SR.vk2sr", and "a.vk2sr" stays as it is.
  if (dot != std::string::npos && name.compare(dot + 1, std::string::npos, "vk2sr") == 0) return path;
  return path + ".vk2sr";
}

}  // namespace vesk
