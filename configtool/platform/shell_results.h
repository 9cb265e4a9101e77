// Results of IHost::OpenDocument, in the numbering of the Windows shell the
// program was designed against: above 32 is success, 32 and below name the
// failure. The help launcher turns each failure into its message; a host
// maps what its desktop reports onto these values (the Qt host's mapping is
// in desktop_documents.h).
#pragma once

namespace k470 {

enum ShellResult : int {
  SHELL_OUT_OF_RESOURCES = 0,
  SHELL_FILE_NOT_FOUND = 2,
  SHELL_PATH_NOT_FOUND = 3,
  SHELL_ACCESS_DENIED = 5,
  SHELL_OUT_OF_MEMORY = 8,
  SHELL_BAD_FORMAT = 11,
  SHELL_SHARING_VIOLATION = 26,
  SHELL_ASSOCIATION_INCOMPLETE = 27,
  SHELL_DDE_TIMEOUT = 28,
  SHELL_DDE_FAILED = 29,
  SHELL_DDE_BUSY = 30,
  SHELL_NO_ASSOCIATION = 31,
  SHELL_DLL_NOT_FOUND = 32,
  // Any value above 32 means the document was handed over; this is the one
  // the hosts return.
  SHELL_OK = 42,
};

inline bool ShellSucceeded(int result) { return result > SHELL_DLL_NOT_FOUND; }

}  // namespace k470
