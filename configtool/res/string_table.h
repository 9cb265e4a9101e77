// The numbered string table: German texts (UTF-8), command words and names.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "configtool/res/string_ids.h"

namespace k470 {

// A numbered table of UTF-8 texts. Each program has its own; this one's
// lookup serves them all. The table holds the German source texts; entries
// listed as data (command words, names in files, the trace's copied lines)
// are never translated.
class StringTable {
 public:
  using Entry = std::pair<uint32_t, const char*>;
  explicit StringTable(std::vector<Entry> entries, std::vector<uint32_t> dataIds = {},
                       std::vector<Entry> contexts = {});

  // The German text of an entry, or null when the id has no entry.
  const char* Find(uint32_t id) const;
  // The text of an entry in the language in use, or null.
  const char* FindText(uint32_t id) const;
  // The context that tells an entry's use apart from another with the same
  // German text (K470_STRING_CTX), or null.
  const char* Context(uint32_t id) const;
  // The text of an entry, or an empty text when the id has no entry.
  std::string Load(uint32_t id) const;
  // Every entry, in the order of the source files.
  const std::vector<Entry>& All() const { return entries_; }
  // Whether an entry is text for a person (translated) rather than data.
  bool IsText(uint32_t id) const;

 private:
  std::vector<Entry> entries_;
  std::vector<Entry> sorted_;
  std::vector<uint32_t> dataIds_;  // sorted
  std::vector<Entry> contexts_;    // sorted by id
};

// ---- the configuration program's table ----

// The text of an entry in the language in use (translation.h), or null
// when the id has no entry.
const char* FindString(uint32_t id);
// The text of an entry in the language in use, or an empty text when the
// id has no entry.
std::string LoadString(uint32_t id);
// The German text of an entry, whatever the language in use: for values
// that are an interface (k470ctl's JSON and its arguments).
std::string LoadSourceString(uint32_t id);
// Every entry as (id, German text), in the order of the source files.
const std::vector<std::pair<uint32_t, const char*>>& AllStrings();
// Whether an entry is text for a person rather than data (K470_DATA).
bool IsTranslatedString(uint32_t id);
// The context of an entry (K470_STRING_CTX), or null.
const char* StringContext(uint32_t id);

}  // namespace k470
