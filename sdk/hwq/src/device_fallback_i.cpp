// Public functions that do the work themselves when the family leaves their slot empty (or
// its routine answers "not implemented"), and the ones that take several steps.
#include <cstring>

#include "hwq_dispatch.h"
#include "core_checks.h"

namespace {

constexpr uint32_t kLocalLinkModes = 128;

}  // namespace

extern "C" {

HWQ_STATUS HwqBlinkAdapterLeds(HWQ_ADAPTER_HANDLE Handle, uint32_t Seconds, uint32_t PeriodMs) {
  HWQ_STATUS status =
      HWQ_SLOT_CHECKED(BlinkAdapterLeds, HWQ_INVALID_PARAMETER, false, Handle, Seconds, PeriodMs);
  if (status != HWQ_NOT_IMPLEMENTED) return status;
  if (Seconds > 0 && PeriodMs > 0) {
    const uint64_t total = static_cast<uint64_t>(Seconds) * 1000;
    uint64_t waited = 0;
    for (uint32_t step = 0; waited < total; ++step) {
      HwqSetLedState(Handle, step % 2 == 0 ? 0 : 1);
      HwqDelayMilliseconds(PeriodMs);
      waited += PeriodMs;
    }
    status = HWQ_SUCCESS;
  }
  HwqSetLedState(Handle, 0);
  return status;
}

HWQ_STATUS HwqReadMacAddressFromEeprom(HWQ_ADAPTER_HANDLE Handle, uint32_t Index,
                                       uint8_t* Address) {
  HWQ_STATUS status = HWQ_SLOT_CHECKED(ReadMacAddressFromEeprom, HWQ_INVALID_ADAPTER_HANDLE,
                                       Address == nullptr, Handle, Index, Address);
  if (status != HWQ_NOT_IMPLEMENTED) return status;
  if (Index == 1) return HWQ_FEATURE_NOT_SUPPORTED;
  if (Index != 0) return status;
  for (uint32_t word = 0; word < 3; ++word) {
    uint16_t value = 0;
    status = HwqReadEeprom16(Handle, word, &value);
    Address[word * 2] = static_cast<uint8_t>(value & 0xFF);
    Address[word * 2 + 1] = static_cast<uint8_t>(value >> 8);
  }
  return status;
}

HWQ_STATUS HwqWriteMacAddressToEeprom(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* Address) {
  HWQ_STATUS status = HWQ_SLOT_CHECKED(WriteMacAddressToEeprom, HWQ_INVALID_ADAPTER_HANDLE,
                                       Address == nullptr, Handle, Index, Address);
  if (status != HWQ_NOT_IMPLEMENTED || Index != 0) return status;
  for (uint32_t word = 0; word < 3; ++word) {
    uint16_t value = static_cast<uint16_t>(Address[word * 2] | Address[word * 2 + 1] << 8);
    status = HwqWriteEeprom16(Handle, word, value);
  }
  return status;
}

HWQ_STATUS HwqEraseEeprom(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_STATUS status = HWQ_SLOT(EraseEeprom, Handle);
  if (status != HWQ_NOT_IMPLEMENTED) return status;
  uint32_t words = 0;
  (void)HwqGetEepromSize(Handle, &words);
  HwqDebugPrint(0x40000, "Erasing EEPROM generically\n");
  for (uint32_t word = 0; word < words; ++word) status = HwqWriteEeprom16(Handle, word, 0xFFFF);
  return status;
}

HWQ_STATUS HwqReadPartNumber(HWQ_ADAPTER_HANDLE Handle, uint32_t* PartNumber) {
  HWQ_STATUS status = HWQ_SLOT_CHECKED(ReadPartNumber, HWQ_INVALID_ADAPTER_HANDLE,
                                       PartNumber == nullptr, Handle, PartNumber);
  if (status != HWQ_NOT_IMPLEMENTED) return status;
  uint16_t high = 0;
  uint16_t low = 0;
  status = HwqReadEeprom16(Handle, 8, &high);
  (void)HwqReadEeprom16(Handle, 9, &low);
  *PartNumber = static_cast<uint32_t>(high) << 16 | low;
  return status;
}

HWQ_STATUS HwqGetFlashSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size) {
  HWQ_STATUS status =
      HWQ_SLOT_CHECKED(GetFlashSize, HWQ_INVALID_ADAPTER_HANDLE, Size == nullptr, Handle, Size);
  if (status != HWQ_NOT_IMPLEMENTED) return status;
  *Size = Handle->FlashInfo.UsableSize;
  return HwqLookupFlashName(Handle->FlashInfo.FlashId, nullptr);
}

