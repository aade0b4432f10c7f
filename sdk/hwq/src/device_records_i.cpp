// Public functions that read or write the adapter record without a slot of their own, and
// the few that pass through to the operating-system binding.
#include <cstring>

#include "hwq_dispatch.h"
#include "core_checks.h"

namespace {

// Copies a settings record of the adapter in or out; 1 for a handle that is not open or a
// missing record.
template <typename T>
HWQ_STATUS CopyIn(HWQ_ADAPTER_HANDLE handle, T HWQ_ADAPTER_STRUCTURE::*field, const T* source) {
  // The handle is tested before the field is reached through it. T is deduced from both the field
  // and the record, so a record of the wrong type does not compile.
  if (!_HwqHandleIsOpen(handle) || source == nullptr) return HWQ_INVALID_PARAMETER;
  // Only the adapter record changes. No slot is called, so a new setting takes effect when other
  // code reads the record.
  handle->*field = *source;
  return HWQ_SUCCESS;
}
template <typename T>
HWQ_STATUS CopyOut(HWQ_ADAPTER_HANDLE handle, T HWQ_ADAPTER_STRUCTURE::*field, T* target) {
  // On refusal the target is left untouched, so the caller must look at the status before using
  // it.
  if (!_HwqHandleIsOpen(handle) || target == nullptr) return HWQ_INVALID_PARAMETER;
  *target = handle->*field;
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

uint16_t HwqGetPortIoResource(HWQ_ADAPTER_HANDLE Handle, const HWQ_DEVICE* Device,
                              uint64_t* PortBase) {
  (void)Handle;
  // A missing device gives base 0, and PortBase is still written, so the caller does not keep a
  // stale value.
  uint64_t base = Device != nullptr ? HwqGetDeviceResourceAddress(Device, 0, 1) : 0;
  if (PortBase != nullptr) *PortBase = base;
  // The return value keeps just the low 16 bits, while PortBase receives all 64. A base of 0x1E000
  // is returned as 0xE000.
  return static_cast<uint16_t>(base);
}

HWQ_STATUS HwqGetPhyIdHigh(HWQ_ADAPTER_HANDLE Handle, uint16_t* PhyIdHigh) {
  if (!_HwqHandleIsOpen(Handle) || PhyIdHigh == nullptr) return HWQ_INVALID_PARAMETER;
  // Starting from zero gives a defined result if the read fails without storing an id, because the
  // output is written whatever the status. An id of 0x015403A0 yields 0x0154.
  uint32_t id = 0;
  HWQ_STATUS status = HwqGetPhyId(Handle, &id);
  *PhyIdHigh = static_cast<uint16_t>(id >> 16);
  return status;
}

uint32_t HwqGetPhyNvmWord(HWQ_ADAPTER_HANDLE Handle) {
  // Zero can mean a handle that is not open or a stored word of zero; the caller cannot tell them
  // apart.
  return _HwqHandleIsOpen(Handle) ? Handle->PhyNvmWord : 0;
}

HWQ_STATUS HwqInitializeInterrupts(HWQ_ADAPTER_HANDLE Handle) {
  return _HwqHandleIsOpen(Handle) ? _HwqInitializeInterruptsOs(Handle) : HWQ_INVALID_PARAMETER;
}
HWQ_STATUS HwqUninitializeInterrupts(HWQ_ADAPTER_HANDLE Handle) {
  return _HwqHandleIsOpen(Handle) ? _HwqUninitializeInterruptsOs(Handle) : HWQ_INVALID_PARAMETER;
}
bool HwqHasInterruptOccurred(HWQ_ADAPTER_HANDLE Handle) {
  return _HwqHandleIsOpen(Handle) && _HwqHasInterruptOccurredOs(Handle);
}

HWQ_STATUS HwqUpdatePciCommandRegister(const HWQ_DEVICE_LOCATION* Location, uint8_t IoEnable) {
  if (Location == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t command = 0;
  // Dword 1 is byte offset 4 of configuration space, where PCI places the command register in the
  // low half. The write below must use the same dword and mask.
  HWQ_STATUS status = HwqPortReadPciConfig32Masked(*Location, 1, 0x3, &command);
  if (status != HWQ_SUCCESS) return status;
  // Bits are only added: 0x0400 becomes 0x0406, or 0x0407 with IoEnable at 1. Another IoEnable
  // value leaves the I/O bit as it was and does not clear it.
  uint32_t updated = command | 0x6;  // memory space and bus master
  if (IoEnable == 1) updated |= 0x1;
  // When the wanted bits are already set, the device is not written at all.
  if (updated == command) return HWQ_SUCCESS;
  HwqDebugPrint(0x400200, "Updating PCI command register to %04X.\n", updated);
  (void)HwqPortWritePciConfig32Masked(*Location, 1, 0x3, updated);
  return HWQ_SUCCESS;
}

bool HwqIsDriverlessMode(void) {
  return _HwqIsDriverlessModeOs();
}

void* HwqAllocateDeviceDma(HWQ_ADAPTER_HANDLE Handle, uint32_t Size, uint32_t Alignment,
                           uint64_t* PhysicalAddress, const char* SourceFile, uint32_t Line) {
  // The line of the previous caller, so that a loop of allocations prints its origin once.
  static uint32_t lastLine = 0;
  if (!_HwqHandleIsOpen(Handle)) return nullptr;
  uint64_t local = 0;
  // A caller may leave out the physical address. The local then takes its place, so the allocation
  // and the print below have a valid target.
  if (PhysicalAddress == nullptr) PhysicalAddress = &local;
  if (Line != lastLine) {
    HwqDebugPrint(0x200000, "Device DMA memory allocation called from file %s line %d\n",
                  SourceFile != nullptr ? SourceFile : "", Line);
    lastLine = Line;
  }
  void* address = _HwqAllocateDeviceDmaOs(Handle, Size, Alignment, PhysicalAddress);
  if (address != nullptr) {
    // The address is printed as two 32-bit halves, so 0x123456000 appears as 0x00000001'23456000.
    HwqDebugPrint(0x200000, "Physical: 0x%08x'%08x, Virtual: 0x%p, bytes: %d, Alignment: %d\n",
                  static_cast<uint32_t>(*PhysicalAddress >> 32),
                  static_cast<uint32_t>(*PhysicalAddress), address, Size, Alignment);
  } else {
    HwqDebugPrint(0x200000, "Allocation failed\n");
  }
  return address;
}

void HwqFreeDeviceDma(HWQ_ADAPTER_HANDLE Handle, void* Address, const char* SourceFile,
                      uint32_t Line) {
  // Freeing null does nothing. The address should be one that HwqAllocateDeviceDma returned for
  // the same adapter.
  if (!_HwqHandleIsOpen(Handle) || Address == nullptr) return;
  HwqDebugPrint(0x200000, "File %s, Line %d, Freeing virtual address %p\n",
                SourceFile != nullptr ? SourceFile : "", Line, Address);
  _HwqFreeDeviceDmaOs(Handle, Address);
}

HWQ_EEPROM_INFO* HwqGetEepromInformation(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqHandleIsOpen(Handle)) return nullptr;
  // A size of zero marks a description that is not filled yet. The size query runs on first use,
  // and again on later calls for as long as the size stays zero.
  if (Handle->EepromInfo.SizeInWords == 0) {
    uint32_t words = 0;
    (void)HwqGetEepromSize(Handle, &words);  // the family fills the description
  }
  // This points into the adapter record and is no copy, so it must not be freed or used after the
  // adapter is gone.
  return &Handle->EepromInfo;
}

uint32_t HwqGetResourceCountMethod(HWQ_ADAPTER_HANDLE Handle, uint8_t Transmit) {
  if (!_HwqHandleIsOpen(Handle)) return 0;
  // Only the value 1 selects transmit; 0, 2 and the rest select receive.
  return Transmit == 1 ? Handle->TransmitCountMethod : Handle->ReceiveCountMethod;
}

uint32_t HwqGetAdapterCapabilities(HWQ_ADAPTER_HANDLE Handle) {
  return _HwqHandleIsOpen(Handle) ? Handle->Capabilities : 0;
}
uint32_t HwqGetAdapterCapabilities2(HWQ_ADAPTER_HANDLE Handle) {
  // Despite the function's name, this is the word that HwqIsOffloadEnabled tests.
  return _HwqHandleIsOpen(Handle) ? Handle->EnabledOffloads : 0;
}
bool HwqIsCapabilitySupported(HWQ_ADAPTER_HANDLE Handle, uint32_t Mask) {
  // All bits of the mask must be present: with capabilities 0x5, mask 0x4 succeeds and 0x6 fails.
  // A mask of 0 succeeds on any open adapter.
  return _HwqHandleIsOpen(Handle) && (Handle->Capabilities & Mask) == Mask;
}
bool HwqIsOffloadEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t Mask) {
  return _HwqHandleIsOpen(Handle) && (Handle->EnabledOffloads & Mask) == Mask;
}

HWQ_STATUS HwqSetPacketOffloadSettings(HWQ_ADAPTER_HANDLE Handle,
                                       const HWQ_PACKET_OFFLOAD_SETTINGS* Settings) {
  return CopyIn(Handle, &HWQ_ADAPTER_STRUCTURE::PacketOffloadSettings, Settings);
}
HWQ_STATUS HwqGetPacketOffloadSettings(HWQ_ADAPTER_HANDLE Handle,
                                       HWQ_PACKET_OFFLOAD_SETTINGS* Settings) {
  return CopyOut(Handle, &HWQ_ADAPTER_STRUCTURE::PacketOffloadSettings, Settings);
}
HWQ_STATUS HwqSetOffloadSetting(HWQ_ADAPTER_HANDLE Handle, const uint32_t* Setting) {
  return CopyIn(Handle, &HWQ_ADAPTER_STRUCTURE::OffloadSetting, Setting);
}
HWQ_STATUS HwqGetOffloadSetting(HWQ_ADAPTER_HANDLE Handle, uint32_t* Setting) {
  return CopyOut(Handle, &HWQ_ADAPTER_STRUCTURE::OffloadSetting, Setting);
}
HWQ_STATUS HwqSetTimeSyncSettings(HWQ_ADAPTER_HANDLE Handle,
                                  const HWQ_TIME_SYNC_SETTINGS* Settings) {
  return CopyIn(Handle, &HWQ_ADAPTER_STRUCTURE::TimeSyncSettings, Settings);
}
HWQ_STATUS HwqGetTimeSyncSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_TIME_SYNC_SETTINGS* Settings) {
  return CopyOut(Handle, &HWQ_ADAPTER_STRUCTURE::TimeSyncSettings, Settings);
}
HWQ_STATUS HwqSetRssSettings(HWQ_ADAPTER_HANDLE Handle, const HWQ_RSS_SETTINGS* Settings) {
  return CopyIn(Handle, &HWQ_ADAPTER_STRUCTURE::RssSettings, Settings);
}

