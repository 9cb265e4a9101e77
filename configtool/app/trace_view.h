// CTraceView: the read-only text view of the V.24 trace pane, and the text
// the pane's Copy puts on the clipboard.
//
// The view keeps every byte it was given since the last Clear, exactly as
// received; that is what Copy hands on. On the screen each byte is its
// single-byte (Windows-1252) character, nothing translated or left out,
// with one exception of layout: CR, LF and CR LF each end a line, so the
// adapter's CR LF is one line break and not two. A run of more than
// kTraceLineLimit bytes without a line end (line noise) goes on in a new
// line of the view, so that appending costs the same however long the
// trace grows.
//
// Appending keeps what the user is doing: the selection stays where it was,
// and the view stays at the lines it showed, unless it was within
// kTraceFollowLines lines of the end; then it follows the new text.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QRect>
#include <ctime>
#include <string>
#include <string_view>

class QWidget;

namespace k470 {

// Control ids of the pane.
constexpr uint32_t IDC_TRACE_VIEW = 4711;
constexpr uint32_t IDC_TRACE_COPY = 4712;
constexpr uint32_t IDC_TRACE_CLEAR = 4713;
constexpr uint32_t IDC_TRACE_PAUSE = 4714;

constexpr int kTraceFollowLines = 25;
constexpr size_t kTraceLineLimit = 1024;

class CTraceView {
 public:
  CTraceView() = default;
  ~CTraceView();
  CTraceView(const CTraceView&) = delete;
  CTraceView& operator=(const CTraceView&) = delete;

  // Makes the view's window: a child of parent at rect (parent's
  // coordinates), white fixed-pitch text of 10 points on blue, read-only.
  void Create(QWidget* parent, const QRect& rect);
  bool HasWindow() const { return edit_ != nullptr; }
  QPlainTextEdit* Widget() const { return edit_; }

  // Appends received bytes. Without a window, or while paused, they are
  // dropped: a paused trace loses what arrives meanwhile.
  void AppendText(std::string_view bytes);
  void SetRunning(bool running) { running_ = running ? 1 : 0; }
  bool IsRunning() const { return running_ != 0; }
  // Empties the view.
  void Clear();
  // The bytes shown, exactly as received.
  const std::string& Text() const { return text_; }

  // Lines of the view as it lays them out (wrapped lines count each), and
  // the first line it shows.
  int LineCount() const;
  int FirstVisibleLine() const;

 private:
  QPointer<QPlainTextEdit> edit_;
  int running_ = 1;
  std::string text_;
  // Whether the last byte was CR (an LF right after it ends no further
  // line), and the length of the view's last line.
  bool afterCr_ = false;
  size_t lineLength_ = 0;
};

// The family of the trace: "Courier New" where it is installed, otherwise
// the pinned fixed-pitch family.
QString TraceFontFamily();

// The date line's text: "%a %d.%m.%Y %H:%M:%S" of time in local time, in
// the POSIX locale whatever the program's locale is.
std::string FormatTraceDate(std::time_t time);

// What Copy puts on the clipboard: a header naming product, date, program
// version and firmware, the trace, and a footer, with CR LF line ends. All
// texts UTF-8.
struct TraceHeader {
  std::string product;
  std::string date;
  std::string version;
  std::string firmware;
};
std::string BuildTraceClipboardText(const TraceHeader& header, std::string_view trace);

}  // namespace k470
