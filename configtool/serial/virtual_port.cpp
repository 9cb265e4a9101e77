/*
 * This file simulates a serial device inside the process. VirtualSerialSystem finds a VirtualPort
 * by name and, after its fault and presence checks, hands out a VirtualLine. As a friend, the
 * VirtualLine changes the port's line state, records each change as a LineEvent and tells the
 * attached far end. Bytes from the far end collect in the port's input buffer and reach the sink
 * in blocks of up to 80 bytes while a reader runs. Unplug marks an open line dead, and its calls
 * fail until it is closed.
 */
#include "configtool/serial/virtual_port.h"

#include <algorithm>
#include <cerrno>

#include "configtool/serial/port_names.h"

namespace k470 {
namespace {

constexpr size_t kInputBufferSize = 8192;
// This matches the at most 80 bytes per OnReceived that IReceiveSink promises.
constexpr size_t kBlockSize = 80;

}  // namespace

// The program's handle on a virtual port.
class VirtualLine : public ISerialLine {
 public:
  // Each new line clears lineDead_ and counts an open; Open hands one out only when the port is
  // present and not already open.
  explicit VirtualLine(VirtualPort* port) : port_(port) {
    port_->lineDead_ = false;
    port_->open_ = true;
    ++port_->openCount_;
    port_->Record('O', true);
    if (port_->farEnd_) port_->farEnd_->OnHostOpenChanged(true);
  }
  // Close does nothing the second time, so calling Close before destruction is harmless.
  ~VirtualLine() override { Close(); }

  bool Configure() override {
    if (Dead() || port_->failConfigure_) return false;
    // The handshake goes off here without an 'H' event, while the purge records 'P'.
    port_->handshake_ = false;
    Purge();
    return true;
  }

  bool SetDtr(bool on) override {
    if (Dead()) return false;
    SetLines(on, port_->rts_);
    return true;
  }

  bool SetRts(bool on) override {
    if (Dead()) return false;
    SetLines(port_->dtr_, on);
    return true;
  }

  bool GetModemStatus(uint32_t& status) override {
    if (Dead()) return false;
    bool dsr = !port_->hasModemLines_ || port_->dsr_;
    bool cts = !port_->hasModemLines_ || port_->cts_;
    status = (dsr ? MS_DSR_ON : 0) | (cts ? MS_CTS_ON : 0);
    return true;
  }

  bool SetHandshake(bool on) override {
    if (Dead()) return false;
    if (port_->handshake_ != on) {
      port_->handshake_ = on;
      port_->Record('H', on);
    }
    return true;
  }

  bool Purge() override {
    if (Dead()) return false;
    port_->input_.clear();
    port_->Record('P', true);
    return true;
  }

  WriteResult Write(const uint8_t* data, size_t length) override {
    if (Dead()) return WriteResult::Failed;
    // A forced failure takes precedence over the handshake check. A failed write adds nothing to
    // written_ and tells the far end nothing.
    if (port_->writeResult_ != WriteResult::Written) return port_->writeResult_;
    // With the handshake on, the driver holds the bytes back while CTS is
    // off; the write times out.
    if (port_->handshake_ && port_->hasModemLines_ && !port_->cts_) return WriteResult::FailedAfterWait;
    port_->written_.append(reinterpret_cast<const char*>(data), length);
    if (port_->farEnd_) port_->farEnd_->OnHostBytes(data, length);
    return WriteResult::Written;
  }

  bool StartReader(IReceiveSink* sink) override {
    if (Dead()) return false;
    port_->sink_ = sink;
    // Bytes that waited in input_ while the reader was paused go out at once.
    port_->Deliver();
    return true;
  }

  void PauseReader() override {
    if (port_ != nullptr) port_->sink_ = nullptr;
  }

  void Close() override {
    if (port_ == nullptr) return;
    VirtualPort* port = port_;
    // port_ is cleared first, so every later call on this line sees Dead and a second Close
    // returns at once.
    port_ = nullptr;
    port->sink_ = nullptr;
    port->open_ = false;
    port->handshake_ = false;
    port->lineDead_ = false;
    // Closing the device drops DTR and RTS.
    if (port->dtr_ || port->rts_) {
      port->dtr_ = port->rts_ = false;
      // Both events are recorded even when only one of the lines was on.
      port->Record('D', false);
      port->Record('R', false);
      if (port->farEnd_) port->farEnd_->OnHostLines(false, false);
    }
    port->input_.clear();
    port->Record('O', false);
    if (port->farEnd_) port->farEnd_->OnHostOpenChanged(false);
  }

 private:
  bool Dead() const { return port_ == nullptr || port_->lineDead_; }
  void SetLines(bool dtr, bool rts) {
    bool changed = false;
    if (port_->dtr_ != dtr) {
      port_->dtr_ = dtr;
      port_->Record('D', dtr);
      changed = true;
    }
    if (port_->rts_ != rts) {
      port_->rts_ = rts;
      port_->Record('R', rts);
      changed = true;
    }
    // The far end hears once, with both values, even when both lines changed.
    if (changed && port_->farEnd_) port_->farEnd_->OnHostLines(dtr, rts);
  }

