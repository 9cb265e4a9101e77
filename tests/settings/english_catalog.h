// The build's English catalog for tests that run in English: one place that
// knows where the build puts it and how it is put in use.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "configtool/res/translation.h"

namespace k470::testing_support {

inline std::string EnglishCatalogPath() { return std::string(K470_TEST_LOCALE_DIR) + "/en/LC_MESSAGES/k470-tools.mo"; }

// Puts the English catalog in use; false when the build's catalog cannot be
// read. German comes back with UseLanguage(Language::German, nullptr) or at
// the end of a GermanAgain's scope.
inline bool UseEnglish() {
  std::optional<MessageCatalog> catalog = MessageCatalog::Load(EnglishCatalogPath());
  if (!catalog) return false;
  UseLanguage(Language::English, std::make_unique<MessageCatalog>(std::move(*catalog)));
  return true;
}

struct GermanAgain {
  GermanAgain() = default;
  GermanAgain(const GermanAgain&) = delete;
  GermanAgain& operator=(const GermanAgain&) = delete;
  ~GermanAgain() { UseLanguage(Language::German, nullptr); }
};

}  // namespace k470::testing_support
