/*
 * Simulates an adapter on a serial line for one station of a World. Bytes from the program arrive
 * through HostBytes, either at once or paced at the wire's speed, and reach TakeByte, which echoes
 * them and collects lines. OnLine parses each line as an AT command with its prefix, Execute acts
 * on the station through the world, and Answer formats the reply, with any configured faults, and
 * hands it to Emit. Slow radio commands run as procedures on the scheduler, tagged with
 * generation_, so that losing power or restarting discards whatever they would still deliver. DSR
 * and CTS are recomputed from phase, attachment and DTR whenever any of these changes, and the
 * world reports station changes through OnStationChanged.
 */
#include "simulator/adapter_engine.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "configtool/platform/text.h"

namespace k470::sim {
namespace {

// The wire runs on units of 1/1,920,000 s: a millisecond is 1920 units and
// one character (10 bits at 19200 bit/s) exactly 1000, so pacing adds no
// rounding drift however long it runs.
constexpr uint64_t kUnitsPerMs = 1920;
constexpr uint64_t kUnitsPerChar = 1000;
// HostBytes drops a whole call when input already queued reaches more than this many characters'
// time beyond now.
constexpr size_t kMaxPendingInput = 65536;
// Accepted beside options_.prefix unless a strict adapter has already taught the program its own
// prefix.
constexpr const char* kDefaultPrefix = "+KDV24";

// Every command the adapter knows, longest first where one text starts
// another ("#I0" before "I..." does not matter: texts differ in their first
// character or are matched in full).
constexpr std::array<const char*, 35> kCommands = {
    "^GETPRE", "^CHGPIN", "^KBASC", "^KENB", "^KOAC", "^KATC", "^LOAD", "#I0", "#I1", "#V0", "#V1", "&V",
    "&F",      "I1",      "I2",     "I3",    "I4",    "I5",    "I6",    "#T",  "#R",  "#C",  "#D",  "#Q",
    "#W",      "#S",      "#P",     "\\R",   "\\F",   "\\Q",   "\\P",   "B",   "N",   "O",   "C"};

// The 64-bit FNV-1a hash. It seeds each station's random stream from its id and gives the I3
// serial number, so both stay the same for a given id.
uint64_t Fnv1a(std::string_view text) {
  uint64_t hash = 1469598103934665603ull;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A decimal number of digits only (no sign, no spaces), at most maxDigits.
bool ParseUnsigned(std::string_view text, int maxValue, int& value) {
  // Allows at most five digits, so v stays below 100000 and cannot overflow an int. On failure
  // value is left as it was.
  if (text.empty() || text.size() > 5) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > maxValue) return false;
  value = v;
  return true;
}

// Target of a reading: "0"/",0" the local station, "1"/",1" the partner.
int ParseTarget(std::string_view args) {
  // For example "1" and ",1" give 1, while "", "01" and "2" give -1.
  if (!args.empty() && args[0] == ',') args.remove_prefix(1);
  if (args == "0") return 0;
  if (args == "1") return 1;
  return -1;
}

// Tells whether a text equals one of the six result words. Such a name is quoted so that an
// information line cannot be read as the final result.
bool IsResultWord(std::string_view text) {
  for (Result r : {Result::Ok, Result::Error, Result::Failure, Result::InvalidPin, Result::BaseFull,
                   Result::RemoteConfig}) {
    if (text == ResultWord(r)) return true;
  }
  return false;
}

}  // namespace

// Gives the text passed to phaseLog_ on a phase change; "?" covers a value outside the enum.
const char* PhaseName(AdapterEngine::Phase phase) {
  switch (phase) {
    case AdapterEngine::Phase::Off: return "off";
    case AdapterEngine::Phase::Restarting: return "restarting";
    case AdapterEngine::Phase::Operating: return "operating state";
    case AdapterEngine::Phase::Config: return "configuration state";
  }
  return "?";
}

std::string QuoteName(const std::string& name) { return IsResultWord(name) ? "\"" + name + "\"" : name; }

// Example: mode 2, bit rate 5, format '8', no local flow, flow control 3, on a base with an entry
// at its partner index 1, gives "B2 \R5 \F8 \P0 \Q3 #T0 #D1".
std::string SettingsReport(const Station& station) {
  const LineConfig& line = station.Line();
  // "\R" is read as the number from behind the key to the end of the text,
  // so a space must follow its digits; every key appears exactly once and
  // "B" comes first, since the reader takes the first occurrence of each.
  std::string text = "B" + std::to_string(line.mode) + " \\R" + std::to_string(line.bitRate) + " \\F" +
                     std::string(1, line.format) + " \\P" + (line.localFlow ? "1" : "0") + " \\Q" +
                     std::to_string(line.flowControl) + " #T" + (station.Type() == StationType::Base ? "0" : "1");
  // "#D" appears only while the station holds an entry at its partner index.
  if (station.Entry(station.PartnerIndex())) text += " #D" + std::to_string(station.PartnerIndex());
  return text;
}

// The information lines, the final result word, and an action run once the answer has been
// delivered.
struct AdapterEngine::Reply {
  std::vector<std::string> info;
  Result result = Result::Ok;
  std::function<void()> after;  // runs when the answer has been handed to the wire
};

// The random stream is seeded with the options' seed xor the hash of the id, so two engines with
// the same seed still draw different noise.
AdapterEngine::AdapterEngine(World& world, std::string stationId, IAdapterLine& line, AdapterOptions options)
    : world_(world),
      stationId_(std::move(stationId)),
      line_(line),
      options_(std::move(options)),
      tasks_(world.Scheduler()),
      random_(options_.seed ^ Fnv1a(stationId_)) {
  world_.AddObserver(this);
  // A station that is powered at construction starts ready, with no restart phase.
  phase_ = GetStation().Powered() ? (options_.alwaysConfig ? Phase::Config : Phase::Operating) : Phase::Off;
}

// Closes any registration window still held open by a waiting ^KENB, whose callback refers to this
// engine.
AdapterEngine::~AdapterEngine() {
  if (!procedureBase_.empty()) world_.CloseRegistrationWindow(procedureBase_);
  world_.RemoveObserver(this);
}

Station& AdapterEngine::GetStation() {
  Station* station = world_.Find(stationId_);
  // The engine is only ever made for a station of the world, and stations
  // are never removed.
  return *station;
}

// Replaces every fault at once, restarts the noise timer with the new period, and recomputes the
// lines, since dsrDrop may have changed.
void AdapterEngine::SetFaults(const Faults& faults) {
  options_.faults = faults;
  tasks_.Cancel(noiseTask_);
  ScheduleNoise();
  UpdateModemLines();
}

void AdapterEngine::SetAttachment(Attachment attachment) {
  options_.attachment = attachment;
  UpdateModemLines();
}

// SetModemLines is called only when DSR or CTS actually changes, so repeated calls cost nothing on
// the line.
void AdapterEngine::UpdateModemLines() {
  // DSR says "attached and powered", also while the adapter restarts; CTS
  // says "ready to take characters" and answers the program's DTR.
  bool powered = phase_ != Phase::Off;
  bool ready = phase_ == Phase::Operating || phase_ == Phase::Config;
  bool dsr = false, cts = false;
  switch (options_.attachment) {
    case Attachment::Adapter:
      dsr = powered;
      cts = ready && dtr_;
      break;
    case Attachment::Nothing:
      break;
    case Attachment::DsrNoCts:
      dsr = powered;
      break;
  }
  // The dsrDrop fault forces DSR off whatever the attachment is; TakeByte also ignores input while
  // it is set.
  if (options_.faults.dsrDrop) dsr = false;
  if (dsr != dsr_ || cts != cts_) {
    dsr_ = dsr;
    cts_ = cts;
    line_.SetModemLines(dsr, cts);
  }
}

// Rounds the wire's busy time up to whole milliseconds. For example, 2500 units gives (2500 +
// 1919) / 1920 = 2 ms. Without pacing, output counts as idle now.
uint64_t AdapterEngine::OutputIdleAt() const {
  uint64_t now = tasks_.Now();
  if (!options_.pace) return now;
  return std::max(now, (outputBusyUntil_ + kUnitsPerMs - 1) / kUnitsPerMs);
}

// ---------------------------------------------------------------- the program's side

void AdapterEngine::HostOpen(bool open) {
  // Opening or closing the port discards a partial line; noise runs only while the port is open.
  hostOpen_ = open;
  lineBuffer_.clear();
  lineOverflow_ = false;
  tasks_.Cancel(noiseTask_);
  if (open) ScheduleNoise();
}

void AdapterEngine::HostLines(bool dtr, bool rts) {
  // The probe reacts to DTR coming on, not to DTR that is merely held on.
  bool rising = dtr && !dtr_;
  dtr_ = dtr;
  rts_ = rts;
  // The probe: DTR coming on finds a ready adapter and takes it into its
  // configuration state.
  if (rising && phase_ == Phase::Operating && options_.attachment == Attachment::Adapter) EnterPhase(Phase::Config);
  // A rising DTR in the configuration state also starts a fresh line, dropping whatever was typed
  // before it.
  if (rising && phase_ == Phase::Config) {
    lineBuffer_.clear();
    lineOverflow_ = false;
  }
  UpdateModemLines();
}

// Without pacing, every byte goes into one zero-delay task, so it is handled after the caller
// returns, not inside the call.
void AdapterEngine::HostBytes(const uint8_t* data, size_t length) {
  if (length == 0) return;
  std::string bytes(reinterpret_cast<const char*>(data), length);
  uint64_t now = tasks_.Now();
  if (!options_.pace) {
    tasks_.Schedule(0, [this, bytes = std::move(bytes)]() {
      if (trace_) trace_(tasks_.Now(), '>', bytes);
      for (char c : bytes) TakeByte(static_cast<uint8_t>(c));
    });
    return;
  }
  // Paced: each character reaches the adapter when its stop bit has passed;
  // characters finishing in the same millisecond travel together, each with
  // its exact arrival so its echo cannot leave before it came in.
  uint64_t nowUnits = now * kUnitsPerMs;
  // Once the input is committed more than 65536 characters ahead, the whole call is lost, not just
  // its tail.
  if (inputBusyUntil_ > nowUnits + kMaxPendingInput * kUnitsPerChar) return;  // overrun: lost
  size_t i = 0;
  while (i < bytes.size()) {
    // Example at now = 10 ms with the input idle: the first character ends at 19200 + 1000 = 20200
    // units, which rounds up to 11 ms. The next ends at 21200 units, which rounds up to 12 ms, so
    // it starts a new group.
    uint64_t due = (std::max(nowUnits, inputBusyUntil_) + kUnitsPerChar + kUnitsPerMs - 1) / kUnitsPerMs;
    std::string group;
    std::vector<uint64_t> arrivals;
    while (i < bytes.size()) {
      uint64_t end = std::max(nowUnits, inputBusyUntil_) + kUnitsPerChar;
      if ((end + kUnitsPerMs - 1) / kUnitsPerMs != due) break;
      inputBusyUntil_ = end;
      arrivals.push_back(end);
      group += bytes[i++];
    }
    tasks_.Schedule(due - now, [this, group = std::move(group), arrivals = std::move(arrivals)]() {
      if (trace_) trace_(tasks_.Now(), '>', group);
      for (size_t k = 0; k < group.size(); ++k) {
        // Set for each character so that Emit places its echo and answer no earlier than its
        // arrival. It is reset to 0 afterwards, so later output starts from now.
        emitNotBefore_ = arrivals[k];
        TakeByte(static_cast<uint8_t>(group[k]));
      }
      emitNotBefore_ = 0;
    });
  }
}

void AdapterEngine::TakeByte(uint8_t c) {
  // Input is lost unless an adapter is attached and DSR is not dropped. Outside the answering
  // phases it is lost silently.
  if (options_.attachment != Attachment::Adapter || options_.faults.dsrDrop) return;
  bool answering = phase_ == Phase::Config || (options_.alwaysConfig && phase_ == Phase::Operating);
  if (!answering) return;
  // The echo goes out before the byte is handled, so the echo of a CR comes ahead of its answer.
  if (options_.faults.echo) Emit(std::string(1, static_cast<char>(c)));
  switch (c) {
    case 0:
    case '\n':
      return;
    case 8:
      if (!lineBuffer_.empty()) lineBuffer_.pop_back();
      return;
    case '\r': {
      std::string line = std::move(lineBuffer_);
      bool overflow = lineOverflow_;
      lineBuffer_.clear();
      lineOverflow_ = false;
      // An overflowed line becomes maxLine + 1 '?' characters. OnLine's length check rejects it,
      // so it is answered with ERROR rather than run cut short.
      if (overflow) line.assign(options_.maxLine + 1, '?');
      OnLine(std::move(line));
      return;
    }
    default:
      // Characters beyond maxLine are dropped, but the line is marked so that the CR still ends
      // it.
      if (lineBuffer_.size() < options_.maxLine) {
        lineBuffer_ += static_cast<char>(c);
      } else {
        lineOverflow_ = true;
      }
  }
}

// ---------------------------------------------------------------- commands

void AdapterEngine::OnLine(std::string line) {
  // Anything arriving during a radio procedure is the program's cancel (it
  // sends a bare CR when the user cancels), never a command; how the
  // procedure then ends is the test's choice.
  if (!procedureCommand_.empty()) {
    // Any line, even an empty CR, counts as a cancel here; it is never parsed.
    switch (options_.faults.cancel) {
      case CancelOutcome::Failure: CancelProcedure(false); break;
      case CancelOutcome::Silent: CancelProcedure(true); break;
      case CancelOutcome::Result: break;  // the procedure runs on and answers by itself
    }
    return;
  }
  // A bare CR outside a procedure gets no answer at all.
  if (line.empty()) return;

  std::string command = "?";
  std::string args;
  Reply reply;
  reply.result = Result::Error;
  bool parsed = false;
  // "AT" is accepted in either case. Everything after it must follow the prefix, except ^GETPRE,
  // so a program can ask for the prefix without knowing it.
  if (line.size() <= options_.maxLine && line.size() >= 2 && (line[0] == 'A' || line[0] == 'a') &&
      (line[1] == 'T' || line[1] == 't')) {
    std::string_view rest(line);
    rest.remove_prefix(2);
    if (rest.empty()) {
      command = "AT";
      parsed = true;
    } else {
      if (!StartsWith(rest, "^GETPRE")) {
        // A strict adapter keeps the default prefix only until it has
        // told the program another one.
        bool defaultAccepted = !(options_.faults.strictPrefix && prefixTaught_);
        if (!options_.prefix.empty() && StartsWith(rest, options_.prefix)) {
          rest.remove_prefix(options_.prefix.size());
        } else if (defaultAccepted && StartsWith(rest, kDefaultPrefix)) {
          rest.remove_prefix(std::strlen(kDefaultPrefix));
        } else {
          // Without a known prefix, no command can match, so the line is answered with ERROR.
          rest = {};
        }
      }
      // Picks the longest command that starts the rest. For example, "#R0" gives command "#R" with
      // args "0", and "I2,0" gives "I2" with args ",0".
      size_t best = 0;
      for (const char* known : kCommands) {
        size_t n = std::strlen(known);
        if (n > best && StartsWith(rest, known)) {
          best = n;
          command = known;
        }
      }
      if (best > 0) {
        args = std::string(rest.substr(best));
        parsed = true;
      }
    }
  }

  // Checked for every line, unparsed ones included, so a counted fault can be used up by an ERROR
  // reply.
  bool faulty = ReplyFaultApplies(command);
  std::optional<CannedAnswer> canned = parsed ? TakeCannedAnswer(command, args) : std::nullopt;
  // The remoteConfig fault outranks a canned answer, and a canned answer skips Execute, so the
  // station stays unchanged.
  if (faulty && options_.faults.remoteConfig) {
    reply.result = Result::RemoteConfig;
  } else if (canned) {
    reply.result = canned->word;
    reply.info = std::move(canned->info);
  } else if (parsed) {
    Execute(command, args, reply);
  }
  // A command that started a procedure leaves its answer to the procedure's end, which takes over
  // this line's fault decision.
  if (!procedureCommand_.empty()) {
    procedureFaulty_ = faulty;
    return;  // the procedure answers when it ends
  }
  Answer(std::move(reply), faulty);
}

// The reply arrives set to ERROR. A branch whose arguments do not fit returns without touching it,
// so that reply stays ERROR.
void AdapterEngine::Execute(const std::string& command, const std::string& args, Reply& reply) {
  Station& s = GetStation();
  const RadioTiming& timing = world_.Timing();
  auto ok = [&](std::vector<std::string> info = {}) {
    reply.info = std::move(info);
    reply.result = Result::Ok;
  };
  auto result = [&](Result r) { reply.result = r; };
  int value = 0;

  if (command == "AT") return ok();
  if (command == "^GETPRE") {
    if (!args.empty()) return;
    ok({options_.prefix});
    // From now on the program is expected to use this prefix.
    reply.after = [this]() { prefixTaught_ = true; };
    return;
  }
  if (command == "C") {
    if (args.empty()) ok({options_.faults.incompatible ? "0" : "1"});
    return;
  }
  if (command == "B") {
    // Takes one digit, 0 to 4.
    if (args.size() == 1 && ParseUnsigned(args, 4, value)) {
      s.MutableLine().mode = value;
      ok();
    }
    return;
  }
  if (command == "\\R") {
    // Takes one or two digits, 0 to 10.
    if (ParseUnsigned(args, 10, value) && args.size() <= 2) {
      s.MutableLine().bitRate = value;
      ok();
    }
    return;
  }
  if (command == "\\F") {
    if (args.size() == 1 && std::strchr("01234789", args[0]) != nullptr) {
      s.MutableLine().format = args[0];
      ok();
    }
    return;
  }
  if (command == "\\Q") {
    if (args.size() == 1 && ParseUnsigned(args, 6, value)) {
      s.MutableLine().flowControl = value;
      ok();
    }
    return;
  }
  if (command == "\\P") {
    if (args == "0" || args == "1") {
      s.MutableLine().localFlow = args == "1";
      ok();
    }
    return;
  }
  if (command == "N") {
    // Splits at the last comma, so the name may itself contain commas: "a,b,1" gives the name
    // "a,b" and target 1.
    size_t comma = args.rfind(',');
    if (comma == std::string::npos) return;
    int target = ParseTarget(std::string_view(args).substr(comma + 1));
    std::string name = args.substr(0, comma);
    // A name that equals a result word travels in double quotes.
    if (name.size() > 2 && name.front() == '"' && name.back() == '"' &&
        IsResultWord(std::string_view(name).substr(1, name.size() - 2)))
      name = name.substr(1, name.size() - 2);
    // Names holding control characters, or longer than kMaxNameLength, are refused with ERROR.
    bool control = std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    if (target < 0 || name.size() > kMaxNameLength || control) return;
    if (name.empty() && options_.faults.strictName) return;
    if (target == 0) {
      s.SetName(name);
      return ok();
    }
    return result(world_.SetPartnerName(stationId_, name));
  }
  if (command == "O") {
    if (!args.empty()) return;
    ok();
    // The phase changes only after the OK has been handed over, so the OK still goes out in the
    // configuration state.
    reply.after = [this]() { EnterPhase(Phase::Operating); };
    return;
  }
  if (command == "&V") {
    if (args.empty()) ok({SettingsReport(s)});
    return;
  }
  if (command == "I1" || command == "I2" || command == "I3" || command == "I4" || command == "I5" ||
      command == "I6") {
    int target = ParseTarget(args);
    // Only I3 and I5 may omit the target; they then read the local station.
    if (target < 0 && !(args.empty() && (command == "I3" || command == "I5"))) return;
    // Target 1 means the linked partner; without a link the answer is FAILURE.
    Station* station = target == 1 ? world_.LinkedPartner(stationId_) : &s;
    if (!station) return result(Result::Failure);
    if (command == "I2" && target == 0 && options_.faults.notAdapter) return;
    if (command == "I1") return ok({station->Firmware()});
    if (command == "I2") return ok({station->Product()});
    if (command == "I4") return ok({QuoteName(station->Name())});
    if (command == "I6") return ok({station->Hardware()});
    // Derived from the id's hash modulo 100,000,000, so the serial number stays the same across
    // runs.
    if (command == "I3") return ok({"SN " + std::to_string(Fnv1a(station->Id()) % 100000000u)});
    return ok({"DECT DATA"});
  }
  if (command == "#T") {
    if (args.empty()) ok({s.Type() == StationType::Base ? "0" : "1"});
    return;
  }
  if (command == "#R" || command == "#W" || command == "#P") {
    int target = ParseTarget(args);
    if (target < 0) return;
    Station* station = target == 1 ? world_.LinkedPartner(stationId_) : &s;
    if (!station) return result(Result::Failure);
    std::vector<std::string> lines;
    // One line per slot, "i=" followed by the entry's name for #R, whether it holds a data
    // connection (1 or 0) for #W, or its release seconds (0 when the slot is empty) for #P.
    for (int i = 0; i < station->SlotCount(); ++i) {
      const auto& entry = station->Entry(i);
      std::string line = std::to_string(i) + "=";
      if (command == "#R") {
        if (entry) line += QuoteName(world_.EntryName(*entry));
      } else if (command == "#W") {
        line += world_.HoldsDataConnection(station->Id(), i) ? "1" : "0";
      } else {
        line += std::to_string(entry ? entry->releaseSeconds : 0);
      }
      lines.push_back(std::move(line));
    }
    return ok(std::move(lines));
  }
  if (command == "#C") {
    if (args.empty()) ok({world_.IsLinked(stationId_) ? "1" : "0"});
    return;
  }
  if (command == "#I0" || command == "#I1") {
    if (!args.empty()) return;
    int reading = command == "#I0" ? world_.ReadSignal(stationId_) : world_.ReadQuality(stationId_);
    return ok({std::to_string(reading)});
  }
  if (command == "#D") {
    if (args.size() == 1 && ParseUnsigned(args, kMaxSlots - 1, value) && world_.SelectPartner(stationId_, value))
      ok();
    return;
  }
  if (command == "#S") {
    if (!args.empty()) return;
    int index = world_.OwnIndexAtPartner(stationId_);
    if (index < 0) return result(Result::Failure);
    return ok({std::to_string(index)});
  }
  if (command == "#V1" || command == "#V0") {
    if (!args.empty()) return;
    return result(command == "#V1" ? world_.OccupyData(stationId_) : world_.ReleaseData(stationId_));
  }
  if (command == "#Q") {
    // Takes at most 655.
    if (!ParseUnsigned(args, 655, value)) return;
    Result set = world_.SetReleaseTime(stationId_, value);
    // Without a partner there is nothing to keep the time for; only a
    // strict adapter says so.
    return result(set == Result::Failure && !options_.faults.strictRelease ? Result::Ok : set);
  }
  if (command == "^KBASC") {
    if (args != "0" && args != "1") return;
    StationType type = args == "1" ? StationType::Handset : StationType::Base;
    // OK comes after typeChangeMs. The type then changes, and the restart waits until that OK has
    // left the wire.
    StartProcedure(command, timing.typeChangeMs, [this, type]() {
      Reply r;
      r.after = [this, type]() {
        GetStation().SetType(type);
        world_.Update();
        Restart();
      };
      return r;
    });
    return;
  }
  if (command == "&F") {
    if (!args.empty()) return;
    StartProcedure(command, timing.factoryResetMs, [this]() {
      Reply r;
      r.after = [this]() {
        GetStation().FactoryReset();
        world_.Update();
        Restart();
      };
      return r;
    });
    return;
  }
  // Only a base takes ^KENB. A base with no free slot answers BaseFull after baseFullMs.
  if (command == "^KENB") {
    if (!args.empty() || s.Type() != StationType::Base) return;
    if (s.FirstFreeSlot() < 0) {
      StartProcedure(command, timing.baseFullMs, []() {
        Reply r;
        r.result = Result::BaseFull;
        return r;
      });
      return;
    }
    if (!options_.faults.windowWaits) {
      // OK as soon as the window is open; handsets register in it by their
      // own procedure, whatever the program does meanwhile.
      StartProcedure(command, timing.windowOpenMs, [this]() {
        Reply r;
        r.result = world_.OpenRegistrationWindow(stationId_, nullptr);
        return r;
      });
      return;
    }
    // The waiting variant answers only when the world closes the window. procedureBase_ is kept so
    // that a cancel or a power loss can close that window.
    Result opened = world_.OpenRegistrationWindow(stationId_, [this](Result r) {
      procedureBase_.clear();
      FinishProcedure(r);
    });
    // If the window does not open, no procedure starts, and the line keeps its ERROR reply.
    if (opened == Result::Ok) {
      procedureCommand_ = command;
      procedureBase_ = stationId_;
    }
    return;
  }
  if (command == "^KOAC") {
    size_t comma = args.find(',');
    if (comma == std::string::npos || s.Type() != StationType::Handset) return;
    std::string pin = args.substr(0, comma);
    // The slot must lie between 0 and SlotCount() - 1. With no slots, every number is refused.
    if (!IsValidPin(pin) || !ParseUnsigned(std::string_view(args).substr(comma + 1), s.SlotCount() - 1, value)) return;
    StartProcedure(command, timing.registerMs, [this, pin, slot = value]() {
      Reply r;
      r.result = world_.RegisterAtBase(stationId_, pin, slot);
      return r;
    });
    return;
  }
  if (command == "^KATC") {
    // Deregistering needs a slot that holds an entry.
    if (!ParseUnsigned(args, s.SlotCount() - 1, value) || !s.Entry(value)) return;
    StartProcedure(command, timing.deregisterMs, [this, slot = value]() {
      Reply r;
      r.result = world_.Deregister(stationId_, slot);
      return r;
    });
    return;
  }
  if (command == "^CHGPIN") {
    size_t comma = args.find(',');
    if (comma == std::string::npos) return;
    std::string oldPin = args.substr(0, comma), newPin = args.substr(comma + 1);
    if (!IsValidPin(oldPin) || !IsValidPin(newPin)) return;
    StartProcedure(command, timing.pinChangeMs, [this, oldPin, newPin]() {
      Reply r;
      r.result = world_.ChangePin(stationId_, oldPin, newPin);
      return r;
    });
    return;
  }
  // "^LOAD" (a firmware loader the simulator does not have): ERROR.
}

// ---------------------------------------------------------------- procedures

void AdapterEngine::StartProcedure(const std::string& command, uint64_t delayMs, std::function<Reply()> finish) {
  // From here until the answer, OnLine treats every line as a cancel. The captured generation lets
  // a power loss or restart discard the scheduled ending.
  procedureCommand_ = command;
  uint64_t generation = generation_;
  procedure_ = tasks_.Schedule(delayMs, [this, finish = std::move(finish), generation]() {
    procedure_ = 0;
    // A stale task ends here; EnterPhase has already cleared the procedure it belonged to.
    if (generation != generation_) return;
    Reply r = finish();
    procedureCommand_.clear();
    Answer(std::move(r), procedureFaulty_);
  });
}

// Called by the registration-window callback. It does nothing when the procedure has already been
// cancelled or has ended.
void AdapterEngine::FinishProcedure(Result result) {
  if (procedureCommand_.empty()) return;
  tasks_.Cancel(procedure_);
  procedureCommand_.clear();
  Reply r;
  r.result = result;
  Answer(std::move(r), procedureFaulty_);
}

// Cancelling silently leaves the command with no answer at all. Otherwise FAILURE follows after
// cancelMs, unless power loss or a restart comes first.
void AdapterEngine::CancelProcedure(bool silent) {
  tasks_.Cancel(procedure_);
  if (!procedureBase_.empty()) {
    world_.CloseRegistrationWindow(procedureBase_);
    procedureBase_.clear();
  }
  procedureCommand_.clear();
  if (silent) return;
  bool faulty = procedureFaulty_;
  uint64_t generation = generation_;
  tasks_.Schedule(world_.Timing().cancelMs, [this, faulty, generation]() {
    if (generation != generation_) return;
    Reply r;
    r.result = Result::Failure;
    Answer(std::move(r), faulty);
  });
}

// ---------------------------------------------------------------- answers and the wire

std::optional<CannedAnswer> AdapterEngine::TakeCannedAnswer(const std::string& command, const std::string& args) {
  // The full text (command plus args) is tried first, then the command alone. A positive count is
  // used up and the entry erased at zero; a count of zero or below never runs out.
  auto& answers = options_.faults.answers;
  if (answers.empty()) return std::nullopt;
  auto it = args.empty() ? answers.end() : answers.find(command + args);
  if (it == answers.end()) it = answers.find(command);
  if (it == answers.end()) return std::nullopt;
  CannedAnswer answer = it->second;
  if (it->second.count > 0 && --it->second.count == 0) answers.erase(it);
  return answer;
}

bool AdapterEngine::ReplyFaultApplies(const std::string& command) {
  Faults& f = options_.faults;
  // A fault applies only when some reply fault is set. A count of 0 means it is spent, a negative
  // count never ends, and onlyCommand limits it to one command.
  bool any = !f.reply || f.replyDelayMs > 0 || f.garbageBytes > 0 || f.sprinklePercent > 0 || f.remoteConfig;
  if (!any || f.count == 0) return false;
  if (!f.onlyCommand.empty() && f.onlyCommand != command) return false;
  if (f.count > 0) --f.count;
  return true;
}

// Example with lineFeeds off, info {"1"} and Ok: "\r1\r\r", then Ok's word, then "\r". Without
// info, the answer is the CR, the word and a CR.
void AdapterEngine::Answer(Reply reply, bool faulty) {
  uint64_t delay = faulty ? options_.faults.replyDelayMs : 0;
  bool silent = faulty && !options_.faults.reply;
  uint32_t garbage = faulty ? options_.faults.garbageBytes : 0;
  uint32_t sprinkle = faulty ? options_.faults.sprinklePercent : 0;
  auto deliver = [this, reply = std::move(reply), silent, garbage, sprinkle]() {
    if (!silent) {
      std::string nl = options_.lineFeeds ? "\r\n" : "\r";
      std::string body;
      if (!reply.info.empty()) {
        body += nl;
        for (const std::string& line : reply.info) body += line + nl;
      }
      body += nl + ResultWord(reply.result) + nl;
      std::string out;
      // Random garbage bytes go before the answer.
      for (uint32_t i = 0; i < garbage; ++i) out += static_cast<char>(random_.Below(256));
      for (char c : body) {
        // Before each character, with a chance of sprinkle percent, a NUL, an LF, or a printable
        // character followed by a backspace is inserted.
        if (sprinkle > 0 && random_.Below(100) < sprinkle) {
          switch (random_.Below(3)) {
            case 0: out += '\0'; break;
            case 1: out += '\n'; break;
            default:
              // A stray character taken back at once: the reply still reads the same.
              out += static_cast<char>('!' + random_.Below(90));
              out += '\b';
          }
        }
        out += c;
      }
      Emit(std::move(out));
    }
    // The after action runs even when the reply is suppressed, so "O" still leaves configuration
    // and "^KBASC" still restarts.
    if (reply.after) reply.after();
  };
  if (delay == 0) {
    deliver();
    return;
  }
  // A delayed reply is dropped if power was lost or the adapter restarted in the meantime.
  uint64_t generation = generation_;
  tasks_.Schedule(delay, [deliver = std::move(deliver), generation, this]() {
    if (generation == generation_) deliver();
  });
}

// Without pacing, the first piece of an instant schedules the single flush; later pieces of that
// instant only append to batch_.
void AdapterEngine::Emit(std::string bytes) {
  if (bytes.empty()) return;
  if (!options_.pace) {
    // Everything sent at one instant (the echo of a line, its answer) goes
    // to the line in one piece, at the end of the instant.
    if (batch_.empty()) {
      tasks_.Schedule(0, [this]() {
        std::string out = std::move(batch_);
        batch_.clear();
        if (trace_) trace_(tasks_.Now(), '<', out);
        line_.Transmit(out);
      });
    }
    batch_ += bytes;
    return;
  }
  uint64_t now = tasks_.Now();
  // While a received character is handled, what it causes (its echo, an
  // answer) starts when that character came in, not at the millisecond its
  // arrival was noticed.
  uint64_t from = emitNotBefore_ != 0 ? emitNotBefore_ : now * kUnitsPerMs;
  size_t i = 0;
  while (i < bytes.size()) {
    uint64_t due = (std::max(from, outputBusyUntil_) + kUnitsPerChar + kUnitsPerMs - 1) / kUnitsPerMs;
    std::string group;
    while (i < bytes.size()) {
      uint64_t end = std::max(from, outputBusyUntil_) + kUnitsPerChar;
      if ((end + kUnitsPerMs - 1) / kUnitsPerMs != due) break;
      outputBusyUntil_ = end;
      group += bytes[i++];
    }
    tasks_.Schedule(due - now, [this, group = std::move(group)]() {
      if (trace_) trace_(tasks_.Now(), '<', group);
      line_.Transmit(group);
    });
  }
}

// A burst of noiseBytes random bytes every noisePeriodMs while the port is open. Each burst
// schedules the next, and HostOpen(false) or SetFaults stops the chain.
void AdapterEngine::ScheduleNoise() {
  const Faults& f = options_.faults;
  if (f.noisePeriodMs == 0 || !hostOpen_) return;
  noiseTask_ = tasks_.Schedule(f.noisePeriodMs, [this]() {
    noiseTask_ = 0;
    std::string burst;
    for (uint32_t i = 0; i < options_.faults.noiseBytes; ++i) burst += static_cast<char>(random_.Below(256));
    if (hostOpen_) Emit(std::move(burst));
    ScheduleNoise();
  });
}

// ---------------------------------------------------------------- phases

void AdapterEngine::EnterPhase(Phase phase) {
  // Increasing generation_ invalidates every scheduled procedure ending, delayed reply and cancel
  // answer that captured the old value.
  if (phase == Phase::Off || phase == Phase::Restarting) {
    // Whatever was under way dies with the power.
    ++generation_;
    tasks_.Cancel(procedure_);
    if (!procedureBase_.empty()) {
      world_.CloseRegistrationWindow(procedureBase_);
      procedureBase_.clear();
    }
    procedureCommand_.clear();
  }
  // A restart forgets the taught prefix, so a strict adapter accepts the default one again.
  if (phase == Phase::Off || phase == Phase::Restarting) prefixTaught_ = false;
  // With alwaysConfig, the operating state is never entered; the configuration state takes its
  // place.
  if (phase == Phase::Operating && options_.alwaysConfig) phase = Phase::Config;
  if (phase != phase_ && phaseLog_) phaseLog_(PhaseName(phase));
  phase_ = phase;
  // Any phase change discards the partial line.
  lineBuffer_.clear();
  lineOverflow_ = false;
  UpdateModemLines();
}

// Runs in two stages: Restarting once the output is idle, then back to operation after restartMs.
// A second call cancels the pending first stage.
void AdapterEngine::Restart() {
  // The restart begins when the OK has left the wire.
  uint64_t at = OutputIdleAt();
  tasks_.Cancel(restartTask_);
  restartTask_ = tasks_.Schedule(at - tasks_.Now(), [this]() {
    EnterPhase(Phase::Restarting);
    world_.BeginRestart(stationId_);
    restartTask_ = tasks_.Schedule(world_.Timing().restartMs, [this]() {
      restartTask_ = 0;
      world_.EndRestart(stationId_);
      // Comes back only if the station is still powered; losing power meanwhile leaves the phase
      // Off.
      if (GetStation().Powered()) EnterPhase(Phase::Operating);
    });
  });
}

// Losing power cancels a pending restart and ends one in progress in the world. Regaining it goes
// straight to the operating state, with no restart phase.
void AdapterEngine::OnStationChanged(const std::string& stationId) {
  if (stationId != stationId_) return;
  Station& s = GetStation();
  if (!s.Powered() && phase_ != Phase::Off) {
    tasks_.Cancel(restartTask_);
    if (s.Restarting()) world_.EndRestart(stationId_);
    EnterPhase(Phase::Off);
  } else if (s.Powered() && phase_ == Phase::Off) {
    EnterPhase(Phase::Operating);
  }
}

}  // namespace k470::sim
