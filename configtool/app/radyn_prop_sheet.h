// CRadynPropSheet: the program's main window - the four pages ("Verbindung",
// "Betriebsart", "Lokale Station", "Partnerstation"), the tab control that
// can disable pages, the refresh fan-out and the wait dialogs of the user
// operations.
//
// WM_REFRESH_VIEWS reaches the sheet with a set of refresh flags and is
// posted on, with wParam 0, to the pages concerned that have a window, in a
// fixed order: connection page (port, connection), local adapter page
// (port, local station), partner adapter page (partner), operating-mode
// page (port, mode). The local-station flag also sets the titles again,
// since they carry the local station's product name.
#pragma once

#include <memory>
#include <string>

#include "configtool/app/quality_window.h"
#include "configtool/app/radyn_base_sheet.h"
#include "configtool/app/trace_pane.h"
#include "configtool/widgets/disable_tab_ctrl.h"

namespace k470 {

class CGeneralPage;
class COperationModePage;
class CAdapterPage;

// Tab indices.
constexpr int kTabGeneral = 0;
constexpr int kTabMode = 1;
constexpr int kTabLocal = 2;
constexpr int kTabPartner = 3;

// The window-menu command of the quality window, beside the About box's.
constexpr uint32_t IDM_QUALITY = 0x20;
// The sheet posts itself this to open the quality window under "quality",
// once it is shown, so the window can stand beside it.
constexpr uint32_t WM_SHEET_OPEN_QUALITY = WM_APP + 0x73;

class CRadynPropSheet : public CRadynBaseSheet {
 public:
  CRadynPropSheet(IHost& host, ISerialSystem& serialSystem, CWindow* parent = nullptr, int firstPage = 0);
  ~CRadynPropSheet() override;

  CGeneralPage& GetGeneralPage() { return *generalPage_; }
  COperationModePage& GetModePage() { return *modePage_; }
  CAdapterPage& GetLocalPage() { return *localPage_; }
  CAdapterPage& GetPartnerPage() { return *partnerPage_; }
  CDisableTabCtrl& GetTabs() { return tabs_; }
  // The V.24 trace pane; it has windows only under "v24trace", from the
  // first refresh on.
  CTracePane& GetTracePane() { return tracePane_; }
  bool IsNoConfig() const { return noConfig_ != 0; }
  // The quality window ("Funkqualität ...", or "quality" on the command
  // line): opened or brought to the front. Null until first opened.
  void OpenQualityWindow();
  CQualityWindow* GetQualityWindow() const { return qualityWindow_.get(); }

  // Opens the wait dialog of the operation, or runs the sequence of a base
  // that is ready for registration.
  bool BeginOperation(OperationCode code) override;
  void SetModeTabEnabled(bool enable) override;
  void SetReportOccupied(int flag) override;
  void AppendTraceChar(char c) override;

  // ---- IPageSheet (see page_sheet.h) ----
  std::string& LastPin() override { return lastPin_; }
  int ConfirmDiscard(uint32_t pageFlags, uint32_t questionId, bool ask) override;
  void DiscardEdits(uint32_t pageFlags) override;
  bool AwaitingAdapterReturn() const override;

 protected:
  void InitTitles() override;
  bool OnInitDialog() override;
  intptr_t OnRefreshViews(uintptr_t flags, intptr_t lParam) override;
  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void OnSysCommand(uint32_t id) override;
  // The quality window goes with the sheet.
  void OnDestroy() override;
  void OnOK() override;
  void OnCancel() override;
  // OK while the adapter is away: the pages' kept changes cannot be
  // applied; the user chooses between waiting for it and leaving without
  // them.
  bool AgreeToClose(CloseKind kind) override;
  // Made on the first refresh under "v24trace", once: a sheet lives as
  // long as the program runs.
  virtual void CreateTracePane();
  // Under "noconfig" only the connection page can be selected.
  void ApplyNoConfig();

 private:
  void CreateMembers();

  std::string lastPin_;
  std::unique_ptr<CGeneralPage> generalPage_;
  std::unique_ptr<COperationModePage> modePage_;
  std::unique_ptr<CAdapterPage> localPage_;
  std::unique_ptr<CAdapterPage> partnerPage_;
  CDisableTabCtrl tabs_;
  int noConfig_ = 0;
  CTracePane tracePane_;
  bool tracePaneMade_ = false;
  std::unique_ptr<CQualityWindow> qualityWindow_;
};

}  // namespace k470
