// Reads arbitrary bytes as a message catalog. Whatever is accepted answers
// lookups with texts inside the catalog's own storage.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "configtool/res/translation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::optional<k470::MessageCatalog> catalog = k470::MessageCatalog::Parse(bytes);
  if (!catalog) return 0;
  if (catalog->Size() > size) std::abort();
  // Lookups of pieces of the input, with and without a context.
  const std::string_view head = bytes.substr(0, std::min<size_t>(size, 16));
  for (const char* found : {catalog->Find("", head), catalog->Find(head, "Abbrechen")}) {
    if (found != nullptr && std::strlen(found) == 0) std::abort();
  }
  return 0;
}
