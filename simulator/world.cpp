/*
 * Holds the stations and derives radio links, data connections and registration windows from their
 * tables and states. Every change to a station or a table ends in Update, which recomputes the
 * wanted links, removes the rest (cancelling timers, releasing data, telling observers) and
 * schedules new ones to come up after timing_.linkUpMs. Link set-up, window expiry, automatic
 * release and waiting-handset registration run as tasks_ callbacks that check the state again when
 * they fire, because the world may have changed in between. Observers are called over a copy of
 * their list.
 */
#include "simulator/world.h"

#include <algorithm>

#include "configtool/platform/text.h"

namespace k470::sim {

// random_ gets the same seed that is stored, so the signal and quality readings repeat for a given
// seed and order of reads.
World::World(IScheduler& scheduler, uint64_t seed) : tasks_(scheduler), seed_(seed), random_(seed) {}

World::~World() = default;

// ---------------------------------------------------------------- stations

Station* World::AddStation(const StationConfig& config, std::string* error) {
  auto fail = [&](const std::string& why) -> Station* {
    if (error) *error = why;
    return nullptr;
  };
  if (config.id.empty()) return fail("a station needs an id");
  if (Find(config.id)) return fail("station '" + config.id + "' exists already");
  // An empty name falls back to the id. The length and control-character checks apply to the
  // converted Windows-1252 bytes, so the 20-character limit counts single bytes.
  std::string name = Utf8ToCp1252(config.name.empty() ? config.id : config.name);
  if (name.empty() || name.size() > kMaxNameLength)
    return fail("station '" + config.id + "': the name must have 1 to 20 characters");
  // The cast to unsigned char keeps bytes 0x80-0xFF, which are negative as signed char, from being
  // taken for control characters.
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    return fail("station '" + config.id + "': the name must not hold control characters");
  if (!IsValidPin(config.pin)) return fail("station '" + config.id + "': the PIN must be 1 to 8 digits");
  if (config.slots < 1 || config.slots > kMaxSlots)
    return fail("station '" + config.id + "': 1 to " + std::to_string(kMaxSlots) + " registration slots");
  // Each station sits in its own unique_ptr, so the Station pointers handed out stay valid while
  // stations_ grows.
  stations_.push_back(std::make_unique<Station>(config));
  Log("station " + config.id + " added");
  return stations_.back().get();
}

// Linear search in order of addition. Ids are unique because AddStation refuses duplicates.
Station* World::Find(std::string_view id) {
  for (auto& station : stations_) {
    if (station->Id() == id) return station.get();
  }
  return nullptr;
}

const Station* World::Find(std::string_view id) const {
  for (const auto& station : stations_) {
    if (station->Id() == id) return station.get();
  }
  return nullptr;
}

std::vector<Station*> World::Stations() {
  std::vector<Station*> all;
  for (auto& station : stations_) all.push_back(station.get());
  return all;
}

// ---------------------------------------------------------------- set-up

bool World::Register(std::string_view handset, std::string_view base, int handsetSlot, int baseSlot, bool select,
                     std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  Station* h = Find(handset);
  Station* b = Find(base);
  if (!h || !b) return fail("no such station");
  if (h->Type() != StationType::Handset || b->Type() != StationType::Base)
    return fail("a handset registers at a base");
  // A negative slot means "first free". On a full table this gives -1, and the range check below
  // then fails.
  if (handsetSlot < 0) handsetSlot = h->FirstFreeSlot();
  if (baseSlot < 0) baseSlot = b->FirstFreeSlot();
  if (handsetSlot < 0 || handsetSlot >= h->SlotCount()) return fail(h->Id() + ": no such or no free slot");
  if (baseSlot < 0 || baseSlot >= b->SlotCount()) return fail(b->Id() + ": no such or no free slot");
  // The chosen slots are overwritten whatever they held.
  h->MutableTable()[static_cast<size_t>(handsetSlot)] = Registration{b->Id(), {}, 0};
  b->MutableTable()[static_cast<size_t>(baseSlot)] = Registration{h->Id(), {}, 0};
  // A partner is set only where the current partner slot holds no entry, so an existing choice
  // stays.
  if (select) {
    if (!h->Entry(h->PartnerIndex())) h->SetPartnerIndex(handsetSlot);
    if (!b->Entry(b->PartnerIndex())) b->SetPartnerIndex(baseSlot);
  }
  Log("registered " + h->Id() + " (slot " + std::to_string(handsetSlot) + ") at " + b->Id() + " (slot " +
      std::to_string(baseSlot) + ")");
  // Update schedules the link set-up when the new pair is now wanted.
  Update();
  return true;
}

bool World::AddForeignEntry(std::string_view station, int slot, const std::string& nameUtf8, std::string* error) {
  Station* s = Find(station);
  std::string name = Utf8ToCp1252(nameUtf8);
  // A foreign entry has no stationId, so PartnerOf never resolves it and it never gets a link.
  // EntryName shows its fixedName instead.
  if (!s || slot < 0 || slot >= s->SlotCount() || name.empty() || name.size() > kMaxNameLength) {
    if (error) *error = "bad entry (station, slot 0-" + std::to_string(kMaxSlots - 1) + ", name 1-20 characters)";
    return false;
  }
  s->MutableTable()[static_cast<size_t>(slot)] = Registration{{}, name, 0};
  Update();
  return true;
}

bool World::SelectPartner(std::string_view station, int slot) {
  Station* s = Find(station);
  // Only an occupied slot can become the partner.
  if (!s || !s->Entry(slot)) return false;
  s->SetPartnerIndex(slot);
  Update();
  return true;
}

void World::SetPowered(std::string_view station, bool on) {
  Station* s = Find(station);
  // An unknown station or an unchanged state does nothing, so observers hear only of real changes.
  if (!s || s->Powered() == on) return;
  s->SetPowered(on);
  Log("station " + s->Id() + (on ? " powered on" : " powered off"));
  // Power-off closes an open window with nullopt, so its done callback is not called.
  if (!on) CloseWindow(s->Id(), std::nullopt);
  Update();
  NotifyStation(s->Id());
}

void World::SetInRange(std::string_view station, bool in) {
  Station* s = Find(station);
  if (!s || s->InRange() == in) return;
  s->SetInRange(in);
  Log("station " + s->Id() + (in ? " in range" : " out of range"));
  Update();
  NotifyStation(s->Id());
}

bool World::PressRegistrationButton(std::string_view base) {
  // The base's own button opens the window even on a full base; a handset
  // that tries to register there hears BASE_FULL.
  return OpenWindow(base, nullptr, true) == Result::Ok;
}

bool World::SetWaitingHandset(std::string_view handset, const std::string& pin, int slot) {
  Station* h = Find(handset);
  // A negative slot passes this check. RegisterAtBase later turns it into the first free slot.
  if (!h || h->Type() != StationType::Handset || !IsValidPin(pin) || slot >= h->SlotCount()) return false;
  // Keyed by handset id, so a second call replaces the PIN and slot that wait.
  waiting_[h->Id()] = Waiting{pin, slot};
  // Windows that are already open get a registration attempt for the handset as well, not only
  // windows opened later.
  for (auto& [baseId, window] : windows_) {
    if (Station* b = Find(baseId)) OnWindowOpened(*b);
  }
  return true;
}

// ---------------------------------------------------------------- radio state

World::Pair World::MakePair(const std::string& a, const std::string& b) {
  // The order makes the key independent of direction: ("Lokal","Basis") and ("Basis","Lokal") both
  // give {"Basis","Lokal"}.
  return a < b ? Pair{a, b} : Pair{b, a};
}

Station* World::PartnerOf(const Station& station) {
  // Only entries that name a simulated station resolve. Foreign or empty entries give null.
  const auto& entry = station.Entry(station.PartnerIndex());
  if (!entry || entry->stationId.empty()) return nullptr;
  return Find(entry->stationId);
}

const Station* World::PartnerOf(const Station& station) const {
  const auto& entry = station.Entry(station.PartnerIndex());
  if (!entry || entry->stationId.empty()) return nullptr;
  return Find(entry->stationId);
}

int World::IndexOf(const Station& in, const std::string& stationId) const {
  const auto& table = in.Table();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i] && table[i]->stationId == stationId) return static_cast<int>(i);
  }
  return -1;
}

