// Sub-codes answered by a command or from outside the tables: the identification light (1503)
// and the SMBIOS table (4101, 4102).
#include <cstring>

#include "data_request_internal.h"
#include "engine/engine_calls.h"
#include "engine/health_engine_state.h"
#include "engine/message_services.h"

namespace {

constexpr BYTE kLightOn = 1, kLightOff = 2, kLightBlinking = 3, kLightRead = 4;

// The light's command; the record keeps the state and second byte it returns, and the answer is
// the record's bytes 29-33.
int LightCommand(HealthEngineState* e, const LegacyDataRequest& r, BYTE* item) {
  EngineEnter(e->tableLock);
  const bool configured = (e->uid.header.index == r.instance || r.instance <= 1) &&
                          (e->uid.header.control & kControlConfigured) != 0;
  EngineLeave(e->tableLock);
  if (!configured || r.byte10 != 1) return -1;
  BYTE state = 0, second = 0, reason = 0;
  bool ok = false;
  switch (r.byte11) {
    case kLightOn:
      ok = SetUidState(1, &state, &second, &reason);
      break;
    case kLightOff:
      ok = SetUidState(0, &state, &second, &reason);
      break;
    case kLightBlinking:
      ok = SetUidState(2, &state, &second, &reason);
      break;
    case kLightRead:
      ok = GetUidState(&state, &second, &reason);
      break;
    default:
      return -1;
  }
  if (!ok) return -1;
  EngineEnter(e->tableLock);
  e->uid.state = state;
  e->uid.secondState = second;
  memcpy(item, reinterpret_cast<const BYTE*>(&e->uid) + 29, 5);
  EngineLeave(e->tableLock);
  return 5;
}

const BYTE* FindStructure(const LegacyDataRequest& r) {
  const BYTE* structure = nullptr;
  if (!g_HealthEngineCallbacks.FindSmbiosStructure ||
      !g_HealthEngineCallbacks.FindSmbiosStructure(r.instance, r.secondInstance, &structure))
    return nullptr;
  return structure;
}

// The structure's formatted part (its length byte 1).
int SmbiosStructure(HealthEngineState*, const LegacyDataRequest& r, BYTE* item) {
  const BYTE* structure = FindStructure(r);
  if (!structure) return -1;
  const BYTE length = structure[1];
  memcpy(item, structure, length);
  return length;
}

// String number byte 10 of the structure with its terminating zero; an absent string reads as
// the zero alone.
int SmbiosText(HealthEngineState*, const LegacyDataRequest& r, BYTE* item) {
  const BYTE* structure = FindStructure(r);
  if (!structure) return -1;
  const char* text = g_HealthEngineCallbacks.GetSmbiosString
                         ? g_HealthEngineCallbacks.GetSmbiosString(structure, r.byte10)
                         : nullptr;
  if (!text) text = "";
  const size_t length = strnlen(text, kLargestDataItem - 1);
  memcpy(item, text, length);
  item[length] = 0;
  return static_cast<int>(length + 1);
}

}  // namespace

const DataItemEntry kCommandDataItems[] = {
    {1503, LightCommand},
    {4101, SmbiosStructure},
    {4102, SmbiosText},
    {0, nullptr},
};
