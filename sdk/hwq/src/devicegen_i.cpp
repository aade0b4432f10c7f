// The generic adapter layer: public functions of a few more slots, the family-neutral slot
// implementations that the families put into their tables (MSI and MSI-X capabilities,
// MSI-X region access, register access through PCI configuration space, EEPROM image
// merging), and small register, configuration-word, memory and IPsec helpers.
#include <cstring>

#include "hwq_dispatch.h"
#include "core_checks.h"

namespace {

// This is 4096 bytes, the full configuration space of a PCI Express function. The bounds tests
// below rely on the copy having this size.
constexpr uint32_t kConfigDwords = 1024;
constexpr uint8_t kMsiCapability = 0x05;
constexpr uint8_t kMsixCapability = 0x11;

// The whole configuration space of the adapter's location, or null.
uint32_t* ReadConfigSpace(HWQ_ADAPTER_HANDLE handle) {
  // The buffer belongs to the caller, who must release it with HwqFreeMemory on each path after a
  // successful return.
  auto* space = static_cast<uint32_t*>(
      HwqAllocateMemory(kConfigDwords * sizeof(uint32_t), __FILE__, __LINE__));
  if (space == nullptr) return nullptr;
  // The status of the read is dropped, so clearing comes first. Parts that were not read then hold
  // zeros instead of leftover heap contents when the capability search walks them.
  memset(space, 0, kConfigDwords * sizeof(uint32_t));
  (void)HwqReadPciConfigSpace(handle->Location, space, kConfigDwords);
  return space;
}

// The dword index of an MSI-X table access when it lies inside the region, else false.
bool MsixIndexInRegion(HWQ_ADAPTER_HANDLE handle, uint32_t index) {
  // The product is formed in 64 bits, because index 0x40000000 times 4 would wrap to 0 in 32 bits
  // and pass. With a region of 256 bytes, index 63 passes and index 64 is refused.
  const uint64_t size = HwqGetMsixRegisterSetSize(handle);
  return static_cast<uint64_t>(index) * 4 < size;
}

}  // namespace

extern "C" {

// ---- Public functions of the generic layer's slots ------------------------------------------
uint8_t HwqAdjustPhyRegisterValue(HWQ_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t* Value) {
  // The answer is one byte: 1 for a handle that is not open, the low byte of
  // HWQ_NOT_IMPLEMENTED (3) for an empty slot, else whether the value was adjusted.
  return HWQ_SLOT_VALUE(uint8_t, AdjustPhyRegisterValue, uint8_t{1},
                        static_cast<uint8_t>(HWQ_NOT_IMPLEMENTED & 0xFF), Handle, Register, Value);
}
uint32_t HwqGetIpsecSaCount(HWQ_ADAPTER_HANDLE Handle) {
  // Zero is the answer for a bad handle and for an empty slot alike, so callers can treat both as
  // having no SAs.
  return HWQ_SLOT_VALUE(uint32_t, GetIpsecSaCount, 0, 0, Handle);
}
HWQ_STATUS HwqGetTransmitDescriptorCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                uint32_t* Count) {
  // The queue is not compared with the queue count here, so the family's routine receives the
  // number as given.
  return HWQ_SLOT(GetTransmitDescriptorCountOnQueue, Handle, Queue, Count);
}
HWQ_STATUS HwqSetInterruptThrottling(HWQ_ADAPTER_HANDLE Handle, uint32_t Vector,
                                     uint32_t Interval) {
  return HWQ_SLOT(SetInterruptThrottling, Handle, Vector, Interval);
}
HWQ_STATUS HwqGetRssHwSpecs(HWQ_ADAPTER_HANDLE Handle, uint32_t* First, uint32_t* Second) {
  return HWQ_SLOT(GetRssHwSpecs, Handle, First, Second);
}
HWQ_STATUS HwqEnableRss(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  return HWQ_SLOT(EnableRss, Handle, Enable);
}
uint32_t HwqGetRssRedirectionEntry(HWQ_ADAPTER_HANDLE Handle, uint32_t Index) {
  return HWQ_SLOT_VALUE(uint32_t, GetRssRedirectionEntry, 0, 0, Handle, Index);
}
HWQ_STATUS HwqSetPacketBufferEcc(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  return HWQ_SLOT(SetPacketBufferEcc, Handle, Enable);
}
HWQ_STATUS HwqLoadFirmware(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size) {
  // A null Image is refused before the family's routine can see it, but Size is passed on
  // untested.
  HWQ_STATUS status = HWQ_SLOT_CHECKED(LoadFirmware, HWQ_INVALID_ADAPTER_HANDLE, Image == nullptr,
                                       Handle, Image, Size);
  // The messages only report the outcome; the caller receives the same status that was logged.
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(0x810000, "Firmware load failed with status code %d: %s", status,
                  _HwqStatusTextForPrint(status));
  } else {
    HwqDebugPrint(0x10000, "Firmware loaded successfully.");
  }
  return status;
}

