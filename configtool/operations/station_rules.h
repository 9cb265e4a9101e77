// Rules of the station settings on the adapter pages: which characters a
// station name may hold and how long it may be, and the automatic-release
// time's range. The command line checks a name against the same rules
// before anything is sent.
#pragma once

#include <string>
#include <string_view>

namespace k470 {

// The name edit holds at most this many characters.
constexpr size_t kMaxStationNameLength = 20;

// The name edit keeps plain ASCII only (no umlauts, nothing from 0x80 on)
// and no ",", which would split the command's argument.
bool IsStationNameCharacter(char c);

// Why the name cannot be given to the adapter as it stands; empty when it
// can. The texts are for the command line's refusal.
std::string StationNameProblem(std::string_view name);

}  // namespace k470