HWQ_STATUS HwqGetTimeSyncMode(HWQ_ADAPTER_HANDLE Handle, uint32_t* Mode) {
  if (!_HwqHandleIsOpen(Handle) || Mode == nullptr) return HWQ_INVALID_PARAMETER;
  *Mode = Handle->TimeSyncSettings.Mode;
  return HWQ_SUCCESS;
}
HWQ_STATUS HwqSetTimeSyncMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_PARAMETER;
  // The mode is a member of TimeSyncSettings, so a later HwqSetTimeSyncSettings overwrites it
  // together with the clock period.
  Handle->TimeSyncSettings.Mode = Mode;
  return HWQ_SUCCESS;
}
HWQ_STATUS HwqGetTimeSyncClockPeriod(HWQ_ADAPTER_HANDLE Handle, HWQ_SCALED_VALUE* Period) {
  if (!_HwqHandleIsOpen(Handle) || Period == nullptr) return HWQ_INVALID_PARAMETER;
  *Period = Handle->TimeSyncSettings.ClockPeriod;
  return HWQ_SUCCESS;
}
HWQ_STATUS HwqSetTimeSyncClockPeriod(HWQ_ADAPTER_HANDLE Handle, const HWQ_SCALED_VALUE* Period) {
  if (!_HwqHandleIsOpen(Handle) || Period == nullptr) return HWQ_INVALID_PARAMETER;
  // HwqSetSdpOutput works from this period, but an SdpDelay stored earlier is not recalculated
  // here. Set the period first and the output afterwards.
  Handle->TimeSyncSettings.ClockPeriod = *Period;
  return HWQ_SUCCESS;
}

