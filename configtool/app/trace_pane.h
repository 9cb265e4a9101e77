// CTracePane: the V.24 trace pane at the right of the main sheet - the
// trace view and its three buttons "Pause" (toggling with "Resume"),
// "Clear" and "Copy". The sheet makes it once, on its first refresh under
// "v24trace"; before that, and without the switch, nothing is traced.
//
// The window grows by kTracePaneWidth pixels; the view and the buttons sit
// at fixed distances from the right and bottom edges of the window, in the
// coordinates of its client area:
//
//   view   (W - 271, 5) to (W - 10, H - 60)
//   Pause  (W - 250, H - 55) to (W - 174, H - 32)
//   Clear  (W - 168, H - 55) to (W - 92, H - 32)
//   Copy   (W - 86, H - 55) to (W - 10, H - 32)
//
// W and H are the window's outer size after the widening as the pane was
// drawn for it: the client area plus a dialog frame of kTraceFrameSide
// pixels left and right, so the view starts just right of the pages; and H
// such that the buttons stand in the row of OK and Abbrechen (H - 55 is
// the row's top). The sheet's row is laid out in dialog units of its font,
// so a frame of fixed size above and below would put the pane's buttons
// some pixels off that row. Without a row to stand in, H is the client
// area plus a frame of kTraceFrameTop pixels above (caption included) and
// kTraceFrameSide below. Linux window managers draw frames of any size, or
// none, so their frame is not used.
#pragma once

#include <QPointer>
#include <QPushButton>
#include <string>

#include "configtool/app/trace_view.h"
#include "configtool/platform/host.h"

class QWidget;

namespace k470 {

class CStationSession;

constexpr int kTracePaneWidth = 264;
constexpr int kTraceFrameSide = 3;
constexpr int kTraceFrameTop = 22;

class CTracePane {
 public:
  // Neither reference is owned. The session supplies the product and the
  // firmware of the clipboard header.
  CTracePane(IHost& host, const CStationSession& session);
  ~CTracePane();
  CTracePane(const CTracePane&) = delete;
  CTracePane& operator=(const CTracePane&) = delete;

  // Widens window, makes the view and the buttons and centres the window
  // on its screen. buttonRowTop: the top of the window's OK button row in
  // its client area; negative when it has none.
  void Create(QWidget* window, int buttonRowTop = -1);
  bool IsCreated() const { return view_.HasWindow(); }

  CTraceView& View() { return view_; }
  // IDC_TRACE_COPY, IDC_TRACE_CLEAR or IDC_TRACE_PAUSE; null without a pane.
  QPushButton* GetButton(uint32_t id) const;

  void AppendChar(char c) { view_.AppendText(std::string_view(&c, 1)); }
  // The buttons' commands.
  void OnCommand(uint32_t id);
  // The text Copy puts on the clipboard, dated now.
  std::string ClipboardText() const;

 private:
  IHost& host_;
  const CStationSession& session_;
  CTraceView view_;
  QPointer<QPushButton> copy_;
  QPointer<QPushButton> clear_;
  QPointer<QPushButton> pause_;
};

}  // namespace k470
