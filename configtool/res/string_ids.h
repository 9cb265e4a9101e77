// Names of the string-table entries.
#pragma once

#include <cstdint>

namespace k470 {

// Each macro the .inc files use becomes "name = id,", which gives one enumerator per entry; the
// text and the context are dropped.
#define K470_STRING(name, id, text) name = id,
#define K470_DATA(name, id, text) name = id,
#define K470_STRING_CTX(name, id, context, text) name = id,
enum StringId : uint32_t {
#include "configtool/res/strings/commands.inc"
#include "configtool/res/strings/settings.inc"
#include "configtool/res/strings/protocol.inc"
#include "configtool/res/strings/app.inc"
#include "configtool/res/strings/pages.inc"
};
#undef K470_STRING_CTX
#undef K470_DATA
#undef K470_STRING

}  // namespace k470
