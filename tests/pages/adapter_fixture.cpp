/*
 * Implements the adapter pages' test fixture: it puts a simulated or scripted adapter on COM1,
 * starts the sheet and waits for the connection, drives the pages' controls as the user or the
 * window system would, and reads back what the adapter received. Connect or ConnectScripted must
 * run first, since they set adapter or scriptedAdapter and create both pages' windows that the
 * other helpers use. Received turns the adapter's inbound trace into CR-ended lines, and
 * Operations keeps only the station operation and setting commands among them.
 */
#include "adapter_fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

namespace k470::test {

sim::SimulatedAdapter& AdapterTest::Connect(const std::string& station, const std::function<void()>& beforeShow) {
  adapter = &AttachSimulator(AddPort("COM1"), station);
  Start("", beforeShow);
  EXPECT_TRUE(RunUntilConnected());
  Local();
  // Calling Local() and Partner() creates both pages' windows; the host then runs five more
  // seconds before the test acts.
  Partner();
  host.RunFor(5000);
  return *adapter;
}

ScriptedAdapter& AdapterTest::ConnectScripted(const std::function<void(ScriptedAdapter&)>& setUp) {
  scriptedAdapter = &AttachScripted(AddPort("COM1"));
  // The script is set up before Start, so its answers are already in place when the detection
  // first queries the adapter.
  if (setUp) setUp(*scriptedAdapter);
  Start();
  EXPECT_TRUE(RunUntilConnected());
  Local();
  Partner();
  host.RunFor(5000);
  return *scriptedAdapter;
}

std::vector<std::string> AdapterTest::ListLines() {
  std::vector<std::string> lines;
  for (int i = 0; i < List()->count(); ++i) lines.push_back(List()->item(i)->text().toStdString());
  return lines;
}

void AdapterTest::SelectLine(int index) {
  {
    // The row is changed under the guard, and the page is told of the change only by the
    // LBN_SELCHANGE sent below.
    CPropertyPage::NotifyGuard quiet(Local());
    List()->setCurrentRow(index);
  }
  // As the window system reports a selection by the user.
  host.Send(Local().GetSafeHwnd(), WM_COMMAND, MakeWParam(IDC_ADP_REGISTRATIONS, LBN_SELCHANGE), 0);
}

void AdapterTest::Click(CAdapterPage& page, uint32_t id) {
  auto* button = page.GetDlgItemAs<QAbstractButton>(id);
  ASSERT_NE(button, nullptr) << id;
  button->click();
}

void AdapterTest::Type(CAdapterPage& page, uint32_t id, const std::string& text) {
  QLineEdit* edit = Edit(page, id);
  ASSERT_NE(edit, nullptr) << id;
  // Key by key with the character as the key's text, umlauts included
  // (which the test library's key names do not cover).
  for (QChar c : QString::fromStdString(text)) {
    // The key code is unknown, so the edit takes the character from the event's text alone, as "ä"
    // needs.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(edit, &release);
  }
}

void AdapterTest::LeaveEdit(CAdapterPage& page, uint32_t id) {
  host.Send(page.GetSafeHwnd(), WM_COMMAND, MakeWParam(id, EN_KILLFOCUS), 0);
}

std::string AdapterTest::WaitText() {
  CWaitDialog* wait = sheet->GetWaitDialog();
  return wait != nullptr ? wait->Text() : std::string();
}

bool AdapterTest::WaitCancelEnabled() {
  CWaitDialog* wait = sheet->GetWaitDialog();
  return wait != nullptr && wait->IsCancelEnabled();
}

std::vector<std::string> AdapterTest::Received(sim::SimulatedAdapter& simulated) const {
  std::vector<std::string> lines;
  std::string current;
  for (const auto& entry : simulated.TraceLog()) {
    if (entry.direction != '>') continue;
    // Bytes build up until a CR; anything after the last CR is not yet a line and is dropped.
    for (char c : entry.bytes) {
      if (c != '\r') {
        current += c;
        continue;
      }
      std::string line = current;
      current.clear();
      // "AT+KDV24" is tried before "AT" because "AT" is its prefix; "ATNHalle,0\r" gives
      // "NHalle,0", and "AT\r" or a bare "\r" gives "<CR>".
      for (const char* prefix : {"AT+KDV24", "AT"}) {
        if (line.rfind(prefix, 0) == 0) {
          line.erase(0, std::string(prefix).size());
          break;
        }
      }
      lines.push_back(line.empty() ? "<CR>" : line);
    }
  }
  return lines;
}

std::vector<std::string> AdapterTest::Operations(sim::SimulatedAdapter& simulated) const {
  static const char* const kOperations[] = {"^KOAC", "^KENB", "^KATC", "^CHGPIN", "^KBASC", "&F",
                                            "#D",    "#Q",    "N",     "O",       "<CR>"};
  std::vector<std::string> out;
  for (const std::string& line : Received(simulated)) {
    for (const char* word : kOperations) {
      // "O" counts only as the whole line, so longer lines that merely start with O are not taken
      // for operations.
      if (line.rfind(word, 0) == 0 && (std::string(word) != "O" || line == "O")) {
        out.push_back(line);
        break;
      }
    }
  }
  return out;
}

void AdapterTest::AnswerDialog(const std::map<uint32_t, std::string>& typed, uint32_t button,
                               const std::vector<uint32_t>& clicked) {
  WhenModalOpens([this, typed, button, clicked](QWidget* dialog) {
    dialogTitles.push_back(dialog->windowTitle().toStdString());
    auto control = [dialog](uint32_t id) -> QWidget* {
      for (QWidget* child : dialog->findChildren<QWidget*>()) {
        if (child->property("k470ControlId").toUInt() == id) return child;
      }
      return nullptr;
    };
    // The check boxes are clicked before the edits are typed into, and the closing button is
    // pressed last.
    for (uint32_t id : clicked) qobject_cast<QAbstractButton*>(control(id))->click();
    for (const auto& [id, text] : typed) {
      auto* edit = qobject_cast<QLineEdit*>(control(id));
      edit->selectAll();
      QTest::keyClicks(edit, QString::fromStdString(text));
    }
    qobject_cast<QAbstractButton*>(control(button))->click();
  });
}

std::vector<AdapterTest::Stage> AdapterTest::RecordStages(uint64_t ms) {
  auto current = [this] { return Stage{sheet->GetOperation(), WaitText(), WaitCancelEnabled()}; };
  // The first stage is taken before running; after that the predicate notes a stage only when it
  // differs from the last one noted.
  std::vector<Stage> stages{current()};
  const uint64_t until = host.NowMs() + ms;
  host.RunUntil(
      [&] {
        if (!(current() == stages.back())) stages.push_back(current());
        return host.NowMs() >= until;
      },
      ms);
  return stages;
}

void PrintTo(const AdapterTest::Stage& stage, std::ostream* out) {
  *out << "{op " << stage.operation << ", \"" << stage.waitText << "\", cancel " << stage.cancelEnabled << "}";
}

void AdapterTest::Press(CAdapterPage& page, uint32_t id) {
  // The message goes straight to the page, so it arrives even when the button is disabled, unlike
  // Click.
  host.Send(page.GetSafeHwnd(), WM_COMMAND, MakeWParam(id, BN_CLICKED), 0);
}

}  // namespace k470::test
