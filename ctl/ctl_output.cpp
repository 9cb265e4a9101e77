/*
 * Sends k470ctl's two output streams through one bounded queue to a writer thread of their own.
 * Each Buffer collects what its ostream is given and, at a line end or a flush, hands the text to
 * Push, filtered through ForTerminal when its descriptor is a terminal. Push counts the bytes and
 * drops whole chunks that would pass the limit, while Writer takes chunks in order under the
 * shared mutex and writes them without it. Drain waits on the eventfd the writer signals each time
 * it empties the queue, and the destructor flushes, sets quit and detaches the writer.
 */
#include "ctl/ctl_output.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

namespace k470 {

std::string ForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char code[8];
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes below 0x20 other than line feed and tab, and 0x7F, become their hex code in angle
    // brackets: ESC (0x1B) gives <1B>.
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
      std::snprintf(code, sizeof code, "<%02X>", c);
      out += code;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // A C1 control is 0xC2 followed by 0x80 to 0x9F; the ++i consumes that second byte, so C2 9B
      // becomes <9B> and the 0xC2 itself is not copied. A 0xC2 as the last byte is copied as it
      // is.
      std::snprintf(code, sizeof code, "<%02X>", static_cast<unsigned char>(text[++i]));
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

CtlOutput::CtlOutput(int outFd, int errFd, size_t limitBytes)
    : limit_(limitBytes),
      shared_(std::make_shared<Shared>()),
      outBuffer_(*this, outFd),
      errBuffer_(*this, errFd),
      out_(&outBuffer_),
      err_(&errBuffer_) {
  // Set before the thread is started below, so the writer sees this descriptor from its first
  // chunk on.
  shared_->doneFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  writer_ = std::thread(Writer, shared_);
}

CtlOutput::~CtlOutput() {
  // Flushing first queues any unfinished line before quit is set; the writer returns only once the
  // queue is empty, so these bytes are still written if it can.
  out_.flush();
  err_.flush();
  {
    std::lock_guard lock(shared_->mutex);
    shared_->quit = true;
  }
  shared_->ready.notify_all();
  // A writer stuck in a write keeps the shared state alive by itself.
  writer_.detach();
}

void CtlOutput::Push(int fd, std::string bytes) {
  if (bytes.empty()) return;
  {
    std::lock_guard lock(shared_->mutex);
    // A chunk that would take the queue past the limit is dropped whole and counted: with the
    // default 4194304, 4194000 queued and 500 more gives 4194500, so all 500 bytes are dropped.
    if (shared_->queued + bytes.size() > limit_) {
      shared_->dropped += bytes.size();
      return;
    }
    shared_->queued += bytes.size();
    shared_->chunks.push_back({fd, std::move(bytes)});
  }
  shared_->ready.notify_one();
}

size_t CtlOutput::Dropped() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->dropped;
}

bool CtlOutput::Drain(int stopFd, int limitMs) {
  out_.flush();
  err_.flush();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    {
      std::lock_guard lock(shared_->mutex);
      // Checked before each poll; a chunk finished after this check writes doneFd, so the poll
      // below still wakes.
      if (shared_->chunks.empty() && !shared_->writing) return true;
    }
    int timeoutMs = -1;
    if (limitMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      timeoutMs = static_cast<int>(left.count());
    }
    pollfd fds[2] = {{shared_->doneFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    const int ready = ::poll(fds, stopFd >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0 && fds[0].revents != 0) {
      uint64_t count = 0;
      // The read resets the eventfd counter, so the next poll waits for the next time the queue
      // runs dry.
      [[maybe_unused]] ssize_t n = ::read(shared_->doneFd, &count, sizeof count);
    }
    if (stopFd >= 0 && ready > 0 && fds[1].revents != 0) return false;
  }
}

void CtlOutput::Writer(std::shared_ptr<Shared> shared) {
  // Descriptors whose reader has gone (EPIPE and the like) get nothing more.
  int deadFds[2] = {-1, -1};
  std::unique_lock lock(shared->mutex);
  for (;;) {
    // With quit set the loop still takes chunks until none is left, and only then returns.
    shared->ready.wait(lock, [&] { return shared->quit || !shared->chunks.empty(); });
    if (shared->chunks.empty()) return;
    Chunk chunk = std::move(shared->chunks.front());
    shared->chunks.pop_front();
    // Marks a chunk in flight, so Drain does not take an empty queue for finished output while
    // these bytes are still being written.
    shared->writing = true;
    lock.unlock();
    const char* data = chunk.bytes.data();
    size_t left = chunk.bytes.size();
    const bool dead = chunk.fd == deadFds[0] || chunk.fd == deadFds[1];
    while (left > 0 && !dead) {
      const ssize_t n = ::write(chunk.fd, data, left);
      if (n < 0 && errno == EINTR) continue;
      // Any failure other than EINTR, or a write of nothing, marks the descriptor: the first into
      // slot 0, any later one into slot 1.
      if (n <= 0) {
        deadFds[deadFds[0] < 0 ? 0 : 1] = chunk.fd;
        break;
      }
      data += n;
      left -= static_cast<size_t>(n);
    }
    lock.lock();
    shared->writing = false;
    // Bytes leave the bound only after their write, so the limit also counts the chunk in flight.
    shared->queued -= chunk.bytes.size();
    if (shared->chunks.empty()) {
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(shared->doneFd, &one, sizeof one);
    }
  }
}

// ---- the streams' buffers ------------------------------------------------------------

CtlOutput::Buffer::Buffer(CtlOutput& owner, int fd) : owner_(owner), fd_(fd), terminal_(::isatty(fd) == 1) {}

CtlOutput::Buffer::int_type CtlOutput::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending_ += traits_type::to_char_type(c);
  if (pending_.back() == '\n') sync();
  return c;
}

std::streamsize CtlOutput::Buffer::xsputn(const char* s, std::streamsize n) {
  pending_.append(s, static_cast<size_t>(n));
  // Whole lines go at once; a line's pieces wait for its end or a flush.
  if (!pending_.empty() && pending_.find('\n') != std::string::npos) sync();
  return n;
}

int CtlOutput::Buffer::sync() {
  // Whole lines (or what a flush hands over) are filtered, so a UTF-8
  // sequence is cut only where a writer flushed in its middle.
  owner_.Push(fd_, terminal_ ? ForTerminal(pending_) : std::move(pending_));
  pending_.clear();
  return 0;
}

}  // namespace k470
