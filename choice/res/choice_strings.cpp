/*
 * Builds the chooser's string table once, turning each strings.inc entry into an id-text pair.
 */
#include "choice/res/choice_strings.h"

namespace k470 {

const StringTable& ChoiceStrings() {
#define K470_STRING(name, id, text) {id, text},
  static const StringTable table({
#include "choice/res/strings.inc"
  });
#undef K470_STRING
  return table;
}

}  // namespace k470
