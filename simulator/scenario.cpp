/*
 * Reads the simulator's scenario language and applies it to a world, line by line. ApplyScenario
 * cuts the text into lines; ApplyStatement splits each one into words with SplitWords and
 * dispatches on the first word, with key=value options collected by SplitOptions and checked by
 * the small parsers at the top. A ScenarioContext without an engine means setup: settings then go
 * into the context's options, and station, local, seed and always-config are refused once an
 * engine exists. With an engine, settings go straight to it. The first failing line stops the run,
 * and its line number is put in front of the error.
 */
#include "simulator/scenario.h"

#include <charconv>
#include <functional>
#include <map>

#include "configtool/platform/text.h"

namespace k470::sim {
namespace {

// Only a string made wholly of decimal digits passes. The unsigned from_chars takes no sign, so
// "-1" fails, and "12x" fails the end check. With maxValue 3600000, "3600001" fails. On any
// failure value is left as it was.
bool ParseNumber(const std::string& text, uint64_t maxValue, uint64_t& value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v > maxValue) return false;
  value = v;
  return true;
}

// Like ParseNumber but signed and bounded on both sides; from_chars accepts a leading minus, so
// "-1" is refused only by minValue. Callers rely on value staying unchanged on failure.
bool ParseInt(const std::string& text, int minValue, int maxValue, int& value) {
  if (text.empty()) return false;
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < minValue || v > maxValue) return false;
  value = v;
  return true;
}

// on/off, yes/no, in/out, true/false, 1/0.
bool ParseSwitch(const std::string& text, bool& value) {
  // Matching is exact and case-sensitive, so "On" or "YES" is rejected.
  if (text == "on" || text == "yes" || text == "in" || text == "true" || text == "1") {
    value = true;
    return true;
  }
  if (text == "off" || text == "no" || text == "out" || text == "false" || text == "0") {
    value = false;
    return true;
  }
  return false;
}

// Accepts either the name or its digit code, so "type=1" means a handset.
bool ParseType(const std::string& text, StationType& type) {
  if (text == "base" || text == "0") {
    type = StationType::Base;
    return true;
  }
  if (text == "handset" || text == "1") {
    type = StationType::Handset;
    return true;
  }
  return false;
}

// key=value words behind the positional ones.
bool SplitOptions(const std::vector<std::string>& words, size_t from, std::map<std::string, std::string>& options,
                  std::string& error) {
  // Later duplicates overwrite earlier ones, so "name=a name=b" gives "b". A key may not be empty,
  // but a value may ("name=").
  for (size_t i = from; i < words.size(); ++i) {
    size_t eq = words[i].find('=');
    if (eq == std::string::npos || eq == 0) {
      error = "expected key=value, not '" + words[i] + "'";
      return false;
    }
    options[words[i].substr(0, eq)] = words[i].substr(eq + 1);
  }
  return true;
}

// Maps each timing key to a member of RadioTiming, so the timing statement can set any field with
// one assignment through the pointer. The map is built once, on first use.
const std::map<std::string, uint32_t RadioTiming::*>& TimingKeys() {
  static const std::map<std::string, uint32_t RadioTiming::*> keys = {
      {"link-up", &RadioTiming::linkUpMs},
      {"registration-window", &RadioTiming::registrationWindowMs},
      {"register", &RadioTiming::registerMs},
      {"auto-register", &RadioTiming::autoRegisterMs},
      {"deregister", &RadioTiming::deregisterMs},
      {"pin-change", &RadioTiming::pinChangeMs},
      {"type-change", &RadioTiming::typeChangeMs},
      {"factory-reset", &RadioTiming::factoryResetMs},
      {"restart", &RadioTiming::restartMs},
      {"window-open", &RadioTiming::windowOpenMs},
      {"base-full", &RadioTiming::baseFullMs},
      {"cancel", &RadioTiming::cancelMs},
  };
  return keys;
}

