/*
 * Looks files up without regard to case, using POSIX directory calls. MatchesPattern tests one
 * name against a wildcard pattern, FindMatches applies it to a sorted listing and keeps only
 * regular files, and ResolveIgnoringCase walks a relative path one component at a time. Folding
 * covers the ASCII letters A to Z only, so any other byte, such as a UTF-8 umlaut, must match
 * exactly.
 */
#include "configtool/platform/file_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace k470 {
namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Fold(x) == Fold(y); });
}

std::string Join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  // A slash is added only when missing, so "dir" and "dir/" both give "dir/name". An empty dir
  // would give "/name", which is why the callers pass "." instead.
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// Entry names of dir in byte order, "." and ".." left out.
std::vector<std::string> ListDirectory(const std::string& dir) {
  std::vector<std::string> names;
  // The unique_ptr closes the directory on every return. An empty dir lists the current directory.
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
  if (!handle) return names;
  while (const dirent* entry = ::readdir(handle.get())) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file counts as one.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  // Iterative glob with one backtrack point: the last '*' seen and the
  // position in name it has swallowed up to. Linear in practice, never
  // exponential however many stars the pattern holds.
  size_t n = 0, p = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      // Example: for name "ab.pdf" and pattern "*.pdf", the star first swallows nothing and 'a'
      // fails against '.'. The star then takes one more character and retries from n=1, which
      // fails too, and from n=2, where ".pdf" matches.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> FindMatches(const std::string& dir, std::string_view pattern) {
  std::vector<std::string> matches;
  for (std::string& name : ListDirectory(dir)) {
    if (MatchesPattern(name, pattern) && IsRegularFile(Join(dir.empty() ? "." : dir, name))) matches.push_back(std::move(name));
  }
  return matches;
}

std::optional<std::string> FindFirstMatch(const std::string& dir, std::string_view pattern) {
  std::vector<std::string> matches = FindMatches(dir, pattern);
  if (matches.empty()) return std::nullopt;
  return std::move(matches.front());
}

std::optional<std::string> ResolveIgnoringCase(const std::string& base, std::string_view relative) {
  std::string path = base;
  while (!relative.empty()) {
    size_t slash = relative.find('/');
    std::string_view component = relative.substr(0, slash);
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    // Repeated or trailing slashes and "." leave path unchanged, while ".." is looked up like any
    // other name.
    if (component.empty() || component == ".") continue;
    std::string dir = path.empty() ? "." : path;
    struct stat info {};
    std::string exact = Join(dir, component);
    // lstat does not follow a final link, so a dangling link still counts as an exact match.
    if (::lstat(exact.c_str(), &info) == 0) {
      path = exact;
      continue;
    }
    std::optional<std::string> found;
    // Because the listing is in byte order, the first case variant wins when several exist:
    // "Config" comes before "config".
    for (const std::string& name : ListDirectory(dir)) {
      if (SameIgnoringCase(name, component)) {
        found = Join(dir, name);
        break;
      }
    }
    if (!found) return std::nullopt;
    path = *found;
  }
  return path;
}

}  // namespace k470
