// CAdapterPage: one station's identity and registrations (template 102). The
// sheet makes two: "Lokale Station" for the adapter at the PC and
// "Partnerstation" for its radio partner; the caption decides the role.
//
// The local page shows the adapter's registrations in a list box, its
// station buttons (register, deregister, choose the partner, change the PIN
// and the station type, reset to the delivery state) and the automatic
// release of the current partner's data connection. The partner page shows
// the partner's registrations in a custom-drawn list (CStationListCtrl) and
// keeps only the PIN button. Both let the user rename their station.
//
// The page is active while its station can be reached - the local page
// while the adapter is in its configuration state, the partner page while
// the radio link is up; otherwise it shows nothing and drops unapplied
// edits. Edits survive the refreshes of the status polls while the page
// stays active, and go to the adapter when the sheet applies its pages: the
// release time first, then the name.
//
// The station operations take the sheet's busy slot (with its wait dialog)
// and end when the session reports their outcome to the page
// (WM_OPERATION_DONE); the operations that restart the adapter are finished
// by the connection page, which reconnects. Re-entry: every message box and
// dialog runs a modal loop in which refreshes reach the page again, so each
// handler reads the selection and the session before it asks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "configtool/operations/station_operations.h"
#include "configtool/protocol/station_view.h"
#include "configtool/widgets/property_page.h"

class QListWidget;

namespace k470 {

class IHost;
class IPageSheet;
class CComPort;
class CStationSession;
class CStationListCtrl;

class CAdapterPage : public CPropertyPage {
 public:
  // captionId: IDS_PAGE_LOCAL makes the local-station page, any other id the
  // partner-station page. None of the references is owned.
  CAdapterPage(IHost& host, IPageSheet& sheet, CComPort& port, CStationSession& session, uint32_t captionId);
  ~CAdapterPage() override;

  bool IsLocal() const { return isLocal_ != 0; }

  int IsModified() const override { return modified_; }
  // Also tells the sheet, which enables or disables its Apply button.
  void SetModifiedFlag(int flag) override;
  bool OnApply() override;

  // ---- what the page shows (for the sheet's hooks and for tests) ----
  const std::string& NameText() const { return nameText_; }
  const std::string& TypeText() const { return typeText_; }
  const std::string& HardwareText() const { return hardwareText_; }
  const std::string& FirmwareText() const { return firmwareText_; }
  int AutoRelease() const { return autoRelease_; }
  const std::string& AutoReleaseTime() const { return autoReleaseTime_; }
  // The local page's list box and the partner page's list; null without a
  // window.
  QListWidget* RegistrationList() const;
  CStationListCtrl* PartnerList() const;

 protected:
  bool OnInitDialog() override;
  intptr_t OnRefreshViews(uintptr_t wParam, intptr_t lParam) override;
  intptr_t OnOperationDone(uintptr_t wParam, intptr_t lParam) override;
  bool OnCommand(uint32_t controlId, uint32_t code, intptr_t lParam) override;
  QWidget* CreateControl(const ControlTemplate& control, QWidget* parent) override;
  void OnDestroy() override;

 private:
  class WriteNotices;

  // Fields to controls (save false) or controls to fields (save true).
  void DoDataExchange(bool save);
  bool IsActive() const;
  void SetUpPartnerColumns();
  void OnRefresh();
  void FillLists(bool releaseColumn);
  void AdjustPartnerColumns(int32_t type, bool mode5);
  void ApplyLinkState(bool keepEdits);
  void UpdateSelectionRules(bool keepEdits);
  void OnAutoReleaseClicked();
  void FilterEdit(uint32_t editId, bool (*filter)(EditInput&));
  void CheckReleaseTime();
  // A name or release time written on apply has been answered.
  void OnWriteDone(bool success);

  // ---- station operations (their courses: station_operations.h) ----
  class Prompts;
  CStationOperations Operations();
  // Runs a button's course; a press it refuses beeps.
  void RunOperation(StationStart (CStationOperations::*operation)(TargetId, IStationPrompts&), TargetId notify);
  void OnChangePin();
  void OnRegister();
  void OnDeregister();
  void OnConnect();
  void OnChangeType();
  void OnFactoryReset();
  int SelectedIndex() const;

  IPageSheet& sheet_;
  CComPort& port_;
  CStationSession& session_;
  // Receives the outcome of the name and time writes, apart from the
  // outcome of a station operation that may be running by then.
  std::unique_ptr<WriteNotices> writeNotices_;

  std::string nameText_;
  std::string firmwareText_;
  std::string hardwareText_;
  std::string typeText_;
  int autoRelease_ = 0;
  std::string autoReleaseTime_;
  int modified_ = 0;
  // The check box or the time edit was changed since the last apply (only
  // then is the time sent), and whether the last apply sent it.
  bool releaseEdited_ = false;
  bool releaseApplied_ = false;
  int isLocal_;
  // The time check's own message box is open (its focus changes must not
  // check again).
  bool checkingTime_ = false;
};

}  // namespace k470
