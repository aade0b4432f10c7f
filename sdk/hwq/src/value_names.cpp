// The process-wide table of value names (128 entries that only grow), through which the
// library names the values it answers, such as the link modes.
#include <cstring>

#include "hwq_internal.h"

namespace {

constexpr uint32_t kValueNameEntries = 128;
constexpr uint32_t kTextCharacters = 128;

struct ValueName {
  uint8_t Used;
  uint32_t Value;
  char Text[kTextCharacters + 1];
};

ValueName g_ValueNames[kValueNameEntries];

}  // namespace

extern "C" {

uint32_t HwqRegisterValueName(uint32_t Value, const char* Text) {
  ValueName* free_entry = nullptr;
  for (ValueName& entry : g_ValueNames) {
    if (entry.Used) {
      if (entry.Value == Value) return Value;
    } else if (free_entry == nullptr) {
      free_entry = &entry;
    }
  }
  if (free_entry != nullptr) {
    free_entry->Value = Value;
    strncpy(free_entry->Text, Text != nullptr ? Text : "", kTextCharacters);
    free_entry->Text[kTextCharacters] = '\0';
    free_entry->Used = 1;
  }
  return Value;
}

const char* HwqGetRegisteredValueName(uint32_t Value) {
  for (const ValueName& entry : g_ValueNames) {
    if (!entry.Used) break;
    if (entry.Value == Value) return entry.Text;
  }
  return nullptr;
}

}  // extern "C"
