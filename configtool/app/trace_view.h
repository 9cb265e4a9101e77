// CTraceView: the read-only text view of the V.24 trace pane, and the text
// the pane's Copy puts on the clipboard.
//
// The view keeps every byte it was given since the last Clear, exactly as
// received, except NUL: a one-byte text made of NUL is an empty text, and
// a NUL on the clipboard would cut the copy short for most programs that
// take it. What is kept is what Copy hands on. On the screen each byte is
// its single-byte (Windows-1252) character, nothing translated or left out,
// with one exception of layout: CR, LF and CR LF each end a line, so the
// adapter's CR LF is one line break and not two. A run of more than
// kTraceLineLimit bytes without a line end (line noise) goes on in a new
// line of the view.
//
// The text document behind the view costs several hundred bytes per
// paragraph once it has been laid out, and lays a paragraph out again for
// every insertion into it. So lines are gathered into paragraphs of up to
// kTraceParagraphLines lines (held together by line separators) and about
// kTraceParagraphLength characters: a long session takes some tens of bytes
// per received byte, and appending costs the same however long it grows.
//
// Bytes arrive one at a time. They are kept at once, but shown together
// when control returns to the event loop (which is also when the screen is
// painted): one insertion per batch instead of one per byte keeps a long
// session cheap. Showing keeps what the user is doing: the selection stays
// where it was, and the view stays at the lines it showed, unless it was
// scrolled back fewer than kTraceFollowLines lines from the end; then it
// follows the new text, as far back from the end as it was.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QRect>
#include <ctime>
#include <memory>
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
constexpr int kTraceParagraphLines = 32;
constexpr size_t kTraceParagraphLength = 2048;

class CTraceView {
 public:
  CTraceView();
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
  // Shows what has been appended and not shown yet, now.
  void Flush();
  void SetRunning(bool running) { running_ = running ? 1 : 0; }
  bool IsRunning() const { return running_ != 0; }
  // Empties the view.
  void Clear();
  // The bytes shown, exactly as received (NUL left out).
  const std::string& Text() const { return text_; }

  // Lines of the view as it lays them out (wrapped lines count each), and
  // the first line it shows (what has been shown; see Flush).
  int LineCount() const;
  int FirstVisibleLine() const;

 private:
  QPointer<QPlainTextEdit> edit_;
  int running_ = 1;
  std::string text_;
  // Characters waiting to be shown, and the object that owns the queued
  // call that will show them (it dies with the view, and the call with it).
  QString pending_;
  std::unique_ptr<QObject> flushContext_;
  bool flushQueued_ = false;
  // Ends the line being shown: a line separator within the paragraph, or a
  // new paragraph when this one is full.
  void EndLine();

  // Whether the last byte was CR (an LF right after it ends no further
  // line); the length of the view's last line, and the lines and
  // characters of its last paragraph.
  bool afterCr_ = false;
  size_t lineLength_ = 0;
  int paragraphLines_ = 0;
  size_t paragraphLength_ = 0;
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
