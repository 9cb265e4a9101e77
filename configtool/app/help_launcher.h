// The Help command (Hilfe, F1): finds the manual beside the program and
// hands it to the desktop to open; a box says what went wrong otherwise.
//
// Search order, first match wins: in the program's own directory the
// patterns BuildManualPattern("hlp"), "*.hlp", BuildManualPattern("pdf"),
// "*.pdf"; then the same four in the installed documentation directory
// (kDocDirFromProgram, relative to the program's directory). Names match
// without regard to case, and the first match in byte order counts (see
// file_search.h).
//
// In English the same search runs first for the English manual, whose name
// ends in "manual" before its extension (EnglishManualPattern: the K471's
// "Lumora-K471-Manual.pdf"), through all the directories; without one, the
// German search follows as above. The German program searches as it always
// has: beside an English manual, "Lumora-K471-Handbuch.pdf" comes first in
// byte order.
//
// The found file is opened under its real name; the messages show the path
// in lower case, as the program always has.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "configtool/platform/host.h"
#include "configtool/res/translation.h"

namespace k470 {

class CStationSession;
class ISessionSheet;

// Where an installation keeps the documentation, seen from the directory of
// the installed program (<prefix>/bin to <prefix>/share/doc/k470-tools).
extern const char* const kDocDirFromProgram;

// What the manual's name depends on: the local station's model and brand.
struct ManualStation {
  std::string reportedProduct;  // the product text as reported; empty: no station identified
  std::string vendorName;       // from the settings
  std::string productName;      // reportedProduct with the model placeholders replaced
};
ManualStation ManualStationOf(const CStationSession& session);

// The manual's name pattern for extension ("hlp", "pdf"):
//   no station identified                   "*.<ext>"
//   V.24 model, own brand                   "*471*.<ext>"
//   V.24 model, partner brand               "*d*1*.<ext>"
//   USB model ("_U_S_B_", any case), own    "*475*.<ext>"
//   USB model, partner brand                "*d*2*.<ext>"
// The partner brand: the vendor name contains "ernova" or "FNAG", or the
// product name contains "rbel" (all case-sensitive).
std::string BuildManualPattern(const ManualStation& station, std::string_view extension);

// The directories searched, in order: programDir, then the documentation
// directory of an installation (lexically normalised).
std::vector<std::string> ManualDirectories(const std::string& programDir);

// The English manual's pattern made from a German one: "manual" before the
// extension ("*471*.pdf" gives "*471*manual.pdf", "*.hlp" "*manual.hlp").
std::string EnglishManualPattern(std::string_view pattern);

// The first manual by the search order for the language, as a path under
// its real name.
std::optional<std::string> FindManual(const ManualStation& station, const std::vector<std::string>& dirs,
                                      Language language = Language::German);

// Whether path names a PDF file, for the message of a missing reader.
bool IsPdfPath(std::string_view path);

// The box for the outcome of opening path (a shell result, shell_results.h):
// none on success and for the results without a text. For
// SE_ERR_FNF the box appears only when the file is really gone.
struct HelpMessage {
  std::string text;
  unsigned flags = 0;  // icon and OK button
};
std::optional<HelpMessage> MessageForOpenResult(int result, const std::string& path);

// The whole Help command: search (for the language in use), open, and at
// most one box through the sheet's ShowMessage.
void RunHelpCommand(IHost& host, const CStationSession& session, ISessionSheet& sheet);

}  // namespace k470
