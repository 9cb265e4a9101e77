#include "choice/medium_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

#include "configtool/platform/text.h"

namespace k470 {
namespace {

constexpr std::string_view kPartnerBrandMark = "ernova";

// Keeps the last keep bytes of tail followed by more.
void KeepTail(std::string& tail, std::string_view more, size_t keep) {
  tail.append(more.substr(more.size() - std::min(more.size(), keep)));
  if (tail.size() > keep) tail.erase(0, tail.size() - keep);
}

// Reads the file at path in pieces and hands each to feed until feed says
// it has enough (returns false). False when the file cannot be opened or
// read to that point.
bool ReadInPieces(const std::string& path, const std::function<bool(std::string_view)>& feed) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<char> buffer(64 * 1024);
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0 || !feed(std::string_view(buffer.data(), static_cast<size_t>(got)))) break;
  }
  ::close(fd);
  return ok;
}

}  // namespace

void CBrandScanner::Feed(std::string_view bytes) {
  const size_t keep = kPartnerBrandMark.size() - 1;
  while (!bytes.empty() && !Done()) {
    const size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // A mark that began in an earlier piece of this line ends within the
    // first bytes of this one.
    std::string joint = tail_;
    joint.append(piece.substr(0, std::min(piece.size(), keep)));
    if (joint.find(kPartnerBrandMark) != std::string::npos ||
        piece.find(kPartnerBrandMark) != std::string_view::npos) {
      partnerBrand_ = true;
      return;
    }
    if (end == std::string_view::npos) {
      KeepTail(tail_, piece, keep);
      return;
    }
    tail_.clear();
    ++lines_;
    bytes.remove_prefix(end + 1);
  }
}

void CFirmwareMarkerScanner::Feed(std::string_view bytes) {
  if (Done() || bytes.empty()) return;
  if (!found_) {
    const size_t keep = kMarker.size() - 1;
    const std::string_view head = bytes.substr(0, std::min(bytes.size(), keep));
    std::string joint = tail_;
    joint.append(head);
    // A marker that begins in the tail comes before any in these bytes.
    if (const size_t at = joint.find(kMarker); at != std::string::npos) {
      found_ = true;
      after_ = joint.substr(at + kMarker.size());
      bytes.remove_prefix(head.size());
    } else if (const size_t at2 = bytes.find(kMarker); at2 != std::string_view::npos) {
      found_ = true;
      bytes.remove_prefix(at2 + kMarker.size());
    } else {
      KeepTail(tail_, bytes, keep);
      return;
    }
    tail_.clear();
  }
  const size_t wanted = kSkipped + kVersionBytes;
  if (after_.size() < wanted) after_.append(bytes.substr(0, std::min(bytes.size(), wanted - after_.size())));
}

std::string CFirmwareMarkerScanner::Text() const {
  if (!Done()) return std::string();
  return "V" + after_.substr(kSkipped, kVersionBytes);
}

bool ScriptMarksPartnerBrand(const std::string& path) {
  CBrandScanner scanner;
  ReadInPieces(path, [&](std::string_view bytes) {
    scanner.Feed(bytes);
    return !scanner.Done();
  });
  return scanner.IsPartnerBrand();
}

std::string OldFirmwareDisplayText(const CFirmwareMarkerScanner& scanner) {
  std::string text = scanner.Text();
  // The version is shown as the C string it was: a NUL ends it.
  text.resize(std::min(text.size(), text.find('\0')));
  return Cp1252ToUtf8(text);
}

std::string ReadOldFirmwareText(const std::string& path) {
  CFirmwareMarkerScanner scanner;
  const bool read = ReadInPieces(path, [&](std::string_view bytes) {
    scanner.Feed(bytes);
    return !scanner.Done();
  });
  return read ? OldFirmwareDisplayText(scanner) : std::string();
}

}  // namespace k470
