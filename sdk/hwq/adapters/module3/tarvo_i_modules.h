// The NVM modules of the T104 and T106 classes in the flash: where the shadow RAM's pointer words
// put them and how big they are, their extraction from a combined flash image, module reads and
// updates (the T104 alternating module 12 with the free area, the T106 writing the free area and
// having the firmware authenticate and apply it), whole and shared image writes that keep the
// adapter's MAC addresses, and the T106 update image check.
#pragma once
#include <cstdint>

#include "shared/tarvo_osdep.h"
#include "tarvo_module.h"

// Module ids.
inline constexpr uint32_t HWQ_TARVO_MODULE_SHADOW_RAM = 0;
inline constexpr uint32_t HWQ_TARVO_MODULE_OPTION_ROM = 7;
inline constexpr uint32_t HWQ_TARVO_MODULE_PHY_FIRMWARE = 9;
inline constexpr uint32_t HWQ_TARVO_MODULE_FIRMWARE = 12;
inline constexpr uint32_t HWQ_TARVO_MODULE_FREE_AREA = 14;

extern "C" {

bool _HwqT104IsFlashModuleSupported(HWQ_ADAPTER_HANDLE Handle, uint32_t Module);
bool _HwqT106IsFlashModuleSupported(HWQ_ADAPTER_HANDLE Handle, uint32_t Module);
bool _HwqT106EmIsFlashModuleSupported(HWQ_ADAPTER_HANDLE Handle, uint32_t Module);

HWQ_STATUS _HwqT104GetFlashModulePointer(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                         uint8_t* PointerWord);
HWQ_STATUS _HwqT106GetFlashModulePointer(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                         uint8_t* PointerWord);
HWQ_STATUS _HwqT104GetFlashModuleOffset(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                        uint32_t* Offset);
HWQ_STATUS _HwqT106GetFlashModuleOffset(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                        uint32_t* Offset);
HWQ_STATUS _HwqT104GetFlashModuleSize(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Size);
HWQ_STATUS _HwqT106GetFlashModuleSize(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Size);
HWQ_STATUS _HwqT104GetFlashModuleSizeFromImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                               uint8_t* Image, uint32_t ImageSize,
                                               uint32_t* Size);
HWQ_STATUS _HwqT106GetFlashModuleSizeFromImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                               uint8_t* Image, uint32_t ImageSize,
                                               uint32_t* Size);
HWQ_STATUS _HwqT104GetModuleFromComboImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                           uint8_t* Image, uint32_t ImageSize, uint8_t** Start,
                                           uint32_t* Size);
HWQ_STATUS _HwqT106GetModuleFromComboImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                           uint8_t* Image, uint32_t ImageSize, uint8_t** Start,
                                           uint32_t* Size);
HWQ_STATUS _HwqT104GetFlashImageStartOffset(HWQ_ADAPTER_HANDLE Handle, uint32_t* Offset);
// The text needs HWQ_TARVO_FIRMWARE_VERSION_CHARS characters, as the T104's.
HWQ_STATUS _HwqT106GetFirmwareVersion(HWQ_ADAPTER_HANDLE Handle, char* Text);
HWQ_STATUS _HwqTarvoResetExternalPhy(HWQ_ADAPTER_HANDLE Handle);

HWQ_STATUS _HwqT104ReadFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset,
                                   uint8_t* Buffer, uint32_t Count);
HWQ_STATUS _HwqT106ReadFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset,
                                   uint8_t* Buffer, uint32_t Count);
// The update slot writes from the module's start; the offset forms merge the data into the module
// as it is.
HWQ_STATUS _HwqT104UpdateFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* Data,
                                     uint32_t Count);
HWQ_STATUS _HwqT106UpdateFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* Data,
                                     uint32_t Count);
HWQ_STATUS _HwqT104UpdateFlashModuleAt(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                       uint32_t Offset, uint8_t* Data, uint32_t Count);
HWQ_STATUS _HwqT106UpdateFlashModuleAt(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                       uint32_t Offset, uint8_t* Data, uint32_t Count);
HWQ_STATUS _HwqT104WriteFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* Data,
                                    uint32_t Count);
HWQ_STATUS _HwqT106WriteFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* Data,
                                    uint32_t Count);
HWQ_STATUS _HwqT106ApplyModuleUpdate(HWQ_ADAPTER_HANDLE Handle, uint32_t Module);

HWQ_STATUS _HwqT104WriteProtectedFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                              uint32_t Size, uint32_t Flags,
                                              HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqT106WriteProtectedFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                              uint32_t Size, uint32_t Flags,
                                              HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqT104WriteSharedFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                           uint32_t Size, uint32_t Flags,
                                           HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqT106WriteSharedFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                           uint32_t Size, uint32_t Flags,
                                           HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqT106WriteFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size,
                                   HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqT106WriteFlashImageDirect(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size,
                                         HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqT106VerifyFlash(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Image,
                               uint32_t Size, uint32_t* FailingOffset,
                               HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqT106PrepareFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size);
HWQ_STATUS _HwqT106ValidateImageForUpdate(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                          uint32_t Size);

// The module slots of the T104 (main filler) and of the T106 class (its flash filler).
void _HwqT104InstallModuleOperations(AdapterOperationTable* Operations);
void _HwqT106InstallModuleOperations(HWQ_ADAPTER_HANDLE Handle, uint32_t FlashMode);

}  // extern "C"
