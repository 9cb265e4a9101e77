// Opening a document with the application the desktop associates with its
// type (the freedesktop.org MIME associations, read through GIO: the same
// data xdg-open and the desktops' file managers use), with the outcome in
// the shell numbering of shell_results.h:
//
//   the file is missing, its directory exists        SHELL_FILE_NOT_FOUND (2)
//   a directory of the path is missing               SHELL_PATH_NOT_FOUND (3)
//   the file or a directory may not be read          SHELL_ACCESS_DENIED (5)
//   no application handles the file's type           SHELL_NO_ASSOCIATION (31)
//   the application's program is missing, or its
//     desktop entry cannot be run as written         SHELL_ASSOCIATION_INCOMPLETE (27)
//   the program may not be executed                  SHELL_ACCESS_DENIED (5)
//   the program is not an executable                 SHELL_BAD_FORMAT (11)
//   its file is busy being written                   SHELL_SHARING_VIOLATION (26)
//   a shared library of it is unusable               SHELL_DLL_NOT_FOUND (32)
//   memory ran out                                   SHELL_OUT_OF_MEMORY (8)
//   no process or file descriptor could be had       SHELL_OUT_OF_RESOURCES (0)
//   the application was started                     SHELL_OK (42)
//
// What the application does with the file after it started is its own
// affair, as it is for the shell. Blocks only for the start of the program.
#pragma once

#include <string>

namespace k470 {

int OpenWithDesktopHandler(const std::string& path);

}  // namespace k470