bool ApplyStation(const std::vector<std::string>& words, ScenarioContext& c, std::string& error) {
  if (words.size() < 2) {
    error = "station needs an id";
    return false;
  }
  StationConfig config;
  config.id = words[1];
  std::map<std::string, std::string> options;
  if (!SplitOptions(words, 2, options, error)) return false;
  // The options are a std::map, so keys are applied in alphabetical order, not as written. Both
  // "model" and "product" write config.product, and "product" sorts later, so "product=X
  // model=usb" leaves X.
  for (const auto& [key, value] : options) {
    bool ok = true;
    bool flag = false;
    if (key == "type") {
      ok = ParseType(value, config.type);
    } else if (key == "factory-type") {
      ok = ParseType(value, config.factoryType);
    } else if (key == "name") {
      config.name = value;
    } else if (key == "product") {
      config.product = value;
    } else if (key == "model") {
      // Any model but v24 or usb fails the statement; usb picks kProductUsb and v24 picks
      // kProductV24.
      ok = value == "v24" || value == "usb";
      config.product = value == "usb" ? kProductUsb : kProductV24;
    } else if (key == "hw" || key == "hardware") {
      config.hardware = value;
    } else if (key == "fw" || key == "firmware") {
      config.firmware = value;
    } else if (key == "pin") {
      config.pin = value;
    } else if (key == "slots") {
      ok = ParseInt(value, 1, kMaxSlots, config.slots);
    } else if (key == "signal") {
      ok = ParseInt(value, 0, 999, config.signal);
    } else if (key == "quality") {
      ok = ParseInt(value, 0, 999, config.quality);
    } else if (key == "jitter") {
      ok = ParseInt(value, 0, 99, config.jitter);
    } else if (key == "power") {
      ok = ParseSwitch(value, config.powered);
    } else if (key == "range") {
      ok = ParseSwitch(value, config.inRange);
    } else if (key == "mode") {
      ok = ParseInt(value, 0, 5, config.line.mode);
    } else if (key == "bitrate") {
      ok = ParseInt(value, 0, 10, config.line.bitRate);
    } else if (key == "format") {
      // A single digit from this set is accepted, so 5 and 6 are refused, as the help text's
      // 0-4|7-9 says.
      ok = value.size() == 1 && std::string_view("01234789").find(value[0]) != std::string_view::npos;
      if (ok) config.line.format = value[0];
    } else if (key == "flow") {
      ok = ParseInt(value, 0, 6, config.line.flowControl);
    } else if (key == "local-flow") {
      ok = ParseSwitch(value, flag);
      config.line.localFlow = flag;
    } else {
      error = "unknown station key '" + key + "'";
      return false;
    }
    if (!ok) {
      error = "bad value '" + value + "' for " + key;
      return false;
    }
  }
  // The station is added only after every key has parsed, so a bad key adds nothing. AddStation
  // writes its own reason into error and signals it with a null result.
  return c.world->AddStation(config, &error) != nullptr;
}

// The faults that are switched on and off.
const std::map<std::string, bool Faults::*>& SwitchFaults() {
  // Maps each on/off fault to its bool member, so one ParseSwitch through the pointer covers them
  // all.
  static const std::map<std::string, bool Faults::*> faults = {
      {"echo", &Faults::echo},
      {"reply", &Faults::reply},
      {"remote-config", &Faults::remoteConfig},
      {"incompatible", &Faults::incompatible},
      {"not-adapter", &Faults::notAdapter},
      {"dsr-drop", &Faults::dsrDrop},
      {"window-waits", &Faults::windowWaits},
      {"strict-name", &Faults::strictName},
      {"strict-release", &Faults::strictRelease},
      {"strict-prefix", &Faults::strictPrefix},
  };
  return faults;
}

// Only these six results can be canned; the text must equal ResultWord of one of them exactly.
bool ParseResultWord(const std::string& text, Result& word) {
  for (Result r : {Result::Ok, Result::Error, Result::Failure, Result::InvalidPin, Result::BaseFull,
                   Result::RemoteConfig}) {
    if (text == ResultWord(r)) {
      word = r;
      return true;
    }
  }
  return false;
}

