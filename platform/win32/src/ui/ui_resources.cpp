/*
 * Reads dialog templates and icon ids from a module's host file and answers lookups from a cache.
 * Load maps the module to its file and parses the resource records on first use, under the cache's
 * mutex. FindDialogTemplate gathers the languages an id exists in and lets PickLanguage choose
 * among them; HasIcon only scans the ids.
 */
#include "ui/ui_resources.h"

#include <map>
#include <mutex>

#include "modules/module_names.h"
#include "winplat/dialog_resources.h"
#include "winplat/resource_file.h"

namespace winplat::ui {

namespace {

struct ModuleUi {
  std::vector<DialogTemplate> dialogs;
  std::vector<WORD> icons;
};

struct UiCache {
  std::mutex mutex;
  std::map<std::string, ModuleUi> modules;  // by host file
};

UiCache& TheCache() {
  static UiCache* cache = new UiCache;
  return *cache;
}

// Little-endian reader over a payload it does not own. A read past the end returns 0 and clears
// `ok`, which is never set again, so ParseDialog can test it once at the end.
struct Reader {
  const std::vector<unsigned char>& bytes;
  size_t pos = 0;
  bool ok = true;
  uint32_t U16() {
    if (pos + 2 > bytes.size()) return ok = false, 0;
    uint32_t v = bytes[pos] | (bytes[pos + 1] << 8);
    pos += 2;
    return v;
  }
  uint32_t U32() {
    // Read in a statement of its own, so the low half is sure to be taken first.
    uint32_t lo = U16();
    return lo | (U16() << 16);
  }
  std::u16string Text() {
    std::u16string s;
    for (;;) {
      uint32_t c = U16();
      if (!ok || c == 0) return s;
      s += static_cast<char16_t>(c);
    }
  }
  // Counts from the start of the payload: position 10 moves to 12.
  void Align4() {
    while (pos % 4) ++pos;
  }
};

std::optional<DialogTemplate> ParseDialog(const std::vector<unsigned char>& payload,
                                          uint32_t language) {
  Reader r{payload};
  DialogTemplate d;
  d.language = static_cast<WORD>(language);
  d.id = static_cast<WORD>(r.U32());
  d.style = r.U32();
  d.x = static_cast<short>(r.U16());
  d.y = static_cast<short>(r.U16());
  d.cx = static_cast<short>(r.U16());
  d.cy = static_cast<short>(r.U16());
  d.font_size = static_cast<WORD>(r.U16());
  uint32_t count = r.U16();
  d.title = r.Text();
  d.font = r.Text();
  // Testing `ok` ends the loop when the data runs out, however large `count` is. The half-read
  // control goes away with the whole dialog below.
  for (uint32_t i = 0; i < count && r.ok; ++i) {
    r.Align4();
    ControlTemplate c;
    c.id = static_cast<WORD>(r.U32());
    c.style = r.U32();
    c.x = static_cast<short>(r.U16());
    c.y = static_cast<short>(r.U16());
    c.cx = static_cast<short>(r.U16());
    c.cy = static_cast<short>(r.U16());
    c.resource = static_cast<WORD>(r.U16());
    c.cls = r.Text();
    c.text = r.Text();
    d.controls.push_back(c);
  }
  if (!r.ok) return std::nullopt;
  return d;
}

// The pointer stays good after the lock is released: entries are never erased or changed, and a
// std::map does not move its elements.
const ModuleUi* Load(HINSTANCE module) {
  auto info = winplat::FindModule(module);
  if (!info || info->host_path.empty()) return nullptr;
  UiCache& cache = TheCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  auto it = cache.modules.find(info->host_path);
  if (it == cache.modules.end()) {
    ModuleUi ui;
    std::vector<winplat::ResourceRecord> records;
    // A file that yields no records is cached as empty and not read again.
    winplat::ReadResourceRecords(info->host_path, &records);
    for (const auto& record : records) {
      if (record.kind == winplat::resources::kDialogKind) {
        if (auto d = ParseDialog(record.payload, record.language)) ui.dialogs.push_back(*d);
      } else if (record.kind == winplat::resources::kIconKind && record.payload.size() >= 4) {
        ui.icons.push_back(static_cast<WORD>(record.payload[0] | (record.payload[1] << 8)));
      }
    }
    it = cache.modules.emplace(info->host_path, std::move(ui)).first;
  }
  return &it->second;
}

}  // namespace

WORD PickLanguage(const WORD* languages, size_t count) {
  if (count == 0) return 0;
  const WORD ui = GetThreadUILanguage();
  auto find = [&](auto match) -> std::optional<WORD> {
    for (size_t i = 0; i < count; ++i)
      if (match(languages[i])) return languages[i];
    return std::nullopt;
  };
  if (auto l = find([&](WORD l) { return l == ui; })) return *l;
  // With 0x0C07 as the thread's language, 0x0407 matches, as both have primary language 0x07.
  // Neutral is kept out here because it has its own turn next.
  if (auto l = find([&](WORD l) { return l && PRIMARYLANGID(l) == PRIMARYLANGID(ui); })) return *l;
  if (auto l = find([](WORD l) { return l == 0; })) return *l;
  if (auto l = find([](WORD l) { return l == 0x0409; })) return *l;
  return languages[0];
}

std::optional<DialogTemplate> FindDialogTemplate(HINSTANCE module, WORD id) {
  const ModuleUi* ui = Load(module);
  if (!ui) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return std::nullopt;
  }
  std::vector<WORD> languages;
  for (const auto& d : ui->dialogs)
    if (d.id == id) languages.push_back(d.language);
  if (languages.empty()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return std::nullopt;
  }
  WORD language = PickLanguage(languages.data(), languages.size());
  // Should an id occur twice in one language, the first record wins.
  for (const auto& d : ui->dialogs)
    if (d.id == id && d.language == language) return d;
  return std::nullopt;
}

bool HasIcon(HINSTANCE module, WORD id) {
  const ModuleUi* ui = Load(module);
  if (!ui) return false;
  for (WORD icon : ui->icons)
    if (icon == id) return true;
  return false;
}

}  // namespace winplat::ui
