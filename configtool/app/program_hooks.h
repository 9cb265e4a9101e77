// Hooks of the real program for demonstrations, scripts and end-to-end
// tests. None of them changes what the user sees.
//
// - K470_SCREENSHOT=<file.png>: the first time an adapter found by the
//   detection or a port change has been read (with its radio partner, if
//   one is linked), the sheet is grabbed into
//   that PNG, and <file.png>.txt gets what the pages show (one "key=value"
//   line each), so a script can check the result without a display. The
//   text file is written last and renamed into place: once it exists, both
//   files are complete. After the first one, code inside the process (the
//   end-to-end tests' plugin) asks for another snapshot, of the pages as
//   they are then, by setting the property "writeTo" of the window's child
//   object "k470SheetSnapshot" to a PNG path.
// - SIGTERM, SIGINT, SIGHUP: the sheet's close path (as the close box), so
//   an adapter in its configuration state is returned to its operating
//   state before the program ends; a message box that is open is answered
//   as Cancel or No first. The close watchdog still ends the program when
//   the adapter stops answering.
// - The display going away (a logout, an X server or a Wayland compositor
//   that died): the Qt platform plugin ends the process from inside its
//   event loop, on X11 with exit(1), on Wayland with _exit(1) right after
//   its warning "The Wayland connection broke" (so there an exit handler
//   would never run; the warning is the cue). On the way out the adapter is
//   still taken out of its configuration state and the port's locks are
//   released; the exit status stays 1.
#pragma once

#include <string>

namespace k470 {

class CConfigApp;
class CRadynPropSheet;

// What the pages show, one "key=value" line each: port, port_state,
// radio_state, data_connection, partner, product, station_name, mode,
// title; then for the two adapter pages (prefix local_ and partner_) name,
// type, hardware, firmware and one slotN per registration slot, marked
// [partner], [own], [data] and with the partner list's release text; last
// local_release_time. Values are UTF-8; line breaks inside a value become
// blanks.
std::string DescribeSheet(CRadynPropSheet& sheet);

// Writes the PNG and the text file; false when either could not be written.
bool WriteSheetSnapshot(CRadynPropSheet& sheet, const std::string& pngPath);

// Arms the snapshot on the sheet's connection page (before the sheet runs).
void InstallScreenshotHook(CRadynPropSheet& sheet, const std::string& pngPath);

// Routes the termination signals to the main sheet's close path. Call once,
// after the QApplication exists.
void CloseOnTerminationSignals(CConfigApp& app);

// While it lives, a process that ends through exit() with the main sheet
// still open (the X11 display went away), or whose Wayland connection
// breaks, first takes the adapter out of its configuration state. Make it
// after the application object, so it goes first.
class LeaveAdapterOnExit {
 public:
  explicit LeaveAdapterOnExit(CConfigApp& app);
  ~LeaveAdapterOnExit();
  LeaveAdapterOnExit(const LeaveAdapterOnExit&) = delete;
  LeaveAdapterOnExit& operator=(const LeaveAdapterOnExit&) = delete;
};

}  // namespace k470
