#include "configtool/res/translation.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace k470 {
namespace {

constexpr uint32_t kMagic = 0x950412de;
constexpr uint32_t kMagicSwapped = 0xde120495;
// Header: magic, revision, count, originals' table, translations' table.
constexpr size_t kHeaderBytes = 20;

uint32_t ReadWord(std::string_view bytes, size_t offset, bool bigEndian) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
  if (bigEndian) return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// The string that entry `index` of the table at `table` describes; nothing
// when the table entry or the string lies outside the bytes.
std::optional<std::string_view> TableString(std::string_view bytes, uint64_t table, uint32_t index, bool bigEndian) {
  const uint64_t entry = table + uint64_t{index} * 8;
  if (entry + 8 > bytes.size()) return std::nullopt;
  const uint64_t length = ReadWord(bytes, static_cast<size_t>(entry), bigEndian);
  const uint64_t offset = ReadWord(bytes, static_cast<size_t>(entry) + 4, bigEndian);
  if (offset > bytes.size() || length > bytes.size() - offset) return std::nullopt;
  return bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
}

// The first form of a plural entry, or the whole text.
std::string_view FirstForm(std::string_view text) { return text.substr(0, text.find('\0')); }

// Never destroyed: texts handed out point into the catalogs, and the close
// path shows texts while the process ends.
struct ActiveCatalogs {
  std::vector<std::unique_ptr<MessageCatalog>> kept;
  const MessageCatalog* current = nullptr;
  Language language = Language::German;
  std::atomic<uint64_t> generation{0};
};

ActiveCatalogs& Active() {
  static auto* active = new ActiveCatalogs;
  return *active;
}

// Not thread_local: our programs look texts up on one thread (the GUI's, or
// k470ctl's poll loop), and a thread-local variable alone in its segment
// trips the linker the build uses (mold puts its RELRO start outside every
// mapping, and the loader refuses the program).
std::atomic<int> sourceScopes{0};

}  // namespace

const char* LanguageCode(Language language) { return language == Language::English ? "en" : "de"; }

std::optional<MessageCatalog> MessageCatalog::Parse(std::string_view bytes) {
  if (bytes.size() < kHeaderBytes) return std::nullopt;
  const uint32_t magic = ReadWord(bytes, 0, false);
  if (magic != kMagic && magic != kMagicSwapped) return std::nullopt;
  const bool bigEndian = magic == kMagicSwapped;
  // Major revisions 0 and 1 share the layout we read; a later one may not.
  if ((ReadWord(bytes, 4, bigEndian) >> 16) > 1) return std::nullopt;
  const uint32_t count = ReadWord(bytes, 8, bigEndian);
  const uint32_t originals = ReadWord(bytes, 12, bigEndian);
  const uint32_t translations = ReadWord(bytes, 16, bigEndian);
  MessageCatalog catalog;
  for (uint32_t i = 0; i < count; ++i) {
    const std::optional<std::string_view> source = TableString(bytes, originals, i, bigEndian);
    const std::optional<std::string_view> text = TableString(bytes, translations, i, bigEndian);
    if (!source || !text) return std::nullopt;
    const std::string_view key = FirstForm(*source);
    const std::string_view translation = FirstForm(*text);
    // The empty source holds the catalog's header, not a message.
    if (key.empty() || translation.empty()) continue;
    catalog.messages_.insert_or_assign(std::string(key), std::string(translation));
  }
  return catalog;
}

std::optional<MessageCatalog> MessageCatalog::Load(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return Parse(bytes);
}

const char* MessageCatalog::Find(std::string_view context, std::string_view source) const {
  std::string key;
  if (!context.empty()) {
    key.reserve(context.size() + 1 + source.size());
    key.append(context).push_back('\x04');
  }
  key.append(source);
  auto it = messages_.find(key);
  return it != messages_.end() ? it->second.c_str() : nullptr;
}

void UseLanguage(Language language, std::unique_ptr<MessageCatalog> catalog) {
  ActiveCatalogs& active = Active();
  ++active.generation;
  if (language == Language::German || catalog == nullptr) {
    active.current = nullptr;
    active.language = Language::German;
    return;
  }
  active.current = catalog.get();
  active.language = language;
  active.kept.push_back(std::move(catalog));
}

Language CurrentLanguage() { return Active().language; }

uint64_t LanguageGeneration() { return Active().generation; }

const char* TrContext(const char* context, const char* source) {
  const MessageCatalog* catalog = Active().current;
  if (catalog == nullptr || sourceScopes > 0 || source == nullptr || *source == '\0') return source;
  const char* text = catalog->Find(context != nullptr ? context : "", source);
  return text != nullptr ? text : source;
}

const char* Tr(const char* source) { return TrContext(nullptr, source); }

std::string Tr(const std::string& source) { return Tr(source.c_str()); }

SourceTextScope::SourceTextScope() { ++sourceScopes; }
SourceTextScope::~SourceTextScope() { --sourceScopes; }

}  // namespace k470
