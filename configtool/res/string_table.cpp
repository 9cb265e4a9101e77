#include "configtool/res/string_table.h"

#include <algorithm>

namespace k470 {
namespace {

const StringTable& Table() {
#define K470_STRING(name, id, text) {id, text},
  static const StringTable table({
#include "configtool/res/strings/commands.inc"
#include "configtool/res/strings/settings.inc"
#include "configtool/res/strings/protocol.inc"
#include "configtool/res/strings/app.inc"
#include "configtool/res/strings/pages.inc"
  });
#undef K470_STRING
  return table;
}

}  // namespace

StringTable::StringTable(std::vector<Entry> entries) : entries_(std::move(entries)), sorted_(entries_) {
  std::stable_sort(sorted_.begin(), sorted_.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
}

const char* StringTable::Find(uint32_t id) const {
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), id,
                             [](const Entry& entry, uint32_t value) { return entry.first < value; });
  return (it != sorted_.end() && it->first == id) ? it->second : nullptr;
}

std::string StringTable::Load(uint32_t id) const {
  const char* text = Find(id);
  return text != nullptr ? std::string(text) : std::string();
}

const char* FindString(uint32_t id) { return Table().Find(id); }

std::string LoadString(uint32_t id) { return Table().Load(id); }

const std::vector<std::pair<uint32_t, const char*>>& AllStrings() { return Table().All(); }

}  // namespace k470
