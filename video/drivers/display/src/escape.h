// The display driver's escapes: the private channel of user-mode tools (DrvEscape), the registry
// of escapes that other parts of the driver add at run time, and the values kept from the
// miniport's hardware-layer state that the escapes report.
#pragma once
#include "display_os.h"

#include <cstdint>
#include <cstring>

struct DvPdev;

// The versions the escapes report.
inline constexpr ULONG kDvPackageVersion = 0x01030001;
inline constexpr ULONG kDvDriverVersion = 0x060C0ECE;
inline constexpr ULONG kDvBuildNumber = 1030;

// One escape as the engine hands it over.
struct DvEscapeCall {
  ULONG code;
  ULONG in_size;
  void* in;
  ULONG out_size;
  void* out;
};

// A registered escape's handler: 0 done, 1 not this handler's code, 2 bad buffers.
typedef ULONG (*DvEscapeHandler)(DvPdev* pdev, const DvEscapeCall* call);
inline constexpr ULONG kDvEscapeDone = 0, kDvEscapeNotMine = 1, kDvEscapeBadBuffers = 2;

inline constexpr ULONG kDvEscapeRegistrySlots = 32;
struct DvEscapeRegistry {
  ULONG count;  // entries ever appended; unregistering clears an entry and keeps the count
  struct {
    ULONG code;
    DvEscapeHandler handler;
  } entries[kDvEscapeRegistrySlots];
};

// Values of the hardware-layer state that the adapter record, the value table and the EDID flag
// report: kept from the state at every hardware set-up, or read from a fresh copy.
struct DvStateValues {
  ULONG identity_800, dac_804, clock_130, clock_528, clock_52c, identity_16c;
  ULONG video_memory, capability;
  uint8_t identity_885[32];  // 0x885 to 0x8A4
  uint16_t word_198, bit_844, bit_8c8, word_87c;
  ULONG word_880;
  uint8_t byte_884, byte_536;
  uint8_t clocks_5d8[16];
  ULONG output_low5[2], output_bit1[2];  // the two output records at 0x24C + 0x144 x i
  ULONG value_28, value_a8;              // value table entries 0 and 1
  ULONG cursor_144, cursor_148;
  ULONG head_variant;  // 0x24: head 0's zoom factor
};

// A service object of the device: `get` hands out the object and answers 0, `release` has
// nothing to give back and answers 0.
struct DvServiceObject {
  ULONG (*get)(const DvServiceObject* self, void** object);
  ULONG (*release)(const DvServiceObject* self);
  void* object;
};

// The escape registry as the driver's parts reach it through its service object.
struct DvEscapeRegistryService {
  DvPdev* pdev;
  ULONG (*add)(DvPdev* pdev, ULONG code, DvEscapeHandler handler);  // 0; 2 when full
  void (*remove)(DvPdev* pdev, ULONG code);
  DvEscapeHandler (*find)(const DvPdev* pdev, ULONG code);
};
// The notification sub-requests (codes and handlers) the device registers.
struct DvNotificationService {
  ULONG count;
  struct {
    ULONG code;
    DvEscapeHandler handler;
  } requests[3];
};
// Runs a registered escape's handler on a sub-request record: the handler's result, or 1 (not
// this handler's code) when none is registered.
struct DvSubRequestService {
  ULONG (*run)(DvPdev* pdev, const DvEscapeCall* record);
};

// The three service objects; only the registry's object carries state.
struct DvServiceObjects {
  DvServiceObject registry, notification, sub_request;
};

struct DvEscapeState {
  DvEscapeRegistry registry;
  ULONG user_flag;  // escape 0x504C4D74
  DvStateValues values;
  DvServiceObjects services;
  DvEscapeRegistryService registry_service;
};

// Fills `values` from a copy of the hardware-layer state (VIDEO_PRIV_HAL_STATE bytes).
void DvReadStateValues(const UCHAR* state, DvStateValues* values);

// The registry: append (2 when full), remove by code, find.
ULONG DvRegisterEscape(DvPdev* pdev, ULONG code, DvEscapeHandler handler);
void DvUnregisterEscape(DvPdev* pdev, ULONG code);
DvEscapeHandler DvFindEscape(const DvPdev* pdev, ULONG code);
// The notification sub-requests 0x504C4E61 to 0x504C4E63 (escape_registry.cpp).
extern const DvNotificationService kDvNotificationService;
// Fills the device's three service objects (escape_service.cpp).
void DvInitServiceObjects(DvPdev* pdev);
// The notification escapes registered at device creation and removed when it is disabled.
void DvRegisterDeviceEscapes(DvPdev* pdev);
void DvUnregisterDeviceEscapes(DvPdev* pdev);

namespace dvddi {
ULONG Escape(SURFOBJ* surface, ULONG code, ULONG in_size, PVOID in, ULONG out_size, PVOID out);
}  // namespace dvddi

// The private escapes' handlers, by group (escape_*.cpp); each answers the escape's result.
ULONG DvEscapeAdapterRecord(DvPdev* pdev, const DvEscapeCall* call);
ULONG DvEscapeValueTable(DvPdev* pdev, const DvEscapeCall* call);
ULONG DvEscapeEdidPresent(DvPdev* pdev, const DvEscapeCall* call);
ULONG DvEscapeEdid(DvPdev* pdev, const DvEscapeCall* call);
ULONG DvEscapeReadRegisters(DvPdev* pdev, const DvEscapeCall* call);
ULONG DvEscapeWriteRegisters(DvPdev* pdev, const DvEscapeCall* call);
ULONG DvEscapeWaitRetrace(DvPdev* pdev, const DvEscapeCall* call);
ULONG DvEscapeLineInterrupt(DvPdev* pdev, const DvEscapeCall* call);
ULONG DvEscapeReadGamma(DvPdev* pdev, const DvEscapeCall* call);
ULONG DvEscapeWriteGamma(DvPdev* pdev, const DvEscapeCall* call);
ULONG DvEscapeRefresh(DvPdev* pdev, const DvEscapeCall* call);
ULONG DvEscapeModeTiming(DvPdev* pdev, const DvEscapeCall* call);
ULONG DvEscapeValidateMode(DvPdev* pdev, const DvEscapeCall* call);
ULONG DvEscapeModeCount(DvPdev* pdev, const DvEscapeCall* call);
ULONG DvEscapeModeList(DvPdev* pdev, const DvEscapeCall* call);

// Little-endian dword access to escape buffers (which need not be aligned).
inline ULONG DvIn32(const DvEscapeCall* call, ULONG index) {
  ULONG v;
  std::memcpy(&v, static_cast<const UCHAR*>(call->in) + 4 * index, 4);
  return v;
}
inline void DvPut(void* out, ULONG at, const void* value, ULONG width) {
  std::memcpy(static_cast<UCHAR*>(out) + at, value, width);
}
inline void DvPut32(void* out, ULONG at, ULONG value) {
  DvPut(out, at, &value, 4);
}
// Words of a copy of the hardware-layer state, at byte offsets.
inline ULONG DvState32(const UCHAR* state, ULONG offset) {
  ULONG v;
  std::memcpy(&v, state + offset, 4);
  return v;
}
inline uint16_t DvState16(const UCHAR* state, ULONG offset) {
  uint16_t v;
  std::memcpy(&v, state + offset, 2);
  return v;
}
