#include "choice/choice_texts.h"

#include "choice/medium.h"
#include "choice/res/choice_strings.h"
#include "configtool/platform/text.h"

namespace k470 {

std::string ExplanationText(const ExplanationInputs& in) {
  // German with no other language gets its own text; otherwise the English id is loaded in the
  // chosen language.
  std::string text = (in.language == LANG_GERMAN && !in.otherLanguages)
                         ? LoadChoiceString(IDS_CHOICE_EXPLANATION_GERMAN_ONLY)
                         : LoadLanguageString(IDS_CHOICE_EXPLANATION_EN, in.language);
  if (in.oldFirmwareText.empty() || !in.firmwareUpdateAvailable) return text;

  std::string warning =
      LoadLanguageString(in.partnerBrand ? IDS_CHOICE_WARNING_PARTNER_EN : IDS_CHOICE_WARNING_OWN_EN, in.language);
  // Replaced as text, not formatted: the version comes from a file.
  const std::string version = LoadLanguageString(IDS_CHOICE_VERSION_PREFIX_EN, in.language) + in.oldFirmwareText + ") ";
  // Only the first %s is replaced, and a warning without one stays unchanged; an old text
  // "V1.2.3x" yields the prefix followed by "V1.2.3x) ".
  if (const size_t at = warning.find("%s"); at != std::string::npos) warning.replace(at, 2, version);
  return text + "\n\n" + warning;
}

std::string BrandCaption(bool partnerBrand) {
  return LoadChoiceString(partnerBrand ? IDS_CHOICE_CAPTION_PARTNER : IDS_CHOICE_CAPTION_OWN);
}

std::string CopyrightText(bool partnerBrand) {
  const std::string company = LoadChoiceString(partnerBrand ? IDS_CHOICE_COMPANY_PARTNER : IDS_CHOICE_COMPANY_OWN);
  return Format(LoadChoiceString(IDS_CHOICE_COPYRIGHT).c_str(), company.c_str());
}

}  // namespace k470