// ---- Generic slot implementations -----------------------------------------------------------
HWQ_STATUS _HwqGenericReadMsixRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Index,
                                         uint32_t* Value) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  // A null address means that the MSI-X region is not mapped. This has to be ruled out before the
  // address is used as a base.
  if (Handle->MsixRegionAddress == nullptr) return HWQ_FEATURE_NOT_ENABLED_IN_HW;
  // Index counts dwords, not bytes, so index 3 reads the register at byte offset 12.
  if (!MsixIndexInRegion(Handle, Index)) return HWQ_INVALID_PARAMETER;
  *Value = HwqReadRegister32(static_cast<uint8_t*>(Handle->MsixRegionAddress) + Index * 4ull);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqGenericWriteMsixRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Index,
                                          uint32_t Value) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Handle->MsixRegionAddress == nullptr) return HWQ_FEATURE_NOT_ENABLED_IN_HW;
  // The bound is tested before the write, since an index past the region would reach memory
  // outside the mapping.
  if (!MsixIndexInRegion(Handle, Index)) return HWQ_INVALID_PARAMETER;
  HwqWriteRegister32(static_cast<uint8_t*>(Handle->MsixRegionAddress) + Index * 4ull, Value);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqGenericGetMsiCapability(HWQ_ADAPTER_HANDLE Handle, uint32_t* CapabilityOffset,
                                       uint8_t* Present) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (CapabilityOffset == nullptr || Present == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t* space = ReadConfigSpace(Handle);
  if (space == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  uint32_t offset = 0;
  *Present = HwqFindPciCapability(space, kMsiCapability, &offset) != nullptr ? 1 : 0;
  // The offset is stored only when the capability was found, so callers must look at Present
  // first. A missing capability still returns HWQ_SUCCESS.
  if (*Present) *CapabilityOffset = offset;
  HwqFreeMemory(space, __FILE__, __LINE__);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqGenericGetMsixCapability(HWQ_ADAPTER_HANDLE Handle, uint32_t* VectorMask,
                                        uint64_t* TableBar, uint32_t* TableOffset,
                                        uint32_t* CapabilityOffset, uint8_t* Present) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (VectorMask == nullptr || TableBar == nullptr || TableOffset == nullptr ||
      CapabilityOffset == nullptr || Present == nullptr) {
    return HWQ_INVALID_PARAMETER;
  }
  *Present = 0;
  *VectorMask = 0;
  *TableBar = 0;
  *TableOffset = 0;
  // The outputs are cleared before this allocation, so a failure leaves Present at 0.
  // CapabilityOffset is the exception: it is written only when the capability is found.
  uint32_t* space = ReadConfigSpace(Handle);
  if (space == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  uint32_t offset = 0;
  // The table dword sits 4 bytes after the capability header, so it must also lie inside the
  // copied space before it is read.
  if (HwqFindPciCapability(space, kMsixCapability, &offset) != nullptr &&
      offset + 4 < kConfigDwords * 4) {
    // This dword packs two values: the low three bits select the BAR and the rest is the table's
    // byte offset. A value of 0x2003 means BAR 3 and offset 0x2000.
    const uint32_t table = space[(offset + 4) / 4];
    const uint32_t bar = table & 0x7;
    *TableOffset = table & ~0x7u;
    *CapabilityOffset = offset;
    // Only BARs 0 to 5 exist; a 64-bit BAR (bit 1 or 2) continues in the next register.
    if (bar <= 5) {
      // The BARs start at byte 0x10, which is dword 4, so BAR 3 is read from dword 7. The type
      // bits at the bottom of the register stay in the value handed out.
      uint64_t value = space[4 + bar];
      if ((value & 0x6) != 0 && bar < 5) value |= static_cast<uint64_t>(space[5 + bar]) << 32;
      *TableBar = value;
    }
    *Present = 1;
    *VectorMask = HwqGetMsixVectorMask(Handle);
  }
  HwqFreeMemory(space, __FILE__, __LINE__);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqReadCsrViaConfigSpace(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                     uint32_t* Value) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_CSR_CONFIG_WINDOW& window = Handle->CsrViaConfigRegisters;
  // Address and data registers form one window shared by all users of this adapter. The lock must
  // cover the whole sequence, or another thread could change the address between the two accesses.
  HwqAcquireSpinLock(&window.Lock);
  HWQ_STATUS status;
  // A zero in any of the three fields means that the window is not configured. Going on would
  // address configuration dword 0 or leave the window disabled.
  if (window.AddressIndex == 0 || window.DataIndex == 0 || window.EnableFlag == 0) {
    HwqDebugPrint(0x2, "Improper PCI I/O registers configuration\n");
    status = HWQ_INVALID_PARAMETER;
  } else {
    // Step one selects the register and opens the window in a single write. With a flag of
    // 0x80000000, register 0x1234 is written as 0x80001234.
    status =
        HwqWritePciConfig32(Handle->Location, window.AddressIndex, Register | window.EnableFlag);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(0x2, "Setting address for the CSR register #%08X failed (#%08X)\n", Register,
                    status);
    } else {
      status = HwqReadPciConfig32(Handle->Location, window.DataIndex, Value);
      if (status != HWQ_SUCCESS) {
        HwqDebugPrint(0x2, "Reading the CSR register #%08X value failed (#%08X)\n", Register,
                      status);
      } else {
        // Step three writes the address again without the flag to close the window. A failure here
        // becomes the result even though Value has already been read.
        status = HwqWritePciConfig32(Handle->Location, window.AddressIndex,
                                     Register & ~window.EnableFlag);
        if (status != HWQ_SUCCESS) {
          HwqDebugPrint(0x2, "Clearing PCI I/O enable flag failed (#%08X)\n", status);
        }
      }
    }
  }
  // The branches above set status and do not return early, so the lock is released on every path.
  HwqReleaseSpinLock(&window.Lock);
  return status;
}

HWQ_STATUS _HwqWriteCsrViaConfigSpace(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                      uint32_t Value) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_CSR_CONFIG_WINDOW& window = Handle->CsrViaConfigRegisters;
  // This is the same lock that the read path takes, so reads and writes through the window cannot
  // interleave.
  HwqAcquireSpinLock(&window.Lock);
  HWQ_STATUS status;
  if (window.AddressIndex == 0 || window.DataIndex == 0 || window.EnableFlag == 0) {
    HwqDebugPrint(0x4, "Improper PCI I/O registers configuration\n");
    status = HWQ_INVALID_PARAMETER;
  } else {
    status =
        HwqWritePciConfig32(Handle->Location, window.AddressIndex, Register | window.EnableFlag);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(0x4, "Setting address for the CSR register #%08X failed (#%08X)\n", Register,
                    status);
    } else {
      // The data write goes to the register selected just before, so it must follow a successful
      // address write.
      status = HwqWritePciConfig32(Handle->Location, window.DataIndex, Value);
      if (status != HWQ_SUCCESS) {
        HwqDebugPrint(0x4, "Setting new value for the CSR register #%08X failed (#%08X)\n",
                      Register, status);
      } else {
        // An error from this closing step does not mean that the value was lost: the data write
        // before it had already succeeded.
        status = HwqWritePciConfig32(Handle->Location, window.AddressIndex,
                                     Register & ~window.EnableFlag);
        if (status != HWQ_SUCCESS) {
          HwqDebugPrint(0x4, "Clearing PCI I/O enable flag flaied (#%08X)\n", status);
        }
      }
    }
  }
  HwqReleaseSpinLock(&window.Lock);
  return status;
}

