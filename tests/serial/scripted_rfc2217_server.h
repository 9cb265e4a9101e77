// A small RFC 2217 server on 127.0.0.1 for the network port's tests and
// benchmark: it takes one connection at a time, answers the Telnet options
// and COM-PORT-OPTION commands as its behaviour says, records what the
// client sent (decoded by its own reading of the protocol, not the
// program's), and sends data, modem-state reports or a close on demand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace k470::testing_support {

class ScriptedRfc2217Server {
 public:
  struct Behaviour {
    // Sent raw as soon as a client connects (ser2net offers its options).
    std::string greeting{};
    // WILL COM-PORT-OPTION is answered DO; false: DONT.
    bool acceptComPort = true;
    // Every setting is confirmed with its own value.
    bool answerSettings = true;
    // Confirms SET-BAUDRATE with this rate instead of the one asked.
    std::optional<uint32_t> reportBaud{};
    // Never sends a byte (a service that is not Telnet at all).
    bool silent = false;
    // Sends the greeting and this text, then closes (a port in use).
    std::optional<std::string> closeWithText{};
    // DSR and CTS follow DTR: each DTR change is reported with
    // NOTIFY-MODEMSTATE after modemReportDelayMs.
    bool linesFollowDtr = false;
    int modemReportDelayMs = 0;
    // The modem state reported when the client sets its mask.
    std::optional<uint8_t> modemStateOnMask{};
    // Closes the connection once this many data bytes arrived, after
    // sending lastWords (0: never).
    size_t closeAfterData = 0;
    std::string lastWords{};
  };

  ScriptedRfc2217Server();
  explicit ScriptedRfc2217Server(Behaviour behaviour);
  ~ScriptedRfc2217Server();
  ScriptedRfc2217Server(const ScriptedRfc2217Server&) = delete;
  ScriptedRfc2217Server& operator=(const ScriptedRfc2217Server&) = delete;

  uint16_t Port() const { return port_; }
  // rfc2217://127.0.0.1:PORT followed by query ("?lines=ignore").
  std::string Name(const std::string& query = "") const;

  // ---- what the client sent ----
  // Data bytes, IAC IAC read as one 0xFF.
  std::string Data();
  // Every byte exactly as it came.
  std::string Raw();
  // Each COM-PORT-OPTION command: the command byte, then its value.
  std::vector<std::string> Commands();
  // Each option negotiation: verb and option, two bytes.
  std::vector<std::string> Negotiations();
  int Connections();
  bool ClientConnected();
  // Polls pred until it holds or ms have passed.
  bool WaitFor(const std::function<bool()>& pred, int ms);

  // ---- towards the client ----
  void SendData(const std::string& bytes);  // 0xFF doubled
  void SendRaw(const std::string& bytes);
  void SendModemState(uint8_t state);
  void CloseConnection();

 private:
  void Run();
  void Accept();
  void Receive();
  void Decode(uint8_t byte);
  void OnOption(uint8_t verb, uint8_t option);
  void OnCommand(const std::string& command);
  // Needs mutex_ held.
  void SendLocked(const std::string& bytes);
  void CloseLocked();
  // Empty bytes: a modem report of the lines as they are when it is due.
  void Schedule(int delayMs, std::string bytes);
  void SendDue(const std::string& bytes);

  using Clock = std::chrono::steady_clock;
  Behaviour behaviour_;
  int listen_ = -1;
  int wake_ = -1;
  uint16_t port_ = 0;

  std::mutex mutex_;
  int client_ = -1;
  bool stop_ = false;
  int connections_ = 0;
  std::string raw_, data_;
  std::vector<std::string> commands_, negotiations_;
  std::vector<std::string> answered_;  // negotiations answered once already
  std::vector<std::pair<Clock::time_point, std::string>> scheduled_;
  size_t dataSeen_ = 0;
  bool dtr_ = false;
  // The decoder's state.
  int state_ = 0;
  uint8_t verb_ = 0;
  std::string sub_;
  std::thread thread_;
};

}  // namespace k470::testing_support