// Any two on-air stations hear each other; no distance is modelled.
bool World::Reachable(const Station& a, const Station& b) const { return a.OnAir() && b.OnAir(); }

bool World::IsLinked(std::string_view station) const {
  const Station* s = Find(station);
  if (!s) return false;
  const Station* p = PartnerOf(*s);
  if (!p) return false;
  auto it = links_.find(MakePair(s->Id(), p->Id()));
  // The pair must exist in links_ and its set-up timer must have fired; a link still being set up
  // counts as not linked.
  return it != links_.end() && it->second.up;
}

Station* World::LinkedPartner(std::string_view station) {
  Station* s = Find(station);
  return s && IsLinked(station) ? PartnerOf(*s) : nullptr;
}

int World::OwnIndexAtPartner(std::string_view station) {
  Station* p = LinkedPartner(station);
  // The station's own slot in the linked partner's table, or -1 without a link.
  return p ? IndexOf(*p, std::string(station)) : -1;
}

bool World::HoldsDataConnection(std::string_view station, int slot) const {
  const Station* s = Find(station);
  if (!s) return false;
  const auto& entry = s->Entry(slot);
  if (!entry || entry->stationId.empty()) return false;
  Pair pair = MakePair(s->Id(), entry->stationId);
  // dataHolder_ is keyed by base id, so every holder is scanned for the pair.
  for (const auto& [base, holder] : dataHolder_) {
    if (holder == pair) return true;
  }
  return false;
}

