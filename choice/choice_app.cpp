/*
 * Runs the setup chooser: InitInstance settles the brand from the German script on the medium,
 * then shows the main dialog modally.
 */
#include "choice/choice_app.h"

#include "choice/choice_dialog.h"
#include "choice/medium.h"
#include "choice/medium_files.h"
#include "choice/res/choice_strings.h"

namespace k470 {

CChoiceApp::CChoiceApp(IHost& host, IShellLauncher& launcher, const SettingsStore& settings)
    : host_(host), launcher_(launcher), settings_(settings) {}

void CChoiceApp::DecideBrand() {
  auto script = FindOnMedium(MediumRoot(), ConfigFolder(LANG_GERMAN), LoadChoiceString(IDS_CHOICE_SCRIPT_PATTERN));
  // Without a script the own brand stays.
  partnerBrand_ = script && ScriptMarksPartnerBrand(*script);
}

bool CChoiceApp::InitInstance() {
  DecideBrand();
  CChoiceDialog dialog(*this);
  dialog.DoModal();
  return false;
}

}  // namespace k470
