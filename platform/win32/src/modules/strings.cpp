// LoadString over the string tables that a module declares (winplat/resources.h, one per
// language), read once from the module's file; each string in the language the platform's
// resource rule picks among those that hold it.
#include <cstring>
#include <map>
#include <mutex>

#include "core/platform_internal.h"
#include "modules/module_names.h"
#include "text/ansi.h"
#include "ui/ui_resources.h"
#include "winplat/resource_file.h"
#include "winplat/resources.h"

namespace {

// has_table separates a module without any string table from one that merely lacks an id; the two
// give different errors.
struct ModuleStrings {
  bool has_table = false;
  // id -> language -> text; node-based: the texts never move
  std::map<uint32_t, std::map<WORD, std::u16string>> texts;
};

// Modules are added but never removed, so a text found under the lock can still be read after it
// is released.
struct StringCache {
  std::mutex mutex;
  std::map<std::string, ModuleStrings> modules;  // by host file
};

// Never destroyed, because LoadStringW can hand out pointers into the cached texts.
StringCache& TheStringCache() {
  static StringCache* cache = new StringCache;
  return *cache;
}

// The text of a string resource; null with the last error set.
const std::u16string* FindString(HINSTANCE instance, UINT id) {
  auto module = winplat::FindModule(instance);
  // The host path is empty for built-in system libraries, which have no file to read.
  if (!module || module->host_path.empty()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  auto& cache = TheStringCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  auto it = cache.modules.find(module->host_path);
  // The result is stored even when no table was found, so each file is read only once.
  if (it == cache.modules.end()) {
    ModuleStrings strings;
    std::vector<winplat::ResourceRecord> records;
    winplat::ReadResourceRecords(module->host_path, &records);
    for (const auto& r : records) {
      if (r.kind != winplat::resources::kStringTableKind) continue;
      std::vector<std::pair<uint32_t, std::u16string>> entries;
      // A table that does not parse is passed over, and the module's other tables still count.
      if (!winplat::ParseStringTable(r.payload, &entries)) continue;
      strings.has_table = true;
      // emplace keeps the first text when the same id and language occur twice.
      for (auto& [key, text] : entries)
        strings.texts[key].emplace(static_cast<WORD>(r.language), std::move(text));
    }
    it = cache.modules.emplace(module->host_path, std::move(strings)).first;
  }
  if (!it->second.has_table) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  auto text = it->second.texts.find(id);
  if (text == it->second.texts.end()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // Never empty, since an id enters the map only together with a text. PickLanguage has to return
  // one of the listed languages: at() throws for any other.
  std::vector<WORD> languages;
  for (const auto& [language, unused] : text->second) languages.push_back(language);
  return &text->second.at(winplat::ui::PickLanguage(languages.data(), languages.size()));
}

}  // namespace

int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  WINPLAT_FAULT_POINT("LoadStringW", 0);
  if (!lpBuffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string* text = FindString(hInstance, uID);
  if (!text) {
    if (cchBufferMax > 0) lpBuffer[0] = 0;
    return 0;
  }
  // With size 0 the buffer is taken as the place for a pointer: it receives the address of the
  // cached text, which the caller must not change, and nothing is copied.
  if (cchBufferMax == 0) {
    *reinterpret_cast<const WCHAR**>(lpBuffer) = text->c_str();
    return static_cast<int>(text->size());
  }
  // Cuts the text to leave room for the terminator: "Cancel" with size 5 gives "Canc" and returns
  // 4, as the terminator is not counted.
  size_t n = text->size() < static_cast<size_t>(cchBufferMax)
                 ? text->size()
                 : static_cast<size_t>(cchBufferMax) - 1;
  text->copy(lpBuffer, n);
  lpBuffer[n] = 0;
  return static_cast<int>(n);
}

int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
  WINPLAT_FAULT_POINT("LoadStringA", 0);
  // Size 0 is refused here, unlike in LoadStringW: the cache holds UTF-16 only, so there is no
  // lasting ANSI text to point to.
  if (!lpBuffer || cchBufferMax <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string* text = FindString(hInstance, uID);
  if (!text) {
    lpBuffer[0] = 0;
    return 0;
  }
  // Converted before it is cut, so the limit counts bytes and not UTF-16 units.
  std::string narrow = winplat::ToAnsi(*text);
  size_t n = narrow.size() < static_cast<size_t>(cchBufferMax)
                 ? narrow.size()
                 : static_cast<size_t>(cchBufferMax) - 1;
  std::memcpy(lpBuffer, narrow.data(), n);
  lpBuffer[n] = 0;
  return static_cast<int>(n);
}
