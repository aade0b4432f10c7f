/*
 * Keeps one process-wide table from names to weakly held objects, through which creating and
 * opening by name reach the same object. Both paths reduce the name to a common key, look it up
 * under the table's mutex and check the kind before handing the object out. A creator then passes
 * the result to HandleForCreated, which makes the handle and sets the last error.
 */
#include "sync/named.h"

#include <cstring>
#include <map>
#include <mutex>

#include "core/platform_internal.h"
#include "winplat/strings.h"

namespace winplat {

namespace {

struct NameTable {
  std::mutex mutex;
  std::map<std::u16string, std::weak_ptr<Object>> objects;
};

NameTable& Names() {
  static NameTable* table = new NameTable;  // outlives static destructors
  return *table;
}

// Strips one prefix, in any letter case: "global\Foo" and "Local\Foo" both become "Foo". The rest
// keeps its case, so "Foo" and "foo" are different names.
std::u16string Normalise(const WCHAR* name) {
  std::u16string text(name);
  for (const char16_t* prefix_text : {u"Global\\", u"Local\\"}) {
    const std::u16string prefix = prefix_text;
    if (text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix))
      return text.substr(prefix.size());
  }
  return text;
}

}  // namespace

std::shared_ptr<Object> CreateOrOpenNamed(const WCHAR* name, const char* kind,
                                          const std::function<std::shared_ptr<Object>()>& create,
                                          bool* existed, StaleObject stale) {
  *existed = false;
  if (!name || !*name) return create();
  auto& t = Names();
  // Held across create(), so two threads cannot both create the name; `create` must therefore not
  // use this table itself.
  std::lock_guard<std::mutex> lock(t.mutex);
  auto& slot = t.objects[Normalise(name)];
  auto object = slot.lock();
  if (object && !(stale && stale(*object))) {
    if (std::strcmp(object->Kind(), kind) != 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    *existed = true;
    return object;
  }
  object = create();
  // A stale object loses its name here but lives on for those who hold it.
  slot = object;
  if (t.objects.size() > 256) {  // forget names whose objects are gone
    for (auto it = t.objects.begin(); it != t.objects.end();)
      it = it->second.expired() ? t.objects.erase(it) : std::next(it);
  }
  return object;
}

std::shared_ptr<Object> OpenNamed(const WCHAR* name, const char* kind, StaleObject stale) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& t = Names();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(Normalise(name));
  auto object = it == t.objects.end() ? nullptr : it->second.lock();
  if (!object || (stale && stale(*object))) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  if (std::strcmp(object->Kind(), kind) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object;
}

HANDLE HandleForCreated(std::shared_ptr<Object> object, bool existed) {
  if (!object) return nullptr;
  HANDLE handle = InsertHandle(std::move(object));
  // Set after the insertion, so success also clears an older error.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

}  // namespace winplat
