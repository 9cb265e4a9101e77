// Results of starting a program or opening a document, in the numbering of
// the Windows shell the programs' rules are written in: above 32 means
// started, 32 and below name the failure. The help launcher has a message
// for each failure; the installation-medium helpers act on some of them.
// How a Linux outcome becomes one of these numbers is told where it is
// mapped (shell_launch.h for programs started directly, desktop_documents.h
// for documents handed to the desktop).
#pragma once

namespace k470 {

constexpr int SE_ERR_OUT_OF_RESOURCES = 0;  // no process or file descriptor to be had
constexpr int SE_ERR_FNF = 2;               // the file does not exist
constexpr int SE_ERR_PNF = 3;               // a directory of its path does not exist
constexpr int SE_ERR_ACCESSDENIED = 5;      // it may not be read or executed
constexpr int SE_ERR_OOM = 8;               // no memory or resources to start it
constexpr int SE_ERR_BAD_FORMAT = 11;       // not a program the system can start
constexpr int SE_ERR_SHARE = 26;            // the file is in use in a way that forbids it
constexpr int SE_ERR_ASSOCINCOMPLETE = 27;  // the association names no usable program
constexpr int SE_ERR_DDETIMEOUT = 28;       // (Windows only: dynamic data exchange)
constexpr int SE_ERR_DDEFAIL = 29;
constexpr int SE_ERR_DDEBUSY = 30;
constexpr int SE_ERR_NOASSOC = 31;          // nothing is registered for the file or the verb
constexpr int SE_ERR_DLLNOTFOUND = 32;      // a library the program needs is missing or broken
constexpr int SE_STARTED = 42;              // started (any value above 32 means so)

inline bool ShellSucceeded(int result) { return result > SE_ERR_DLLNOTFOUND; }

}  // namespace k470
