// A message target for the host tests: records every message it gets as
// "name:message:wParam@time" and may react to it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "configtool/platform/host.h"

namespace k470::testing_support {

class Recorder : public IMessageTarget {
 public:
  Recorder(IHost& host, std::vector<std::string>& log, std::string name)
      : host_(host), log_(log), name_(std::move(name)), id_(host.RegisterTarget(this)) {}
  ~Recorder() { host_.UnregisterTarget(id_); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  intptr_t OnMessage(uint32_t message, uintptr_t wParam, intptr_t) override {
    log_.push_back(name_ + ":" + std::to_string(message) + ":" + std::to_string(wParam) + "@" +
                   std::to_string(host_.NowMs()));
    if (onMessage) onMessage(message, wParam);
    return 7;
  }
  TargetId id() const { return id_; }
  std::function<void(uint32_t, uintptr_t)> onMessage;

 private:
  IHost& host_;
  std::vector<std::string>& log_;
  std::string name_;
  TargetId id_;
};

}  // namespace k470::testing_support