bool ParseCancelOutcome(const std::string& text, CancelOutcome& outcome) {
  if (text == "failure") {
    outcome = CancelOutcome::Failure;
  } else if (text == "result") {
    outcome = CancelOutcome::Result;
  } else if (text == "silent") {
    outcome = CancelOutcome::Silent;
  } else {
    return false;
  }
  return true;
}

// Works on a copy of the current faults, taken from the running engine or from the setup options,
// and writes it back only when the whole statement has parsed. A bad value therefore leaves the
// faults as they were.
bool ApplyFault(const std::vector<std::string>& words, ScenarioContext& c, std::string& error) {
  if (words.size() < 2) {
    error = "fault needs a kind";
    return false;
  }
  Faults faults = c.engine ? c.engine->Options().faults : c.options->faults;
  const std::string& kind = words[1];
  // A missing value defaults to "on", so "fault echo" switches echo on. Kinds that need a number
  // also check words.size() > 2, so this default is never parsed as a number.
  const std::string value = words.size() > 2 ? words[2] : "on";
  uint64_t number = 0;
  bool flag = false;
  bool ok = true;
  if (kind == "clear") {
    faults = Faults{};
  } else if (auto it = SwitchFaults().find(kind); it != SwitchFaults().end()) {
    ok = ParseSwitch(value, faults.*(it->second));
  } else if (kind == "mute") {
    ok = ParseSwitch(value, flag);
    // Mute is the inverse of both echo and reply: "mute on" turns both off.
    faults.echo = faults.reply = !flag;
  } else if (kind == "delay") {
    ok = words.size() > 2 && ParseNumber(value, 3600000, number);
    faults.replyDelayMs = static_cast<uint32_t>(number);
  } else if (kind == "late") {
    // Sets a fixed 3500 ms reply delay, with no argument.
    faults.replyDelayMs = 3500;
  } else if (kind == "garbage") {
    ok = words.size() > 2 && ParseNumber(value, 4096, number);
    faults.garbageBytes = static_cast<uint32_t>(number);
  } else if (kind == "sprinkle") {
    ok = words.size() > 2 && ParseNumber(value, 100, number);
    faults.sprinklePercent = static_cast<uint32_t>(number);
  } else if (kind == "noise") {
    ok = words.size() > 2 && ParseNumber(value, 3600000, number);
    faults.noisePeriodMs = static_cast<uint32_t>(number);
    // The optional fourth word is the byte count; without it, noiseBytes keeps its current value.
    if (ok && words.size() > 3) {
      ok = ParseNumber(words[3], 4096, number);
      faults.noiseBytes = static_cast<uint32_t>(number);
    }
  } else if (kind == "only") {
    ok = words.size() > 2;
    // "any" is stored as an empty command.
    faults.onlyCommand = value == "any" ? "" : value;
  } else if (kind == "count") {
    if (value == "always") {
      // "always" is stored as -1; a number is limited to 1000000.
      faults.count = -1;
    } else {
      ok = words.size() > 2 && ParseNumber(value, 1000000, number);
      faults.count = static_cast<int>(number);
    }
  } else if (kind == "answer") {
    CannedAnswer answer;
    // Needs four or five words. An N, when given, must be 1 to 1000000, so "0" is refused; without
    // N, answer.count keeps CannedAnswer's default.
    if (words.size() < 4 || words.size() > 5 || !ParseResultWord(words[3], answer.word) ||
        (words.size() == 5 && (!ParseNumber(words[4], 1000000, number) || number == 0))) {
      error = "usage: fault answer COMMAND WORD [N]";
      return false;
    }
    if (words.size() == 5) answer.count = static_cast<int>(number);
    faults.answers[words[2]] = answer;
  } else if (kind == "info") {
    if (words.size() < 3) {
      error = "usage: fault info COMMAND [LINE]...";
      return false;
    }
    // Each info line is converted from UTF-8 to CP1252, and the answer word is Ok. Like answer,
    // this replaces any canned answer already set for the command.
    CannedAnswer answer{.word = Result::Ok, .info = std::vector<std::string>(words.begin() + 3, words.end())};
    for (std::string& line : answer.info) line = Utf8ToCp1252(line);
    faults.answers[words[2]] = answer;
  } else if (kind == "normal") {
    ok = words.size() == 3;
    // Erasing a command that has no canned answer still succeeds.
    if (ok) faults.answers.erase(words[2]);
  } else if (kind == "cancel") {
    // Exactly three words are required, so the default "on" is never parsed as an outcome.
    ok = words.size() == 3 && ParseCancelOutcome(value, faults.cancel);
  } else {
    error = "unknown fault '" + kind + "'";
    return false;
  }
  if (!ok) {
    error = "bad value for fault " + kind;
    return false;
  }
  if (c.engine) {
    c.engine->SetFaults(faults);
  } else {
    c.options->faults = faults;
  }
  return true;
}

