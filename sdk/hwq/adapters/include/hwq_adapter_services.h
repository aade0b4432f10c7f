// The library's generic adapter layer as the family modules see it: the handle table, the
// parts of the adapter record that the core hands out, the generic services and slot
// implementations that the families put into their operation tables, the branding-name
// lookup, and the private operations.
#pragma once
#include "hwq.h"
#include "hwq_adapter.h"
#include "hwq_module.h"

extern "C" {

// ---- Handle table ----------------------------------------------------------------------------
// True when the handle is one of the table's entries; the source file and line serve the
// caller's diagnostics only.
bool HwqIsHandleValid(HWQ_ADAPTER_HANDLE Handle, const char* SourceFile, uint32_t Line);
// Gives the record behind a handle. The services below take the handle, while pool routines such
// as _HwqResetTransmitBuffers take this record directly, so a family converts once before it calls
// them.
HWQ_ADAPTER_STRUCTURE* HwqHandleToAdapter(HWQ_ADAPTER_HANDLE Handle);

// ---- Parts of the adapter record -------------------------------------------------------------
void* HwqGetModuleContext(HWQ_ADAPTER_HANDLE Handle);
// The pointer is not const, so a family can fill in or change the EEPROM description through it as
// well as read it.
HWQ_EEPROM_INFO* HwqGetEepromInformation(HWQ_ADAPTER_HANDLE Handle);
// Index is a pool index of the kind that a transmit queue's BufferMap keeps per descriptor. The
// map's 0xFFFFFFFF marks a descriptor without a buffer, so test for it before using the entry as
// an index here.
HWQ_TX_BUFFER* HwqGetTransmitBufferEntry(HWQ_ADAPTER_HANDLE Handle, uint32_t Index);
HWQ_TX_BUFFER_POOL* HwqGetTransmitBufferPool(HWQ_ADAPTER_HANDLE Handle);

// DMA memory for an adapter; the source file and line serve diagnostics.
void* HwqAllocateDeviceDma(HWQ_ADAPTER_HANDLE Handle, uint32_t Size, uint32_t Alignment,
                           uint64_t* PhysicalAddress, const char* SourceFile, uint32_t Line);
// Takes neither size nor physical address, so Address has to be the pointer that
// HwqAllocateDeviceDma returned, not one advanced into the block.
void HwqFreeDeviceDma(HWQ_ADAPTER_HANDLE Handle, void* Address, const char* SourceFile,
                      uint32_t Line);

// ---- Generic adapter services ----------------------------------------------------------------
uint32_t HwqReadMacRegister(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset);
// The value is the return value and there is no status beside it, so a caller cannot tell a failed
// read from a register that holds the same bits.
uint64_t HwqReadMacRegister64(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset);
// ByteOffset counts bytes, as in the configuration header that the family tests use: the subsystem
// id is at 0x2E, not at word index 0x17.
uint16_t HwqReadPciConfig16(HWQ_ADAPTER_HANDLE Handle, uint32_t ByteOffset);
// Some PCI configuration bits, such as the error bits of the status word at 0x06, clear when 1 is
// written. Writing back a value just read can therefore change the device's state.
HWQ_STATUS HwqWritePciConfig16(HWQ_ADAPTER_HANDLE Handle, uint32_t ByteOffset, uint16_t Value);
uint32_t HwqReadMemory32(const void* Address);
HWQ_STATUS HwqMakeMacAddress(const uint8_t* Source, uint32_t Offset, uint8_t* Destination);
// Works in place and gets no length, so Text must be writable and end in a zero byte; a string
// literal does not qualify.
void HwqStringToUpper(char* Text);
HWQ_STATUS HwqGetAdapterSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_DATA_PATH_SETTINGS* Settings);
HWQ_STATUS HwqSetDefaultOffloadSetting(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqSetDefaultIpsecSaTable(HWQ_ADAPTER_HANDLE Handle);
uint8_t HwqGetCurrentIpsecSa(HWQ_ADAPTER_HANDLE Handle, HWQ_IPSEC_SA* Sa);
// Takes a pointer to a pointer, where HwqGetCurrentIpsecSa takes the record itself and returns the
// index instead of a status. The argument of one call cannot be handed on to the other unchanged.
HWQ_STATUS HwqSetCurrentIpsecSa(HWQ_ADAPTER_HANDLE Handle, uint8_t Index, HWQ_IPSEC_SA** Sa);
// A four-byte value under HKLM\Software\Orvik\SDK (the library's switches); Default when the
// key or value is missing.
uint32_t HwqReadLibrarySwitch(const char* Name, uint32_t Default);

// ---- Generic slot implementations that the families put into their operation tables ---------
HWQ_STATUS _HwqGenericReadMsixRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Index,
                                         uint32_t* Value);
