// Interfaces for other kernel components, found by GUID, size and version: the interrupt-source
// service, display-path ownership, the command-record callback and the engine lock.
#include <cstring>

#include "interrupts.h"
#include "query_interface.h"

// Answers queries from other kernel components for an interface named by GUID, size and version.
// HwQueryInterface checks the adapter's state and the query, matches the GUID, and fills the
// caller's record with the common header and the routines for that interface. Those routines are
// later called with the adapter's extension as their context and turn it back with Of. The two
// ownership interfaces share one record shape and keep their busy words in the extension's shared
// block, changed by interlocked exchange. The record callback lives in the extension's runtime
// state instead.
const GUID kV310InterruptInterface = {
    0x8885DA7E, 0xCAD5, 0x4D14, {0xA2, 0x1C, 0xC2, 0xBA, 0x70, 0x7E, 0x38, 0x90}};
const GUID kV310DisplayPathInterface = {
    0x01F76F4A, 0xD05E, 0x450B, {0x9B, 0x85, 0xB1, 0x79, 0xB7, 0x18, 0xB5, 0xA0}};
const GUID kV310RecordCallbackInterface = {
    0x98E80FD0, 0xA3E2, 0x42A0, {0xAD, 0xB3, 0xD2, 0x9B, 0x6B, 0x2C, 0xE8, 0xC3}};
const GUID kV310EngineLockInterface = {
    0x6DDD7A31, 0xFD63, 0x4B97, {0x9D, 0xE6, 0xA5, 0x45, 0xED, 0x72, 0xDB, 0x57}};
const GUID kV310I2cInterface = {
    0x02295E86, 0xBB3F, 0x11D0, {0x80, 0xCE, 0x00, 0x20, 0xAF, 0xF7, 0x49, 0x1E}};
const GUID kV310GpioInterface = {
    0x02295E87, 0xBB3F, 0x11D0, {0x80, 0xCE, 0x00, 0x20, 0xAF, 0xF7, 0x49, 0x1E}};
const GUID kV310DxApiInterface = {
    0x8A79BEF0, 0xB915, 0x11D0, {0x91, 0x44, 0x08, 0x00, 0x36, 0xD2, 0xEF, 0x02}};

namespace {

#define V310_HELD 256u
#define V310_NOT_INSTALLED 257u
#define V310_COMMAND_ACQUIRE 201u
#define V310_COMMAND_RELEASE 202u

PVIDEO_PRIV_DEVICE_EXTENSION Of(PVOID context) {
  return static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(context);
}
// The offset counts bytes from the start of the shared block, so it is added before the cast to a
// LONG pointer. The block must exist; HwQueryInterface hands out no routine while it is null.
PLONG BusyWord(PVOID context, ULONG offset) {
  return reinterpret_cast<PLONG>(static_cast<PUCHAR>(Of(context)->SharedBlock) + offset);
}

// No count is kept for an interface, but the platform's header carries both pointers and a holder
// may call them, so they must not be null.
void Reference(PVOID) {}
void Dereference(PVOID) {}

ULONG SourceService(PVOID context, ULONG operation,
                    const VIDEO_PRIV_INTERRUPT_REGISTRATION* registration) {
  return InterruptSourceService(Of(context), operation, registration);
}

// The exchange stores 1 and returns the old value in one step, so of two racing callers just one
// sees 0. A word of 0 gives result 0 and ownership; a second call reads back 1 and gets 256. It
// does not wait, so retrying is left to the caller.
ULONG EngineAcquire(PVOID context) {
  return VideoPortInterlockedExchange(BusyWord(context, video_private::shared::kEngineLock), 1) ==
                 1
             ? V310_HELD
             : 0;
}
// The word is cleared without a look at its old value, so only the current holder may call this.
ULONG EngineRelease(PVOID context) {
  VideoPortInterlockedExchange(BusyWord(context, video_private::shared::kEngineLock), 0);
  return 0;
}

// The hardware layer's display-path state words (set by the mode set and the private request).
ULONG DisplayPathAcquire(PVOID context) {
  VIDEO_PRIV_HAL_STATE* hal = Of(context)->Hal;
  if (VideoPortInterlockedExchange(BusyWord(context, video_private::shared::kDisplayPathBusy),
                                   1) == 1)
    return V310_HELD;
  if (hal->AfterModeSet[0] != 0) return V310_HELD;
  hal->AfterModeSet[0] = 4;
  hal->AfterModeSet[1] = 0x20004;
  return ChipHardwareAccess(hal, V310_COMMAND_ACQUIRE, nullptr, 0, nullptr, 0) != 0 ? 1 : 0;
}
ULONG DisplayPathRelease(PVOID context) {
  VIDEO_PRIV_HAL_STATE* hal = Of(context)->Hal;
  // Only the 4 stored by DisplayPathAcquire lets a release go on. Any other value, such as 0 when
  // the path is not owned, answers 256 and changes nothing.
  if (hal->AfterModeSet[0] != 4) return V310_HELD;
  hal->AfterModeSet[0] = 0;
  hal->AfterModeSet[1] = 0;
  if (ChipHardwareAccess(hal, V310_COMMAND_RELEASE, nullptr, 0, nullptr, 0) != 0) return 1;
  // The busy word is freed last, after the state words are cleared and the chip layer has
  // answered, so that no other component can take the path halfway through.
  VideoPortInterlockedExchange(BusyWord(context, video_private::shared::kDisplayPathBusy), 0);
  return 0;
}

ULONG RecordCallbackInstall(PVOID context, V310_RECORD_CALLBACK routine, PVOID routine_context) {
  V310_RUNTIME& r = Of(context)->Runtime;
  // Installing the routine that is already there answers 256 and keeps its old context. A
  // different routine replaces the present one, and a null routine clears it and answers 1.
  if (routine != nullptr && r.RecordCallback == routine) return V310_HELD;
  r.RecordCallback = routine;
  r.RecordCallbackContext = routine_context;
  return routine == nullptr ? 1 : 0;
}
ULONG RecordCallbackRemove(PVOID context, V310_RECORD_CALLBACK routine) {
  V310_RUNTIME& r = Of(context)->Runtime;
  // The caller must name the installed routine, so a component whose routine was replaced gets 257
  // and cannot remove its successor's.
  if (routine != r.RecordCallback) return V310_NOT_INSTALLED;
  r.RecordCallback = nullptr;
  r.RecordCallbackContext = nullptr;
  return 0;
}

BOOLEAN Is(const PQUERY_INTERFACE query, const GUID& guid) {
  return std::memcmp(query->InterfaceType, &guid, sizeof guid) == 0;
}

// Size and version are echoed from the query, so the caller of this helper must have compared them
// with the supported values first.
void Header(PQUERY_INTERFACE query, PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  INTERFACE* header = query->Interface;
  header->Size = query->Size;
  header->Version = query->Version;
  header->Context = extension;
  header->InterfaceReference = Reference;
  header->InterfaceDereference = Dereference;
}

VP_STATUS Ownership(PQUERY_INTERFACE query, PVIDEO_PRIV_DEVICE_EXTENSION extension,
                    ULONG (*acquire)(PVOID), ULONG (*release)(PVOID)) {
  Header(query, extension);
  auto* out = reinterpret_cast<VIDEO_PRIV_OWNERSHIP_INTERFACE*>(query->Interface);
  out->Acquire = acquire;
  out->Release = release;
  return NO_ERROR;
}

}  // namespace

