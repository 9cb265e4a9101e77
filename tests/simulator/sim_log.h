// Reading what k470sim writes to its --log file.
#pragma once

#include <string>

namespace k470::sim::testing {

// The adapter's state as the log last recorded it ("operating state",
// "configuration state", ...), empty when the log names none.
inline std::string LastAdapterState(const std::string& log) {
  const std::string mark = "* adapter: ";
  size_t at = log.rfind(mark);
  if (at == std::string::npos) return {};
  at += mark.size();
  return log.substr(at, log.find('\n', at) - at);
}

}  // namespace k470::sim::testing