HWQ_STATUS HwqGetFlashId(HWQ_ADAPTER_HANDLE Handle, uint16_t* FlashId) {
  HWQ_STATUS status =
      HWQ_SLOT_CHECKED(GetFlashId, HWQ_INVALID_ADAPTER_HANDLE, FlashId == nullptr, Handle, FlashId);
  if (status != HWQ_NOT_IMPLEMENTED) return status;
  *FlashId = Handle->FlashInfo.FlashId;
  return HwqLookupFlashName(Handle->FlashInfo.FlashId, nullptr);
}

HWQ_STATUS HwqGetFlashInformation(HWQ_ADAPTER_HANDLE Handle, HWQ_FLASH_INFO* Info) {
  HWQ_STATUS status = HWQ_SLOT_CHECKED(GetFlashInformation, HWQ_INVALID_ADAPTER_HANDLE,
                                       Info == nullptr, Handle, Info);
  if (status != HWQ_NOT_IMPLEMENTED) return status;
  status = HwqLookupFlashName(Handle->FlashInfo.FlashId, nullptr);
  if (status == HWQ_FLASH_DOES_NOT_EXIST) return status;
  *Info = Handle->FlashInfo;
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqGetRxQueueResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                  HWQ_RECEIVE_QUEUE* Copy) {
  HWQ_STATUS status = HWQ_SLOT_CHECKED(GetRxQueueResources, HWQ_INVALID_ADAPTER_HANDLE,
                                       Copy == nullptr, Handle, Queue, Copy);
  if (status != HWQ_NOT_IMPLEMENTED || Queue != 0) return status;
  return HwqGetCurrentRxQueueResources(Handle, Copy);
}

HWQ_STATUS HwqGetTxQueueResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                  HWQ_TRANSMIT_QUEUE* Copy) {
  HWQ_STATUS status = HWQ_SLOT_CHECKED(GetTxQueueResources, HWQ_INVALID_ADAPTER_HANDLE,
                                       Copy == nullptr, Handle, Queue, Copy);
  if (status != HWQ_NOT_IMPLEMENTED || Queue != 0) return status;
  return HwqGetCurrentTxQueueResources(Handle, Copy);
}

HWQ_STATUS HwqSetCurrentTxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_STATUS status = HWQ_SLOT(SetCurrentTxQueue, Handle, Queue);
  // A family with a single queue has nothing to select.
  return (status == HWQ_NOT_IMPLEMENTED && Queue == 0) ? HWQ_SUCCESS : status;
}

HWQ_STATUS HwqSetCurrentRxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_STATUS status = HWQ_SLOT(SetCurrentRxQueue, Handle, Queue);
  return (status == HWQ_NOT_IMPLEMENTED && Queue == 0) ? HWQ_SUCCESS : status;
}

HWQ_STATUS HwqGetMsixCapability(HWQ_ADAPTER_HANDLE Handle, uint32_t* VectorMask, uint64_t* TableBar,
                                uint32_t* TableOffset, uint32_t* CapabilityOffset,
                                uint8_t* Present) {
  if (VectorMask == nullptr || TableBar == nullptr || TableOffset == nullptr ||
      CapabilityOffset == nullptr || Present == nullptr) {
    return HWQ_INVALID_PARAMETER;
  }
  HWQ_STATUS status =
      HWQ_SLOT_CHECKED(GetMsixCapability, HWQ_INVALID_PARAMETER, false, Handle, VectorMask,
                       TableBar, TableOffset, CapabilityOffset, Present);
  if (status == HWQ_NOT_IMPLEMENTED) {
    *VectorMask = 0;
    *TableBar = 0;
    *TableOffset = 0;
    *CapabilityOffset = 0;
    *Present = 0;
  }
  return status;
}