int World::ReadSignal(std::string_view station) {
  Station* s = Find(station);
  if (!s || !IsLinked(station)) return 0;
  // Each read draws from random_, so later readings depend on how many were taken before. The
  // result is clamped at 0, and an unlinked station reads 0.
  return std::max(0, s->Signal() + random_.Spread(s->Jitter()));
}

int World::ReadQuality(std::string_view station) {
  Station* s = Find(station);
  if (!s || !IsLinked(station)) return 0;
  return std::max(0, s->Quality() + random_.Spread(s->Jitter()));
}

std::string World::EntryName(const Registration& entry) const {
  if (!entry.stationId.empty()) {
    // A simulated station's current name is used, so a rename shows in every table that lists it.
    if (const Station* s = Find(entry.stationId)) return s->Name();
  }
  return entry.fixedName;
}

void World::Update() {
  // Observers hear of links going down and may change the world in turn;
  // their changes are taken up by another round instead of nesting.
  if (updating_) {
    dirty_ = true;
    return;
  }
  updating_ = true;
  do {
    dirty_ = false;
    // Rebuilt from scratch in every round. A pair is wanted when a station's partner has the other
    // type, both are on air and the partner's table lists the station; the partner need not have
    // chosen it back.
    std::set<Pair> wanted;
    for (auto& station : stations_) {
      Station* p = PartnerOf(*station);
      if (!p || p->Type() == station->Type() || !Reachable(*station, *p)) continue;
      if (IndexOf(*p, station->Id()) < 0) continue;
      wanted.insert(MakePair(station->Id(), p->Id()));
    }
    std::vector<Pair> dropped;
    for (auto it = links_.begin(); it != links_.end();) {
      if (wanted.count(it->first)) {
        ++it;
        continue;
      }
      // Cancelling the pending set-up keeps a stale timer from bringing up a removed link. Only
      // links that were up are reported down, because a link still being set up was never
      // announced.
      tasks_.Cancel(it->second.pending);
      if (it->second.up) dropped.push_back(it->first);
      ReleaseDataOf(it->first);
      it = links_.erase(it);
    }
    for (const Pair& pair : wanted) {
      if (links_.count(pair)) continue;
      // operator[] creates a Link that is neither up nor pending, and ScheduleLinkUp then fills in
      // its timer.
      links_[pair];
      ScheduleLinkUp(pair);
    }
    // Observers are told after links_ is consistent. Any world change they make sets dirty_ and
    // runs another round.
    for (const Pair& pair : dropped) {
      Log("link " + pair.first + " - " + pair.second + " down");
      ForEachObserver([&](IWorldObserver* o) { o->OnLinkChanged(pair.first, pair.second, false); });
    }
  } while (dirty_);
  updating_ = false;
}

