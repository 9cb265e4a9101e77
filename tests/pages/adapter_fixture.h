// The adapter pages' tests: the sheet with both adapter pages shown once,
// an adapter at the far end of COM1, and the user's hands on the pages'
// lists, edits, buttons and dialogs.
#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <functional>
#include <string>
#include <vector>

#include "configtool/app/wait_dialog.h"
#include "configtool/pages/station_list_ctrl.h"
#include "configtool/res/dialogs.h"
#include "pages_fixture.h"

namespace k470::test {

class AdapterTest : public PagesTest {
 public:
  // The world's station on COM1, found by the detection and read; both
  // adapter pages have their windows.
  sim::SimulatedAdapter& Connect(const std::string& station = "Lokal", const std::function<void()>& beforeShow = {});
  // A scripted adapter on COM1 instead.
  ScriptedAdapter& ConnectScripted(const std::function<void(ScriptedAdapter&)>& setUp);

  CAdapterPage& Page(bool local) { return local ? Local() : Partner(); }
  QListWidget* List() { return Local().RegistrationList(); }
  std::vector<std::string> ListLines();
  int Selected() { return List()->currentRow(); }
  // The user selects a line of the local list (-1: none).
  void SelectLine(int index);
  // The user clicks a button of a page (nothing happens when it is
  // disabled).
  void Click(CAdapterPage& page, uint32_t id);
  bool Enabled(CAdapterPage& page, uint32_t id) { return page.IsDlgItemEnabled(id); }
  QLineEdit* Edit(CAdapterPage& page, uint32_t id) { return page.GetDlgItemAs<QLineEdit>(id); }
  // The user types text at the caret of an edit, key by key.
  void Type(CAdapterPage& page, uint32_t id, const std::string& text);
  // The edit loses the focus.
  void LeaveEdit(CAdapterPage& page, uint32_t id);

  // The text of the open wait dialog; empty when there is none.
  std::string WaitText();
  bool WaitCancelEnabled();

  // The lines the simulated adapter took in, without "AT" and the prefix;
  // a bare CR (a cancel) is "<CR>".
  std::vector<std::string> Received(sim::SimulatedAdapter& adapter) const;
  // The same, only the commands of station operations and settings (no
  // queries and polls).
  std::vector<std::string> Operations(sim::SimulatedAdapter& adapter) const;

  // Runs until the operation is over, noting each operation code the sheet
  // holds on the way.
  std::vector<OperationCode> RunRecordingOperations(uint64_t limitMs = 60000);

  sim::SimulatedAdapter* adapter = nullptr;
  ScriptedAdapter* scriptedAdapter = nullptr;
};

}  // namespace k470::test
