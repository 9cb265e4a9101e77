// The network port's protocol without a network: the names, the Telnet
// byte stream taken apart (fed whole, split at every byte and byte by
// byte), the option rules, the COM-PORT-OPTION answers and what the client
// sends.
#include "configtool/serial/rfc2217_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configtool/platform/text.h"
#include "configtool/serial/port_names.h"

namespace k470 {
namespace {

// Builds a byte string from plain numbers so the protocol cases can be written byte by byte; each
// value is cut to one char, so 0 to 255 come out as that byte.
std::string B(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// Views the string's own bytes as uint8_t without copying, so the pointer is good only while that
// string lives unchanged; a temporary passed in lasts to the end of the full expression, which is
// enough for the calls below.
const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// ---- names ---------------------------------------------------------------------------

TEST(NetworkPortNameTest, ValidNames) {
  // endpoint is the text Endpoint() must give back; for an IPv6 host the brackets come back even
  // though host holds the address without them.
  struct Case {
    const char* name;
    const char* host;
    uint16_t port;
    bool ignoreLines;
    const char* endpoint;
  };
  // The scheme matches in any case, a later lines= overrides an earlier one (report then ignore
  // gives true), a leading zero in the port is accepted (02001 gives 2001), and a lone '?' with
  // nothing after it is valid.
  const Case cases[] = {
      {"rfc2217://127.0.0.1:2001", "127.0.0.1", 2001, false, "127.0.0.1:2001"},
      {"RFC2217://gateway.lan:1", "gateway.lan", 1, false, "gateway.lan:1"},
      {"rfc2217://gw-2_b:65535?lines=ignore", "gw-2_b", 65535, true, "gw-2_b:65535"},
      {"rfc2217://[::1]:7000", "::1", 7000, false, "[::1]:7000"},
      {"rfc2217://[fe80::1%eth0]:7000?lines=report", "fe80::1%eth0", 7000, false, "[fe80::1%eth0]:7000"},
      {"rfc2217://host:2001?lines=report&lines=ignore", "host", 2001, true, "host:2001"},
      {"rfc2217://host:02001?", "host", 2001, false, "host:2001"},
  };
  // Every valid name must pass both the quick IsNetworkPortName check and the full parse.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(IsNetworkPortName(c.name));
    std::string problem;
    auto address = ParseNetworkPortName(c.name, &problem);
    // The case stops here if parsing fails, since address is dereferenced below; the parser's own
    // problem text is printed with it.
    ASSERT_TRUE(address) << problem;
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(address->ignoreLines, c.ignoreLines);
    EXPECT_EQ(address->Endpoint(), c.endpoint);
  }
}

TEST(NetworkPortNameTest, InvalidNamesSayWhy) {
  // Each pair is a name and a piece of text that must appear in the problem; matching by find lets
  // the wording around it change. A bare '?' is valid, but "?&" holds an empty option and is
  // refused.
  const std::pair<const char*, const char*> cases[] = {
      {"rfc2217://", "no :PORT"},
      {"rfc2217://host", "no :PORT"},
      {"rfc2217://:2001", "no host"},
      {"rfc2217://host:", "1 to 65535"},
      {"rfc2217://host:0", "1 to 65535"},
      {"rfc2217://host:65536", "1 to 65535"},
      {"rfc2217://host:123456", "1 to 65535"},
      {"rfc2217://host:20a1", "1 to 65535"},
      {"rfc2217://user@host:2001", "invalid character"},
      {"rfc2217://host/x:2001", "invalid character"},
      {"rfc2217://[::1:2001", "unclosed"},
      {"rfc2217://[::1]2001", "no :PORT"},
      {"rfc2217://[host]:2001", "no IPv6"},
      {"rfc2217://host:2001?lines=on", "unknown option 'lines=on'"},
      {"rfc2217://host:2001?&", "unknown option ''"},
  };
  for (const auto& [name, why] : cases) {
    std::string problem;
    EXPECT_FALSE(ParseNetworkPortName(name, &problem)) << name;
    EXPECT_NE(problem.find(why), std::string::npos) << name << ": " << problem;
  }
  // IsNetworkPortName is false for local device names, for the scheme name without "://", and for
  // another scheme of the same shape.
  for (const char* local : {"COM1", "/dev/ttyUSB0", "rfc2217", "telnet://host:1", "rfcomm0"}) {
    EXPECT_FALSE(IsNetworkPortName(local)) << local;
  }
}

// ---- the Telnet stream ---------------------------------------------------------------

// Writes down what the decoder reports: data merged into runs, commands by
// name, so a split in the input shows only as a difference.
class Transcript : public TelnetDecoder::IHandler {
 public:
  // The prefix test with rfind at position 0 sends data into the last item when that item is
  // already data, so data split across calls reads the same as data fed whole.
  void OnData(const uint8_t* data, size_t length) override {
    if (items_.empty() || items_.back().rfind("data:", 0) != 0) items_.push_back("data:");
    items_.back().append(reinterpret_cast<const char*>(data), length);
  }
  // kVerbs is indexed by the verb's offset from telnet::WILL, so this only works while the four
  // verbs follow in the order WILL, WONT, DO, DONT.
  void OnOption(uint8_t verb, uint8_t option) override {
    static const char* const kVerbs[] = {"WILL", "WONT", "DO", "DONT"};
    items_.push_back(Format("%s %u", kVerbs[verb - telnet::WILL], option));
  }
  // Payload bytes are shown as two hex digits each, so the bytes 107 and 0x30 print as "SB 44 6b
  // 30".
  void OnSubnegotiation(uint8_t option, const uint8_t* payload, size_t length) override {
    std::string item = Format("SB %u", option);
    for (size_t i = 0; i < length; ++i) item += Format(" %02x", payload[i]);
    items_.push_back(item);
  }
  const std::vector<std::string>& Items() const { return items_; }