void World::ScheduleLinkUp(const Pair& pair) {
  // The callback looks the pair up again, because the link may have been dropped before the timer
  // fires.
  links_[pair].pending = tasks_.Schedule(timing_.linkUpMs, [this, pair]() {
    auto it = links_.find(pair);
    if (it == links_.end()) return;
    it->second.pending = 0;
    it->second.up = true;
    Log("link " + pair.first + " - " + pair.second + " up");
    ForEachObserver([&](IWorldObserver* o) { o->OnLinkChanged(pair.first, pair.second, true); });
  });
}

void World::RestartPendingLinks() {
  // Links that are up stay untouched. Those still being set up start their full delay again from
  // now.
  for (auto& [pair, link] : links_) {
    if (link.up) continue;
    tasks_.Cancel(link.pending);
    ScheduleLinkUp(pair);
  }
}

// ---------------------------------------------------------------- data connection

const std::string* World::BaseOf(const Pair& pair) const {
  // If the first station is not a base, the second is taken as the base of the pair.
  const Station* a = Find(pair.first);
  if (a && a->Type() == StationType::Base) return &pair.first;
  return &pair.second;
}

void World::ReleaseDataOf(const Pair& pair) {
  for (auto it = dataHolder_.begin(); it != dataHolder_.end();) {
    if (it->second == pair) {
      // The auto-release timer of that base is cancelled with the connection, so it cannot release
      // a later one.
      auto release = autoRelease_.find(it->first);
      if (release != autoRelease_.end()) {
        tasks_.Cancel(release->second);
        autoRelease_.erase(release);
      }
      Log("data connection " + pair.first + " - " + pair.second + " released");
      it = dataHolder_.erase(it);
    } else {
      ++it;
    }
  }
}

Result World::OccupyData(std::string_view station) {
  Station* s = Find(station);
  Station* p = LinkedPartner(station);
  if (!s || !p) return Result::Failure;
  Pair pair = MakePair(s->Id(), p->Id());
  std::string base = *BaseOf(pair);
  auto it = dataHolder_.find(base);
  // One data connection per base. Example: base B with handsets H1 and H2. H1 occupies, so
  // dataHolder_[B] = {B,H1}, and H1 asking again gets Ok. H2 gets Failure until H1's connection is
  // released.
  if (it != dataHolder_.end()) return it->second == pair ? Result::Ok : Result::Failure;
  dataHolder_[base] = pair;
  Log("data connection " + pair.first + " - " + pair.second + " occupied");
  const auto& entry = s->Entry(s->PartnerIndex());
  // The time comes from the occupying station's own partner entry. For example, 30 seconds gives a
  // 30000 ms timer; the value is widened to uint64_t before the multiplication.
  if (entry && entry->releaseSeconds > 0) {
    autoRelease_[base] = tasks_.Schedule(uint64_t{entry->releaseSeconds} * 1000u, [this, pair, base]() {
      // Erasing its own entry first means ReleaseDataOf does not cancel the timer that is running.
      autoRelease_.erase(base);
      ReleaseDataOf(pair);
    });
  }
  return Result::Ok;
}

Result World::ReleaseData(std::string_view station) {
  Station* s = Find(station);
  if (!s) return Result::Failure;
  // PartnerOf rather than LinkedPartner, so the release also works while the link is down. It is
  // Ok even when nothing was held.
  if (Station* p = PartnerOf(*s)) ReleaseDataOf(MakePair(s->Id(), p->Id()));
  return Result::Ok;
}

Result World::SetReleaseTime(std::string_view station, int seconds) {
  Station* s = Find(station);
  // Outside 0-655 the result is Error. A partner slot without an entry gives Failure.
  if (!s || seconds < 0 || seconds > 655) return Result::Error;
  int slot = s->PartnerIndex();
  if (!s->Entry(slot)) return Result::Failure;
  s->MutableTable()[static_cast<size_t>(slot)]->releaseSeconds = static_cast<uint16_t>(seconds);
  // The time belongs to the link: the partner's entry for us follows.
  if (Station* p = LinkedPartner(station)) {
    int mine = IndexOf(*p, s->Id());
    if (mine >= 0) p->MutableTable()[static_cast<size_t>(mine)]->releaseSeconds = static_cast<uint16_t>(seconds);
  }
  return Result::Ok;
}

// ---------------------------------------------------------------- registration

