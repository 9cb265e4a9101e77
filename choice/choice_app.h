// CChoiceApp: the setup chooser's application object. At start it decides
// the brand from the German installation script of the medium, then runs
// the main dialog modally; the program ends when the dialog closes.
//
// The medium is the folder the program lies in. Everything it starts goes
// through the launcher; the settings are read for the old tool's uninstall
// entry only.
#pragma once

#include <string>

#include "configtool/platform/host.h"
#include "configtool/platform/settings_store.h"
#include "configtool/platform/shell_launch.h"

namespace k470 {

class CChoiceApp {
 public:
  // None of the references is owned; all outlive the application object.
  CChoiceApp(IHost& host, IShellLauncher& launcher, const SettingsStore& settings);
  CChoiceApp(const CChoiceApp&) = delete;
  CChoiceApp& operator=(const CChoiceApp&) = delete;

  // The partner brand, when the German installation script names it in one
  // of its first 1024 lines. Decided once, before the dialog opens.
  void DecideBrand();
  bool IsPartnerBrand() const { return partnerBrand_; }

  // Decides the brand and runs the main dialog. Returns false: the process
  // ends when it returns.
  bool InitInstance();

  // The program's folder: the root of the medium.
  std::string MediumRoot() const { return host_.ProgramDirectory(); }
  IHost& Host() const { return host_; }
  IShellLauncher& Launcher() const { return launcher_; }
  const SettingsStore& Settings() const { return settings_; }

 private:
  IHost& host_;
  IShellLauncher& launcher_;
  const SettingsStore& settings_;
  bool partnerBrand_ = false;
};

}  // namespace k470