HWQ_STATUS _HwqGenericWriteEepromImageToBuffer(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                               uint32_t ImageWords, uint8_t IncludeFirstWords,
                                               uint16_t* Buffer, uint32_t BufferWords) {
  // A null handle and a handle that is not open get different statuses, so this test has to stand
  // before the next one.
  if (Handle == nullptr) return HWQ_INVALID_PARAMETER;
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr || Buffer == nullptr) return HWQ_EEPROM_BAD_IMAGE;
  // The smaller size limits the copy, so an image of 4096 words and a buffer of 2048 copy up to
  // word 2047. The size-word call comes before the copy, so a change it makes to Image reaches
  // Buffer too.
  const uint32_t count = ImageWords < BufferWords ? ImageWords : BufferWords;
  (void)HwqUpdateEepromSizeWord(Handle, Image, count, nullptr);
  // Words 0 to 2 hold the adapter's own MAC address and are kept unless asked for.
  const uint32_t first = IncludeFirstWords ? 0 : 3;
  // With a count of 3 or less and the first words kept, the loop does not run and the call still
  // succeeds.
  for (uint32_t word = first; word < count; ++word) Buffer[word] = Image[word];
  return HWQ_SUCCESS;
}

// ---- Register, configuration-word and memory reads ------------------------------------------
uint32_t HwqReadMacRegister(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset) {
  uint32_t value = 0;  // what callers see when the read fails
  // A failed read and a register that holds zero look the same; callers who must tell them apart
  // need HwqReadMacRegister32.
  if (HwqReadMacRegister32(Handle, Offset, &value) != HWQ_SUCCESS) return 0;
  return value;
}