 private:
  std::vector<std::string> items_;
};

TEST(TelnetDecoderTest, TakesTheStreamApartHoweverItIsSplit) {
  struct Case {
    const char* what;
    std::string in;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"plain data", "AT\r\r\nOK\r\n", {"data:AT\r\r\nOK\r\n"}},
      {"escaped 0xFF in data", "a" + B({255, 255}) + "b" + B({255, 255, 255, 255}),
       {"data:a\xff" "b\xff\xff"}},
      {"options between data", "x" + B({255, 251, 3, 255, 253, 44}) + "y", {"data:x", "WILL 3", "DO 44", "data:y"}},
      {"all four verbs", B({255, 251, 1, 255, 252, 1, 255, 253, 0, 255, 254, 0}),
       {"WILL 1", "WONT 1", "DO 0", "DONT 0"}},
      {"sub-negotiation", B({255, 250, 44, 107, 0x30, 255, 240}) + "z", {"SB 44 6b 30", "data:z"}},
      {"0xFF doubled inside a sub-negotiation", B({255, 250, 44, 111, 255, 255, 255, 240}), {"SB 44 6f ff"}},
      {"empty sub-negotiation", B({255, 250, 44, 255, 240}), {"SB 44"}},
      {"two-byte commands carry nothing", "a" + B({255, 241, 255, 249, 255, 242, 255, 243}) + "b",
       {"data:ab"}},
      {"a stray SE ends nothing", "a" + B({255, 240}) + "b", {"data:ab"}},
      {"a broken sub-negotiation is dropped, the command after it kept",
       B({255, 250, 44, 107, 1, 255, 251, 3}) + "q", {"WILL 3", "data:q"}},
      {"a broken sub-negotiation before escaped data", B({255, 250, 44, 1, 255, 241}) + "q", {"data:q"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Whole, split in two at every place, byte by byte.
    for (size_t cut = 0; cut <= c.in.size(); ++cut) {
      // A fresh decoder and transcript for each cut, so nothing one cut leaves behind can hide a
      // fault in the next.
      TelnetDecoder decoder;
      Transcript transcript;
      // Cut 0 gives an empty first feed and cut == size an empty second one; both must change
      // nothing.
      decoder.Feed(U(c.in), cut, transcript);
      decoder.Feed(U(c.in) + cut, c.in.size() - cut, transcript);
      EXPECT_EQ(transcript.Items(), c.out) << "cut at " << cut;
    }
    TelnetDecoder decoder;
    Transcript transcript;
    // One decoder for the whole byte-by-byte pass, so every state the decoder has is crossed at a
    // feed boundary.
    for (size_t i = 0; i < c.in.size(); ++i) decoder.Feed(U(c.in) + i, 1, transcript);
    EXPECT_EQ(transcript.Items(), c.out) << "byte by byte";
  }
}

TEST(TelnetDecoderTest, AnOverlongSubnegotiationIsDroppedWhole) {
  // An opened sub-negotiation whose payload then runs past kMaxSubnegotiation; the decoder must
  // skip it through its doubled 0xFF and its end, so "after" is the only thing reported.
  std::string in = B({255, 250, 44, 100});
  in += std::string(TelnetDecoder::kMaxSubnegotiation + 10, 'x');
  in += B({255, 255, 255, 240}) + "after";
  TelnetDecoder decoder;
  Transcript transcript;
  decoder.Feed(U(in), in.size(), transcript);
  EXPECT_EQ(transcript.Items(), std::vector<std::string>{"data:after"});
}

// ---- the client's options --------------------------------------------------------------

struct Received {
  // data is what Receive passes up as line data; reply is what Receive says must go back to the
  // server.
  std::string data, reply;
};

// One Receive call with fresh output strings, so each Received holds only what this input
// produced.
Received Feed(Rfc2217Client& client, const std::string& bytes) {
  Received r;
  client.Receive(U(bytes), bytes.size(), r.data, r.reply);
  return r;
}

TEST(Rfc2217ClientTest, StartOffersTheComPortOptionAndBinaryBothWays) {
  Rfc2217Client client;
  // Start returns all of its opening requests as one string; until the server answers, the state
  // stays Pending.
  EXPECT_EQ(client.Start(), B({255, 251, 44, 255, 251, 0, 255, 253, 0}));
  EXPECT_EQ(client.ComPortState(), Rfc2217Client::ComPort::Pending);
}

TEST(Rfc2217ClientTest, AGreetingTakenBeforeOurStartLeavesNothingToAsk) {
  // ser2net offers its options at once; they may be read before our own
  // requests go out.
  Rfc2217Client client;
  EXPECT_EQ(client.ComPortState(), Rfc2217Client::ComPort::Pending);
  // The server's offers come before Start was called; each is answered at once, and that is enough
  // for the state to become Accepted.
  const Received r = Feed(client, B({255, 253, 0, 255, 251, 0, 255, 253, 44}));
  EXPECT_EQ(r.reply, B({255, 251, 0, 255, 253, 0, 255, 251, 44}));
  EXPECT_EQ(client.ComPortState(), Rfc2217Client::ComPort::Accepted);
  // With every option already settled, Start has nothing left to send and the state is unchanged.
  EXPECT_EQ(client.Start(), "");
  EXPECT_EQ(client.ComPortState(), Rfc2217Client::ComPort::Accepted);
}

TEST(Rfc2217ClientTest, OptionAnswers) {
  struct Case {
    const char* what;
    std::string server;
    std::string reply;
    Rfc2217Client::ComPort comPort;
  };
  using CP = Rfc2217Client::ComPort;
  // In "a repeated grant loops nothing" only the first grant of option 3 earns an answer, so the
  // reply holds one request, not two; refusing binary leaves the COM-PORT state Pending.
  const Case cases[] = {
      {"our requests granted: no answers owed", B({255, 253, 44, 255, 253, 0, 255, 251, 0}), "", CP::Accepted},
      {"the COM-PORT-OPTION refused", B({255, 254, 44}), "", CP::Refused},
      {"refused after it was granted: we confirm", B({255, 253, 44, 255, 254, 44}), B({255, 252, 44}),
       CP::Refused},
      {"binary refused both ways: taken without answer", B({255, 254, 0, 255, 252, 0}), "", CP::Pending},
      {"server echo is declined", B({255, 251, 1}), B({255, 254, 1}), CP::Pending},
      {"suppress-go-ahead is agreed both ways", B({255, 251, 3, 255, 253, 3}), B({255, 253, 3, 255, 251, 3}),
       CP::Pending},
      {"an unknown option asked of us", B({255, 253, 24}), B({255, 252, 24}), CP::Pending},
      {"an unknown option offered", B({255, 251, 31}), B({255, 254, 31}), CP::Pending},
      {"a repeated grant loops nothing", B({255, 253, 44, 255, 253, 44, 255, 251, 3, 255, 251, 3}),
       B({255, 253, 3}), CP::Accepted},
      {"a withdrawal of what was never on is ignored", B({255, 252, 31, 255, 254, 31}), "", CP::Pending},
      {"ser2net's greeting",
       B({255, 251, 3, 255, 253, 3, 255, 251, 1, 255, 254, 1, 255, 253, 0, 255, 251, 0, 255, 253, 44}),
       B({255, 253, 3, 255, 251, 3, 255, 254, 1}), CP::Accepted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rfc2217Client client;
    // Start runs first so the server's bytes are taken as answers to our requests; its output is
    // not checked here.
    client.Start();
    const Received r = Feed(client, c.server);
    EXPECT_EQ(r.reply, c.reply);
    EXPECT_EQ(r.data, "");
    EXPECT_EQ(client.ComPortState(), c.comPort);
  }
}

TEST(Rfc2217ClientTest, ServerMessages) {
  Rfc2217Client client;
  client.Start();
  // Data on both sides of the sub-negotiation comes out joined as "abc", while its modem payload
  // 0x33 goes to ModemState instead.
  Received r = Feed(client, B({255, 253, 44}) + "ab" + B({255, 250, 44, 107, 0x33, 255, 240}) + "c");
  EXPECT_EQ(r.data, "abc");
  EXPECT_EQ(client.ModemState(), 0x33);
  EXPECT_EQ(client.ModemReports(), 1u);

  // Settings confirmed, one value carrying an escaped 0xFF.
  r = Feed(client, B({255, 250, 44, 101, 0, 0, 0x4b, 0, 255, 240, 255, 250, 44, 102, 8, 255, 240,
                      255, 250, 44, 103, 1, 255, 240, 255, 250, 44, 104, 1, 255, 240,
                      255, 250, 44, 101, 0, 0, 255, 255, 255, 255, 255, 240}));
  // The baud value arrives as four bytes, most significant first: the first report 0,0,0x4b,0 is
  // 19200, and the later 0,0,FF,FF (after undoubling) replaces it with 0xFFFF.
  EXPECT_EQ(client.Reported(cpo::SET_BAUDRATE), 0xFFFFu);
  EXPECT_EQ(client.Reported(cpo::SET_DATASIZE), 8u);
  EXPECT_EQ(client.Reported(cpo::SET_PARITY), 1u);
  EXPECT_EQ(client.Reported(cpo::SET_STOPSIZE), 1u);
  // Six: the modem report before plus the five settings messages just read.
  EXPECT_EQ(client.ComPortMessages(), 6u);
  client.ForgetReports();
  EXPECT_FALSE(client.Reported(cpo::SET_DATASIZE));

  // Every modem line on, the value escaped.
  Feed(client, B({255, 250, 44, 107, 255, 255, 255, 240}));
  EXPECT_EQ(client.ModemState(), 0xFF);
  EXPECT_EQ(client.ModemReports(), 2u);
  // Malformed lengths and a client's command code change nothing.
  Feed(client, B({255, 250, 44, 107, 255, 240, 255, 250, 44, 101, 1, 255, 240, 255, 250, 44, 7, 0, 255, 240,
                  255, 250, 44, 255, 240, 255, 250, 3, 1, 255, 240}));
  // None of these count: an empty modem report, a one-byte baud rate, code 7, an empty payload,
  // and a sub-negotiation for option 3.
  EXPECT_EQ(client.ModemState(), 0xFF);
  EXPECT_EQ(client.ModemReports(), 2u);
  EXPECT_FALSE(client.Reported(cpo::SET_BAUDRATE));

  // The server holds us back and lets us go again.
  Feed(client, B({255, 250, 44, 108, 255, 240}));
  // Code 108 sets Suspended and code 109 clears it; each arrives with no payload.
  EXPECT_TRUE(client.Suspended());
  Feed(client, B({255, 250, 44, 109, 255, 240}));
  EXPECT_FALSE(client.Suspended());

  // Asked for our signature, we give it; a server's own is only taken.
  r = Feed(client, B({255, 250, 44, 100, 255, 240}));
  // An empty request with code 100 is answered with our signature under code 0.
  EXPECT_EQ(r.reply, B({255, 250, 44, 0}) + "K470prop" + B({255, 240}));
  r = Feed(client, B({255, 250, 44, 100}) + "ser2net" + B({255, 240}));
  // A code 100 message that carries text is the server's own signature and gets no answer.
  EXPECT_EQ(r.reply, "");
}

TEST(Rfc2217ClientTest, WhatTheClientSends) {
  // Each 0xFF is doubled: five bytes with three of them grow to eight.
  EXPECT_EQ(Rfc2217Client::EscapeData(U(B({1, 255, 2, 255, 255})), 5), B({1, 255, 255, 2, 255, 255, 255, 255}));
  EXPECT_EQ(Rfc2217Client::EscapeData(nullptr, 0), "");
  // 19200 is 0x00004B00, sent most significant byte first as 0, 0, 0x4b, 0.
  EXPECT_EQ(Rfc2217Client::SetBaudrate(19200), B({255, 250, 44, 1, 0, 0, 0x4b, 0, 255, 240}));
  // 0x01FF00FF splits into 01 FF 00 FF, and each FF is doubled inside the message, giving 1, 255,
  // 255, 0, 255, 255.
  EXPECT_EQ(Rfc2217Client::SetBaudrate(0x01FF00FF), B({255, 250, 44, 1, 1, 255, 255, 0, 255, 255, 255, 240}));
  EXPECT_EQ(Rfc2217Client::Command(cpo::SET_CONTROL, cpo::CONTROL_DTR_ON), B({255, 250, 44, 5, 8, 255, 240}));
  // A one-byte value of 255 is doubled the same way before the end marker.
  EXPECT_EQ(Rfc2217Client::Command(cpo::SET_MODEMSTATE_MASK, 255), B({255, 250, 44, 11, 255, 255, 255, 240}));
}

}  // namespace
}  // namespace k470
