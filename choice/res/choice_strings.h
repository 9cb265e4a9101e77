// The setup chooser's own string table (four languages).
#pragma once

#include <cstdint>
#include <string>

#include "configtool/res/string_table.h"

namespace k470 {

#define K470_STRING(name, id, text) name = id,
enum ChoiceStringId : uint32_t {
#include "choice/res/strings.inc"
};
#undef K470_STRING

const StringTable& ChoiceStrings();
inline std::string LoadChoiceString(uint32_t id) { return ChoiceStrings().Load(id); }
// The entry of a language-dependent text: englishId is its English entry,
// language 0 English, 1 German, 2 French, 3 Italian.
inline std::string LoadLanguageString(uint32_t englishId, int language) {
  return ChoiceStrings().Load(englishId + static_cast<uint32_t>(language));
}

}  // namespace k470
