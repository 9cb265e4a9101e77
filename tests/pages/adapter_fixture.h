// The adapter pages' tests: the sheet with both adapter pages shown once,
// an adapter at the far end of COM1, and the user's hands on the pages'
// lists, edits, buttons and dialogs.
#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <functional>
#include <ostream>
#include <map>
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

  // The next modal dialog: its title is noted, the edits get the texts
  // typed, the check boxes listed are clicked, then the button is pressed.
  void AnswerDialog(const std::map<uint32_t, std::string>& typed, uint32_t button = IDC_OK,
                    const std::vector<uint32_t>& clicked = {});
  std::vector<std::string> dialogTitles;

  // What the sheet shows of the running operation.
  struct Stage {
    OperationCode operation;
    std::string waitText;
    bool cancelEnabled;
    bool operator==(const Stage&) const = default;
  };
  // Runs for ms, noting each change of the stage.
  std::vector<Stage> RecordStages(uint64_t ms);
  // Presses a button as the window system reports it, also a grey one.
  void Press(CAdapterPage& page, uint32_t id);

  sim::SimulatedAdapter* adapter = nullptr;
  ScriptedAdapter* scriptedAdapter = nullptr;
};

// For readable failures.
void PrintTo(const AdapterTest::Stage& stage, std::ostream* out);

}  // namespace k470::test
