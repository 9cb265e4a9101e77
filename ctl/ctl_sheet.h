// CCtlSheet: what the main sheet is to the GUI, for the command line. It
// owns the serial port, the command channel and the station session (made
// in that order and destroyed in reverse, as the sheet does), keeps the busy
// slot, shows the session's messages through the host's answer policy, and
// runs the courses that find the adapter and return it to its operating
// state. The courses are the connection page's: the automatic search and
// the re-open of a chosen port come from adapter_search.h.
//
// The command line runs one course at a time to its end: each method runs
// the host's loop until its outcome is known, a termination signal arrives
// (Interrupt) or the session ends the program (far-end configuration, a
// foreign command set).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "configtool/operations/adapter_search.h"
#include "configtool/operations/station_operations.h"
#include "configtool/platform/headless_host.h"
#include "configtool/protocol/at_channel.h"
#include "configtool/protocol/session_sheet.h"
#include "configtool/protocol/station_session.h"
#include "configtool/serial/com_port.h"
#include "configtool/serial/serial_line.h"

namespace k470 {

// How finding the adapter ended.
enum class ConnectOutcome {
  Found,        // the adapter is in its configuration state and has been read
  PortRefused,  // the port is in use or may not be opened
  NoAdapter,    // no port, no station, or the station does not answer
  Ended,        // the session ended the run (far-end configuration, command set)
  Interrupted,  // a termination signal
};

class CCtlSheet final : public ISessionSheet, private IMessageTarget {
 public:
  // The serial system is not owned.
  CCtlSheet(HeadlessHost& host, ISerialSystem& serialSystem);
  ~CCtlSheet();
  CCtlSheet(const CCtlSheet&) = delete;
  CCtlSheet& operator=(const CCtlSheet&) = delete;

  HeadlessHost& Host() { return host_; }
  CComPort& Port() { return *port_; }
  CStationSession& Session() { return *session_; }
  const CStationSession& Session() const { return *session_; }

  // ---- ISessionSheet ----
  TargetId GetSheetWindow() const override { return window_; }
  OperationCode GetOperation() const override { return operation_; }
  bool BeginOperation(OperationCode code) override;
  void EndOperation() override { operation_ = OP_IDLE; }
  int ShowMessage(const std::string& text, unsigned flags) override;
  void ShowWaitDialog(bool) override {}
  void EnableWaitCancel(bool) override {}
  void SetModeTabEnabled(bool) override {}
  void SetReportOccupied(int flag) override { reportOccupied_ = flag; }
  // The line trace sees every byte already; the per-character hook stays
  // quiet.
  void AppendTraceChar(char) override {}
  void HideApplication() override {}
  void EndSheet(int result) override;

  // ---- courses ----
  // Finds the adapter: on portName when one is given (as the GUI opens a
  // chosen port), else by the automatic search over the candidate ports.
  // Returns once the adapter has been read (Found) or the course has failed;
  // the message of a failure has been shown.
  ConnectOutcome Connect(const std::string& portName);
  // Runs until the session has read what it reads by itself after each
  // status poll (the queue has run dry). Every command has its own
  // time-out, after which the session gives up on the adapter: a slow one
  // that answers is waited for. False when the link was lost, the run
  // ended or was interrupted meanwhile.
  bool WaitUntilRead();
  // Runs until `count` notices of operations started with NotifyWindow()
  // have arrived in all, the link is lost, the run ends or is interrupted.
  bool WaitForNotices(size_t count);
  // Returns the adapter to its operating state if it is past the probe,
  // and closes the port. As the GUI closes: a radio procedure that runs is
  // cancelled, the command on the line is answered first, then "O".
  void Leave();

