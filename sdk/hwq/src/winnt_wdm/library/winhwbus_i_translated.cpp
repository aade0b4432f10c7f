// Raw or translated resources: the Plug and Play manager's resource map keeps each device's
// resources twice ("<name>.Raw" and "<name>.Translated"). Whether the two differ on this system
// decides, once at library start, whether device records take the translated view.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "hwq_bus_internal.h"

namespace {

bool g_TranslatedResources = false;

constexpr uint32_t kValueBuffer = 0x3FFF;
constexpr const char* kResourceMap = "Hardware\\Resourcemap\\PnP Manager\\PnpManager";

// The resource map's key, two value buffers and two scratch records, all released together.
class ResourceMap {
 public:
  ResourceMap() {
    first_ = static_cast<uint8_t*>(HwqAllocateMemory(kValueBuffer, __FILE__, __LINE__));
    second_ = static_cast<uint8_t*>(HwqAllocateMemory(kValueBuffer, __FILE__, __LINE__));
    raw_ = static_cast<HWQ_DEVICE*>(HwqAllocateMemory(sizeof(HWQ_DEVICE), __FILE__, __LINE__));
    translated_ =
        static_cast<HWQ_DEVICE*>(HwqAllocateMemory(sizeof(HWQ_DEVICE), __FILE__, __LINE__));
    if (first_ == nullptr || second_ == nullptr || raw_ == nullptr || translated_ == nullptr) {
      return;
    }
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kResourceMap, 0, KEY_READ, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
    }
  }
  ~ResourceMap() {
    if (key_ != nullptr) RegCloseKey(key_);
    HwqFreeMemory(translated_, __FILE__, __LINE__);
    HwqFreeMemory(raw_, __FILE__, __LINE__);
    HwqFreeMemory(second_, __FILE__, __LINE__);
    HwqFreeMemory(first_, __FILE__, __LINE__);
  }
  ResourceMap(const ResourceMap&) = delete;
  ResourceMap& operator=(const ResourceMap&) = delete;

  bool Usable() const { return key_ != nullptr; }
  HWQ_DEVICE* Raw() { return raw_; }
  HWQ_DEVICE* Translated() { return translated_; }

  // Calls visit(base name) for each raw value of the map, in enumeration order, until it
  // answers true. Names are read up to 256 characters; an enumeration answer other than 0
  // or ERROR_MORE_DATA ends the walk, and so does the first value that answered
  // ERROR_MORE_DATA, once examined.
  template <typename Visit>
  bool ForEachRawValue(Visit visit) {
    for (DWORD index = 0;; ++index) {
      char name[257];
      DWORD nameLength = 256;
      const LSTATUS rc =
          RegEnumValueA(key_, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
      if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return false;
      name[256] = '\0';
      if (strstr(name, "NTPNP") != nullptr && strstr(name, "Raw") != nullptr) {
        char* dot = strrchr(name, '.');
        if (dot != nullptr) *dot = '\0';
        if (visit(static_cast<const char*>(name))) return true;
      }
      if (rc != ERROR_SUCCESS) return false;
    }
  }

  // Fills a scratch record from "<base>.<suffix>"; false when the value cannot be read or
  // its list cannot be used.
  bool Fill(const char* base, const char* suffix, HWQ_DEVICE* record, bool second) {
    char valueName[300];
    snprintf(valueName, sizeof(valueName), "%s.%s", base, suffix);
    uint8_t* buffer = second ? second_ : first_;
    DWORD size = kValueBuffer;
    DWORD type = 0;
    if (RegQueryValueExA(key_, valueName, nullptr, &type, buffer, &size) != ERROR_SUCCESS) {
      return false;
    }
    memset(record, 0, sizeof(*record));
    record->Marker = HWQ_DEVICE_MARKER;
    return _HwqFillResourcesFromList(buffer, size, record) == HWQ_SUCCESS;
  }

 private:
  HKEY key_ = nullptr;
  uint8_t* first_ = nullptr;
  uint8_t* second_ = nullptr;
  HWQ_DEVICE* raw_ = nullptr;
  HWQ_DEVICE* translated_ = nullptr;
};

void CopyResources(HWQ_DEVICE* to, const HWQ_DEVICE* from) {
  to->ResourceCount = from->ResourceCount;
  memcpy(to->Resources, from->Resources, sizeof(to->Resources));
  to->InterruptPresent = from->InterruptPresent;
  to->InterruptLine = from->InterruptLine;
  to->InterruptVector = from->InterruptVector;
  to->InterruptLevel = from->InterruptLevel;
  to->InterruptAffinity = from->InterruptAffinity;
  to->Reserved1 = from->Reserved1;
  to->Reserved2 = from->Reserved2;
}

}  // namespace

extern "C" {

void _HwqSetTranslatedResources(bool Translated) {
  g_TranslatedResources = Translated;
}
bool _HwqGetTranslatedResources(void) {
  return g_TranslatedResources;
}

bool _HwqSystemUsesTranslatedResources(void) {
  ResourceMap map;
  if (!map.Usable()) return false;
  return map.ForEachRawValue([&map](const char* base) {
    // A pair that cannot be read or used says nothing about the system.
    if (!map.Fill(base, "Raw", map.Raw(), false)) return false;
    if (!map.Fill(base, "Translated", map.Translated(), true)) return false;
    return !_HwqResourcesMatch(map.Raw(), map.Translated());
  });
}

HWQ_STATUS _HwqFindTranslatedResources(HWQ_DEVICE* Device) {
  if (Device == nullptr) return HWQ_INVALID_PARAMETER;
  ResourceMap map;
  if (!map.Usable()) return HWQ_RESOURCE_NOT_AVAILABLE;
  bool filled = false;
  map.ForEachRawValue([&](const char* base) {
    if (!map.Fill(base, "Raw", map.Raw(), false)) return false;
    if (!_HwqResourcesMatch(Device, map.Raw())) return false;
    // The first match ends the search, with or without a usable translated list.
    if (map.Fill(base, "Translated", map.Translated(), true)) {
      HwqDebugPrint(HWQ_DBG_STARTUP, "Found a matching translated resource. Filling\n");
      CopyResources(Device, map.Translated());
      filled = true;
    }
    return true;
  });
  return filled ? HWQ_SUCCESS : HWQ_RESOURCE_NOT_AVAILABLE;
}

}  // extern "C"