HWQ_STATUS HwqGetMsiCapability(HWQ_ADAPTER_HANDLE Handle, uint32_t* CapabilityOffset,
                               uint8_t* Present) {
  if (CapabilityOffset == nullptr || Present == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_STATUS status = HWQ_SLOT(GetMsiCapability, Handle, CapabilityOffset, Present);
  if (status == HWQ_NOT_IMPLEMENTED) {
    *CapabilityOffset = 0;
    *Present = 0;
  }
  return status;
}

HWQ_STATUS HwqVerifyNvm(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size,
                        uint32_t* ModuleId, uint32_t* DifferenceOffset,
                        HWQ_PROGRESS_CALLBACK Progress) {
  HwqDebugPrint(0x10000, "Enter HwqVerifyNvm function\n");
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) {
    HwqDebugPrint(0xC0000, "%s error: invalid input parameter.\n", "HwqVerifyNvm");
    return HWQ_INVALID_PARAMETER;
  }
  HWQ_STATUS status =
      HWQ_SLOT(VerifyNvm, Handle, Image, Size, ModuleId, DifferenceOffset, Progress);
  if (status != HWQ_NOT_IMPLEMENTED) return status;
  status = HwqVerifyFlash(Handle, 0, Image, Size, DifferenceOffset, Progress);
  // Without modules the whole image (module 20) is what differs.
  if (status != HWQ_SUCCESS && status != HWQ_NOT_IMPLEMENTED && ModuleId != nullptr) {
    *ModuleId = 20;
  }
  return status;
}

uint32_t HwqGetLinkMode(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqHandleIsOpen(Handle)) return 0;
  uint32_t mode = HWQ_SLOT_FILLED(Handle, GetLinkMode) ? Handle->Operations.GetLinkMode(Handle) : 0;
  if (mode == 0) {
    switch (HwqGetMediaType(Handle)) {
      case 0:
        mode = 2;
        break;
      case 1:
        mode = 1;
        break;
      case 3:
        mode = 4;
        break;
      default:
        mode = 0;
        break;
    }
  }
  switch (mode) {
    case 0:
      HwqRegisterValueName(0, "Unknown");
      break;
    case 1:
      HwqRegisterValueName(1, "Fiber");
      break;
    case 2:
      HwqRegisterValueName(2, "Copper");
      break;
    case 4:
      HwqRegisterValueName(4, "SerDes");
      break;
    default:
      break;
  }
  return mode;
}

HWQ_STATUS HwqGetSupportedLinkMode(HWQ_ADAPTER_HANDLE Handle, uint32_t* Modes, uint32_t* Count) {
  if (Count == nullptr) return HWQ_NOT_ENOUGH_SPACE;
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (!HWQ_SLOT_FILLED(Handle, GetSupportedLinkMode)) return HWQ_NOT_IMPLEMENTED;
  const uint32_t room = *Count;
  uint32_t local[kLocalLinkModes] = {};
  *Count = 0;
  HWQ_STATUS status = Handle->Operations.GetSupportedLinkMode(Handle, local, Count);
  if (*Count > kLocalLinkModes) *Count = kLocalLinkModes;
  // Only an exact fit is copied; any other room leaves the slot's count for the caller to size
  // its array from.
  if (Modes == nullptr || *Count != room) return HWQ_NOT_ENOUGH_SPACE;
  memcpy(Modes, local, *Count * sizeof(uint32_t));
  return status;
}

