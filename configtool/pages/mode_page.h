// COperationModePage: the operating-mode page ("Betriebsart", template 101)
// - the adapter's operating mode and, for the direct mode, the settings of
// the adapter's own serial line.
//
// The lists are filled from the option tables in row order; the page works
// with row numbers only and leaves the values the adapter expects to the
// session's setting operations. The rules of the lists (character-format
// corrections, local flow control, defaults, apply order) are shared with
// the command line (mode_rules.h). Edits are collected on the page and sent
// when the sheet applies its pages; only what is set is sent (the session
// skips a row of -1). The page works only while the adapter is in its
// configuration state; otherwise everything on it is disabled and unapplied
// edits are dropped.
#pragma once

#include <cstdint>
#include <string>

#include "configtool/operations/mode_rules.h"
#include "configtool/widgets/property_page.h"

namespace k470 {

class IHost;
class IPageSheet;
class CComPort;
class CStationSession;

class COperationModePage : public CPropertyPage {
 public:
  // None of the references is owned.
  COperationModePage(IHost& host, IPageSheet& sheet, CComPort& port, CStationSession& session);

  int IsModified() const override { return modified_; }
  // Also tells the sheet, which enables or disables its Apply button.
  void SetModifiedFlag(int flag) override;
  bool OnApply() override;

  // ---- what the page shows (for the sheet's hooks and for tests) ----
  int ModeIndex() const { return modeIndex_; }
  int BitRateIndex() const { return bitRateIndex_; }
  CharacterFormat CharFormat() const { return {dataBitsIndex_, parityIndex_, stopBitsIndex_}; }
  int FlowControlIndex() const { return flowControlIndex_; }
  int LocalFlowControl() const { return localFlowControl_; }
  const std::string& Explanation() const { return explanation_; }
  // The text of the selected mode; without a window, the text the page
  // would show for the adapter's mode (empty when none).
  std::string ModeText() const;

 protected:
  bool OnInitDialog() override;
  intptr_t OnRefreshViews(uintptr_t wParam, intptr_t lParam) override;
  intptr_t OnOperationDone(uintptr_t wParam, intptr_t lParam) override;
  bool OnCommand(uint32_t controlId, uint32_t code, intptr_t lParam) override;

 private:
  void DoDataExchange(bool save);
  // Enables the controls by the link and the mode, and loads the line
  // settings (or their defaults) for the direct mode.
  void EnableAndLoad(bool loadValues);
  void BuildExplanation();
  void OnModeSelected();
  void OnFormatSelected(FormatList list);
  void OnFlowControlSelected();

  IPageSheet& sheet_;
  CComPort& port_;
  CStationSession& session_;

  int bitRateIndex_ = -1;
  int dataBitsIndex_ = -1;
  int modeIndex_ = -1;
  int parityIndex_ = -1;
  int flowControlIndex_ = -1;
  int stopBitsIndex_ = -1;
  std::string explanation_;
  int localFlowControl_ = 0;
  int modified_ = 0;
};

}  // namespace k470