uint64_t HwqReadMacRegister64(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset) {
  // The upper half lies 4 bytes above the lower one and is read first. These are two separate
  // reads, so the register may change in between, and a half that fails counts as zero.
  const uint64_t high = HwqReadMacRegister(Handle, Offset + 4);
  return high << 32 | HwqReadMacRegister(Handle, Offset);
}

uint16_t HwqReadPciConfig16(HWQ_ADAPTER_HANDLE Handle, uint32_t ByteOffset) {
  // Offset 4094 is the last one at which two bytes still fit into the 4096 bytes of configuration
  // space.
  if (!_HwqHandleIsOpen(Handle) || ByteOffset > 4094) return 0;
  uint8_t bytes[2] = {};
  if (HwqReadPciConfigBytes(Handle->Location, ByteOffset, 2, bytes) != HWQ_SUCCESS) return 0;
  // PCI configuration space is little-endian, so the bytes 0x86 and 0x80 give 0x8086.
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

HWQ_STATUS HwqWritePciConfig16(HWQ_ADAPTER_HANDLE Handle, uint32_t ByteOffset, uint16_t Value) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (ByteOffset > 4094) return HWQ_INVALID_PARAMETER;
  return _HwqWritePciExConfig16(Handle->Location, ByteOffset, Value);
}

uint32_t HwqReadMemory32(const void* Address) {
  if (Address == nullptr) return 0;
  uint32_t value = 0;
  HwqCopyFromDmaMemory(&value, Address, sizeof(value));
  return value;
}

HWQ_STATUS HwqMakeMacAddress(const uint8_t* Source, uint32_t Offset, uint8_t* Destination) {
  if (Source == nullptr || Destination == nullptr || Offset >= 255) return HWQ_INVALID_PARAMETER;
  // An overlap between Source and Destination is allowed, so an address can be changed in place.
  // Both must have room for 6 bytes.
  memmove(Destination, Source, 6);
  Destination[2] = static_cast<uint8_t>(Destination[2] + Offset);
  return HWQ_SUCCESS;
}

