// File search for the manual launcher and the installation medium.
//
// Names are matched without regard to case: media and manuals are often
// written on systems that do not keep case, so "HANDBUCH.PDF" must answer
// "*.pdf" and a folder "CONFIG/German" must answer "config/german". The
// first match is the first name in byte order, not in directory order, so
// the answer does not depend on how the file system happens to list them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace k470 {

// Wildcard match: '*' stands for any run of characters (also none), '?' for
// exactly one; every other character matches itself ignoring ASCII case.
bool MatchesPattern(std::string_view name, std::string_view pattern);

// Names (without directory) of the regular files in dir whose names match
// pattern, in byte order. A missing or unreadable directory gives none.
std::vector<std::string> FindMatches(const std::string& dir, std::string_view pattern);

// The first of FindMatches, if any.
std::optional<std::string> FindFirstMatch(const std::string& dir, std::string_view pattern);

// base joined with relative ("config/german"), each component of relative
// taken from the entry of its directory that matches it ignoring case (an
// exact match wins). Empty components are skipped. Nullopt when a component
// has no such entry.
std::optional<std::string> ResolveIgnoringCase(const std::string& base, std::string_view relative);

}  // namespace k470
