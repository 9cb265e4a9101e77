// The client's side of a network serial port: Telnet (RFC 854/855) with the
// COM-PORT-OPTION (RFC 2217), as ser2net and serial device servers speak it.
//
// No sockets and no threads here: bytes from the server go in, the data
// bytes for the program and the answers the protocol owes the server come
// out. The network line (network_serial.h) runs it under its lock; tests and
// the fuzzer feed it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace k470 {

namespace telnet {
constexpr uint8_t SE = 240;
constexpr uint8_t SB = 250;
constexpr uint8_t WILL = 251;
constexpr uint8_t WONT = 252;
constexpr uint8_t DO = 253;
constexpr uint8_t DONT = 254;
constexpr uint8_t IAC = 255;

constexpr uint8_t OPT_BINARY = 0;
constexpr uint8_t OPT_ECHO = 1;
constexpr uint8_t OPT_SGA = 3;  // suppress go-ahead
constexpr uint8_t OPT_COM_PORT = 44;
}  // namespace telnet

// COM-PORT-OPTION commands as the client sends them; the server answers
// with the same command plus CPO_SERVER.
namespace cpo {
constexpr uint8_t SIGNATURE = 0;
constexpr uint8_t SET_BAUDRATE = 1;
constexpr uint8_t SET_DATASIZE = 2;
constexpr uint8_t SET_PARITY = 3;
constexpr uint8_t SET_STOPSIZE = 4;
constexpr uint8_t SET_CONTROL = 5;
constexpr uint8_t NOTIFY_LINESTATE = 6;
constexpr uint8_t NOTIFY_MODEMSTATE = 7;
constexpr uint8_t FLOWCONTROL_SUSPEND = 8;
constexpr uint8_t FLOWCONTROL_RESUME = 9;
constexpr uint8_t SET_LINESTATE_MASK = 10;
constexpr uint8_t SET_MODEMSTATE_MASK = 11;
constexpr uint8_t PURGE_DATA = 12;
constexpr uint8_t CPO_SERVER = 100;

constexpr uint8_t PARITY_NONE = 1;
constexpr uint8_t STOPSIZE_1 = 1;
// SET-CONTROL values.
constexpr uint8_t CONTROL_NO_FLOW = 1;
constexpr uint8_t CONTROL_HARDWARE_FLOW = 3;
constexpr uint8_t CONTROL_DTR_ON = 8;
constexpr uint8_t CONTROL_DTR_OFF = 9;
constexpr uint8_t CONTROL_RTS_ON = 11;
constexpr uint8_t CONTROL_RTS_OFF = 12;
// PURGE-DATA: the server's buffers in both directions.
constexpr uint8_t PURGE_BOTH = 3;
// NOTIFY-MODEMSTATE bits. DSR and CTS sit where the program's own modem
// status has them (MS_DSR_ON, MS_CTS_ON).
constexpr uint8_t MODEM_DELTA_CTS = 0x01;
constexpr uint8_t MODEM_DELTA_DSR = 0x02;
constexpr uint8_t MODEM_CTS = 0x10;
constexpr uint8_t MODEM_DSR = 0x20;
}  // namespace cpo

// Splits a Telnet byte stream into data, option negotiations and
// sub-negotiations. A command may be split across calls anywhere.
class TelnetDecoder {
 public:
  class IHandler {
   public:
    // A run of data bytes; an escaped 0xFF (IAC IAC) arrives as one 0xFF.
    virtual void OnData(const uint8_t* data, size_t length) = 0;
    // WILL, WONT, DO or DONT for option.
    virtual void OnOption(uint8_t verb, uint8_t option) = 0;
    // IAC SB option payload IAC SE, the payload unescaped.
    virtual void OnSubnegotiation(uint8_t option, const uint8_t* payload, size_t length) = 0;

   protected:
    ~IHandler() = default;
  };

  // A longer sub-negotiation is dropped whole: none of ours is near it, and
  // a server must not make us hold its garbage.
  static constexpr size_t kMaxSubnegotiation = 256;

  void Feed(const uint8_t* data, size_t length, IHandler& handler);

 private:
  enum class State { Data, Command, Option, SubOption, Sub, SubCommand };
  State state_ = State::Data;
  uint8_t verb_ = 0;
  uint8_t subOption_ = 0;
  bool subOverflow_ = false;
  std::vector<uint8_t> sub_;
};

class Rfc2217Client final : private TelnetDecoder::IHandler {
 public:
  enum class ComPort { Pending, Accepted, Refused };

  Rfc2217Client();

  // What we send first: the offer of the COM-PORT-OPTION and of 8-bit data
  // both ways, as far as the server has not agreed to them already.
  std::string Start();

  // Takes bytes from the server. Data bytes are appended to data; answers
  // the protocol owes the server (option replies, our signature) to reply.
  void Receive(const uint8_t* bytes, size_t length, std::string& data, std::string& reply);

  ComPort ComPortState() const;
  // Server COM-PORT-OPTION messages taken so far, any kind.
  uint64_t ComPortMessages() const { return comPortMessages_; }
  // The last NOTIFY-MODEMSTATE value (0 before the first) and how many came.
  uint8_t ModemState() const { return modemState_; }
  uint64_t ModemReports() const { return modemReports_; }
  // The value the server last reported for a setting (SET-BAUDRATE,
  // SET-DATASIZE, SET-PARITY, SET-STOPSIZE, SET-CONTROL; given by the
  // client's command code), if it reported one since the last ForgetReports.
  std::optional<uint32_t> Reported(uint8_t command) const;
  void ForgetReports();
  // The server asked us to stop sending (FLOWCONTROL-SUSPEND) and has not
  // yet resumed.
  bool Suspended() const { return suspended_; }

  // ---- what the client sends ----
  // Data with every 0xFF doubled.
  static std::string EscapeData(const uint8_t* data, size_t length);
  // IAC SB COM-PORT-OPTION command value IAC SE, the value escaped.
  static std::string Command(uint8_t command, const std::string& value);
  static std::string Command(uint8_t command, uint8_t value);
  static std::string SetBaudrate(uint32_t baud);

 private:
  enum class Side { No, Yes, WantYes };
  void OnData(const uint8_t* data, size_t length) override;
  void OnOption(uint8_t verb, uint8_t option) override;
  void OnSubnegotiation(uint8_t option, const uint8_t* payload, size_t length) override;
  void Send(uint8_t verb, uint8_t option);

  TelnetDecoder decoder_;
  Side us_[256];   // options on our side (we WILL)
  Side him_[256];  // options on the server's side (he WILL)
  std::string* data_ = nullptr;
  std::string* reply_ = nullptr;
  uint64_t comPortMessages_ = 0;
  uint8_t modemState_ = 0;
  uint64_t modemReports_ = 0;
  std::optional<uint32_t> reported_[cpo::PURGE_DATA + 1];
  bool suspended_ = false;
  bool started_ = false;
};

}  // namespace k470
