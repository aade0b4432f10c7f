/*
 * Fills the global engine state with predictable bytes and puts plain functions into three engine
 * callback slots, so that tests can compare answers byte by byte. These callbacks get no pointer
 * to a RecordedEngine, so the recorded events and the SMBIOS table live at file level and are
 * shared by whatever instances exist. The constructor empties both before it fills the records;
 * the callbacks then append to the one and search the other.
 */
#include "recorded_engine.h"

#include <cstring>

#include "engine/health_engine_callbacks.h"
#include "engine/health_engine_host.h"
#include "engine/health_engine_state.h"

namespace forwardtest {

namespace {

std::vector<Event> g_events;
std::vector<Bytes> g_smbios;

DWORD RecordEvent(HealthEngineState*, const void*, DWORD code, DWORD type) {
  g_events.push_back({type, code});
  return 0;
}

// The instance counts from 0 within one type: with types 17, 4, 17, instance 1 of type 17 is the
// third entry. The pointer leads into g_smbios and lasts only until the table is replaced or
// cleared.
bool FindStructure(BYTE type, WORD instance, const BYTE** structure) {
  for (const Bytes& s : g_smbios) {
    if (s[0] != type) continue;
    if (instance-- == 0) {
      *structure = s.data();
      return true;
    }
  }
  return false;
}

const char* StructureString(const BYTE* structure, WORD number) {
  if (number == 0) return "";
  // Byte 1 is the length of the formatted part; the strings follow it, numbered from 1, and an
  // empty one ends them.
  const char* text = reinterpret_cast<const char*>(structure + structure[1]);
  for (WORD n = 1; *text; ++n) {
    if (n == number) return text;
    text += std::strlen(text) + 1;
  }
  return "";
}

template <typename Record>
void Fill(Record& record, uint8_t seed) {
  auto* p = reinterpret_cast<uint8_t*>(&record);
  // The sum wraps at 256; seed 0x21 gives 0x21, 0x28, 0x2F and so on.
  for (size_t i = 0; i < sizeof record; ++i) p[i] = static_cast<uint8_t>(seed + i * 7);
}

}  // namespace

RecordedEngine::RecordedEngine() {
  g_events.clear();
  g_smbios.clear();
  g_HealthEngineCallbacks.RaiseEngineEvent = RecordEvent;
  g_HealthEngineCallbacks.FindSmbiosStructure = FindStructure;
  g_HealthEngineCallbacks.GetSmbiosString = StructureString;
  HealthEngineState& e = g_HealthEngine;
  // Supplies and fans carry the indexes 1 to 8 and 1 to 16 (fan 7 absent: index 0); thermal
  // sensors 1 to 4 and 6, the rest 0.
  for (int i = 0; i < kPowerSupplies; ++i) {
    // Fill overwrites the whole record, header included, so the index has to be set after it.
    Fill(e.supplies[i], static_cast<uint8_t>(0x10 * i + 1));
    e.supplies[i].header.index = static_cast<BYTE>(i + 1);
  }
  for (int i = 0; i < kThermalSensors; ++i) {
    Fill(e.thermals[i], static_cast<uint8_t>(3 * i + 2));
    e.thermals[i].header.index = 0;
  }
  const BYTE thermalIndexes[] = {1, 2, 3, 4, 6};
  for (int i = 0; i < 5; ++i) e.thermals[i].header.index = thermalIndexes[i];
  for (int i = 0; i < kFans; ++i) {
    Fill(e.fans[i], static_cast<uint8_t>(5 * i + 3));
    e.fans[i].header.index = i == 6 ? 0 : static_cast<BYTE>(i + 1);
  }
  Fill(e.supplyHeader, 0x21);
  Fill(e.thermalHeader, 0x31);
  Fill(e.fanHeader, 0x41);
  Fill(e.wdrHeader, 0x51);
  Fill(e.wdr, 0x55);
  e.wdr.header.index = 1;
  Fill(e.uidHeader, 0x61);
  Fill(e.uid, 0x65);
  e.uid.header.index = 1;
  Fill(e.powerMeterHeader, 0x71);
  Fill(e.powerMeter, 0x75);
  e.powerMeter.header.index = 1;
  Fill(e.identity, 0x81);
  Fill(e.oemInfo, 0x91);
  Fill(e.blade, 0xA1);
  Fill(e.memoryStatus, 0xB1);
  e.memoryStatus[0] = 0;  // no memory data yet
}

RecordedEngine::~RecordedEngine() {
  g_HealthEngineCallbacks.RaiseEngineEvent = nullptr;
  g_smbios.clear();
}

const std::vector<Event>& RecordedEngine::Events() const {
  return g_events;
}

void RecordedEngine::Smbios(const std::vector<Bytes>& structures) {
  g_smbios = structures;
}

}  // namespace forwardtest