  VirtualPort* port_;
};

VirtualPort::VirtualPort(std::string name, const VirtualClock* clock) : name_(std::move(name)), clock_(clock) {}

VirtualPort::~VirtualPort() = default;

void VirtualPort::Record(char what, bool on) { events_.push_back({clock_ ? clock_->Now() : 0, what, on}); }

void VirtualPort::SetDsr(bool on) { dsr_ = on; }

void VirtualPort::Unplug() {
  present_ = false;
  input_.clear();
  // Only an open, live line loses DSR and CTS; a closed port keeps them.
  if (!open_ || lineDead_) return;
  lineDead_ = true;
  dsr_ = cts_ = false;
  IReceiveSink* sink = sink_;
  // sink_ is cleared before the call, so the loss is reported once and Deliver sends nothing more.
  sink_ = nullptr;
  if (sink != nullptr) sink->OnDeviceLost();
}

void VirtualPort::SetCts(bool on) { cts_ = on; }

void VirtualPort::SendToHost(std::string_view bytes) {
  SendToHost(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void VirtualPort::SendToHost(const uint8_t* data, size_t length) {
  // Nothing reaches a closed port, or one whose device is gone.
  if (!open_ || lineDead_) return;
  // Excess bytes are cut off, not queued: with 8100 bytes waiting, 200 sent keep 92 and lose 108.
  size_t room = kInputBufferSize - std::min(kInputBufferSize, input_.size());
  input_.append(reinterpret_cast<const char*>(data), std::min(length, room));
  Deliver();
}

void VirtualPort::Deliver() {
  // A sink that sends back from inside OnReceived must not recurse.
  if (delivering_) return;
  delivering_ = true;
  // sink_ is read again on each turn, so a sink that pauses inside OnReceived leaves the rest in
  // input_.
  while (sink_ != nullptr && !input_.empty()) {
    size_t n = std::min(kBlockSize, input_.size());
    // The block is copied out so that input_ may grow from within the callback without moving the
    // bytes being delivered.
    std::string block = input_.substr(0, n);
    input_.erase(0, n);
    sink_->OnReceived(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  }
  delivering_ = false;
}

VirtualPort& VirtualSerialSystem::AddPort(const std::string& name) {
  ports_.push_back(std::make_unique<VirtualPort>(name, clock_));
  return *ports_.back();
}

VirtualPort* VirtualSerialSystem::Find(const std::string& name) {
  for (auto& port : ports_) {
    if (port->Name() == name) return port.get();
  }
  return nullptr;
}

std::vector<std::string> VirtualSerialSystem::EnumeratePorts() {
  std::vector<std::string> names;
  for (auto& port : ports_) {
    // AddPort allows repeated names; the list keeps the first, and Find returns the first port
    // with that name.
    if (std::find(names.begin(), names.end(), port->Name()) == names.end()) names.push_back(port->Name());
  }
  return names;
}

std::unique_ptr<ISerialLine> VirtualSerialSystem::Open(const std::string& name, OpenFailure& failure) {
  failure = OpenFailure{};
  failure.device = name;
  // The checks run in this order: unknown name, forced error, absent network port, absent device,
  // already open.
  VirtualPort* port = Find(name);
  if (port == nullptr) {
    failure.error = OpenError::NotFound;
    failure.detail = name + ": no such port";
    return nullptr;
  }
  if (port->openError_ != OpenError::None) {
    failure.error = port->openError_;
    failure.detail = name + ": open refused";
    return nullptr;
  }
  // An absent network port stands for a server that is gone, so it fails as a refused connection
  // rather than a missing device.
  if (!port->present_ && IsNetworkPortName(name)) {
    failure.error = OpenError::NoConnection;
    failure.network = NetworkFailure::Refused;
    failure.sysErrno = ECONNREFUSED;
    failure.detail = name + ": connection refused";
    return nullptr;
  }
  if (!port->present_) {
    failure.error = OpenError::NotFound;
    failure.sysErrno = ENOENT;
    failure.detail = name + ": unplugged";
    return nullptr;
  }
  // Only one line per port can be open at a time.
  if (port->IsOpen()) {
    failure.error = OpenError::InUse;
    failure.detail = name + ": already open";
    return nullptr;
  }
  return std::make_unique<VirtualLine>(port);
}

PortPresence VirtualSerialSystem::Presence(const std::string& name) {
  // Nothing tells whether a server is there short of connecting to it.
  if (IsNetworkPortName(name)) return PortPresence::Unknown;
  VirtualPort* port = Find(name);
  return port != nullptr && port->Present() ? PortPresence::Present : PortPresence::Absent;
}

}  // namespace k470