HWQ_STATUS _HwqGenericWriteMsixRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Index,
                                          uint32_t Value);
// Present is an output apart from the status, so check both before using CapabilityOffset.
HWQ_STATUS _HwqGenericGetMsiCapability(HWQ_ADAPTER_HANDLE Handle, uint32_t* CapabilityOffset,
                                       uint8_t* Present);
// In the PCI capability the table's BAR number and offset share one 32-bit word, with the BAR in
// the low three bits: 0x2003 means BAR 3, offset 0x2000. Here they come out separately, and
// Present again has to be checked besides the status.
HWQ_STATUS _HwqGenericGetMsixCapability(HWQ_ADAPTER_HANDLE Handle, uint32_t* VectorMask,
                                        uint64_t* TableBar, uint32_t* TableOffset,
                                        uint32_t* CapabilityOffset, uint8_t* Present);
// Returns a status and delivers the register through Value, unlike HwqReadMacRegister, which
// returns the register itself, so one cannot stand in for the other.
HWQ_STATUS _HwqReadCsrViaConfigSpace(HWQ_ADAPTER_HANDLE Handle, uint32_t Register, uint32_t* Value);
HWQ_STATUS _HwqWriteCsrViaConfigSpace(HWQ_ADAPTER_HANDLE Handle, uint32_t Register, uint32_t Value);
// ImageWords and BufferWords count 16-bit words: a 4096-byte buffer is 2048 words. Passing the
// byte count would claim twice the room there is.
HWQ_STATUS _HwqGenericWriteEepromImageToBuffer(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                               uint32_t ImageWords, uint8_t IncludeFirstWords,
                                               uint16_t* Buffer, uint32_t BufferWords);

// The byte-wise OTP slots over a family's 32-bit OTP accessors and lock bits (GetOtpSize,
// ReadOtp, WriteOtp, GetAvailableOtpSize).
HWQ_STATUS _HwqGetOtpSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);
// Both lengths are passed by pointer, so the call can change them; set them again before reusing
// the variables. Data is addressed in bytes although the family's accessors move 32 bits: byte 5
// belongs to the second 32-bit word.
HWQ_STATUS _HwqReadOtp(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t* DataLength,
                       uint8_t* LockBits, uint32_t* LockBitsLength);
// One-time programmable memory cannot be returned to its earlier state, so a wrong data byte or
// lock bit stays. Settle the lengths and contents before the call, not by trial.
HWQ_STATUS _HwqWriteOtp(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t* DataLength,
                        uint8_t* LockBits, uint32_t* LockBitsLength);
HWQ_STATUS _HwqGetAvailableOtpSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);

// ---- Generic EEPROM image routines ----------------------------------------------------------
// An image is an array of 16-bit words in EEPROM order; a null image means the adapter's EEPROM,
// reached through the public EEPROM functions. In the Update routines 1 stores, else verifies.
uint8_t _HwqCrc8Byte(uint8_t Crc, uint8_t Byte);  // CRC-8, polynomial 0x07
// The probe relies on the EEPROM wrapping: past the end, the first words appear again, so a
// 64-word part shows word 0 at word 64. It returns no status. These image routines are also
// declared in hwq_eeprom_image.h, and C linkage leaves parameter types out of the symbol, so
// change both headers together.
void _HwqGenericDetectEepromSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);
HWQ_STATUS _HwqReadImageOrEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Image,
                                   uint32_t ImageWords, uint16_t* Value);
// A null image sends the write to the adapter's EEPROM, so a lost image pointer turns an edit in
// memory into a change of the hardware.
HWQ_STATUS _HwqWriteImageOrEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Image,
                                    uint32_t ImageWords, uint16_t Value);
