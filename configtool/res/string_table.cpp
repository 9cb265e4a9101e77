/*
 * Builds the string table from the same .inc files that string_ids.h reads, reading them three
 * times with different macro definitions, and answers lookups by id. MakeTable collects the text
 * of every entry, the ids of the data entries, and the context of each entry that has one. The
 * constructor sorts these so that FindEntry can binary-search them. FindText and FindString
 * translate only entries that are not data, while Load and LoadSourceString return the text as
 * written.
 */
#include "configtool/res/string_table.h"

#include <algorithm>

#include "configtool/res/translation.h"

namespace k470 {
namespace {

// First pass: every kind of entry gives its id and text, so every known id is found in entries.
StringTable* MakeTable() {
#define K470_STRING(name, id, text) {id, text},
#define K470_STRING_CTX(name, id, context, text) {id, text},
#define K470_DATA(name, id, text) {id, text},
  std::vector<StringTable::Entry> entries{
#include "configtool/res/strings/commands.inc"
#include "configtool/res/strings/settings.inc"
#include "configtool/res/strings/protocol.inc"
#include "configtool/res/strings/app.inc"
#include "configtool/res/strings/pages.inc"
  };
#undef K470_DATA
#undef K470_STRING_CTX
#undef K470_STRING
// Second pass: only data entries leave their ids; IsText uses these to keep data from being
// translated.
#define K470_STRING(name, id, text)
#define K470_STRING_CTX(name, id, context, text)
#define K470_DATA(name, id, text) id,
  std::vector<uint32_t> dataIds{
#include "configtool/res/strings/commands.inc"
#include "configtool/res/strings/settings.inc"
#include "configtool/res/strings/protocol.inc"
#include "configtool/res/strings/app.inc"
#include "configtool/res/strings/pages.inc"
  };
#undef K470_DATA
#undef K470_STRING_CTX
#undef K470_STRING
// Third pass: only entries written with a context give an (id, context) pair, which Context reads.
#define K470_STRING(name, id, text)
#define K470_STRING_CTX(name, id, context, text) {id, context},
#define K470_DATA(name, id, text)
  std::vector<StringTable::Entry> contexts{
#include "configtool/res/strings/commands.inc"
#include "configtool/res/strings/settings.inc"
#include "configtool/res/strings/protocol.inc"
#include "configtool/res/strings/app.inc"
#include "configtool/res/strings/pages.inc"
  };
#undef K470_DATA
#undef K470_STRING_CTX
#undef K470_STRING
  return new StringTable(std::move(entries), std::move(dataIds), std::move(contexts));
}

const StringTable& Table() {
  // Never destroyed: what runs while the process ends (the adapter is still
  // taken out of its configuration state when the display went away) looks
  // texts up after static objects made later than its handler are gone.
  static const StringTable* table = MakeTable();
  return *table;
}

}  // namespace

namespace {

// lower_bound requires sorted input; an id missing from the table gives null.
const char* FindEntry(const std::vector<StringTable::Entry>& sorted, uint32_t id) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), id,
                             [](const StringTable::Entry& entry, uint32_t value) { return entry.first < value; });
  return (it != sorted.end() && it->first == id) ? it->second : nullptr;
}

// A stable sort, so entries sharing an id keep their file order and FindEntry returns the first of
// them.
void SortById(std::vector<StringTable::Entry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const StringTable::Entry& a, const StringTable::Entry& b) { return a.first < b.first; });
}

}  // namespace

// entries_ keeps the file order, while sorted_ is a copy sorted by id for lookups.
StringTable::StringTable(std::vector<Entry> entries, std::vector<uint32_t> dataIds, std::vector<Entry> contexts)
    : entries_(std::move(entries)), sorted_(entries_), dataIds_(std::move(dataIds)), contexts_(std::move(contexts)) {
  SortById(sorted_);
  SortById(contexts_);
  std::sort(dataIds_.begin(), dataIds_.end());
}

const char* StringTable::Find(uint32_t id) const { return FindEntry(sorted_, id); }

const char* StringTable::Context(uint32_t id) const { return FindEntry(contexts_, id); }

// A data entry's id is listed in dataIds_, so IsText is false and its text comes back untouched;
// any other entry goes through TrContext with its context, or with null when it has none.
const char* StringTable::FindText(uint32_t id) const {
  const char* text = Find(id);
  return text != nullptr && IsText(id) ? TrContext(Context(id), text) : text;
}

std::string StringTable::Load(uint32_t id) const {
  const char* text = Find(id);
  return text != nullptr ? std::string(text) : std::string();
}

// True for every id not listed as data, including an id the table does not hold at all.
bool StringTable::IsText(uint32_t id) const { return !std::binary_search(dataIds_.begin(), dataIds_.end(), id); }

const char* FindString(uint32_t id) { return Table().FindText(id); }

std::string LoadString(uint32_t id) {
  const char* text = FindString(id);
  return text != nullptr ? std::string(text) : std::string();
}

// Unlike LoadString, no translation is applied; an unknown id still gives an empty string.
std::string LoadSourceString(uint32_t id) { return Table().Load(id); }

const std::vector<std::pair<uint32_t, const char*>>& AllStrings() { return Table().All(); }

bool IsTranslatedString(uint32_t id) { return Table().IsText(id); }

const char* StringContext(uint32_t id) { return Table().Context(id); }

}  // namespace k470