void HwqStringToUpper(char* Text) {
  if (Text == nullptr) return;
  // The text is changed in place and must be writable and end in a null character. Only a to z are
  // converted, whatever the locale.
  for (char* c = Text; *c != '\0'; ++c) {
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  }
}

HWQ_STATUS HwqGetAdapterSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_DATA_PATH_SETTINGS* Settings) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Settings == nullptr) return HWQ_INVALID_PARAMETER;
  *Settings = Handle->DataPathSettings;
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqSetDefaultOffloadSetting(HWQ_ADAPTER_HANDLE Handle) {
  const uint32_t setting = 560;
  // The setting is copied into the adapter record, so passing the address of a local is enough.
  return HwqSetOffloadSetting(Handle, &setting);
}

// ---- IPsec SA test table --------------------------------------------------------------------
HWQ_STATUS HwqSetDefaultIpsecSaTable(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint32_t count = HwqGetIpsecSaTableSize(Handle);
  if (count == 0) return HWQ_FEATURE_NOT_SUPPORTED;
  // The size is worked out in 64 bits so that a large count cannot wrap. A result beyond 32 bits
  // yields a null pointer and takes the same path as a failed allocation.
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(HWQ_IPSEC_SA);
  auto* entries = bytes <= 0xFFFFFFFFu ? static_cast<HWQ_IPSEC_SA*>(HwqAllocateMemory(
                                             static_cast<uint32_t>(bytes), __FILE__, __LINE__))
                                       : nullptr;
  if (entries == nullptr) return HWQ_SUCCESS;  // nothing to set; the adapter keeps its table
  // Only the first entry receives test values below; the others keep these zeros.
  memset(entries, 0, static_cast<size_t>(bytes));
  HWQ_IPSEC_SA& first = entries[0];
  for (int word = 1; word <= 4; ++word) first.Words[word] = 0xABCDABCD;
  first.Words[5] = 0x12345678;
  first.Words[9] = 0xFFFFFFFF;
  first.Words[10] = 1;
  first.Words[11] = 0;
  first.Tail[1] = 0;  // byte 53
  first.Tail[2] = 0;  // byte 54
  HWQ_IPSEC_SA_TABLE table = {};
  table.Entries = entries;
  HWQ_STATUS status = HwqSetIpsecSaTable(Handle, &table);
  // The entries are released as soon as the call returns, so HwqSetIpsecSaTable must not hold on
  // to this pointer.
  HwqFreeMemory(entries, __FILE__, __LINE__);
  return status;
}

uint8_t HwqGetCurrentIpsecSa(HWQ_ADAPTER_HANDLE Handle, HWQ_IPSEC_SA* Sa) {
  if (!_HwqHandleIsOpen(Handle)) return 0;
  const HWQ_IPSEC_SA_TABLE& table = Handle->IpsecSaTable;
  const uint8_t index = table.CurrentIndex;
  // Without a table, or with an index past its end, Sa is left untouched while the index is still
  // returned. Callers should initialise Sa beforehand.
  if (Sa != nullptr && table.Entries != nullptr && index < HwqGetIpsecSaTableSize(Handle)) {
    *Sa = table.Entries[index];
  }
  return index;
}

HWQ_STATUS HwqSetCurrentIpsecSa(HWQ_ADAPTER_HANDLE Handle, uint8_t Index, HWQ_IPSEC_SA** Sa) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Index >= HwqGetIpsecSaTableSize(Handle)) return HWQ_INVALID_PARAMETER;
  HWQ_IPSEC_SA_TABLE& table = Handle->IpsecSaTable;
  // The index is stored even if the adapter has no entries yet; the pointer handed out is then
  // null.
  table.CurrentIndex = Index;
  // This points at the adapter's own entry, unlike the copy from HwqGetCurrentIpsecSa, so writing
  // through it changes the table.
  if (Sa != nullptr) *Sa = table.Entries != nullptr ? &table.Entries[Index] : nullptr;
  return HWQ_SUCCESS;
}

}  // extern "C"