// Tests run from the general to the particular: adapter ready, query usable, GUID known, then size
// and version. The record is written only once all of them have passed, so a refused query leaves
// it untouched.
VP_STATUS HwQueryInterface(PVOID hw_extension, PQUERY_INTERFACE query) {
  auto* extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(hw_extension);
  RecordEvent(extension, 5);
  if (!extension->Found || !extension->Initialised || query == nullptr ||
      query->InterfaceType == nullptr)
    return V310_E_NOTIMPL;
  // This GUID is answered before the record pointer is looked at, so it gets its own error code
  // even when no record was supplied.
  if (Is(query, kV310GpioInterface)) return ERROR_FILE_NOT_FOUND;
  // The others need a record of the asked-for size and a shared block for the busy words.
  if (query->Interface == nullptr || extension->SharedBlock == nullptr) return V310_E_NOTIMPL;
  const USHORT size = query->Size, version = query->Version;
  if (Is(query, kV310InterruptInterface)) {
    // The size must match exactly: a 32-byte header on a 64-bit build plus one 8-byte routine
    // pointer makes 40. The interfaces with two routines need 48.
    if (size != 40 || version != 1) return V310_E_NOTIMPL;
    Header(query, extension);
    reinterpret_cast<VIDEO_PRIV_INTERRUPT_INTERFACE*>(query->Interface)->SourceService =
        SourceService;
    return NO_ERROR;
  }
  if (Is(query, kV310DisplayPathInterface))
    return size == 48 && version == 2
               ? Ownership(query, extension, DisplayPathAcquire, DisplayPathRelease)
               : V310_E_NOTIMPL;
  if (Is(query, kV310RecordCallbackInterface)) {
    if (size != 48 || version != 1) return V310_E_NOTIMPL;
    Header(query, extension);
    auto* out = reinterpret_cast<VIDEO_PRIV_RECORD_CALLBACK_INTERFACE*>(query->Interface);
    out->Install = RecordCallbackInstall;
    out->Remove = RecordCallbackRemove;
    return NO_ERROR;
  }
  if (Is(query, kV310EngineLockInterface))
    return size == 48 && version == 1 ? Ownership(query, extension, EngineAcquire, EngineRelease)
                                      : V310_E_NOTIMPL;
  return V310_E_NOTIMPL;
}
