// Appending to the V.24 trace view while it already holds a long session.
// The adapter's bytes reach the view one at a time, in blocks of at most 80
// (one receive notice each); between blocks the program's loop has its
// turn: the view shows the block, and paints.
// What is measured is the cost of one received byte:
//
//   BM_TraceAppendFollowing/N   the view at its end (it follows), N bytes
//                               of conversation already in it
//   BM_TraceAppendScrolledBack/N  the user reads an early part meanwhile
//   BM_TraceAppendNoise/N       line noise without any line end
//   BM_TraceAppendRepainted/N   as Following, with the repaint after each
//                               block that the event loop would do
//
// The counter resident_mib is the process's resident memory with the
// session in the view.
//
// The target: the cost per byte does not grow with N; an adapter at
// 19200 bit/s sends 1920 bytes per second, so anything below some
// microseconds per byte leaves the program idle.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWidget>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "configtool/app/trace_view.h"

namespace {

using k470::CTraceView;

// A realistic stretch of the conversation: echoes, information lines,
// result words, CR LF.
std::string Conversation(size_t bytes) {
  static const std::string block =
      "AT+KDV24#C\r\r\n3\r\n\r\nOK\r\n"
      "AT+KDV24#I0\r\r\n72\r\n\r\nOK\r\n"
      "AT+KDV24#I1\r\r\n88\r\n\r\nOK\r\n"
      "AT+KDV24#R1\r\r\n0=Werkstatt\r\n1=\r\n2=\r\n3=\r\n4=\r\n5=\r\n\r\nOK\r\n"
      "AT+KDV24#P1\r\r\n0=0\r\n1=0\r\n2=0\r\n3=0\r\n4=0\r\n5=0\r\n\r\nOK\r\n";
  std::string text;
  text.reserve(bytes + block.size());
  while (text.size() < bytes) text += block;
  text.resize(bytes);
  return text;
}

std::string Noise(size_t bytes) {
  std::string text(bytes, '\0');
  uint32_t x = 12345;
  for (char& c : text) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(0x20 + (x >> 16) % 0x5F);
  }
  return text;
}

double ResidentMib() {
  long pages = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The view at the size it has on the sheet, in a shown window.
struct Rig {
  QWidget window;
  CTraceView view;
  Rig() {
    window.resize(740, 450);
    view.Create(&window, QRect(451, 5, 261, 408));
    window.show();
  }
};

enum class Mode { Following, ScrolledBack, Noise, Repainted };

void Run(benchmark::State& state, Mode mode) {
  Rig rig;
  const size_t prefill = static_cast<size_t>(state.range(0));
  const std::string incoming = mode == Mode::Noise ? Noise(64 * 1024) : Conversation(64 * 1024);
  rig.view.AppendText(mode == Mode::Noise ? Noise(prefill) : Conversation(prefill));
  rig.view.Flush();
  QScrollBar* bar = rig.view.Widget()->verticalScrollBar();
  QCoreApplication::processEvents();
  if (mode == Mode::ScrolledBack) bar->setValue(bar->maximum() / 3);

  size_t at = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    // One receive notice: up to 80 bytes, each appended on its own.
    for (int i = 0; i < 80; ++i) {
      rig.view.AppendText(std::string_view(&incoming[at], 1));
      at = (at + 1) % incoming.size();
    }
    bytes += 80;
    // The loop's turn: the queued showing, and in one mode the painting.
    if (mode == Mode::Repainted) {
      QCoreApplication::processEvents();
    } else {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
  }
  state.SetBytesProcessed(bytes);
  // Seconds per byte.
  state.counters["per_byte"] =
      benchmark::Counter(80, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  if (mode == Mode::ScrolledBack) state.counters["stayed"] = bar->value() == bar->maximum() ? 0 : 1;
  state.counters["resident_mib"] = ResidentMib();
}

// Memory a session takes in the view: N bytes arriving in notices of 80,
// each shown before the next. Reported per byte of trace.
void BM_TraceMemory(benchmark::State& state) {
  const size_t total = static_cast<size_t>(state.range(0));
  const std::string incoming = Conversation(total);
  double perByte = 0;
  for (auto _ : state) {
    const double before = ResidentMib();
    Rig rig;
    for (size_t at = 0; at < total; at += 80) {
      rig.view.AppendText(std::string_view(incoming).substr(at, 80));
      QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    perByte = (ResidentMib() - before) * 1024.0 * 1024.0 / static_cast<double>(total);
  }
  state.counters["resident_bytes_per_byte"] = perByte;
}

void BM_TraceAppendFollowing(benchmark::State& state) { Run(state, Mode::Following); }
void BM_TraceAppendScrolledBack(benchmark::State& state) { Run(state, Mode::ScrolledBack); }
void BM_TraceAppendNoise(benchmark::State& state) { Run(state, Mode::Noise); }
void BM_TraceAppendRepainted(benchmark::State& state) { Run(state, Mode::Repainted); }

}  // namespace

BENCHMARK(BM_TraceMemory)->Arg(500000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraceAppendFollowing)->Arg(0)->Arg(100000)->Arg(500000)->Arg(2000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TraceAppendScrolledBack)->Arg(100000)->Arg(2000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TraceAppendNoise)->Arg(0)->Arg(500000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TraceAppendRepainted)->Arg(0)->Arg(500000)->Arg(2000000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
