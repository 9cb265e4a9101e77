/*
 * Finds the running executable's directory from the /proc/self/exe link, else from the first
 * argument made absolute, keeping the path's raw bytes.
 */
#include "configtool/platform/program_directory.h"

#include <filesystem>
#include <system_error>

namespace k470 {

std::string RunningProgramDirectory(const std::vector<std::string>& arguments) {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    if (arguments.empty() || arguments.front().empty()) return std::string();
    error.clear();
    exe = std::filesystem::absolute(arguments.front(), error);
    if (error) return std::string();
  }
  // For /usr/bin/tool this is /usr/bin; for /tool it is /, which the loop below keeps.
  std::string dir = exe.parent_path().native();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace k470
