/*
 * Checks a station name character by character, then by its length; an empty result means the
 * adapter can take the name as it stands.
 */
#include "configtool/operations/station_rules.h"

namespace k470 {

bool IsStationNameCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Control characters cannot be typed into the edit either.
  return byte >= 0x20 && byte < 0x7F && c != ',';
}

std::string StationNameProblem(std::string_view name) {
  for (char c : name) {
    if (!IsStationNameCharacter(c)) {
      return "a station name holds plain ASCII characters only (no umlauts, no \",\", no control characters)";
    }
  }
  // A bad character is reported before the length, so a 25-character name holding a comma gets the
  // character text.
  if (name.size() > kMaxStationNameLength) return "a station name has at most 20 characters";
  return std::string();
}

}  // namespace k470
