// CChoiceDialog: the setup chooser's main dialog. The user picks the
// installation language among those the medium holds and starts the
// installation, the firmware update or the PDF reader's installation.
//
// What the medium holds is looked at once, when the dialog opens: language
// buttons without a script, the update button without an update program
// and the reader button without a reader installer are hidden; the update
// program also gives the old firmware version the explanation warns about.
// Nothing started is waited for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configtool/widgets/dialog.h"

namespace k470 {

class CChoiceApp;

// The window-menu command of the About box.
constexpr uint32_t IDM_CHOICE_ABOUTBOX = 0x10;

class CChoiceDialog : public CDialog {
 public:
  explicit CChoiceDialog(CChoiceApp& app);

  int Language() const { return language_; }
  bool FirmwareUpdateAvailable() const { return firmwareUpdateAvailable_; }
  bool OtherLanguagesAvailable() const { return otherLanguagesAvailable_; }
  const std::string& OldFirmwareText() const { return oldFirmwareText_; }

 protected:
  bool OnInitDialog() override;
  // Install: removes the old tool, starts the installation script, closes.
  void OnOK() override;
  void OnCommand(uint32_t controlId, uint32_t code) override;
  void OnSysCommand(uint32_t id) override;

 private:
  void SelectLanguage(int language);
  // Moves the explanation into the space of the hidden language group.
  void PlaceExplanationInGroupSpace();
  void ShowBrandPicture();
  void RemoveOldTool();
  void StartInstallation();
  void StartFirmwareUpdate();
  void StartReaderInstallation();
  // The first file of a medium folder that matches a pattern of the string
  // table.
  std::optional<std::string> Find(const std::string& folder, uint32_t patternId) const;
  // Launches file; when that fails, an error box with the text and caption.
  void Start(std::string_view verb, const std::string& file, const std::vector<std::string>& parameters,
             uint32_t failedTextId, const std::string& caption);

  CChoiceApp& app_;
  int language_ = 1;
  bool firmwareUpdateAvailable_ = false;
  bool otherLanguagesAvailable_ = false;
  std::string oldFirmwareText_;
};

}  // namespace k470
