/*
 * Carries out the Help command. The session gives the station's model and brand, these become
 * file-name patterns, and the program and documentation directories are searched for them. The
 * host opens the first match, and its shell result is turned into at most one message box shown
 * through the sheet. When nothing is found, a not-found box is shown instead.
 */
#include "configtool/app/help_launcher.h"

#include <filesystem>

#include "configtool/platform/file_search.h"
#include "configtool/platform/messages.h"
#include "configtool/platform/shell_results.h"
#include "configtool/platform/text.h"
#include "configtool/protocol/session_sheet.h"
#include "configtool/protocol/station_session.h"
#include "configtool/res/string_table.h"

namespace k470 {

// Comes from a build-time macro.
const char* const kDocDirFromProgram = K470_DOC_DIR_FROM_PROGRAM;

namespace {

// Only A to Z change; other bytes, such as those of UTF-8 umlauts, stay as they are.
std::string ToLowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  // "" joined with "a.pdf" gives "a.pdf", "docs/" gives "docs/a.pdf" and "docs" gives
  // "docs/a.pdf".
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

ManualStation ManualStationOf(const CStationSession& session) {
  const std::string& reported = session.GetStationInfo(true).product;
  // The placeholder mapping works on the reported product text, so productName is empty whenever
  // that text is.
  return {reported, session.GetVendorName(), session.MapDeviceName(reported)};
}

std::string BuildManualPattern(const ManualStation& station, std::string_view extension) {
  const std::string ext(extension);
  // Without a station the specific pattern equals the generic one, so FindManual simply tries
  // "*.<ext>" twice.
  if (station.reportedProduct.empty()) return "*." + ext;
  const bool usb = EqualsIgnoreCase(station.reportedProduct, "_U_S_B_");
  const bool partner = station.vendorName.find("ernova") != std::string::npos ||
                       station.vendorName.find("FNAG") != std::string::npos ||
                       station.productName.find("rbel") != std::string::npos;
  // Brand decides first, then model: a partner-brand USB station looking for a PDF gets
  // "*d*2*.pdf".
  if (partner) return (usb ? "*d*2*." : "*d*1*.") + ext;
  return (usb ? "*475*." : "*471*.") + ext;
}

std::vector<std::string> ManualDirectories(const std::string& programDir) {
  // Only the joined path uses "." for an empty programDir; the first returned entry stays the
  // empty string as given.
  const std::filesystem::path program(programDir.empty() ? "." : programDir);
  std::string installed = (program / kDocDirFromProgram).lexically_normal().string();
  while (installed.size() > 1 && installed.back() == '/') installed.pop_back();
  return {programDir, installed};
}

std::string EnglishManualPattern(std::string_view pattern) {
  // Without a dot, substr takes the whole pattern and "manual" goes at its end ("readme" gives
  // "readmemanual").
  const size_t dot = pattern.rfind('.');
  std::string english(pattern.substr(0, dot));
  english += "manual";
  if (dot != std::string_view::npos) english += pattern.substr(dot);
  return english;
}

std::optional<std::string> FindManual(const ManualStation& station, const std::vector<std::string>& dirs,
                                      Language language) {
  const std::string patterns[] = {BuildManualPattern(station, "hlp"), "*.hlp", BuildManualPattern(station, "pdf"),
                                  "*.pdf"};
  // Directories form the outer loop, so even the generic "*.pdf" in the program directory wins
  // over a specific .hlp match in the documentation directory.
  auto search = [&](bool english) -> std::optional<std::string> {
    for (const std::string& dir : dirs) {
      for (const std::string& pattern : patterns) {
        const std::string wanted = english ? EnglishManualPattern(pattern) : pattern;
        if (std::optional<std::string> name = FindFirstMatch(dir, wanted)) return JoinPath(dir, *name);
      }
    }
    return std::nullopt;
  };
  // For English only, the English-named manual is tried first; if none exists anywhere, the same
  // search as for German follows.
  if (language == Language::English) {
    if (std::optional<std::string> english = search(true)) return english;
  }
  return search(false);
}

bool IsPdfPath(std::string_view path) {
  // The extension, not the first ".pdf" anywhere in the path: a directory
  // such as "manuals.pdf.d" must not decide.
  return path.size() >= 4 && EqualsIgnoreCase(path.substr(path.size() - 4), ".pdf");
}

std::optional<HelpMessage> MessageForOpenResult(int result, const std::string& path) {
  struct ResultText {
    int result;
    uint32_t textId;
  };
  // The results that always have their text, with the error icon.
  static constexpr ResultText kTexts[] = {
      {SE_ERR_OUT_OF_RESOURCES, IDS_SHELL_OUT_OF_RESOURCES}, {SE_ERR_PNF, IDS_SHELL_PATH_NOT_FOUND},
      {SE_ERR_ACCESSDENIED, IDS_SHELL_ACCESS_DENIED},         {SE_ERR_OOM, IDS_SHELL_OUT_OF_MEMORY},
      {SE_ERR_BAD_FORMAT, IDS_SHELL_BAD_FORMAT},              {SE_ERR_SHARE, IDS_SHELL_SHARING_VIOLATION},
      {SE_ERR_ASSOCINCOMPLETE, IDS_SHELL_ASSOCIATION_INCOMPLETE}, {SE_ERR_DDETIMEOUT, IDS_SHELL_DDE_TIMEOUT},
      {SE_ERR_DDEFAIL, IDS_SHELL_DDE_FAILED},                 {SE_ERR_DDEBUSY, IDS_SHELL_DDE_BUSY},
      {SE_ERR_DLLNOTFOUND, IDS_SHELL_DLL_NOT_FOUND},
  };
  for (const ResultText& entry : kTexts) {
    if (entry.result == result) return HelpMessage{LoadString(entry.textId), MB_OK | MB_ICONERROR};
  }
  if (result == SE_ERR_NOASSOC) {
    // For a PDF a missing association means no reader is installed, so the box names that and uses
    // the information icon rather than the error icon.
    return HelpMessage{LoadString(IsPdfPath(path) ? IDS_HELP_NO_PDF_READER : IDS_SHELL_NO_ASSOCIATION),
                       MB_OK | MB_ICONINFORMATION};
  }
  if (result == SE_ERR_FNF) {
    // The handler may have missed a file that is there after all; then the
    // user sees nothing, as when it opened.
    const std::filesystem::path file(path);
    // A bare file name is looked for in the current directory.
    const std::string dir = file.has_parent_path() ? file.parent_path().string() : std::string(".");
    if (FindFirstMatch(dir, file.filename().string())) return std::nullopt;
    // Lower case applies only to the path shown in the text; the file was opened under its real
    // name.
    return HelpMessage{Format(LoadString(IDS_HELP_FILE_NOT_FOUND).c_str(), ToLowerAscii(path).c_str()),
                       MB_OK | MB_ICONERROR};
  }
  // Success, and the results that have no text.
  return std::nullopt;
}

void RunHelpCommand(IHost& host, const CStationSession& session, ISessionSheet& sheet) {
  std::optional<HelpMessage> message;
  if (std::optional<std::string> path =
          FindManual(ManualStationOf(session), ManualDirectories(host.ProgramDirectory()), CurrentLanguage())) {
    // The raw shell result from the host's OpenDocument decides whether any box appears.
    message = MessageForOpenResult(host.OpenDocument(*path), *path);
  } else {
    // When no manual is found, the not-found text gets a placeholder string in place of a path.
    message = HelpMessage{Format(LoadString(IDS_HELP_FILE_NOT_FOUND).c_str(), LoadString(IDS_HELP_NO_FILE_NAME).c_str()),
                          MB_OK | MB_ICONERROR};
  }
  // Success and the results without text leave message empty, so nothing is shown.
  if (message) sheet.ShowMessage(message->text, message->flags);
}

}  // namespace k470