Result World::OpenRegistrationWindow(std::string_view base, std::function<void(Result)> done) {
  return OpenWindow(base, std::move(done), false);
}

Result World::OpenWindow(std::string_view base, std::function<void(Result)> done, bool evenWhenFull) {
  Station* b = Find(base);
  // Order of checks: a base that is absent, not a base, off or restarting gives Error; a full base
  // gives BaseFull unless evenWhenFull is set.
  if (!b || b->Type() != StationType::Base || !b->Powered() || b->Restarting()) return Result::Error;
  if (!evenWhenFull && b->FirstFreeSlot() < 0) return Result::BaseFull;
  auto existing = windows_.find(b->Id());
  // Reopening an open window restarts its timer and keeps the earlier done callback unless a new
  // one is given.
  if (existing != windows_.end()) tasks_.Cancel(existing->second.closes);
  Window& window = windows_[b->Id()];
  if (done) window.done = std::move(done);
  std::string id = b->Id();
  window.closes = tasks_.Schedule(timing_.registrationWindowMs, [this, id]() {
    auto it = windows_.find(id);
    // closes is cleared first, so CloseWindow does not cancel the task that is running. Expiry
    // reports Failure to done.
    if (it != windows_.end()) it->second.closes = 0;
    CloseWindow(id, Result::Failure);
  });
  Log("registration window of " + id + " open");
  OnWindowOpened(*b);
  return Result::Ok;
}

void World::OnWindowOpened(Station& base) {
  std::string baseId = base.Id();
  for (const auto& [handset, waiting] : waiting_) {
    std::string id = handset;
    // Every waiting handset gets one attempt autoRegisterMs later. The attempt checks that the
    // handset still waits and that this window is still open. RegisterAtBase may still pick
    // another open base. Only a successful handset stops waiting.
    tasks_.Schedule(timing_.autoRegisterMs, [this, id, baseId]() {
      auto it = waiting_.find(id);
      if (it == waiting_.end() || !WindowOpen(baseId)) return;
      Waiting w = it->second;
      Result result = RegisterAtBase(id, w.pin, w.slot);
      Log("waiting handset " + id + " registers: " + ResultWord(result));
      if (result == Result::Ok) waiting_.erase(id);
    });
  }
}

void World::CloseRegistrationWindow(std::string_view base) { CloseWindow(std::string(base), std::nullopt); }

void World::CloseWindow(const std::string& base, std::optional<Result> result) {
  auto it = windows_.find(base);
  if (it == windows_.end()) return;
  tasks_.Cancel(it->second.closes);
  // done is moved out and the window erased before the call, so a callback that opens a new window
  // for this base does not meet the old entry. nullopt closes silently.
  auto done = std::move(it->second.done);
  windows_.erase(it);
  Log("registration window of " + base + " closed");
  if (result && done) done(*result);
}

bool World::WindowOpen(std::string_view base) const { return windows_.count(std::string(base)) != 0; }

Result World::RegisterAtBase(std::string_view handset, const std::string& pin, int slot) {
  Station* h = Find(handset);
  if (!h || h->Type() != StationType::Handset || !IsValidPin(pin)) return Result::Error;
  // With no slot given, the first free slot is used, or slot 0 on a full table. Example: six slots
  // all used gives slot 0, which is overwritten.
  if (slot < 0) slot = std::max(0, h->FirstFreeSlot());
  if (slot >= h->SlotCount()) return Result::Error;
  Station* b = nullptr;
  for (auto& station : stations_) {
    // The first base in order of addition that has an open window and is on air with the handset
    // is chosen.
    if (station->Type() == StationType::Base && WindowOpen(station->Id()) && Reachable(*h, *station)) {
      b = station.get();
      break;
    }
  }
  if (!b) return Result::Failure;
  // The PIN is checked before the capacity. A base that already lists the handset reuses that
  // slot, so registering again works on a full base.
  if (b->Pin() != pin) return Result::InvalidPin;
  int baseSlot = IndexOf(*b, h->Id());
  if (baseSlot < 0) baseSlot = b->FirstFreeSlot();
  if (baseSlot < 0) return Result::BaseFull;
  // A handset is registered at a base once: an older entry for the same
  // base gives way to the new slot.
  auto& table = h->MutableTable();
  for (auto& entry : table) {
    if (entry && entry->stationId == b->Id()) entry.reset();
  }
  table[static_cast<size_t>(slot)] = Registration{b->Id(), {}, 0};
  b->MutableTable()[static_cast<size_t>(baseSlot)] = Registration{h->Id(), {}, 0};
  // The handset always switches to the new slot. The base changes its partner only when its
  // partner slot is empty.
  h->SetPartnerIndex(slot);
  if (!b->Entry(b->PartnerIndex())) b->SetPartnerIndex(baseSlot);
  Log("registered " + h->Id() + " (slot " + std::to_string(slot) + ") at " + b->Id() + " (slot " +
      std::to_string(baseSlot) + ")");
  // Closing with Ok reports success to the window opener's done, and Update then sets up the link.
  CloseWindow(b->Id(), Result::Ok);
  Update();
  return Result::Ok;
}

