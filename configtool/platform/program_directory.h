// The directory of the running executable, as the file system spells it.
#pragma once

#include <string>
#include <vector>

namespace k470 {

// The directory of the running executable, without a trailing separator:
// from /proc/self/exe, else from the first argument (made absolute). The
// bytes are the file system's own - a folder named in Latin-1 on a medium
// stays that folder - and never pass through a text encoding. Empty when
// neither tells.
std::string RunningProgramDirectory(const std::vector<std::string>& arguments);

}  // namespace k470
