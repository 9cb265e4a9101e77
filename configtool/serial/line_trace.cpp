/*
 * Records the serial conversation as trace lines. CTracingSerialSystem::Open wraps each line the
 * inner system opens in a TracingLine, which traces signal changes, writes, closes and drop counts
 * and also stands in as the reader's sink, so received bytes and device loss are traced before
 * they reach the real sink. CLineTrace stamps every entry, under one mutex, with milliseconds
 * since its first clock reading. Received bytes gather in pending_ until a send, an event, a flush
 * or a long line ends them, so the output keeps the order of the calls.
 */
#include "configtool/serial/line_trace.h"

#include "configtool/platform/text.h"

namespace k470 {
namespace {

constexpr size_t kLongLine = 160;

class TracingLine final : public ISerialLine, private IReceiveSink {
 public:
  TracingLine(std::unique_ptr<ISerialLine> inner, CLineTrace& trace, std::string name)
      : inner_(std::move(inner)), trace_(trace), name_(std::move(name)) {}
  ~TracingLine() override = default;

  bool Configure() override { return inner_->Configure(); }
  bool SetDtr(bool on) override {
    trace_.Event(on ? "DTR on" : "DTR off");
    return inner_->SetDtr(on);
  }
  bool SetRts(bool on) override {
    trace_.Event(on ? "RTS on" : "RTS off");
    return inner_->SetRts(on);
  }
  bool GetModemStatus(uint32_t& status) override { return inner_->GetModemStatus(status); }
  bool SetHandshake(bool on) override {
    trace_.Event(on ? "RTS/CTS handshake on" : "RTS/CTS handshake off");
    return inner_->SetHandshake(on);
  }
  bool Purge() override { return inner_->Purge(); }
  WriteResult Write(const uint8_t* data, size_t length) override {
    trace_.Sent(data, length);
    return inner_->Write(data, length);
  }
  // sink_ is set before the inner reader starts, since that reader may call OnReceived at once on
  // its own thread.
  bool StartReader(IReceiveSink* sink) override {
    sink_ = sink;
    return inner_->StartReader(this);
  }
  bool StartReaderOnLoop(IReceiveSink* sink, IHost& loop) override {
    sink_ = sink;
    return inner_->StartReaderOnLoop(this, loop);
  }
  void PauseReader() override { inner_->PauseReader(); }
  // The inner line closes first, so its last activity is traced before the close event.
  void Close() override {
    inner_->Close();
    trace_.Event("close " + name_);
  }
  void NoteDropped(uint64_t bytes) override {
    inner_->NoteDropped(bytes);
    trace_.Event(Format("%llu received bytes dropped: the program could not keep up",
                        static_cast<unsigned long long>(bytes)));
  }

 private:
  void OnReceived(const uint8_t* data, size_t length) override {
    trace_.Received(data, length);
    sink_->OnReceived(data, length);
  }
  void OnDeviceLost() override {
    trace_.Event("device lost");
    sink_->OnDeviceLost();
  }

  std::unique_ptr<ISerialLine> inner_;
  CLineTrace& trace_;
  std::string name_;
  IReceiveSink* sink_ = nullptr;
};

}  // namespace

CLineTrace::CLineTrace(std::function<uint64_t()> clockMs, std::function<void(const std::string&)> sink)
    : clock_(std::move(clockMs)), sink_(std::move(sink)) {}

// Bytes still gathered reach the sink rather than being lost with the object.
CLineTrace::~CLineTrace() { Flush(); }

std::string CLineTrace::Readable(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      text += "<CR>";
    } else if (c == '\n') {
      text += "<LF>";
    } else if (c < 0x20 || c == 0x7F) {
      text += Format("<%02X>", c);
    } else if (c == '<') {
      // So a received "<CR>" cannot pass for a carriage return.
      text += "<3C>";
    } else {
      text += Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(&c), 1));
    }
  }
  return text;
}

// The first reading becomes time zero; every later stamp is relative to it.
uint64_t CLineTrace::NowLocked() {
  const uint64_t now = clock_();
  if (!started_) {
    started_ = true;
    start_ = now;
  }
  return now - start_;
}

// atMs 2204 prints as "      2.204" (seconds padded to seven places, then milliseconds) followed
// by the direction and text.
void CLineTrace::WriteLocked(uint64_t atMs, char direction, std::string_view text) {
  sink_(Format("%7llu.%03llu %c ", static_cast<unsigned long long>(atMs / 1000),
               static_cast<unsigned long long>(atMs % 1000), direction) +
        std::string(text));
}

void CLineTrace::FlushLocked() {
  if (pending_.empty()) return;
  // The gathered bytes carry the time their first byte came, not the time of the flush.
  WriteLocked(pendingSince_, '<', Readable(pending_));
  pending_.clear();
}

void CLineTrace::Sent(const uint8_t* data, size_t length) {
  std::lock_guard guard(mutex_);
  // The send's time is taken before the flush, so the flushed answer keeps its own earlier stamp
  // and sorts before the send.
  const uint64_t at = NowLocked();
  FlushLocked();
  WriteLocked(at, '>', Readable(std::string_view(reinterpret_cast<const char*>(data), length)));
}

void CLineTrace::Received(const uint8_t* data, size_t length) {
  std::lock_guard guard(mutex_);
  const uint64_t at = NowLocked();
  for (size_t i = 0; i < length; ++i) {
    if (pending_.empty()) pendingSince_ = at;
    pending_ += static_cast<char>(data[i]);
    // One line per answer as a rule: what arrives between two sends; a
    // long stream (a garbling adapter) is cut at its line feeds.
    if (data[i] == '\n' && pending_.size() >= kLongLine) FlushLocked();
  }
}

void CLineTrace::Event(std::string_view what) {
  std::lock_guard guard(mutex_);
  const uint64_t at = NowLocked();
  FlushLocked();
  WriteLocked(at, '*', what);
}

void CLineTrace::Flush() {
  std::lock_guard guard(mutex_);
  FlushLocked();
}

// A failed open is traced with the inner system's detail and leaves nothing to wrap.
std::unique_ptr<ISerialLine> CTracingSerialSystem::Open(const std::string& name, OpenFailure& failure) {
  std::unique_ptr<ISerialLine> line = inner_.Open(name, failure);
  if (line == nullptr) {
    trace_.Event("cannot open " + name + (failure.detail.empty() ? std::string() : ": " + failure.detail));
    return nullptr;
  }
  trace_.Event("open " + name);
  return std::make_unique<TracingLine>(std::move(line), trace_, name);
}

}  // namespace k470
