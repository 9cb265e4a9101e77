// A sheet that shows nothing, for a session nobody looks at: a benchmark's,
// or the command line's preview of what a plan would send. Operations are
// granted, boxes answered OK, everything else ignored.
#pragma once

#include "configtool/protocol/session_sheet.h"

namespace k470 {

class CQuietSheet : public ISessionSheet {
 public:
  // window: where the session posts its refreshes and sets its timers;
  // kNoTarget for a session that never runs its timers.
  explicit CQuietSheet(TargetId window = kNoTarget) : window_(window) {}

  void SetWindow(TargetId window) { window_ = window; }
  // The channel reads the handle at every post.
  const TargetId& WindowRef() const { return window_; }

  TargetId GetSheetWindow() const override { return window_; }
  OperationCode GetOperation() const override { return OP_IDLE; }
  bool BeginOperation(OperationCode) override { return true; }
  void EndOperation() override {}
  int ShowMessage(const std::string&, unsigned) override { return IDOK; }
  void ShowWaitDialog(bool) override {}
  void EnableWaitCancel(bool) override {}
  void SetModeTabEnabled(bool) override {}
  void SetReportOccupied(int) override {}
  void AppendTraceChar(char) override {}
  void HideApplication() override {}
  void EndSheet(int) override {}

 private:
  TargetId window_;
};

}  // namespace k470
