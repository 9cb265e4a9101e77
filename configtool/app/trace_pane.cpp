/*
 * Widens a window by a fixed width and places the trace view and three buttons at fixed distances
 * from the window's right and bottom edges. Each button's click calls OnCommand, which toggles
 * pausing, clears the view or passes the header and trace to the host's clipboard. The pane's
 * button pointers become null once the buttons are destroyed.
 */
#include "configtool/app/trace_pane.h"

#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <ctime>

#include "configtool/platform/text.h"
#include "configtool/platform/version.h"
#include "configtool/protocol/station_session.h"
#include "configtool/res/string_table.h"
#include "configtool/widgets/window.h"

namespace k470 {

CTracePane::CTracePane(IHost& host, const CStationSession& session) : host_(host), session_(session) {}

CTracePane::~CTracePane() = default;

void CTracePane::Create(QWidget* window, int buttonRowTop) {
  // A second Create does nothing once the view exists.
  if (window == nullptr || IsCreated()) return;
  // The sheet has a fixed size; it keeps its place and height.
  window->setFixedSize(window->width() + kTracePaneWidth, window->height());
  const int w = window->width() + 2 * kTraceFrameSide;
  // Example: a button row at 300 gives h = 355, so the buttons span 300 to 323.
  const int h = buttonRowTop >= 0 ? buttonRowTop + 55 : window->height() + kTraceFrameTop + kTraceFrameSide;
  // Takes exclusive right and bottom edges: edges(0, 0, 76, 23) is 76 wide and 23 high.
  auto edges = [](int left, int top, int right, int bottom) { return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)); };

  view_.Create(window, edges(w - 271, 5, w - 10, h - 60));
  view_.Widget()->setProperty("k470ControlId", IDC_TRACE_VIEW);

  auto makeButton = [&](uint32_t id, uint32_t textId, int left) {
    auto* button = new QPushButton(QStr(LoadString(textId)), window);
    button->setProperty("k470ControlId", id);
    button->setGeometry(edges(left, h - 55, left + 76, h - 32));
    button->setAutoDefault(false);
    // The window is the connection's context, so the connection ends when the window is destroyed.
    QObject::connect(button, &QPushButton::clicked, window, [this, id] { OnCommand(id); });
    button->show();
    return button;
  };
  pause_ = makeButton(IDC_TRACE_PAUSE, IDS_TRACE_PAUSE, w - 250);
  clear_ = makeButton(IDC_TRACE_CLEAR, IDS_TRACE_CLEAR, w - 168);
  copy_ = makeButton(IDC_TRACE_COPY, IDS_TRACE_COPY, w - 86);

  // Centred on its screen (on Wayland the compositor places it instead,
  // as it does every top-level window; see CDialog::CenterWindow).
  if (window->parentWidget() == nullptr) {
    if (const QScreen* screen = window->screen()) {
      QRect frame = window->frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      window->move(frame.topLeft());
    }
  }
}

QPushButton* CTracePane::GetButton(uint32_t id) const {
  switch (id) {
    case IDC_TRACE_COPY:
      return copy_;
    case IDC_TRACE_CLEAR:
      return clear_;
    case IDC_TRACE_PAUSE:
      return pause_;
    default:
      return nullptr;
  }
}

void CTracePane::OnCommand(uint32_t id) {
  switch (id) {
    case IDC_TRACE_PAUSE: {
      if (pause_ == nullptr) return;
      // The button's text is the state: what it offers to do next.
      const bool pause = StdStr(pause_->text()) == LoadString(IDS_TRACE_PAUSE);
      view_.SetRunning(!pause);
      pause_->setText(QStr(LoadString(pause ? IDS_TRACE_RESUME : IDS_TRACE_PAUSE)));
      return;
    }
    case IDC_TRACE_CLEAR:
      view_.Clear();
      return;
    case IDC_TRACE_COPY:
      host_.SetClipboardText(ClipboardText());
      return;
    default:
      return;
  }
}

std::string CTracePane::ClipboardText() const {
  const TraceHeader header{
      .product = session_.GetProductName(true),
      .date = FormatTraceDate(std::time(nullptr)),
      .version = ProgramVersionText(),
      .firmware = session_.GetFirmwareVersion(true),
  };
  // The view keeps raw single-byte text; the header texts are UTF-8, so the trace is converted
  // before the two are joined.
  return BuildTraceClipboardText(header, Cp1252ToUtf8(view_.Text()));
}

}  // namespace k470