void HwqSetAdapterUserContext(HWQ_ADAPTER_HANDLE Handle, void* Context) {
  // The adapter merely stores the pointer, so the caller still owns what it points to. A handle
  // that is not open is ignored without notice.
  if (_HwqHandleIsOpen(Handle)) Handle->UserContext = Context;
}
void* HwqGetAdapterUserContext(HWQ_ADAPTER_HANDLE Handle) {
  return _HwqHandleIsOpen(Handle) ? Handle->UserContext : nullptr;
}
void HwqSetAdapterUserFlag(HWQ_ADAPTER_HANDLE Handle, uint8_t Flag) {
  if (_HwqHandleIsOpen(Handle)) Handle->UserFlag = Flag;
}

HWQ_TX_BUFFER* HwqGetTransmitBufferEntry(HWQ_ADAPTER_HANDLE Handle, uint32_t Index) {
  if (!_HwqHandleIsOpen(Handle)) return nullptr;
  HWQ_TX_BUFFER_POOL& pool = Handle->TransmitBufferPool;
  // The pool may have no entries yet, so that is tested as well as the index. With a Count of 8
  // the last valid index is 7.
  if (pool.Entries == nullptr || Index >= pool.Count) return nullptr;
  return &pool.Entries[Index];
}
HWQ_TX_BUFFER_POOL* HwqGetTransmitBufferPool(HWQ_ADAPTER_HANDLE Handle) {
  // The caller gets the live pool, so changes made through the pointer are seen by
  // HwqGetTransmitBufferEntry.
  return _HwqHandleIsOpen(Handle) ? &Handle->TransmitBufferPool : nullptr;
}

HWQ_STATUS HwqUpdateAllChecksums(HWQ_ADAPTER_HANDLE Handle) {
  (void)HwqUpdateManageabilityChecksum(Handle, nullptr, 0);
  // The returned status is that of the EEPROM checksum alone, which is updated after the
  // manageability checksum.
  return HwqUpdateEepromChecksum(Handle);
}

uint32_t HwqReservedQueryA(void) {
  return 0;
}
uint32_t HwqReservedQueryB(void) {
  return 0;
}

}  // extern "C"