// Turns a missing station into an error that names it, for statements that act on an existing
// station.
bool NeedStation(World& world, const std::string& id, std::string& error) {
  if (world.Find(id)) return true;
  error = "no station '" + id + "'";
  return false;
}

}  // namespace

// Two stations, the handset registered at the base, with the handset as the station on the port.
const char* const kDefaultScenario =
    "station Lokal type=handset\n"
    "station Basis type=base\n"
    "register Lokal at Basis\n"
    "local Lokal\n";

bool SplitWords(std::string_view line, std::vector<std::string>& words, std::string& error) {
  words.clear();
  std::string word;
  bool inWord = false, quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
        word += line[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        word += c;
      }
      continue;
    }
    // "#C" is a command text, so only a "#" standing alone starts a comment.
    if (c == '#' && !inWord && (i + 1 == line.size() || line[i + 1] == ' ' || line[i + 1] == '\t')) break;
    // Taking \r as a blank lets lines with CRLF endings split the same way.
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '"') {
      quoted = true;
    } else {
      word += c;
    }
  }
  if (quoted) {
    error = "unterminated quote";
    return false;
  }
  if (inWord) words.push_back(std::move(word));
  return true;
}

// A blank line or a line holding only a comment yields no words and succeeds without effect.
bool ApplyStatement(std::string_view line, ScenarioContext& c, std::string& error) {
  std::vector<std::string> words;
  if (!SplitWords(line, words, error)) return false;
  if (words.empty()) return true;
  World& world = *c.world;
  const std::string& verb = words[0];
  // No engine yet means the scenario is applied before start, so settings go into c.options
  // instead of the engine.
  bool setup = c.engine == nullptr;
  auto wrongArgs = [&](const char* usage) {
    error = std::string("usage: ") + usage;
    return false;
  };
  uint64_t number = 0;
  int slot = 0;
  bool flag = false;

  if (verb == "station" || verb == "local" || verb == "seed" || verb == "always-config") {
    if (!setup) {
      error = "'" + verb + "' only at start";
      return false;
    }
  }
  if (verb == "station") return ApplyStation(words, c, error);
  if (verb == "local") {
    if (words.size() != 2) return wrongArgs("local STATION");
    if (!NeedStation(world, words[1], error)) return false;
    *c.local = words[1];
    return true;
  }
  if (verb == "seed") {
    // The seed goes both to the world and to the options, so the options carry the value used.
    if (words.size() != 2 || !ParseNumber(words[1], UINT64_MAX, number)) return wrongArgs("seed NUMBER");
    world.SetSeed(number);
    c.options->seed = number;
    return true;
  }
  if (verb == "always-config") {
    if (words.size() != 2 || !ParseSwitch(words[1], c.options->alwaysConfig)) return wrongArgs("always-config on|off");
    return true;
  }
  if (verb == "register") {
    if (words.size() < 4 || words[2] != "at") return wrongArgs("register HANDSET at BASE [slot=N] [base-slot=N] [select=yes|no]");
    std::map<std::string, std::string> options;
    if (!SplitOptions(words, 4, options, error)) return false;
    int handsetSlot = -1, baseSlot = -1;
    bool select = true;
    for (const auto& [key, value] : options) {
      // An unknown key falls through to false and is reported as a bad option. Slots not given
      // stay -1 and are passed on to Register as they are.
      bool ok = key == "slot"        ? ParseInt(value, 0, kMaxSlots - 1, handsetSlot)
                : key == "base-slot" ? ParseInt(value, 0, kMaxSlots - 1, baseSlot)
                : key == "select"    ? ParseSwitch(value, select)
                                     : false;
      if (!ok) {
        error = "bad option " + key + "=" + value;
        return false;
      }
    }
    return world.Register(words[1], words[3], handsetSlot, baseSlot, select, &error);
  }
  if (verb == "entry") {
    if (words.size() != 4 || !ParseInt(words[2], 0, kMaxSlots - 1, slot)) return wrongArgs("entry STATION SLOT NAME");
    return world.AddForeignEntry(words[1], slot, words[3], &error);
  }
  if (verb == "partner") {
    if (words.size() != 3 || !ParseInt(words[2], 0, kMaxSlots - 1, slot)) return wrongArgs("partner STATION SLOT");
    if (!NeedStation(world, words[1], error)) return false;
    if (!world.SelectPartner(words[1], slot)) {
      error = "slot " + words[2] + " of " + words[1] + " is free";
      return false;
    }
    return true;
  }
  if (verb == "waiting") {
    if (words.size() < 3 || words.size() > 4) return wrongArgs("waiting HANDSET PIN [SLOT]");
    // Without a SLOT word the slot is passed as -1.
    slot = -1;
    if (words.size() == 4 && !ParseInt(words[3], 0, kMaxSlots - 1, slot)) return wrongArgs("waiting HANDSET PIN [SLOT]");
    if (!world.SetWaitingHandset(words[1], words[2], slot)) {
      error = "waiting needs a handset and a PIN of 1 to 8 digits";
      return false;
    }
    return true;
  }
  if (verb == "power" || verb == "range") {
    if (words.size() != 3 || !ParseSwitch(words[2], flag)) return wrongArgs("power STATION on|off / range STATION in|out");
    if (!NeedStation(world, words[1], error)) return false;
    if (verb == "power") {
      world.SetPowered(words[1], flag);
    } else {
      world.SetInRange(words[1], flag);
    }
    return true;
  }
  if (verb == "button") {
    if (words.size() != 2) return wrongArgs("button BASE");
    if (!world.PressRegistrationButton(words[1])) {
      error = words[1] + " is no base that is on";
      return false;
    }
    return true;
  }
  if (verb == "timing") {
    // The word count is checked before the lookup, so a short line never reads words[2].
    auto it = words.size() == 3 ? TimingKeys().find(words[1]) : TimingKeys().end();
    if (it == TimingKeys().end() || !ParseNumber(words[2], 3600000, number)) return wrongArgs("timing KEY MS");
    world.Timing().*(it->second) = static_cast<uint32_t>(number);
    // Changing link-up restarts the links already waiting, so they use the new time.
    if (it->second == &RadioTiming::linkUpMs) world.RestartPendingLinks();
    return true;
  }
  if (verb == "prefix") {
    // The prefix must be 1 to 32 characters.
    if (words.size() != 2 || words[1].empty() || words[1].size() > 32) return wrongArgs("prefix TEXT");
    if (setup) {
      c.options->prefix = words[1];
    } else {
      c.engine->SetPrefix(words[1]);
    }
    return true;
  }
  if (verb == "line-feeds" || verb == "pace") {
    if (words.size() != 2 || !ParseSwitch(words[1], flag)) return wrongArgs("line-feeds|pace on|off");
    if (setup) {
      (verb == "pace" ? c.options->pace : c.options->lineFeeds) = flag;
    } else if (verb == "pace") {
      c.engine->SetPace(flag);
    } else {
      c.engine->SetLineFeeds(flag);
    }
    return true;
  }
  if (verb == "attach") {
    Attachment attachment;
    if (words.size() != 2) return wrongArgs("attach adapter|nothing|dsr-no-cts");
    if (words[1] == "adapter") {
      attachment = Attachment::Adapter;
    } else if (words[1] == "nothing") {
      attachment = Attachment::Nothing;
    } else if (words[1] == "dsr-no-cts") {
      attachment = Attachment::DsrNoCts;
    } else {
      return wrongArgs("attach adapter|nothing|dsr-no-cts");
    }
    if (setup) {
      c.options->attachment = attachment;
    } else {
      c.engine->SetAttachment(attachment);
    }
    return true;
  }
  if (verb == "fault") return ApplyFault(words, c, error);
  error = "unknown statement '" + verb + "'";
  return false;
}

