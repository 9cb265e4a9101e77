/*
 * Acts as the far end of a virtual serial port. It collects host bytes into CR-terminated lines
 * and strips the AT prefix to get the command. Each line is recorded with its virtual time, and
 * the adapter chooses how to answer it. The default answer carries the information text from the
 * table. A queued script entry replaces it first, then an Always entry, then a prefix match.
 * Replies are scheduled on the virtual clock after the chosen delay. DSR and CTS follow DTR only
 * while the adapter is present.
 */
#include "scripted_adapter.h"

namespace k470::test {

ScriptedAdapter::ScriptedAdapter(VirtualPort& port, VirtualClock& clock) : port_(port), clock_(clock) {
  // Registers before anything is sent, so every host byte and line change reaches this object.
  port_.AttachFarEnd(this);
  // A handset registered at a base, no radio link, the V.24 model.
  infos_ = {
      {"C", "1"},
      {"#R0", "0=Basis Eins\r\n1="},
      {"#T", "1"},
      {"I2,0", "_V_2_4_"},
      {"I4,0", "Mein Teilnehmer"},
      {"&V", "B1 \\R7 \\F2 \\P0 \\Q2 #T1 #D0"},
      {"#P0", "0=60\r\n1="},
      {"I1,0", "1.23"},
      {"I6,0", "HW 2"},
      {"#C", "0"},
      {"#W0", "0=0\r\n1="},
      {"#I0", "42"},
      {"#I1", "77"},
      {"I2,1", "_U_S_B_"},
      {"I4,1", "Basis Eins"},
      {"I6,1", "HW 3"},
      {"I1,1", "2.00"},
      {"#R1", "0=Mein Teilnehmer\r\n1="},
      {"#S", "0"},
      {"#P1", "0=120\r\n1="},
      {"#W1", "0=1\r\n1="},
  };
}

void ScriptedAdapter::SetPrefix(const std::string& prefix) { prefix_ = prefix; }

void ScriptedAdapter::Script(const std::string& command, const Behaviour& behaviour, int times) {
  // Each repetition is its own queue entry, used up by one line. A times of zero or less adds
  // nothing.
  for (int i = 0; i < times; ++i) script_[command].push_back(behaviour);
}

std::vector<std::string> ScriptedAdapter::Commands() const {
  std::vector<std::string> out;
  for (const auto& line : lines_) out.push_back(line.command);
  return out;
}

std::string ScriptedAdapter::Reply(const std::string& info, const std::string& word) {
  std::string out;
  // Example: Reply("42", "OK") gives "\r\n42\r\n\r\nOK\r\n". An empty info gives only
  // "\r\nOK\r\n".
  if (!info.empty()) out += "\r\n" + info + "\r\n";
  out += "\r\n" + word + "\r\n";
  return out;
}

void ScriptedAdapter::OnHostLines(bool dtr, bool) {
  // RTS is ignored. With SetPresent(false), DSR and CTS stay low whatever DTR does.
  port_.SetDsr(dtr && present_);
  port_.SetCts(dtr && present_);
}

void ScriptedAdapter::OnHostBytes(const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    char c = static_cast<char>(data[i]);
    // Only CR ends a line. An LF stays in pending_ and becomes the start of the next line's text.
    // Bytes after the last CR wait for the next call.
    if (c == '\r') {
      std::string line = pending_;
      pending_.clear();
      OnLine(line);
    } else {
      pending_ += c;
    }
  }
}

std::string ScriptedAdapter::CommandOf(const std::string& line) const {
  // "^GETPRE" is matched on the whole line before any prefix. Example: with prefix_ "+KDV24",
  // "AT+KDV24I2,0" gives "I2,0". After SetPrefix, "AT+KDV24" is still stripped as a fallback (8
  // characters). A line with neither prefix is kept whole.
  if (line == "AT^GETPRE") return "^GETPRE";
  std::string learnt = "AT" + prefix_;
  if (line.rfind(learnt, 0) == 0) return line.substr(learnt.size());
  if (line.rfind("AT+KDV24", 0) == 0) return line.substr(8);
  return line;
}

void ScriptedAdapter::OnLine(const std::string& line) {
  std::string command = CommandOf(line);
  lines_.push_back({clock_.Now(), line, command});

  Behaviour behaviour;
  // The default answer is Answer, word "OK", with defaultDelay_. Its info is the learnt prefix for
  // "^GETPRE", the table text for a known command, and nothing otherwise.
  behaviour.delayMs = defaultDelay_;
  if (command == "^GETPRE") {
    behaviour.info = prefix_;
  } else if (auto it = infos_.find(command); it != infos_.end()) {
    behaviour.info = it->second;
  }
  // A script or Always entry replaces the whole default, table info and delay included. Once the
  // script queue for a command is empty, Always applies again.
  if (auto it = script_.find(command); it != script_.end() && !it->second.empty()) {
    behaviour = it->second.front();
    it->second.pop_front();
  } else if (auto always = always_.find(command); always != always_.end()) {
    behaviour = always->second;
  } else {
    // The map is walked in key order and each hit overwrites the last. For "\\R5", a "\\R" entry
    // therefore wins over a "\\" entry.
    for (const auto& [prefix, matched] : matching_) {
      if (command.rfind(prefix, 0) == 0) behaviour = matched;
    }
  }

  std::string bytes;
  switch (behaviour.kind) {
    case Behaviour::Silent:
      // The line stays recorded in lines_, but nothing is scheduled.
      return;
    case Behaviour::Raw:
      bytes = behaviour.raw;
      break;
    case Behaviour::NoEcho:
      bytes = Reply(behaviour.info, behaviour.word);
      break;
    case Behaviour::Answer:
      // The echo is scheduled at delay 0. It arrives before the rest, which keeps the full delay.
      if (echoAtOnce_) {
        const std::string echo = line + "\r";
        clock_.Schedule(0, [this, echo] { port_.SendToHost(echo); });
      } else {
        bytes = line + "\r";
      }
      // The trailer follows only answered lines, never NoEcho or Raw bytes.
      bytes += Reply(behaviour.info, behaviour.word) + trailer_;
      break;
  }
  // bytes is captured by value, so the scheduled send stays valid after this call returns.
  clock_.Schedule(behaviour.delayMs, [this, bytes] { port_.SendToHost(bytes); });
}

}  // namespace k470::test