  // ---- station operations ----
  // The adapter page's courses, for the command line's subcommands. Their
  // notices go to StationWindow(), which hands each to the courses as the
  // page does, and the reconnect after a restart runs at the refreshes as
  // the connection page runs it.
  CStationOperations& Operations() { return operations_; }
  std::string& LastPin() { return lastPin_; }
  TargetId StationWindow() const { return stationNotices_.Id(); }
  // How a station operation ended.
  struct StationOutcome {
    bool finished = false;   // it came to its end (else a signal, the session's end or the time limit)
    bool success = false;    // every command answered OK, and the adapter is back after a restart
    // The command lines sent for it (readable, without the CR) and each
    // one's result ("ok", "failed: ..." or "not answered").
    std::vector<std::pair<std::string, std::string>> commands;
  };
  // Runs the operation a course has just started to its end.
  StationOutcome CompleteStationOperation(uint64_t limitMs);
  // The wait texts of the operations as they begin (the GUI's wait
  // dialog).
  void SetProgressSink(std::function<void(const std::string&)> sink) { progress_ = std::move(sink); }

  // The window the command line's operations report to. It is not the
  // sheet's: the session also reports its own "O" (far-end configuration)
  // and the way out's to the sheet, and those must not be counted as the
  // answers of the operations.
  TargetId NotifyWindow() const { return notices_.Id(); }
  struct Notice {
    bool success;
    uint32_t code;  // the result code of a failure (0: no valid answer)
  };
  const std::vector<Notice>& Notices() const { return notices_.Received(); }

  // A termination signal: the running course returns. A second one hurries
  // Leave's wait for the answer to "O"; "O" itself always goes out.
  void Interrupt();
  bool Interrupted() const { return interrupts_ > 0; }
  // The session ended the run (EndSheet).
  bool Ended() const { return ended_; }
  // The adapter is still in its configuration state on an open port.
  bool LinkAlive() const;

 private:
  intptr_t OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void OnRefresh();
  void SearchStep();
  bool Stopped() const { return ended_ || interrupts_ > 0; }

  HeadlessHost& host_;
  TargetId window_ = kNoTarget;
  OperationCode operation_ = OP_IDLE;
  std::unique_ptr<CComPort> port_;
  std::unique_ptr<CAtChannel> channel_;
  std::unique_ptr<CStationSession> session_;
  CAdapterSearch search_;

  // Records the notices of the operations started with NotifyWindow().
  class NoticeWindow final : public IMessageTarget {
   public:
    explicit NoticeWindow(IHost& host, std::function<void(bool success, uint32_t code)> onNotice = {})
        : host_(host), id_(host.RegisterTarget(this)), onNotice_(std::move(onNotice)) {}
    ~NoticeWindow() { host_.UnregisterTarget(id_); }
    intptr_t OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    TargetId Id() const { return id_; }
    const std::vector<Notice>& Received() const { return received_; }

   private:
    IHost& host_;
    TargetId id_;
    std::function<void(bool, uint32_t)> onNotice_;
    std::vector<Notice> received_;
  };
  // Notes the lines of the commands queued for StationWindow() since the
  // last call.
  void NoteStationCommands();
  void OnStationNotice(bool success, uint32_t code);
  // Opens a chosen port (OP_REOPEN); false, with the message shown, when it
  // cannot be opened.
  bool OpenChosenPort(const std::string& portName);
  void ReportOccupied();

  // Where the connect course stands.
  enum class Course { None, Searching, Reopening, Found, Failed };
  Course course_ = Course::None;
  NoticeWindow notices_;
  std::string lastPin_;
  CStationOperations operations_;
  NoticeWindow stationNotices_;
  std::function<void(const std::string&)> progress_;
  // Of the station operation that runs: the lines sent and the serials of
  // their commands; a notice is due; a reconnect after a restart is posted
  // or running; the course failed where no notice says so (the type check,
  // a reconnect that found nothing).
  std::vector<std::pair<std::string, std::string>> stationCommands_;
  std::vector<uint64_t> stationSerials_;
  bool stationAwaiting_ = false;
  bool stationReopening_ = false;
  bool stationFailed_ = false;
  // The connection page's report of a data connection held by another
  // station, after a partner choice.
  int reportOccupied_ = 0;
  std::string dataText_;
  // Notices of the sheet's own operations (leaving the configuration state).
  size_t sheetNotices_ = 0;
  int interrupts_ = 0;
  bool ended_ = false;
  bool left_ = false;
};

}  // namespace k470