// PointerWord names the word that leads to the block, not the block itself;
// _HwqCalculateManageabilityCrc reports the block's start along with the CRC. The CRC starts from
// 0, so leading zero bytes leave it at 0, and a single byte 0x01 gives 0x07. An Update of 2
// verifies, although it is non-zero.
HWQ_STATUS _HwqUpdateManageabilityCrc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                      uint32_t ImageWords, uint32_t PointerWord, uint8_t Update);
// ModuleStart is the module's own position, not a word pointing to it as in
// _HwqUpdateManageabilityCrc. It has 16 bits, so a larger value is cut: 0x10020 would arrive as
// 0x0020 and select another place.
HWQ_STATUS _HwqUpdateFirmwareModuleCrc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                       uint32_t ImageWords, uint16_t ModuleStart, uint8_t Update);

// ---- Transmit buffer pool of the diagnostic engines -----------------------------------------
HWQ_STATUS _HwqResetTransmitBuffers(HWQ_ADAPTER_STRUCTURE* Adapter);
// Asks about one queue, whereas _HwqGetFreeTransmitBufferCount takes only the adapter and counts
// for the pool as a whole.
HWQ_STATUS _HwqGenericGetTransmitResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                      uint32_t* Count);

// ---- Generic flash access for the flash slots -----------------------------------------------
// Through the mapped flash window, with or without the NIC's flash ownership around the access.
HWQ_STATUS HwqMemReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS HwqMemReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS HwqMemReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
// Programming NOR flash only turns 1 bits into 0. Writing 0x0F over 0xF0 without an erase leaves
// 0x00, and only an erase brings back 0xFF.
HWQ_STATUS HwqMemWriteFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
HWQ_STATUS HwqMemWriteFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
HWQ_STATUS HwqMemWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
// Ownership covers this one access, so two calls in a row are not one step and another owner can
// come between them. The parameters match the plain form, so either fits the same slot.
HWQ_STATUS HwqMemReadFlash32WithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                          uint32_t* Value);
HWQ_STATUS HwqMemReadFlash16WithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                          uint16_t* Value);
HWQ_STATUS HwqMemReadFlash8WithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                         uint8_t* Value);
// Reading and then writing through the semaphore forms gives up ownership in between. A change
// that depends on the old value needs ownership held across both plain accesses.
HWQ_STATUS HwqMemWriteFlash32WithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                           uint32_t Value);
HWQ_STATUS HwqMemWriteFlash16WithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                           uint16_t Value);
HWQ_STATUS HwqMemWriteFlash8WithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                          uint8_t Value);
HWQ_STATUS HwqMemReadFlashImageWithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer,
                                             uint32_t* Size, HWQ_PROGRESS_CALLBACK Progress);
// The order is Offset, Length, Buffer, while the region writes below take data, Length, Offset.
HWQ_STATUS HwqMemReadFlashData(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length,
                               uint8_t* Buffer, HWQ_PROGRESS_CALLBACK Progress);
// Over the bit-banged serial flash bus.
HWQ_STATUS HwqSerialReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS HwqSerialReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS HwqSerialReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS HwqSerialWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
HWQ_STATUS HwqSerialWriteFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
HWQ_STATUS HwqSerialWriteFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
// Erase, image and region writes, verification.
HWQ_STATUS HwqSerialFlashEraseChip(HWQ_ADAPTER_HANDLE Handle);
// Flash erases whole sectors. With 4 KiB sectors, Offset 0x1800 and Length 0x1000 touch the
// sectors at 0x1000 and 0x2000, which also hold bytes outside the range.
HWQ_STATUS HwqGenericEraseFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length);
HWQ_STATUS HwqGenericWriteFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                                     HWQ_PROGRESS_CALLBACK Progress);
// Length comes before Offset, the reverse of HwqGenericEraseFlashRegion. Both are uint32_t, so a
// swapped pair compiles without complaint and addresses the wrong region.
HWQ_STATUS HwqGenericWriteFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t Length,
                                      uint32_t Offset, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqGenericWriteFlashRegionEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t Length,
                                        uint32_t Offset, uint32_t Flags,
                                        HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqGenericWriteSharedFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                           uint32_t Length, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqGenericWriteSharedFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                             uint32_t Length, uint32_t Flags,
                                             HWQ_PROGRESS_CALLBACK Progress);
