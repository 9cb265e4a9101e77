// IPageSheet: what the pages ask of the sheet that holds them - the
// session's side of the sheet (busy slot, message boxes) and the rules that
// span the pages: the unapplied edits of the other pages, the PIN kept for a
// registration, and whether the connection page waits for a lost adapter.
// The program's sheet (configtool/app) implements it; the pages know the
// sheet only through it.
#pragma once

#include <cstdint>
#include <string>

#include "configtool/protocol/session_sheet.h"

namespace k470 {

class IPageSheet : public ISessionSheet {
 public:
  // The PIN of the registration dialog, kept for a registration that goes
  // on after a station-type change.
  virtual std::string& LastPin() = 0;

  // Whether unapplied edits of the pages named in pageFlags (REFRESH_MODE,
  // REFRESH_LOCAL, REFRESH_PARTNER) stand in the way: 0 when there are none
  // or the user agrees to drop them (then they are dropped), nonzero when
  // the caller must stop. With ask 0 only reports them. questionId: a
  // question appended to the warning (Yes/No), or 0 (OK/Cancel).
  virtual int ConfirmDiscard(uint32_t pageFlags, uint32_t questionId, bool ask) = 0;

  // Drops the unapplied edits of the pages named (REFRESH_MODE,
  // REFRESH_LOCAL, REFRESH_PARTNER) without asking, and has them show the
  // adapter's values again.
  virtual void DiscardEdits(uint32_t pageFlags) = 0;

  // The connection page waits for a lost adapter to come back; the pages
  // keep their unapplied edits for it meanwhile.
  virtual bool AwaitingAdapterReturn() const = 0;

 protected:
  ~IPageSheet() = default;
};

}  // namespace k470
