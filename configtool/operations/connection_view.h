// How the connection is described to the user: the link state, the radio
// state and the data connection to the chosen partner. The connection page
// shows these texts, and the command line prints the same ones.
#pragma once

#include <cstdint>
#include <string>

#include "configtool/serial/link_state.h"

namespace k470 {

class CStationSession;

// "Konfigurationszustand" and the like.
std::string LinkStateText(LinkState state);
// "Verbindung hergestellt" and the like.
std::string RadioStateText(int32_t radioState);

struct DataConnectionView {
  std::string text;            // the state of the data connection
  bool release = false;        // the button releases it (else it occupies)
  bool buttonEnabled = false;  // occupying or releasing is possible now
  bool heldByAnother = false;  // another station holds it
  // Whose the data connection is, is known now: a report about another
  // holder is not due any more.
  bool holderKnown = false;
};

// The data connection as the connection page shows it. It can be occupied
// or released only over a radio link to the chosen partner, while it is
// free or ours, and not in the adapter's own mode 5, which the program does
// not offer. previousText stays where the adapter's state says nothing new.
DataConnectionView DescribeDataConnection(const CStationSession& session, const std::string& previousText);

// The report that another station holds the data connection is armed
// (reportOccupied 1) after a partner choice or a refused occupation, and
// given once: true when it is due now, and then disarmed. A holder known
// to be nobody else disarms it.
bool TakeOccupiedReport(const DataConnectionView& view, int& reportOccupied);

}  // namespace k470