// A mismatch is located by module and offset together, so report both; HwqGenericVerifyFlash has
// only an offset.
HWQ_STATUS HwqGenericVerifyNvm(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                               uint32_t* FailingModule, uint32_t* FailingOffset,
                               HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqGenericVerifyFlash(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Image,
                                 uint32_t Length, uint32_t* FailingOffset,
                                 HWQ_PROGRESS_CALLBACK Progress);
// Write enable and disable that do nothing (success).
HWQ_STATUS HwqGenericFlashWriteEnable(HWQ_ADAPTER_HANDLE Handle);
// As nothing is switched, success from this pair says nothing about the part's actual write
// protection.
HWQ_STATUS HwqGenericFlashWriteDisable(HWQ_ADAPTER_HANDLE Handle);

// Part table, identification and the serial bus's unlock, for families that identify their flash
// themselves.
bool HwqGetFlashPartInfo(uint16_t* FlashId, const HWQ_FLASH_PART** Row);
// Row has the type that HwqGetFlashPartInfo hands back, and _HwqGetFlashIdAndSize supplies the id
// for that lookup and the Size. A family that identifies its own flash thus goes from id to row to
// this call.
HWQ_STATUS HwqSetFlashInformation(HWQ_ADAPTER_HANDLE Handle, const HWQ_FLASH_PART* Row,
                                  uint32_t Size);
HWQ_STATUS HwqDetectFlash(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqGetFlashIdAndSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size, uint16_t* FlashId);
// Returns nothing, so an unlock that did not take effect shows only in later accesses.
void _HwqSerialFlashUnlock(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqEraseFlashSectors(HWQ_ADAPTER_HANDLE Handle, uint32_t Start, uint32_t Length);
HWQ_STATUS HwqParallelEraseFlashImage(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqParallelEraseFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length);
// The caller does the scaling: 0x10000 of 0x40000 bytes is 25. In 32-bit arithmetic, bytes * 100
// overflows above 42949672 bytes, so larger images need a 64-bit product or division first.
void _HwqReportFlashProgress(HWQ_PROGRESS_CALLBACK Progress, uint32_t Percentage);
// The hardware flash sequencer.
HWQ_STATUS _HwqFlswWaitForCompletion(HWQ_ADAPTER_HANDLE Handle, uint8_t* Finished);
// _HwqFlswWaitForCompletion reports Finished apart from its status, so look at both before issuing
// another command.
HWQ_STATUS _HwqFlswIssueCommand(HWQ_ADAPTER_HANDLE Handle, uint32_t Command, uint32_t Address);
HWQ_STATUS HwqFlswWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
HWQ_STATUS HwqFlswWriteFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
HWQ_STATUS HwqFlswWriteFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
HWQ_STATUS HwqFlswReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS HwqFlswReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS HwqFlswReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS HwqFlswFlashWriteEnable(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqFlswFlashWriteDisable(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqFlswEraseFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Size);
HWQ_STATUS _HwqFlswReadFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Size,
                                  HWQ_PROGRESS_CALLBACK Progress);
// Takes Offset, Length, Data, but _HwqFlswWriteFlashRegion takes Data, Length, Offset, so reorder
// the arguments when moving a call between them.
HWQ_STATUS _HwqFlswWriteFlashData(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length,
                                  const uint8_t* Data, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqFlswWriteFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t Length,
                                    uint32_t Offset, HWQ_PROGRESS_CALLBACK Progress);

// ---- Branding names --------------------------------------------------------------------------
const char* _HwqFindBrandingName(const HWQ_PCI_IDS* Ids, uint32_t* Length,
                                 const HWQ_BRANDING_ROW* Table, uint32_t Rows);
// Rows must include the fallback row at the table's end; a count one short would leave a device
// without a row of its own unnamed. Size is passed by pointer, so set it again before each call.
HWQ_STATUS _HwqGetBrandingNameByLocation(const HWQ_DEVICE_LOCATION* Location, char* Buffer,
                                         uint32_t* Size, const HWQ_BRANDING_ROW* Table,
                                         uint32_t Rows);

// ---- Private operations ----------------------------------------------------------------------
HWQ_STATUS _HwqEnableQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Direction);
HWQ_STATUS _HwqDisableQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Direction);
HWQ_STATUS _HwqVfInitializeAdapter(HWQ_ADAPTER_HANDLE Handle, uint32_t Value,
                                   HWQ_VF_HANDLE** VfHandle, uint32_t Flags);
