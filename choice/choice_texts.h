// The setup chooser's texts by language and brand.
#pragma once

#include <string>

namespace k470 {

// What the explanation beside the language choice says.
struct ExplanationInputs {
  int language = 1;                      // Language
  bool partnerBrand = false;
  bool otherLanguages = false;           // a script for English, French or Italian exists
  std::string oldFirmwareText;           // from the firmware-update program; empty: none
  bool firmwareUpdateAvailable = false;  // the German firmware-update program exists
};

// The language's explanation, and after two line breaks the firmware
// warning for the brand when an old firmware text is known and the update
// program is there. The warning's %s becomes the language's version prefix,
// the old firmware text and ") ".
std::string ExplanationText(const ExplanationInputs& inputs);

// "Lumora K470 Data SETUP" or "Orbel 62 data SETUP": both dialogs' caption.
std::string BrandCaption(bool partnerBrand);
// The About box's copyright line with the brand's company.
std::string CopyrightText(bool partnerBrand);

}  // namespace k470
