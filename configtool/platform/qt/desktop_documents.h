// Opening a document with the application the desktop associates with its
// type (the freedesktop.org MIME associations, read through GIO: the same
// data xdg-open and the desktops' file managers use), with the outcome in
// the shell numbering of shell_results.h:
//
//   the file is missing, its directory exists        SE_ERR_FNF (2)
//   a directory of the path is missing               SE_ERR_PNF (3)
//   the file or a directory may not be read          SE_ERR_ACCESSDENIED (5)
//   no application handles the file's type           SE_ERR_NOASSOC (31)
//   the application's program is missing, or its
//     desktop entry cannot be run as written         SE_ERR_ASSOCINCOMPLETE (27)
//   the program may not be executed                  SE_ERR_ACCESSDENIED (5)
//   the program is not an executable                 SE_ERR_BAD_FORMAT (11)
//   its file is busy being written                   SE_ERR_SHARE (26)
//   a shared library of it is unusable               SE_ERR_DLLNOTFOUND (32)
//   memory ran out                                   SE_ERR_OOM (8)
//   no process or file descriptor could be had       SE_ERR_OUT_OF_RESOURCES (0)
//   the application was started                     SE_STARTED (42)
//
// What the application does with the file after it started is its own
// affair, as it is for the shell. Blocks only for the start of the program.
#pragma once

#include <string>

namespace k470 {

int OpenWithDesktopHandler(const std::string& path);

}  // namespace k470