HWQ_STATUS HwqSetLinkMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Mode == HwqGetLinkMode(Handle)) return HWQ_SUCCESS;
  // The first query only learns the count; the second one's answer decides.
  uint32_t count = 0;
  (void)HwqGetSupportedLinkMode(Handle, nullptr, &count);
  uint32_t none = 0;  // the array of an empty list
  auto* modes = count == 0
                    ? &none
                    : static_cast<uint32_t*>(HwqAllocateMemory(
                          count * static_cast<uint32_t>(sizeof(uint32_t)), __FILE__, __LINE__));
  if (modes == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  HWQ_STATUS status = HwqGetSupportedLinkMode(Handle, modes, &count);
  if (status == HWQ_SUCCESS) {
    for (uint32_t i = 0; i < count; ++i) {
      if (modes[i] == Mode) {
        status = HWQ_SLOT(SetLinkMode, Handle, Mode);
        break;
      }
    }
  }
  if (modes != &none) HwqFreeMemory(modes, __FILE__, __LINE__);
  return status;
}

HWQ_STATUS HwqGetMaximumFrameSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // The slot only refreshes MaximumFrameSize; its answer is not needed.
  if (HWQ_SLOT_FILLED(Handle, GetMaximumFrameSize)) {
    (void)Handle->Operations.GetMaximumFrameSize(Handle);
  }
  *Size = Handle->MaximumFrameSize;
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqSetupOffloads(HWQ_ADAPTER_HANDLE Handle, uint32_t Offloads) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_PARAMETER;
  if (Handle->Capabilities == 0 && Offloads == 0) return HWQ_SUCCESS;
  if (Offloads == Handle->EnabledOffloads) return HWQ_SUCCESS;
  if ((Offloads & ~Handle->Capabilities) != 0) return HWQ_INVALID_PARAMETER;
  if (!HWQ_SLOT_FILLED(Handle, SetupOffloads)) return HWQ_NOT_IMPLEMENTED;
  HWQ_STATUS status = Handle->Operations.SetupOffloads(Handle, Offloads);
  Handle->EnabledOffloads = status == HWQ_SUCCESS ? Offloads : 0;
  return status;
}

HWQ_STATUS HwqSetupMultipleQueues(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable, void* Configuration) {
  HWQ_STATUS status = HWQ_SLOT_CHECKED(SetupMultipleQueues, HWQ_INVALID_PARAMETER,
                                       Configuration == nullptr, Handle, Enable, Configuration);
  if (status == HWQ_SUCCESS) (void)HwqSetupOffloads(Handle, Enable == 1 ? 0x100000 : 0);
  return status;
}

HWQ_STATUS HwqReadMsixRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* Value) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint64_t size = HwqGetMsixRegisterSetSize(Handle);
  if (size == 0) return HWQ_NOT_IMPLEMENTED;
  return HWQ_SLOT_CHECKED(ReadMsixRegister32, HWQ_INVALID_ADAPTER_HANDLE,
                          static_cast<uint64_t>(Index) * 4 >= size || Value == nullptr, Handle,
                          Index, Value);
}

HWQ_STATUS HwqWriteMsixRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Value) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint64_t size = HwqGetMsixRegisterSetSize(Handle);
  if (size == 0) return HWQ_NOT_IMPLEMENTED;
  return HWQ_SLOT_CHECKED(WriteMsixRegister32, HWQ_INVALID_ADAPTER_HANDLE,
                          static_cast<uint64_t>(Index) * 4 >= size, Handle, Index, Value);
}

uint8_t HwqGetPortNumber(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqHandleIsOpen(Handle)) return 0;
  if (HWQ_SLOT_FILLED(Handle, GetPortNumber)) return Handle->Operations.GetPortNumber(Handle);
  return static_cast<uint8_t>(HwqLocationFunction(Handle->Location.PciAddress));
}

HWQ_STATUS HwqReadFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset,
                              uint8_t* Buffer, uint32_t Count) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (!HwqIsFlashModuleSupported(Handle, Module)) {
    HwqDebugPrint(0x80000, "Error: Flash Module %d is not supported by this device.\n", Module);
    return HWQ_WRONG_MODULE_FOR_DEVICE;
  }
  return HWQ_SLOT_CHECKED(ReadFlashModule, HWQ_INVALID_ADAPTER_HANDLE,
                          Buffer == nullptr || Count == 0, Handle, Module, Offset, Buffer, Count);
}

}  // extern "C"
