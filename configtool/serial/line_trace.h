// The conversation on the serial line as a person reads it: every byte sent
// and received, the line signals and the opening and closing of the port,
// each with the time since the trace began and its direction.
//
//      0.000 * open /dev/pts/4
//      2.204 > AT^GETPRE<CR>
//      2.231 < AT^GETPRE<CR><CR><LF>+KDV24<CR><LF><CR><LF>OK<CR><LF>
//
// ">" goes to the adapter, "<" comes from it, "*" is the line itself.
// Received bytes are gathered until the program sends again (or a line
// event comes), so an echo and its answer read as one line however the
// bytes arrived; a long stream is cut at its line feeds. Control characters
// are written as <CR>, <LF>, <xx>; the adapter's single-byte text is shown
// as UTF-8.
//
// CTracingSerialSystem wraps the system the program opens its ports
// through, so the trace sees exactly what the port layer writes and reads,
// whatever the device is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "configtool/serial/serial_line.h"

namespace k470 {

class CLineTrace {
 public:
  // clockMs: milliseconds on any monotonic clock (the trace subtracts its
  // first reading); sink: receives each finished trace line, without a line
  // feed. Both may be called from the reader's thread.
  CLineTrace(std::function<uint64_t()> clockMs, std::function<void(const std::string& line)> sink);
  ~CLineTrace();
  CLineTrace(const CLineTrace&) = delete;
  CLineTrace& operator=(const CLineTrace&) = delete;

  void Sent(const uint8_t* data, size_t length);
  void Received(const uint8_t* data, size_t length);
  // A line event: "open /dev/ttyUSB0", "DTR on", ...
  void Event(std::string_view what);
  // Writes what has been received but not yet written.
  void Flush();

  // "<CR>" for 13 and so on; text as UTF-8.
  static std::string Readable(std::string_view bytes);

 private:
  void WriteLocked(uint64_t atMs, char direction, std::string_view text);
  void FlushLocked();
  uint64_t NowLocked();

  std::function<uint64_t()> clock_;
  std::function<void(const std::string&)> sink_;
  std::mutex mutex_;
  bool started_ = false;
  uint64_t start_ = 0;
  std::string pending_;  // received, not yet written
  uint64_t pendingSince_ = 0;
};

class CTracingSerialSystem : public ISerialSystem {
 public:
  // Neither is owned.
  CTracingSerialSystem(ISerialSystem& inner, CLineTrace& trace) : inner_(inner), trace_(trace) {}

  std::vector<std::string> EnumeratePorts() override { return inner_.EnumeratePorts(); }
  std::unique_ptr<ISerialLine> Open(const std::string& name, OpenFailure& failure) override;

 private:
  ISerialSystem& inner_;
  CLineTrace& trace_;
};

}  // namespace k470
