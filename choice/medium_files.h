// What the setup chooser reads from files of the installation medium: the
// brand named in the German installation script, and the old firmware
// version marked in the firmware-update program. Both come from outside,
// so both readers take any bytes, read in pieces of any size with memory
// that does not grow with the file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace k470 {

// Looks for "ernova" (case-sensitive) within one line of the first 1024
// lines of a text; lines end at '\n'.
class CBrandScanner {
 public:
  static constexpr size_t kLinesRead = 1024;

  void Feed(std::string_view bytes);
  // Nothing more can change the answer.
  bool Done() const { return partnerBrand_ || lines_ >= kLinesRead; }
  bool IsPartnerBrand() const { return partnerBrand_; }

 private:
  size_t lines_ = 0;
  // The end of the current line that a match could still begin in.
  std::string tail_;
  bool partnerBrand_ = false;
};

// The old firmware text of a firmware-update program: at the first "LV24_B"
// of the file (offset m), the letter 'V' followed by the 6 bytes at m+10 to
// m+15. Empty without a marker, and when the file ends before m+16.
class CFirmwareMarkerScanner {
 public:
  static constexpr std::string_view kMarker = "LV24_B";
  static constexpr size_t kSkipped = 4;  // m+6 to m+9
  static constexpr size_t kVersionBytes = 6;

  void Feed(std::string_view bytes);
  bool Done() const { return found_ && after_.size() >= kSkipped + kVersionBytes; }
  // "V" and the six bytes as they stand in the file; empty as above.
  std::string Text() const;

 private:
  bool found_ = false;
  // Before the marker: the last bytes a marker could begin in. After: the
  // bytes that follow it, up to the version's end.
  std::string tail_;
  std::string after_;
};

// The partner-brand flag from the script at path; false when it cannot be
// read.
bool ScriptMarksPartnerBrand(const std::string& path);

// The old firmware text of the program at path, for display (UTF-8; the
// version bytes are single-byte text, cut at a NUL). Empty when the file
// cannot be read or has no complete marker.
std::string ReadOldFirmwareText(const std::string& path);
// The display form of what a scanner found.
std::string OldFirmwareDisplayText(const CFirmwareMarkerScanner& scanner);

}  // namespace k470
