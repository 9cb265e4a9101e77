/*
 * Builds the hint sentences appended to port-failure messages and drives the adapter search one
 * step at a time. The hint functions read only the port's last OpenFailure, and WithPortHint joins
 * them. PortOpenFailureText and CAdapterSearch::FailureText choose the leading message and pass it
 * through WithPortHint. CAdapterSearch keeps the next port index and the best result of a run:
 * OpenNext opens a port, and OnRefresh reads the link state at each refresh and moves the index
 * past a port that does not answer.
 */
#include "configtool/operations/adapter_search.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "configtool/platform/text.h"
#include "configtool/res/string_table.h"
#include "configtool/serial/posix_serial.h"

namespace k470 {

std::string AccessHint(const OpenFailure& failure, const std::function<std::string(const std::string&)>& groupOf) {
  // The hint applies only to a denied open with EACCES or EPERM on a known device; any other
  // failure yields an empty string.
  if (failure.error != OpenError::AccessDenied) return std::string();
  if (failure.sysErrno != EACCES && failure.sysErrno != EPERM) return std::string();
  if (failure.device.empty()) return std::string();
  const std::string group = groupOf ? groupOf(failure.device) : DeviceGroup(failure.device);
  // Joining root's group would be the wrong advice: such a device is meant
  // for no ordinary user, and only the administrator can change that.
  if (group.empty() || group == "root") {
    return Format(LoadString(IDS_GEN_ACCESS_HINT_NO_GROUP).c_str(), failure.device.c_str());
  }
  return Format(LoadString(IDS_GEN_ACCESS_HINT).c_str(), failure.device.c_str(), group.c_str(), group.c_str());
}

std::string NetworkHint(const OpenFailure& failure) {
  std::string reason;
  switch (failure.network) {
    case NetworkFailure::None:
      return std::string();
    case NetworkFailure::BadAddress:
      // A bad address returns its own sentence directly, without the common device-and-reason
      // wrapper at the end.
      return Format(LoadString(IDS_GEN_NET_BAD_ADDRESS).c_str(), failure.device.c_str());
    case NetworkFailure::UnknownHost:
      reason = LoadString(IDS_GEN_NET_UNKNOWN_HOST);
      break;
    case NetworkFailure::Refused:
      reason = LoadString(IDS_GEN_NET_REFUSED);
      break;
    case NetworkFailure::Unreachable:
      reason = LoadString(IDS_GEN_NET_UNREACHABLE);
      break;
    case NetworkFailure::TimedOut: {
      const int ms = std::max(failure.timeoutMs, 0);
      const std::string seconds =
          ms % 1000 == 0 ? Format("%d s", ms / 1000) : Format("%d,%d s", ms / 1000, (ms % 1000 + 50) / 100 % 10);
      reason = Format(LoadString(IDS_GEN_NET_TIMED_OUT).c_str(), seconds.c_str());
      break;
    }
    case NetworkFailure::NotRfc2217:
      reason = LoadString(IDS_GEN_NET_NOT_RFC2217);
      break;
    case NetworkFailure::Closed:
      reason = failure.serverText.empty()
                   ? LoadString(IDS_GEN_NET_CLOSED)
                   : Format(LoadString(IDS_GEN_NET_CLOSED_SAYING).c_str(), failure.serverText.c_str());
      break;
    case NetworkFailure::Other:
      reason = Format(LoadString(IDS_GEN_NET_SYSTEM_ERROR).c_str(), failure.sysErrno, std::strerror(failure.sysErrno));
      break;
  }
  return Format(LoadString(IDS_GEN_NET_HINT).c_str(), failure.device.c_str(), reason.c_str());
}

std::string HolderHint(const OpenFailure& failure) {
  // A stale lock is checked first and needs only the lock file's name, not the device or a holder.
  if (failure.error == OpenError::StaleLock && !failure.lockFile.empty()) {
    return Format(LoadString(IDS_GEN_STALE_LOCK_HINT).c_str(), failure.lockFile.c_str());
  }
  if (failure.error != OpenError::InUse || failure.holderPid <= 0 || failure.device.empty()) return std::string();
  if (failure.holderProgram.empty()) {
    return Format(LoadString(IDS_GEN_IN_USE_HINT_NO_NAME).c_str(), failure.device.c_str(), failure.holderPid);
  }
  return Format(LoadString(IDS_GEN_IN_USE_HINT).c_str(), failure.device.c_str(), failure.holderProgram.c_str(),
                failure.holderPid);
}

// A network port whose lines read as off may only have a server that passes
// none on: the name with the option that counts them as on.
std::string SilentLinesHint(const OpenFailure& failure, const std::string& portName) {
  // A name that already has a query part gets no hint, so "?lines=ignore" is never appended after
  // an existing option.
  if (!failure.modemLinesSilent || portName.empty() || portName.find('?') != std::string::npos) return std::string();
  const std::string ignoring = portName + "?lines=ignore";
  return Format(LoadString(IDS_GEN_NET_NO_LINES_HINT).c_str(), portName.c_str(), ignoring.c_str());
}

std::string WithPortHint(std::string text, const CComPort& port) {
  const OpenFailure& failure = port.LastOpenFailure();
  std::string access = AccessHint(failure);
  // The network sentence is tried only when there is no access sentence, so at most one of the two
  // appears.
  if (access.empty()) access = NetworkHint(failure);
  // The hints follow in a fixed order, each after a single space; empty ones are skipped, so text
  // comes back unchanged when none applies.
  for (const std::string& hint : {access, HolderHint(failure), SilentLinesHint(failure, port.GetCurrentPort())}) {
    if (!hint.empty()) text += " " + hint;
  }
  return text;
}

std::string PortOpenFailureText(const CComPort& port, LinkState state, const std::string& device) {
  if (state == LINK_NO_STATION) {
    return WithPortHint(Format(LoadString(IDS_MSG_NO_STATION_FOUND).c_str(), device.c_str(), device.c_str()), port);
  }
  // Nobody uses the port; a leftover file is in the way.
  if (port.LastOpenFailure().error == OpenError::StaleLock) {
    return WithPortHint(LoadString(IDS_GEN_PORT_NOT_AVAILABLE_STALE), port);
  }
  return WithPortHint(LoadString(IDS_GEN_PORT_NOT_AVAILABLE), port);
}

bool ReopenSettled(CComPort& port) {
  const LinkState state = port.GetState();
  // The close happens before the test, so a no-answer outcome both ends the re-open and leaves the
  // port closed.
  if (state == LINK_NO_ANSWER) port.Close(false);
  return state == LINK_NO_PORT || state == LINK_NO_STATION || state == LINK_NO_ANSWER || state == LINK_CONFIG;
}

bool CAdapterSearch::OpenNext() {
  if (nextPortIndex_ == 0) detectionResult_ = 0;
  if (port_.OpenFirstAvailable(nextPortIndex_)) {
    detectionResult_ = LINK_OPEN;
    return true;
  }
  // Once any port of this run has opened, the result stays LINK_OPEN; otherwise it takes the
  // port's current state for FailureText.
  if (detectionResult_ != LINK_OPEN) detectionResult_ = port_.GetState();
  return false;
}

CAdapterSearch::Progress CAdapterSearch::OnRefresh() {
  switch (port_.GetState()) {
    case LINK_NO_ANSWER: {
      // Something answers the line signals on this port but not our
      // commands: go on with the next port of the list.
      const int current = port_.IndexOfCurrentPort();
      // When the current port is not in the list, the index moves to the list's size, past its
      // last entry.
      nextPortIndex_ = current >= 0 ? current + 1 : static_cast<int>(port_.GetPortNames().size());
      port_.Close(true);
      return Progress::TryNext;
    }
    case LINK_CONFIG:
      return Progress::Found;
    default:
      return Progress::Running;
  }
}

std::string CAdapterSearch::FailureText(const std::string& device) const {
  // LINK_IDLE or LINK_NO_PORT means no port could be used; any other result, including LINK_OPEN,
  // reports that no station was found.
  if (detectionResult_ == LINK_IDLE || detectionResult_ == LINK_NO_PORT) {
    return WithPortHint(Format(LoadString(IDS_GEN_NO_PORT_AVAILABLE).c_str(), device.c_str()), port_);
  }
  return WithPortHint(Format(LoadString(IDS_MSG_NO_STATION_FOUND).c_str(), device.c_str(), device.c_str()), port_);
}

}  // namespace k470
