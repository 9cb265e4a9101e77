// Reads arbitrary bytes as what a network port's server sends. Whatever
// arrives, and however the network splits it:
//   - the data, the answers owed and the state come out the same as when
//     the bytes arrive whole;
//   - every answer is a complete Telnet command of our own (an option reply
//     or our signature), never more than the input could call for;
//   - data we send, escaped, reads back unchanged;
// and the input taken as a port name either fails or names what it parsed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "configtool/serial/port_names.h"
#include "configtool/serial/rfc2217_client.h"

namespace {

using namespace k470;

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Outcome {
  std::string data, reply;
  Rfc2217Client::ComPort comPort;
  uint8_t modemState;
  uint64_t modemReports, messages;
  bool suspended;
  bool operator==(const Outcome&) const = default;
};

// Feeds the bytes in pieces whose sizes come from the bytes themselves.
Outcome Run(const uint8_t* data, size_t size, bool split) {
  Rfc2217Client client;
  client.Start();
  Outcome out;
  size_t at = 0;
  while (at < size) {
    size_t piece = split ? 1 + data[at] % 7 : size;
    if (piece > size - at) piece = size - at;
    client.Receive(data + at, piece, out.data, out.reply);
    at += piece;
  }
  out.comPort = client.ComPortState();
  out.modemState = client.ModemState();
  out.modemReports = client.ModemReports();
  out.messages = client.ComPortMessages();
  out.suspended = client.Suspended();
  return out;
}

// Option replies and our signature, nothing else.
bool WellFormedReply(std::string_view reply) {
  const std::string signature = Rfc2217Client::Command(cpo::SIGNATURE, "K470prop");
  size_t at = 0;
  while (at < reply.size()) {
    if (reply.substr(at, signature.size()) == signature) {
      at += signature.size();
      continue;
    }
    if (reply.size() - at < 3 || static_cast<uint8_t>(reply[at]) != telnet::IAC) return false;
    const auto verb = static_cast<uint8_t>(reply[at + 1]);
    if (verb < telnet::WILL) return false;
    at += 3;
  }
  return true;
}

class Collect : public TelnetDecoder::IHandler {
 public:
  void OnData(const uint8_t* data, size_t length) override {
    bytes.append(reinterpret_cast<const char*>(data), length);
  }
  void OnOption(uint8_t, uint8_t) override { Check(false); }
  void OnSubnegotiation(uint8_t, const uint8_t*, size_t) override { Check(false); }
  std::string bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Outcome whole = Run(data, size, false);
  Check(Run(data, size, true) == whole);
  Check(whole.data.size() <= size);
  Check(whole.reply.size() <= 3 * size);
  Check(WellFormedReply(whole.reply));

  const std::string escaped = Rfc2217Client::EscapeData(data, size);
  TelnetDecoder decoder;
  Collect collected;
  decoder.Feed(reinterpret_cast<const uint8_t*>(escaped.data()), escaped.size(), collected);
  Check(collected.bytes == std::string_view(reinterpret_cast<const char*>(data), size));

  const std::string_view name(reinterpret_cast<const char*>(data), size);
  if (auto address = ParseNetworkPortName(name)) {
    Check(!address->host.empty() && address->port != 0);
    auto again = ParseNetworkPortName(std::string(kNetworkPortScheme) + address->Endpoint());
    Check(again && again->host == address->host && again->port == address->port);
  }
  return 0;
}
