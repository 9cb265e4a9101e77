#include "configtool/serial/line_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configtool/serial/virtual_port.h"

namespace k470 {
namespace {

struct Sink : IReceiveSink {
  void OnReceived(const uint8_t* data, size_t length) override {
    bytes.append(reinterpret_cast<const char*>(data), length);
  }
  void OnDeviceLost() override { lostAfter.push_back(bytes.size()); }
  std::string bytes;
  std::vector<size_t> lostAfter;
};

// The trace sits between the port and its reader: what the reader hears
// passes it unchanged, the loss of the device included (a trace that kept
// it back would leave the program waiting for a USB adapter already pulled).
TEST(LineTraceTest, ATracedLinePassesOnItsBytesAndTheLossOfItsDevice) {
  VirtualSerialSystem devices;
  VirtualPort& device = devices.AddPort("COM3");
  std::vector<std::string> lines;
  CLineTrace trace([] { return uint64_t{0}; }, [&](const std::string& line) { lines.push_back(line); });
  CTracingSerialSystem traced(devices, trace);

  OpenFailure failure;
  auto line = traced.Open("COM3", failure);
  ASSERT_TRUE(line) << failure.detail;
  Sink sink;
  ASSERT_TRUE(line->StartReader(&sink));
  device.SendToHost("OK\r\n");
  device.Unplug();
  trace.Flush();

  EXPECT_EQ(sink.bytes, "OK\r\n");
  EXPECT_EQ(sink.lostAfter, std::vector<size_t>{4});
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[lines.size() - 2].find("< OK<CR><LF>"), std::string::npos) << lines[lines.size() - 2];
  EXPECT_NE(lines.back().find("* device lost"), std::string::npos) << lines.back();
  line->PauseReader();
  line->Close();
}

}  // namespace
}  // namespace k470
