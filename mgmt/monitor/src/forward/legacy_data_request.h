// The legacy data requests of the older health clients: one request code whose input names a
// data item by a sub-code, answered from the health engine's tables byte for byte.
#pragma once
#include <windows.h>

#include <cstddef>

struct HealthEngineState;

#pragma pack(push, 1)
// The first 16 bytes of a request; a shorter input is used as far as it goes (zero beyond).
struct LegacyDataRequest {
  WORD subCode;
  WORD clientLimit;  // largest number of data bytes the client wants
  BYTE unused4[4];
  BYTE instance;        // the entry's index byte; SMBIOS structure type for 4101 and 4102
  BYTE secondInstance;  // DIMM number for 1706 and 1707; SMBIOS occurrence for 4101 and 4102
  BYTE byte10;          // 1503: must be 1; 4102: the string number
  BYTE byte11;          // 1503: the light's action
  BYTE unused12[4];
};
#pragma pack(pop)
static_assert(sizeof(LegacyDataRequest) == 16);
static_assert(offsetof(LegacyDataRequest, instance) == 8);

// Writes the answer (16-bit data length, then the data cut to the client's limit and the output
// size) at the start of `output`: 0 when an answer was written, 1 otherwise. Nothing is answered
// for an empty output, an input below 2 bytes or a missing pointer.
DWORD DispatchDataRequest(HealthEngineState* engine, const BYTE* request, DWORD inputLength,
                          BYTE* output, DWORD outputSize);

// The table index for a request's instance: the first entry whose index byte (record byte 5)
// equals it, else instance - 1 (0 for 0). The caller checks the index against the table's size.
DWORD FindSupplyByIndex(const HealthEngineState* engine, BYTE instance);
DWORD FindThermalByIndex(const HealthEngineState* engine, BYTE instance);