Result World::Deregister(std::string_view station, int slot) {
  Station* s = Find(station);
  if (!s || !s->Entry(slot)) return Result::Error;
  Registration entry = *s->Entry(slot);
  Station* p = entry.stationId.empty() ? nullptr : Find(entry.stationId);
  // The other side loses its entries for this station only when both are on air. Otherwise only
  // the local entry goes and the result is Failure, although it was removed and any data
  // connection released.
  bool both = p && Reachable(*s, *p);
  if (both) {
    for (auto& other : p->MutableTable()) {
      if (other && other->stationId == s->Id()) other.reset();
    }
  }
  s->MutableTable()[static_cast<size_t>(slot)].reset();
  if (p) ReleaseDataOf(MakePair(s->Id(), p->Id()));
  Log("deregistered slot " + std::to_string(slot) + " of " + s->Id() + (both ? " on both sides" : " locally only"));
  Update();
  return both ? Result::Ok : Result::Failure;
}

Result World::ChangePin(std::string_view station, const std::string& oldPin, const std::string& newPin) {
  Station* s = Find(station);
  if (!s || !IsValidPin(oldPin) || !IsValidPin(newPin)) return Result::Error;
  // A handset changes the PIN of the base it is linked to.
  Station* base = s->Type() == StationType::Base ? s : LinkedPartner(station);
  if (!base) return Result::Failure;
  if (base->Pin() != oldPin) return Result::InvalidPin;
  base->SetPin(newPin);
  Log("PIN of " + base->Id() + " changed");
  return Result::Ok;
}

// The name is stored as given, without the length checks AddStation makes.
Result World::SetPartnerName(std::string_view station, const std::string& cp1252) {
  Station* p = LinkedPartner(station);
  if (!p) return Result::Failure;
  p->SetName(cp1252);
  return Result::Ok;
}

void World::BeginRestart(std::string_view station) {
  Station* s = Find(station);
  if (!s) return;
  // Restarting makes OnAir false, so Update drops the station's links. An open window closes
  // without calling done.
  s->SetRestarting(true);
  Log("station " + s->Id() + " restarts");
  CloseWindow(s->Id(), std::nullopt);
  Update();
  NotifyStation(s->Id());
}

void World::EndRestart(std::string_view station) {
  Station* s = Find(station);
  // A station that is not restarting is ignored, so observers are not told twice.
  if (!s || !s->Restarting()) return;
  s->SetRestarting(false);
  Log("station " + s->Id() + " ready");
  Update();
  NotifyStation(s->Id());
}

// ---------------------------------------------------------------- observers

void World::AddObserver(IWorldObserver* observer) { observers_.push_back(observer); }

void World::RemoveObserver(IWorldObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void World::NotifyStation(const std::string& id) {
  ForEachObserver([&](IWorldObserver* o) { o->OnStationChanged(id); });
}

void World::ForEachObserver(const std::function<void(IWorldObserver*)>& call) {
  // An observer may leave (an adapter destroyed) while another is told.
  for (IWorldObserver* observer : std::vector<IWorldObserver*>(observers_)) {
    // Iterating over a copy and checking membership again skips observers removed during the
    // calls. Observers added during the calls wait for the next notification.
    if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) call(observer);
  }
}

void World::Log(const std::string& line) {
  // Without eventLog_, log lines are dropped.
  if (eventLog_) eventLog_(line);
}

}  // namespace k470::sim
