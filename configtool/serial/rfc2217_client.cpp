#include "configtool/serial/rfc2217_client.h"

namespace k470 {

using namespace telnet;

// ---- the decoder ---------------------------------------------------------------

void TelnetDecoder::Feed(const uint8_t* data, size_t length, IHandler& handler) {
  static const uint8_t kIacByte = IAC;
  size_t run = 0;  // start of the data run not yet handed over
  for (size_t i = 0; i < length; ++i) {
    const uint8_t byte = data[i];
    switch (state_) {
      case State::Data:
        if (byte != IAC) continue;  // the run goes on
        if (i > run) handler.OnData(data + run, i - run);
        state_ = State::Command;
        break;
      case State::Command:
        if (byte == IAC) {
          handler.OnData(&kIacByte, 1);
          state_ = State::Data;
        } else if (byte >= WILL) {
          verb_ = byte;
          state_ = State::Option;
        } else if (byte == SB) {
          state_ = State::SubOption;
        } else {
          // NOP, go-ahead, data mark, break and the rest carry nothing for
          // a serial line; a stray SE ends nothing.
          state_ = State::Data;
        }
        break;
      case State::Option:
        handler.OnOption(verb_, byte);
        state_ = State::Data;
        break;
      case State::SubOption:
        subOption_ = byte;
        sub_.clear();
        subOverflow_ = false;
        state_ = State::Sub;
        break;
      case State::Sub:
        if (byte == IAC) {
          state_ = State::SubCommand;
        } else if (sub_.size() < kMaxSubnegotiation) {
          sub_.push_back(byte);
        } else {
          subOverflow_ = true;
        }
        break;
      case State::SubCommand:
        if (byte == IAC) {
          if (sub_.size() < kMaxSubnegotiation) {
            sub_.push_back(IAC);
          } else {
            subOverflow_ = true;
          }
          state_ = State::Sub;
        } else if (byte == SE) {
          if (!subOverflow_) handler.OnSubnegotiation(subOption_, sub_.data(), sub_.size());
          sub_.clear();
          state_ = State::Data;
        } else {
          // IAC and anything but SE or IAC inside a sub-negotiation: the
          // server lost its place. The sub-negotiation is dropped and the
          // byte read as the command it would be outside one, so a WILL or
          // DO that follows is not lost with it.
          sub_.clear();
          state_ = State::Command;
          --i;
        }
        break;
    }
    run = i + 1;
  }
  if (state_ == State::Data && length > run) handler.OnData(data + run, length - run);
}

// ---- the client ---------------------------------------------------------------

namespace {

// What we agree to on each side. Server echo would send our own command
// lines back as if the adapter had answered them, so it is refused.
bool WeAccept(uint8_t option) { return option == OPT_BINARY || option == OPT_SGA || option == OPT_COM_PORT; }
bool HeMayDo(uint8_t option) { return option == OPT_BINARY || option == OPT_SGA; }

constexpr char kSignature[] = "K470prop";

}  // namespace

Rfc2217Client::Rfc2217Client() {
  for (auto& side : us_) side = Side::No;
  for (auto& side : him_) side = Side::No;
}

std::string Rfc2217Client::Start() {
  std::string out;
  data_ = nullptr;
  reply_ = &out;
  // What the server offered first is agreed already; asking again would
  // look like a new request, left unanswered by a server that is in that
  // state, and we would wait for its answer for ever.
  auto request = [this](Side (&sides)[256], uint8_t verb, uint8_t option) {
    if (sides[option] != Side::No) return;
    sides[option] = Side::WantYes;
    Send(verb, option);
  };
  request(us_, WILL, OPT_COM_PORT);
  request(us_, WILL, OPT_BINARY);
  request(him_, DO, OPT_BINARY);
  started_ = true;
  reply_ = nullptr;
  return out;
}

void Rfc2217Client::Send(uint8_t verb, uint8_t option) {
  if (reply_ == nullptr) return;
  reply_->push_back(static_cast<char>(IAC));
  reply_->push_back(static_cast<char>(verb));
  reply_->push_back(static_cast<char>(option));
}

void Rfc2217Client::Receive(const uint8_t* bytes, size_t length, std::string& data, std::string& reply) {
  data_ = &data;
  reply_ = &reply;
  decoder_.Feed(bytes, length, *this);
  data_ = nullptr;
  reply_ = nullptr;
}

Rfc2217Client::ComPort Rfc2217Client::ComPortState() const {
  switch (us_[OPT_COM_PORT]) {
    case Side::Yes:
      return ComPort::Accepted;
    case Side::WantYes:
      return ComPort::Pending;
    case Side::No:
      break;
  }
  // Once we have asked for it, No means the server said no.
  return started_ ? ComPort::Refused : ComPort::Pending;
}

std::optional<uint32_t> Rfc2217Client::Reported(uint8_t command) const {
  if (command >= sizeof reported_ / sizeof reported_[0]) return std::nullopt;
  return reported_[command];
}

void Rfc2217Client::ForgetReports() {
  for (auto& value : reported_) value.reset();
}

void Rfc2217Client::OnData(const uint8_t* data, size_t length) {
  if (data_ != nullptr) data_->append(reinterpret_cast<const char*>(data), length);
}

// The option rules of Telnet, kept to what a client that never withdraws
// an option needs: a request answers only a change of state, so two ends
// that both follow it never loop; the answer to our own request is taken as
// the outcome without a reply.
void Rfc2217Client::OnOption(uint8_t verb, uint8_t option) {
  switch (verb) {
    case DO:
      if (us_[option] == Side::WantYes) {
        us_[option] = Side::Yes;
      } else if (us_[option] == Side::No) {
        if (WeAccept(option)) {
          us_[option] = Side::Yes;
          Send(WILL, option);
        } else {
          Send(WONT, option);
        }
      }
      break;
    case DONT:
      if (us_[option] == Side::Yes) Send(WONT, option);
      us_[option] = Side::No;
      break;
    case WILL:
      if (him_[option] == Side::WantYes) {
        him_[option] = Side::Yes;
      } else if (him_[option] == Side::No) {
        if (HeMayDo(option)) {
          him_[option] = Side::Yes;
          Send(DO, option);
        } else {
          Send(DONT, option);
        }
      }
      break;
    case WONT:
      if (him_[option] == Side::Yes) Send(DONT, option);
      him_[option] = Side::No;
      break;
    default:
      break;
  }
}

void Rfc2217Client::OnSubnegotiation(uint8_t option, const uint8_t* payload, size_t length) {
  if (option != OPT_COM_PORT || length == 0) return;
  const uint8_t code = payload[0];
  const uint8_t* value = payload + 1;
  const size_t size = length - 1;
  if (code < cpo::CPO_SERVER) return;  // a client's command: not ours to answer
  ++comPortMessages_;
  const uint8_t command = static_cast<uint8_t>(code - cpo::CPO_SERVER);
  switch (command) {
    case cpo::SIGNATURE:
      // An empty signature asks for ours.
      if (size == 0 && reply_ != nullptr) *reply_ += Command(cpo::SIGNATURE, kSignature);
      break;
    case cpo::SET_BAUDRATE:
      if (size == 4) {
        reported_[command] = (uint32_t{value[0]} << 24) | (uint32_t{value[1]} << 16) | (uint32_t{value[2]} << 8) |
                             uint32_t{value[3]};
      }
      break;
    case cpo::SET_DATASIZE:
    case cpo::SET_PARITY:
    case cpo::SET_STOPSIZE:
    case cpo::SET_CONTROL:
      if (size == 1) reported_[command] = value[0];
      break;
    case cpo::NOTIFY_MODEMSTATE:
      if (size == 1) {
        modemState_ = value[0];
        ++modemReports_;
      }
      break;
    case cpo::FLOWCONTROL_SUSPEND:
      suspended_ = true;
      break;
    case cpo::FLOWCONTROL_RESUME:
      suspended_ = false;
      break;
    default:
      // Line-state reports, mask and purge acknowledgements: nothing to do.
      break;
  }
}

std::string Rfc2217Client::EscapeData(const uint8_t* data, size_t length) {
  std::string out;
  out.reserve(length + 8);
  for (size_t i = 0; i < length; ++i) {
    out.push_back(static_cast<char>(data[i]));
    if (data[i] == IAC) out.push_back(static_cast<char>(IAC));
  }
  return out;
}

std::string Rfc2217Client::Command(uint8_t command, const std::string& value) {
  std::string out{static_cast<char>(IAC), static_cast<char>(SB), static_cast<char>(OPT_COM_PORT),
                  static_cast<char>(command)};
  out += EscapeData(reinterpret_cast<const uint8_t*>(value.data()), value.size());
  out.push_back(static_cast<char>(IAC));
  out.push_back(static_cast<char>(SE));
  return out;
}

std::string Rfc2217Client::Command(uint8_t command, uint8_t value) {
  return Command(command, std::string(1, static_cast<char>(value)));
}

std::string Rfc2217Client::SetBaudrate(uint32_t baud) {
  const std::string value{static_cast<char>(baud >> 24), static_cast<char>(baud >> 16), static_cast<char>(baud >> 8),
                          static_cast<char>(baud)};
  return Command(cpo::SET_BAUDRATE, value);
}

}  // namespace k470
