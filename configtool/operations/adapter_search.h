// Finding the adapter: the automatic search at program start, the end of a
// re-open of a chosen port, and the messages about ports that could not be
// opened. The connection page and the command line run these courses; the
// session identifies the adapter on each port they open, and its outcome
// reaches them as the link state at the next refresh.
#pragma once

#include <functional>
#include <string>

#include "configtool/serial/com_port.h"
#include "configtool/serial/link_state.h"
#include "configtool/serial/serial_line.h"

namespace k470 {

// The sentence that follows a port message when opening failed because we
// may not use the device (EACCES, EPERM): which device, the group that owns
// it and how to join that group. Empty for any other failure. groupOf
// returns the owning group of a device path, empty when unknown.
std::string AccessHint(const OpenFailure& failure,
                       const std::function<std::string(const std::string& device)>& groupOf = {});

// The sentence that follows a port message when a network port could not be
// opened: the address and the reason (unknown host, refused, time-out, a
// server that does not serve the port, what the server said when it closed).
// Empty for a local port.
std::string NetworkHint(const OpenFailure& failure);

// The sentence that follows a port message when another program holds the
// device (which program, where that can be found out), or when a stale
// lock file that we may not remove stands in the way (which file). Empty
// for any other failure.
std::string HolderHint(const OpenFailure& failure);

// text, followed by the access sentence when the port's last open failed
// for lack of permission, or by the network sentence when a network port
// could not be reached, and by the holder sentence when another program
// holds the port.
std::string WithPortHint(std::string text, const CComPort& port);

// The message for a chosen port that could not be opened, by the link state
// then reported: no station (LINK_NO_STATION), else the port is not
// available (a stale lock file in the way says so). device: the local
// station's product name.
std::string PortOpenFailureText(const CComPort& port, LinkState state, const std::string& device);

// A re-open of a chosen port (OP_REOPEN) has come to its end when the link
// state is one of no port, no station, no answer (the port is then closed,
// keeping the state) or the configuration state. True when it has ended.
bool ReopenSettled(CComPort& port);

// The automatic search (OP_START): the ports are tried strictly in the order
// of the port list, each at most once per run. A step opens the first port
// from the next index on that shows a station; the session identifies it.
// When the station does not answer our commands, the port is closed and the
// next step goes on behind it; the configuration state ends the search.
class CAdapterSearch {
 public:
  explicit CAdapterSearch(CComPort& port) : port_(port) {}

  // The next step starts from the first port again.
  void Restart() { nextPortIndex_ = 0; }
  // One step. True: a port was opened and its station is being identified.
  // False: no further port could be opened; the search has failed.
  bool OpenNext();

  enum class Progress {
    Running,  // the station on the open port is still being identified
    Found,    // the adapter is in its configuration state
    TryNext,  // no answer on this port: it was closed; take the next step
  };
  // What the link state means for the search, at a refresh.
  Progress OnRefresh();

  int NextPortIndex() const { return nextPortIndex_; }
  // The best link state reached in this run: 0 when it started, LINK_OPEN
  // once any port could be opened.
  int DetectionResult() const { return detectionResult_; }
  // The message of a failed search. device: the local station's product
  // name.
  std::string FailureText(const std::string& device) const;

 private:
  CComPort& port_;
  int nextPortIndex_ = 0;
  int detectionResult_ = 0;
};

}  // namespace k470