// The pointer is passed by value, so the caller's variable still holds the old address afterwards;
// clear it there to avoid a second release.
HWQ_STATUS _HwqVfReleaseAdapter(HWQ_VF_HANDLE* VfHandle);
HWQ_STATUS _HwqVfInitializeAdminQ(HWQ_VF_HANDLE* VfHandle, uint32_t Value);
HWQ_STATUS _HwqVfShutdownAdminQ(HWQ_VF_HANDLE* VfHandle);
HWQ_STATUS _HwqVfSendAdminQCommand(HWQ_VF_HANDLE* VfHandle, uint64_t A, uint32_t B, uint64_t C,
                                   uint32_t D, uint32_t E);
HWQ_STATUS _HwqReservedVfOperationA(HWQ_VF_HANDLE* VfHandle);
// The handle follows the direction of the message, not the side that calls: both ends of PF to VF
// take the VF handle, both ends of VF to PF the adapter handle. Length has 16 bits, so 0x10004
// would arrive as 4.
HWQ_STATUS _HwqPfSendMessageToVf(HWQ_VF_HANDLE* VfHandle, void* Message, uint16_t Length);
HWQ_STATUS _HwqPfReceiveMessageFromVf(HWQ_ADAPTER_HANDLE Handle, void* Buffer, uint64_t Value);
HWQ_STATUS _HwqVfSendMessageToPf(HWQ_ADAPTER_HANDLE Handle, uint32_t Value, void* Message,
                                 uint16_t Length);
HWQ_STATUS _HwqVfReceiveMessageFromPf(HWQ_VF_HANDLE* VfHandle, void* Buffer, uint64_t Value);
HWQ_STATUS _HwqVfGetCurrentTxQueue(HWQ_VF_HANDLE* VfHandle, uint64_t Value);
HWQ_STATUS _HwqVfGetCurrentRxQueue(HWQ_VF_HANDLE* VfHandle, uint64_t Value);
// The last argument has 64 bits here but 32 in _HwqVfSendAdminQCommand, so a value moved to that
// call can lose its upper half.
HWQ_STATUS _HwqVfExecuteAdminQCommand(HWQ_VF_HANDLE* VfHandle, uint64_t A, uint32_t B, uint64_t C,
                                      uint32_t D, uint64_t E);
HWQ_STATUS _HwqReservedVfOperationB(HWQ_VF_HANDLE* VfHandle);
HWQ_STATUS _HwqVfEnableQueue(HWQ_VF_HANDLE* VfHandle, uint32_t Queue, uint32_t Direction);
HWQ_STATUS _HwqVfDisableQueue(HWQ_VF_HANDLE* VfHandle, uint32_t Queue, uint32_t Direction);
HWQ_STATUS _HwqVfAllocateTransmitResources(HWQ_VF_HANDLE* VfHandle, uint32_t Count, uint64_t Value);
// Queue comes last, after Value. Count and Queue are both uint32_t, so the compiler does not
// notice when they are exchanged.
HWQ_STATUS _HwqVfAllocateTransmitResourcesPerQueue(HWQ_VF_HANDLE* VfHandle, uint32_t Count,
                                                   uint64_t Value, uint32_t Queue);
HWQ_STATUS _HwqVfAllocateReceiveResources(HWQ_VF_HANDLE* VfHandle, uint32_t Count, uint64_t Value);
HWQ_STATUS _HwqVfAllocateReceiveResourcesPerQueue(HWQ_VF_HANDLE* VfHandle, uint32_t Count,
                                                  uint64_t Value, uint32_t Queue);
HWQ_STATUS _HwqVfFreeTransmitResources(HWQ_VF_HANDLE* VfHandle);
// Counterpart of the per-queue allocation; _HwqVfFreeTransmitResources takes no queue and so
// cannot be limited to one.
HWQ_STATUS _HwqVfFreeTransmitResourcesPerQueue(HWQ_VF_HANDLE* VfHandle, uint32_t Queue);
HWQ_STATUS _HwqVfFreeReceiveResources(HWQ_VF_HANDLE* VfHandle);
HWQ_STATUS _HwqVfFreeReceiveResourcesPerQueue(HWQ_VF_HANDLE* VfHandle, uint32_t Queue);
HWQ_STATUS _HwqGetPrivateParameter(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value);
// Image is not const and comes without a named length, so pass a writable buffer that holds the
// complete image.
HWQ_STATUS _HwqPreserveFeatureConfiguration(HWQ_ADAPTER_HANDLE Handle, void* Image, uint32_t Value);

}  // extern "C"
