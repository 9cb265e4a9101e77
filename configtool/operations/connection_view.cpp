/*
 * Turns link, radio and data-connection states into the texts and button settings the connection
 * page shows. LinkStateText and RadioStateText map one state to one string, with a fallback text
 * for unknown values. DescribeDataConnection reads the session's radio state, partner and slot,
 * and TakeOccupiedReport uses its result to give a one-shot report.
 */
#include "configtool/operations/connection_view.h"

#include <limits>
#include <vector>

#include "configtool/platform/text.h"
#include "configtool/protocol/station_data.h"
#include "configtool/protocol/station_session.h"
#include "configtool/res/string_table.h"

namespace k470 {

std::string LinkStateText(LinkState state) {
  switch (state) {
    case LINK_NO_PORT:
      return LoadString(IDS_GEN_PORT_NO_PORT);
    case LINK_NO_STATION:
      return LoadString(IDS_GEN_PORT_NO_STATION);
    case LINK_NO_ANSWER:
      return LoadString(IDS_GEN_PORT_NO_ANSWER);
    case LINK_CONFIG:
      return LoadString(IDS_GEN_PORT_CONFIG);
    default:
      return LoadString(IDS_GEN_INIT);
  }
}

std::string RadioStateText(int32_t radioState) {
  switch (radioState) {
    case RADIO_INIT:
      return LoadString(IDS_GEN_INIT);
    case RADIO_UNREGISTERED:
      return LoadString(IDS_GEN_RADIO_UNREGISTERED);
    case RADIO_NO_LINK:
      return LoadString(IDS_GEN_RADIO_NO_LINK);
    case RADIO_LINKED:
      return LoadString(IDS_GEN_CONNECTED);
    default:
      return LoadString(IDS_GEN_UNKNOWN);
  }
}

DataConnectionView DescribeDataConnection(const CStationSession& session, const std::string& previousText) {
  DataConnectionView view;
  view.text = previousText;
  // The button stays disabled in the adapter's mode 5, whatever the slot state.
  const bool modeAllows = session.GetMode() != 5;
  const int32_t radio = session.GetRadioState();
  // Each early return replaces previousText; only a slot state that reaches the default case keeps
  // it.
  if (radio == RADIO_INIT) {
    view.text = LoadString(IDS_GEN_INIT);
    return view;
  }
  if (radio != RADIO_LINKED) {
    view.text = LoadString(IDS_GEN_UNKNOWN);
    return view;
  }
  if (session.GetPartnerIndex() < 0) {
    view.text = LoadString(IDS_GEN_INIT);
    return view;
  }
  switch (session.GetSlotState(session.GetPartnerIndex(), true)) {
    case SLOT_FREE:
      view.text = LoadString(IDS_GEN_UNKNOWN);
      break;
    case SLOT_APPENDING:
      view.text = LoadString(IDS_GEN_INIT);
      break;
    case SLOT_REGISTERED: {
      const int32_t holder = session.FindDataHolder();
      // -1 means the holder is unknown, INT32_MAX means it is available to occupy, and any other
      // value is an index into a registration list.
      if (holder == -1) {
        view.text = LoadString(IDS_GEN_UNKNOWN);
      } else if (holder == std::numeric_limits<int32_t>::max()) {
        view.text = LoadString(IDS_GEN_DATA_AVAILABLE);
        view.holderKnown = true;
        view.buttonEnabled = modeAllows;
      } else if (holder == static_cast<int32_t>(session.GetOwnIndex())) {
        view.text = LoadString(IDS_GEN_CONNECTED);
        view.release = true;
        view.holderKnown = true;
        view.buttonEnabled = modeAllows;
      } else {
        // A base keeps the data-connection states of its handsets; a
        // handset learns them from its base, the partner.
        const bool base = session.GetStationType(true) == STATION_BASE;
        // The local list when the local station is a base, otherwise the partner's; an index
        // outside the list gives the unknown text but still counts as held by another.
        const std::vector<std::string>& names = session.GetRegistrations(base);
        view.text = static_cast<size_t>(holder) < names.size()
                        ? Format(LoadString(IDS_GEN_DATA_HELD_BY).c_str(),
                                 session.MapDeviceName(names[static_cast<size_t>(holder)]).c_str())
                        : LoadString(IDS_GEN_UNKNOWN);
        view.heldByAnother = true;
      }
      break;
    }
    case SLOT_DATA_CONNECTION:
      view.text = LoadString(IDS_GEN_CONNECTED);
      view.release = true;
      view.holderKnown = true;
      view.buttonEnabled = modeAllows;
      break;
    default:
      break;
  }
  return view;
}

bool TakeOccupiedReport(const DataConnectionView& view, int& reportOccupied) {
  // A known holder disarms the report before the check, so such a view never fires it.
  if (view.holderKnown) reportOccupied = 0;
  if (!view.heldByAnother || reportOccupied != 1) return false;
  // Disarmed before the message: refreshes that arrive while it is open
  // must not give it again.
  reportOccupied = 0;
  return true;
}

}  // namespace k470
