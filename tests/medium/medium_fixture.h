// Shared pieces of the installation-medium tests: a medium tree in a
// temporary directory, and a launcher that records what it is asked to
// start instead of starting it.
#pragma once

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "configtool/platform/shell_launch.h"
#include "tests/settings/temp_dir.h"

namespace k470::test {

// A case's name as gtest takes it (letters and digits only), for tables
// whose cases carry a name.
template <typename Info>
std::string CaseName(const Info& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

class MediumTree : public testing_support::TempDir {
 public:
  // Writes a file below the root ("config/german/setup.inf"), making its
  // folders; returns its full path.
  std::string Add(const std::string& relative, std::string_view content = {}, bool executable = false) const {
    const std::filesystem::path file = std::filesystem::path(path()) / relative;
    std::filesystem::create_directories(file.parent_path());
    testing_support::WriteFile(file.string(), std::string(content));
    if (executable) ::chmod(file.c_str(), 0755);
    return file.string();
  }
  // An empty folder below the root.
  void AddFolder(const std::string& relative) const {
    std::filesystem::create_directories(std::filesystem::path(path()) / relative);
  }
};

class RecordingLauncher : public IShellLauncher {
 public:
  struct Call {
    std::string verb;
    std::string file;
    std::vector<std::string> parameters;
    bool operator==(const Call&) const = default;
  };

  int ShellExecute(std::string_view verb, const std::string& file,
                   const std::vector<std::string>& parameters) override {
    calls.push_back({std::string(verb), file, parameters});
    return answer ? answer(calls.back()) : SE_STARTED;
  }

  friend void PrintTo(const Call& call, std::ostream* out) {
    *out << call.verb << " \"" << call.file << "\"";
    for (const std::string& p : call.parameters) *out << " [" << p << "]";
  }

  std::vector<Call> calls;
  // The result of each call; without one every call succeeds.
  std::function<int(const Call&)> answer;
};

}  // namespace k470::test