// Lines are numbered from 1. A trailing newline adds no empty last line, because the loop stops
// once the text is used up: "a\nb\n" gives two lines. Statements before a failing line stay
// applied.
bool ApplyScenario(std::string_view text, ScenarioContext& context, std::string& error) {
  size_t lineNumber = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNumber;
    std::string why;
    if (!ApplyStatement(line, context, why)) {
      error = "line " + std::to_string(lineNumber) + ": " + why;
      return false;
    }
  }
  return true;
}

// Reports whether any line starts with "station", without applying anything. Lines that fail to
// split are skipped rather than reported.
bool DeclaresStations(std::string_view text) {
  std::string error;
  std::vector<std::string> words;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (SplitWords(text.substr(0, end), words, error) && !words.empty() && words[0] == "station") return true;
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return false;
}

// The usage text for the statements ApplyStatement and ApplyFault accept, kept by hand alongside
// those parsers.
std::string ScenarioHelp() {
  return
      "  station ID [type=base|handset] [name=TEXT] [model=v24|usb] [product=TEXT]\n"
      "          [hw=TEXT] [fw=TEXT] [pin=DIGITS] [slots=1-20] [signal=N] [quality=N]\n"
      "          [jitter=N] [power=on|off] [range=in|out] [mode=0-5] [bitrate=0-10]\n"
      "          [format=0-4|7-9] [flow=0-6] [local-flow=on|off] [factory-type=base|handset]\n"
      "  local ID                          the station on the port (default: the first)\n"
      "  register HANDSET at BASE [slot=N] [base-slot=N] [select=yes|no]\n"
      "  entry STATION SLOT NAME           a registration of a station that is not simulated\n"
      "  partner STATION SLOT              choose the radio partner\n"
      "  waiting HANDSET PIN [SLOT]        registers by itself when a base opens its window\n"
      "  power STATION on|off    range STATION in|out    button BASE\n"
      "  timing KEY MS    keys: link-up registration-window register auto-register\n"
      "                         deregister pin-change type-change factory-reset restart\n"
      "                         window-open base-full cancel\n"
      "  seed N    prefix TEXT    line-feeds on|off    pace on|off    always-config on|off\n"
      "  attach adapter|nothing|dsr-no-cts\n"
      "  fault echo on|off | reply on|off | mute on|off | delay MS | late | garbage N\n"
      "        | sprinkle PERCENT | noise PERIOD_MS [BYTES] | remote-config on|off\n"
      "        | incompatible on|off | not-adapter on|off | dsr-drop on|off\n"
      "        | only COMMAND|any | count N|always | clear\n"
      "  fault answer COMMAND WORD [N]      COMMAND (e.g. C, #D, I2,1) is answered WORD\n"
      "                                     (OK ERROR FAILURE BASE_FULL INVALID_PIN\n"
      "                                     REMOTE_CONFIG) and not carried out; N: the\n"
      "                                     next N such lines only\n"
      "  fault info COMMAND [LINE]...       COMMAND is answered OK with these lines\n"
      "  fault normal COMMAND               COMMAND is answered by itself again\n"
      "  fault window-waits on|off          ^KENB answers when a handset registered\n"
      "                                     (OK) or the window closed empty (FAILURE)\n"
      "  fault strict-name on|off           N with an empty name: ERROR\n"
      "  fault strict-release on|off        #Q without a chosen partner: FAILURE\n"
      "  fault strict-prefix on|off         the default prefix refused after ^GETPRE\n"
      "  fault cancel failure|result|silent a line during a procedure: FAILURE soon after,\n"
      "                                     the procedure's own word, or no answer\n";
}

}  // namespace k470::sim
