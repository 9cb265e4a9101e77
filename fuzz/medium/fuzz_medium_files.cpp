// Reads arbitrary bytes as an installation script and as a firmware-update
// program. The first byte chooses the size of the pieces the rest is fed
// in, as a file arrives in pieces of whatever size the system returns; the
// answer must not depend on it, and must be the one a plain search of the
// whole text gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "choice/medium_files.h"
#include "configtool/platform/text.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

template <typename Scanner>
Scanner Feed(std::string_view bytes, size_t piece) {
  Scanner scanner;
  for (size_t at = 0; at < bytes.size(); at += piece) scanner.Feed(bytes.substr(at, piece));
  return scanner;
}

bool PlainBrandSearch(std::string_view text) {
  size_t line = 0;
  while (line < k470::CBrandScanner::kLinesRead && !text.empty()) {
    const size_t end = text.find('\n');
    if (text.substr(0, end).find("ernova") != std::string_view::npos) return true;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
    ++line;
  }
  return false;
}

std::string PlainMarkerSearch(std::string_view bytes) {
  const size_t at = bytes.find("LV24_B");
  if (at == std::string_view::npos || at + 16 > bytes.size()) return std::string();
  return "V" + std::string(bytes.substr(at + 10, 6));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const bool partner = PlainBrandSearch(bytes);
  Check(Feed<k470::CBrandScanner>(bytes, bytes.size() + 1).IsPartnerBrand() == partner);
  Check(Feed<k470::CBrandScanner>(bytes, piece).IsPartnerBrand() == partner);

  const std::string version = PlainMarkerSearch(bytes);
  const auto whole = Feed<k470::CFirmwareMarkerScanner>(bytes, bytes.size() + 1);
  const auto pieces = Feed<k470::CFirmwareMarkerScanner>(bytes, piece);
  Check(whole.Text() == version);
  Check(pieces.Text() == version);
  // Shown as single-byte text up to a NUL: converted back, the same bytes.
  const std::string shown = k470::OldFirmwareDisplayText(pieces);
  Check(k470::Utf8ToCp1252(shown) == version.substr(0, version.find('\0')));
  return 0;
}
