// k470ctl's standard output and standard error, written by a thread of
// their own. A terminal stopped with Ctrl+S or a pipe whose reader stalls
// blocks that thread only: the loop goes on, hears signals and returns the
// adapter to its operating state whatever the reader does.
//
// Both streams go through one queue, so what they say stays in the order it
// was said (a terminal shows both). The queue is bounded: past the bound
// further text is dropped and counted, and the end says how much.
//
// A stream that is a terminal gets its text through ForTerminal: names and
// product texts come from the adapter, and a control sequence in one must
// not move the cursor, recolour or retitle the user's terminal. Files and
// pipes get the bytes as they are (they are data).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

namespace k470 {

// A text as a terminal may be given it: the control characters but line
// feed and tab, DEL and the C1 controls (U+0080 to U+009F in UTF-8) written
// as <1B>, <7F>, <9B>; everything else unchanged.
std::string ForTerminal(std::string_view text);

class CtlOutput {
 public:
  // outFd and errFd are written (not owned); limitBytes bounds what waits
  // to be written.
  CtlOutput(int outFd, int errFd, size_t limitBytes = 4u << 20);
  // Waits for nothing: a writer still blocked is left behind (the process
  // is about to end).
  ~CtlOutput();
  CtlOutput(const CtlOutput&) = delete;
  CtlOutput& operator=(const CtlOutput&) = delete;

  std::ostream& Out() { return out_; }
  std::ostream& Err() { return err_; }

  // Waits until everything has been written (or the reader has gone),
  // until stopFd becomes readable (-1: no such descriptor) or, with
  // limitMs >= 0, that long. True when all was written.
  bool Drain(int stopFd, int limitMs = -1);
  // Bytes that were dropped because the queue was full.
  size_t Dropped() const;

 private:
  struct Chunk {
    int fd;
    std::string bytes;
  };
  struct Shared {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Chunk> chunks;
    size_t queued = 0;
    size_t dropped = 0;
    bool writing = false;  // the writer holds a chunk
    bool quit = false;
    int doneFd = -1;  // an eventfd: readable when the queue has run dry
  };
  class Buffer final : public std::streambuf {
   public:
    Buffer(CtlOutput& owner, int fd);

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    CtlOutput& owner_;
    int fd_;
    bool terminal_;
    std::string pending_;
  };

  void Push(int fd, std::string bytes);
  static void Writer(std::shared_ptr<Shared> shared);

  size_t limit_;
  // Shared with the writer, which may outlive this object when it is stuck.
  std::shared_ptr<Shared> shared_;
  Buffer outBuffer_;
  Buffer errBuffer_;
  std::ostream out_;
  std::ostream err_;
  std::thread writer_;
};

}  // namespace k470
