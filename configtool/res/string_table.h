// The numbered string table: German texts (UTF-8), command words and names.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "configtool/res/string_ids.h"

namespace k470 {

// A numbered table of UTF-8 texts. Each program has its own; this one's
// lookup serves them all.
class StringTable {
 public:
  using Entry = std::pair<uint32_t, const char*>;
  explicit StringTable(std::vector<Entry> entries);

  // The text of an entry, or null when the id has no entry.
  const char* Find(uint32_t id) const;
  // The text of an entry, or an empty text when the id has no entry.
  std::string Load(uint32_t id) const;
  // Every entry, in the order of the source files.
  const std::vector<Entry>& All() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::vector<Entry> sorted_;
};

// ---- the configuration program's table ----

// The text of an entry, or null when the id has no entry.
const char* FindString(uint32_t id);
// The text of an entry, or an empty text when the id has no entry.
std::string LoadString(uint32_t id);
// Every entry as (id, text), in the order of the source files.
const std::vector<std::pair<uint32_t, const char*>>& AllStrings();

}  // namespace k470
