// The NIC hardware-access library's client API: the one header a program that uses the library
// includes. It brings the status codes, the client types, library start-up and physical-memory
// access (hwq_library.h), device records, PCI and firmware-table access (hwq_bus.h), and declares
// the public adapter functions. The adapter record behind a handle, the operation slots, the
// module registry and the services the core offers its family modules are the module
// interface (adapters/include/), which a client never needs.
//
// Every adapter function checks its handle against the library's table of 128 open adapters
// first (0xC86A2001 when it is not there, unless a function documents another answer), then
// refuses missing pointers and out-of-range arguments with 1, and then calls the adapter's
// operation slot; an empty slot answers 0xC86A0003 or the function's documented substitute.
#pragma once
#include "hwq_bus.h"
#include "hwq_library.h"
#include "hwq_status.h"
#include "hwq_types.h"

// Init flags that the open itself acts on.
inline constexpr uint32_t HWQ_INIT_FULL = 0x80000000u;            // transmit and receive set-up
// The init flags are separate bits, so they are joined with OR. HWQ_INIT_FULL | HWQ_INIT_TAKE_OVER
// gives 0x90000000. A new flag has to take a free bit, because sharing one would switch on both
// behaviours.
inline constexpr uint32_t HWQ_INIT_TAKE_OVER = 0x10000000u;       // stop the OS's NIC driver
// Joining all three flags gives 0xB0000000. This one has to be chosen at open, since the name
// query takes no flags of its own.
inline constexpr uint32_t HWQ_INIT_OEM_BOARD_NAME = 0x20000000u;  // see HwqGetAdapterName

extern "C" {

// ---- Adapter open and close (built with the library's Windows layer) ----------------------
HWQ_STATUS HwqInitializeAdapter(HWQ_DEVICE_LOCATION Location, void* DeviceInfo,
                                HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags);
// The handle is passed by value, so the caller's variable still holds the old value afterwards.
// Callers that keep the handle should clear their own copy.
HWQ_STATUS HwqReleaseAdapter(HWQ_ADAPTER_HANDLE Handle);

// ---- Life cycle, event callbacks and record accessors -------------------------------------
HWQ_STATUS HwqStartAdapter(HWQ_ADAPTER_HANDLE Handle);
// Stop and start take nothing but the handle, so settings that must differ after a restart have to
// be stored through the other setters.
HWQ_STATUS HwqStopAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqResetAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqResetPhy(HWQ_ADAPTER_HANDLE Handle);
// Both structures are passed through non-const pointers, so the callee may write to either. Do not
// pass shared settings here on the assumption that they stay unchanged.
HWQ_STATUS HwqResetLink(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings,
                        HWQ_LINK_STATE* State);
// The delay is in milliseconds, so two seconds is 2000.
HWQ_STATUS HwqSetResetDelay(HWQ_ADAPTER_HANDLE Handle, uint32_t Milliseconds);
// The callback comes before the event id, and Context is an opaque pointer. No length or release
// function goes with Context, so whatever it points to has to be managed by the caller and must
// stay valid for as long as the callback can use it.
HWQ_STATUS HwqRegisterEventCallback(HWQ_ADAPTER_HANDLE Handle, HWQ_EVENT_CALLBACK Callback,
                                    int32_t EventId, void* Context);
// Removal names only the event id, not the callback or its context. A caller therefore cannot use
// the arguments to say which of two callbacks under one id it means.
HWQ_STATUS HwqUnregisterEventCallback(HWQ_ADAPTER_HANDLE Handle, int32_t EventId);
// This works from a location instead of a handle, so it can be asked before an adapter is opened.
// The answer is a plain bool, with no status to say why a device was turned down.
bool HwqIsDeviceSupported(const HWQ_DEVICE_LOCATION* Location);
// The index is the return value itself, so there is no separate status. HwqGetModuleIndex is the
// counterpart for an adapter that is already open.
uint32_t HwqGetDeviceModuleIndex(const HWQ_DEVICE_LOCATION* Location);
// The const header supplies the identity here, for callers that already hold a PCI record and need
// not name a location.
bool HwqIsDeviceRecordSupported(const PCI_DEVICE* Header);
HWQ_STATUS HwqMarkAdapterAvailable(HWQ_ADAPTER_HANDLE Handle);
// The type is returned directly, so a caller cannot test this result against the HWQ_STATUS codes
// as it does for the neighbouring functions.
HWQ_MAC_TYPE HwqGetMacType(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqGetInitFlags(HWQ_ADAPTER_HANDLE Handle, uint32_t* InitFlags);
HWQ_STATUS HwqGetAdapterPciIds(HWQ_ADAPTER_HANDLE Handle, HWQ_PCI_IDS* Ids);
HWQ_STATUS HwqGetAdapterLocation(HWQ_ADAPTER_HANDLE Handle, HWQ_DEVICE_LOCATION* Location);
// Only Ids is const. The header is the structure open to change, and no adapter handle is
// involved, so this works on the caller's record and not through an open adapter.
HWQ_STATUS HwqOverridePciIds(PCI_DEVICE* Header, const HWQ_PCI_IDS* Ids);
// Unlike HwqOverridePciIds, this takes the header as const and leaves it as it was.
bool HwqIsDeviceIdInFixedList(const PCI_DEVICE* Header);
bool HwqIsAdapterReserved(void* Anything);

// ---- Public slot functions, in slot order --------------------------------------------------
HWQ_STATUS HwqSetRegisterAccessMode(HWQ_ADAPTER_HANDLE Handle, uint32_t RegisterMode,
                                    uint32_t FlashMode);
// On/off arguments in this interface are uint8_t, not bool. Pass 0 or 1: converting a wider mask
// keeps only its low byte, so 0x100 would arrive as 0.
HWQ_STATUS HwqSetLedState(HWQ_ADAPTER_HANDLE Handle, uint8_t On);
// This is the set-up half of the admin queue calls, and HwqShutdownAdminQ is its counterpart.
// Sending, cleaning and receiving work on the queue between the two.
HWQ_STATUS HwqInitializeAdminQ(HWQ_ADAPTER_HANDLE Handle, uint32_t QueueLength);
HWQ_STATUS HwqShutdownAdminQ(HWQ_ADAPTER_HANDLE Handle);
// The descriptor is untyped and travels with its size, so the interface does not tie callers to
// one layout. Each size has to describe the pointer just before it, because the compiler cannot
// check the pairing.
HWQ_STATUS HwqSendAdminQCommand(HWQ_ADAPTER_HANDLE Handle, void* Descriptor,
                                uint32_t DescriptorSize, void* Buffer, uint32_t BufferSize,
                                uint8_t Flag);
HWQ_STATUS HwqCleanAdminQ(HWQ_ADAPTER_HANDLE Handle);
// Pending is an output separate from the status, which lets one call deliver an event and also
// report on what is still waiting. A caller draining the queue needs to look at both.
HWQ_STATUS HwqReceiveAdminQEvent(HWQ_ADAPTER_HANDLE Handle, void* Descriptor,
                                 uint32_t DescriptorSize, void* Buffer, uint32_t BufferSize,
                                 uint32_t* Pending);
// The mapped address is the return value and the physical address comes back through the pointer.
// They are different address spaces: only the returned pointer can be dereferenced by the program.
void* HwqGetRegisterSetAddress(HWQ_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress);
// The register accessors differ in the width of Value, while Offset stays 32 bits wide in all of
// them. Choose the function by the access width the register needs, since the pointer type must
// match it.
HWQ_STATUS HwqReadMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS HwqReadMacRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS HwqReadMacRegister8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS HwqWriteMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
HWQ_STATUS HwqWriteMacRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
// The value is narrowed to 8 bits at the call. Passing 0x1234 hands over 0x34, so a wider register
// needs the 16-bit or 32-bit form.
HWQ_STATUS HwqWriteMacRegister8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
// This returns the address alone. HwqGetPortIoResource takes a device record as well, returns a
// 16-bit value and delivers a 64-bit base through a pointer, so the two are not interchangeable.
uint64_t HwqGetPortIoAddress(HWQ_ADAPTER_HANDLE Handle);
// The MSI-X accessors take an index where the MAC register accessors take an offset. Do not carry
// a byte offset over from one family to the other.
HWQ_STATUS HwqReadMsixRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* Value);
HWQ_STATUS HwqWriteMsixRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Value);
uint32_t HwqGetMsixRegisterSetSize(HWQ_ADAPTER_HANDLE Handle);
uint32_t HwqGetPhyAddress(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqGetPhyId(HWQ_ADAPTER_HANDLE Handle, uint32_t* PhyId);
HWQ_STATUS HwqReadPhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t* Value);
// The Ex form puts Page before Register. Both are uint32_t, so the compiler accepts them in the
// wrong order without complaint.
HWQ_STATUS HwqReadPhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Register,
                                  uint16_t* Value);
HWQ_STATUS HwqWritePhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t Value);
// The arguments match the paged read up to the last one, which is a value here and a pointer
// there.
HWQ_STATUS HwqWritePhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Register,
                                   uint16_t Value);
HWQ_STATUS HwqReadMphyRegister(HWQ_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t* Value);
// Value is 32 bits wide here although the matching read returns 16 bits, and Option is a further
// byte that the read does not have.
HWQ_STATUS HwqWriteMphyRegister(HWQ_ADAPTER_HANDLE Handle, uint32_t Register, uint32_t Value,
                                uint8_t Option);
HWQ_STATUS HwqGetPhyFirmwareVersion(HWQ_ADAPTER_HANDLE Handle, uint16_t* Version);
// The 8-bit offset reaches 0 to 255. An offset of 0x100 would be converted to 0 at the call and so
// name the first byte; HwqReadI2CEeprom8ByPort takes a 32-bit offset.
HWQ_STATUS HwqReadI2CEeprom8(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t* Value);
HWQ_STATUS HwqWriteI2CEeprom8(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Value);
// Offset comes before DeviceAddress and both are uint8_t, so a swapped pair still compiles and
// addresses a different device.
HWQ_STATUS HwqReadI2CByte(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t DeviceAddress,
                          uint8_t* Value);
// Here the device address is last, after the value pointer, unlike in HwqReadI2CByte. Register and
// value are both 16 bits wide.
HWQ_STATUS HwqReadI2CCombined(HWQ_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t* Value,
                              uint8_t DeviceAddress);
// This adds a port number to the byte read, placed between the device address and the result.
// Three uint8_t arguments in a row make the order worth checking at each call.
HWQ_STATUS HwqReadI2CByteByMdioPort(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset,
                                    uint8_t DeviceAddress, uint8_t MdioPort, uint8_t* Value);
// The order is offset, device address, value, all of them bytes. HwqWriteI2CCombined puts the
// value before the device address, so moving a call between the two means reordering its
// arguments.
HWQ_STATUS HwqWriteI2CByte(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t DeviceAddress,
                           uint8_t Value);
HWQ_STATUS HwqWriteI2CCombined(HWQ_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t Value,
                               uint8_t DeviceAddress);
// Port precedes Offset in the ByPort calls. The sideband register calls further down use the
// opposite order, and both arguments are uint32_t in each case.
HWQ_STATUS HwqReadI2CEeprom8ByPort(HWQ_ADAPTER_HANDLE Handle, uint32_t Port, uint32_t Offset,
                                   uint8_t* Value);
HWQ_STATUS HwqWriteI2CEeprom8ByPort(HWQ_ADAPTER_HANDLE Handle, uint32_t Port, uint32_t Offset,
                                    uint8_t Value);
HWQ_STATUS HwqLoadMphySettingsFromNvm(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqSetMphyGbeMode(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqSetMphyLoopback(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqAllocateTransmitResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count, void* Unused);
// Count is a pointer here, where the ordinary allocation takes a value, so the function can hand a
// number back. Read it again after the call and do not rely on the number passed in.
HWQ_STATUS HwqAllocateTxBlastResources(HWQ_ADAPTER_HANDLE Handle, uint32_t BufferSize,
                                       uint32_t* Count);
HWQ_STATUS HwqAllocateReceiveResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count, void* Unused);
HWQ_STATUS HwqFreeTransmitResources(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqFreeReceiveResources(HWQ_ADAPTER_HANDLE Handle);
// This frees one receive queue, where HwqFreeReceiveResources takes no queue number.
// HwqAllocateReceiveResourcesOnQueue is its per-queue counterpart.
HWQ_STATUS HwqFreeReceiveResourcesPerQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
HWQ_STATUS HwqAllocateReceiveResourcesOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                              uint32_t Count);
HWQ_STATUS HwqDisableRxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
// Transmit, receive and interrupts each have their own switch, so turning one on or off says
// nothing about the other two.
HWQ_STATUS HwqSetTransmitUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS HwqSetReceiveUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS HwqSetInterrupts(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
// Data is const, so the frame is not altered through this pointer. Options is a pointer even for a
// single word, and the callee may therefore write to it.
HWQ_STATUS HwqTransmitData(HWQ_ADAPTER_HANDLE Handle, const void* Data, uint32_t Length,
                           uint32_t* Options);
// The OnQueue forms insert the queue number straight after the handle and keep the remaining
// arguments in the order of the form without a queue.
HWQ_STATUS HwqTransmitDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                  uint32_t Length, uint32_t* Options);
// The Confirm forms add a wait in milliseconds between Length and Options. Length and WaitMs are
// both uint32_t, so the compiler will not catch them being exchanged.
HWQ_STATUS HwqTransmitDataAndConfirm(HWQ_ADAPTER_HANDLE Handle, const void* Data, uint32_t Length,
                                     uint32_t WaitMs, uint32_t* Options);
HWQ_STATUS HwqTransmitDataOnQueueAndConfirm(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                            const void* Data, uint32_t Length, uint32_t WaitMs,
                                            uint32_t* Options);
// This joins all the variants: a chosen queue, a bounded wait and a descriptor. The descriptor
// pointer is not const, so treat its contents as possibly changed on return.
HWQ_STATUS HwqTransmitDataAndDescriptorOnQueueAndConfirm(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                         const void* Data, uint32_t Length,
                                                         uint32_t WaitMs, uint32_t* Options,
                                                         HWQ_DESCRIPTOR* Descriptor);
// Only a descriptor is supplied, with no data pointer or length, so whatever the hardware should
// send has to be described by the descriptor itself.
HWQ_STATUS HwqTransmitDescriptor(HWQ_ADAPTER_HANDLE Handle, HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS HwqTransmitDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                        HWQ_DESCRIPTOR* Descriptor);
// Length is a pointer here, where transmit takes a value. The buffer has no other size argument,
// so set Length before each call, because a previous call may have changed it.
HWQ_STATUS HwqReceiveData(HWQ_ADAPTER_HANDLE Handle, void* Buffer, uint32_t* Length,
                          uint32_t* Status);
HWQ_STATUS HwqReceiveDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                 uint32_t* Length, uint32_t* Status);
// The descriptor is handed back along with the data, so a caller that needs both does not have to
// make a second call that might see a later frame.
HWQ_STATUS HwqReceiveDataAndDescriptor(HWQ_ADAPTER_HANDLE Handle, void* Buffer, uint32_t* Length,
                                       uint32_t* Status, HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS HwqReceiveDataAndDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                              void* Buffer, uint32_t* Length, uint32_t* Status,
                                              HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS HwqGetTransmitResourceCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count);
// The count comes back through a pointer, which leaves the return value free for a status. A count
// of zero can therefore be told apart from a failed query.
HWQ_STATUS HwqGetTransmitResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                              uint32_t* Count);
HWQ_STATUS HwqGetReceiveResourceCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count);
HWQ_STATUS HwqGetReceiveResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                             uint32_t* Count);
HWQ_STATUS HwqTransmitDataAndDescriptor(HWQ_ADAPTER_HANDLE Handle, const void* Data,
                                        uint32_t Length, uint32_t* Options,
                                        HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS HwqTransmitDataAndDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                               const void* Data, uint32_t Length, uint32_t* Options,
                                               HWQ_DESCRIPTOR* Descriptor);
// The mode is returned directly while its setter returns a status. Only the setter can report that
// a request was refused.
uint32_t HwqGetTxMode(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqSetTxMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode);
HWQ_STATUS HwqSetRxDescriptorType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type);
HWQ_STATUS HwqSetTxDescriptorType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type);
uint32_t HwqGetRxDescriptorType(HWQ_ADAPTER_HANDLE Handle);
uint32_t HwqGetTxDescriptorType(HWQ_ADAPTER_HANDLE Handle);
// Transmit selects the direction, so the counting method for transmit and for receive is set by
// separate calls.
HWQ_STATUS HwqSetResourceCountMethod(HWQ_ADAPTER_HANDLE Handle, uint32_t Method, uint8_t Transmit);
// Ask this with the same Transmit value before choosing a method, since the supported methods are
// queried for each direction.
uint32_t HwqGetSupportedResourceCountMethods(HWQ_ADAPTER_HANDLE Handle, uint8_t Transmit);
HWQ_STATUS HwqGetLinkState(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_STATE* State);
HWQ_STATUS HwqGetLinkSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings);
HWQ_STATUS HwqGetFlowControlTimerValue(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value);
HWQ_STATUS HwqSetFlowControlTimerValue(HWQ_ADAPTER_HANDLE Handle, uint32_t Value);
HWQ_STATUS HwqGetLinkCapabilities(HWQ_ADAPTER_HANDLE Handle, uint32_t* Capabilities);
// The bool carries no link details. Use HwqGetLinkState to learn what the link is now.
bool HwqIsLinkStatusChanged(HWQ_ADAPTER_HANDLE Handle);
// No length goes with Address. An Ethernet MAC address is six bytes, so the caller must provide at
// least that much room.
HWQ_STATUS HwqReadAdapterMacAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address);
// The size is in 16-bit words, not bytes. A result of 0x4000 means 0x8000 bytes, so double it
// before allocating a byte buffer.
HWQ_STATUS HwqGetEepromSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* SizeInWords);
// The size word is only handed to the caller here. HwqUpdateEepromSizeWord takes an image to work
// on, and HwqVerifyEepromSizeWord takes nothing but the adapter.
HWQ_STATUS HwqCalculateEepromSizeWord(HWQ_ADAPTER_HANDLE Handle, uint16_t* SizeWord);
// ImageWords counts uint16_t elements, so a 4096-byte image is passed as 2048. Changed tells
// whether the image was altered, which is a separate matter from whether the call succeeded.
HWQ_STATUS HwqUpdateEepromSizeWord(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                   uint8_t* Changed);
HWQ_STATUS HwqVerifyEepromSizeWord(HWQ_ADAPTER_HANDLE Handle);
bool HwqIsEepromPresent(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqReadEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
// Words counts 16-bit elements. Reading 4 words needs an 8-byte buffer. Offset and Words are
// adjacent and have the same type, so check their order.
HWQ_STATUS HwqReadEepromBuffer16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Words,
                                 uint16_t* Buffer);
HWQ_STATUS HwqWriteEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
// The buffer is not const although this is a write, so constant data has to be copied into
// writable memory first.
HWQ_STATUS HwqWriteEepromBuffer16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Words,
                                  uint16_t* Buffer);
// Update, verify and calculate are three separate steps: only the calculation hands the value to
// the caller, while the other two report through the status alone.
HWQ_STATUS HwqUpdateEepromChecksum(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqVerifyEepromChecksum(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqCalculateEepromSwChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Checksum);
HWQ_STATUS HwqUpdateManageabilityChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                          uint32_t ImageWords);
HWQ_STATUS HwqVerifyManageabilityChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                          uint32_t ImageWords);
// The result is a type number and not a status, even though the arguments match those of the
// manageability update and verify calls.
uint32_t HwqGetManageabilityChecksumType(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                         uint32_t ImageWords);
// Image and Current are both word buffers, but only one count is given. Keep sits between them,
// which separates the new contents from the present ones.
HWQ_STATUS HwqWriteEepromImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                               uint8_t Keep, uint16_t* Current);
// Blocks and BlockCount belong together, and the 16-bit count allows at most 65535 entries. The
// byte before Current is Write here, while HwqWriteEepromImage has Keep in that position, so a
// call cannot be converted by just adding arguments.
HWQ_STATUS HwqWriteEepromImageKeepConfig(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                         uint32_t ImageWords, uint8_t Write, uint16_t* Current,
                                         uint32_t TypeMask, HWQ_PROTECTED_BLOCK* Blocks,
                                         uint16_t BlockCount);
// Two flags stand side by side here: Keep first, then KeepPointers. Both are uint8_t, so
// exchanging them compiles.
HWQ_STATUS HwqWriteSharedEepromImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                     uint32_t ImageWords, uint8_t Keep, uint8_t KeepPointers,
                                     uint16_t* Current);
// The destination is the caller's buffer and has its own word count, separate from the image's.
// Give each count in 16-bit words: a 1024-byte destination has BufferWords equal to 512.
HWQ_STATUS HwqWriteEepromImageToBuffer(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                       uint32_t ImageWords, uint8_t Keep, uint16_t* Buffer,
                                       uint32_t BufferWords);
HWQ_STATUS HwqManuallyDetectEeprom(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqEraseEeprom(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqReadPartNumber(HWQ_ADAPTER_HANDLE Handle, uint32_t* PartNumber);
// Length is passed by pointer and belongs to Buffer. Set it to the room available before each call
// and do not reuse the value left by an earlier one.
HWQ_STATUS HwqReadPartNumberString(HWQ_ADAPTER_HANDLE Handle, char* Buffer, uint32_t* Length);
HWQ_STATUS HwqReadETrackId(HWQ_ADAPTER_HANDLE Handle, uint32_t* ETrackId);
HWQ_STATUS HwqWriteETrackId(HWQ_ADAPTER_HANDLE Handle, uint32_t ETrackId);
// Size and Count are adjacent 16-bit values, so neither can exceed 65535, and a swapped pair
// compiles. Data is untyped, so these two numbers are all that describes it.
HWQ_STATUS HwqWriteNvmConfig(HWQ_ADAPTER_HANDLE Handle, void* Data, uint16_t Size, uint16_t Count);
// Count is a pointer here but a value in the write, which lets the read report a number back.
// ElementId chooses what is read and has no counterpart in the write call.
HWQ_STATUS HwqReadNvmConfig(HWQ_ADAPTER_HANDLE Handle, uint32_t ElementId, void* Buffer,
                            uint16_t Size, uint16_t* Count);
// Window is a pointer to a pointer: the function supplies the address and does not fill a buffer.
// The physical address is for reference and cannot be used as a program pointer.
HWQ_STATUS HwqGetFlashAddress(HWQ_ADAPTER_HANDLE Handle, void** Window, uint64_t* PhysicalAddress);
HWQ_STATUS HwqGetFlashSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);
// The 16-bit id has the type that HwqLookupFlashName expects, so an id read here can be turned
// into text there.
HWQ_STATUS HwqGetFlashId(HWQ_ADAPTER_HANDLE Handle, uint16_t* FlashId);
HWQ_STATUS HwqGetFlashInformation(HWQ_ADAPTER_HANDLE Handle, HWQ_FLASH_INFO* Info);
uint32_t HwqGetFlashMode(HWQ_ADAPTER_HANDLE Handle);
bool HwqIsFlashModuleSupported(HWQ_ADAPTER_HANDLE Handle, uint32_t Module);
HWQ_STATUS HwqGetFlashModuleSize(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Size);
// This form measures a module from an image in memory, while HwqGetFlashModuleSize takes no image.
// Image and ImageSize must describe the same buffer.
HWQ_STATUS HwqGetFlashModuleSizeFromImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                          uint8_t* Image, uint32_t ImageSize, uint32_t* Size);
// Start returns an address and Size the extent. There is no destination buffer, so the caller
// provides none for the module's contents.
HWQ_STATUS HwqGetModuleFromComboImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind, uint8_t* Image,
                                      uint32_t ImageSize, uint8_t** Start, uint32_t* Size);
HWQ_STATUS HwqGetFlashModulePointer(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                    uint8_t* PointerWord);
HWQ_STATUS HwqReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS HwqReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS HwqReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
// Size is a pointer here, unlike in HwqReadPhyFlashImage, where it is a plain value. Progress is
// the last argument in the image calls that have it.
HWQ_STATUS HwqReadFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Size,
                             HWQ_PROGRESS_CALLBACK Progress);
// The module number comes before the offset, then the buffer and its count. Module and Offset are
// both uint32_t, so their order is not checked.
HWQ_STATUS HwqReadFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset,
                              uint8_t* Buffer, uint32_t Count);
// Enable and disable are separate calls, so code that enables writing and then returns early on an
// error must still reach the disable call.
HWQ_STATUS HwqFlashWriteEnable(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqFlashWriteDisable(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqWriteFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
HWQ_STATUS HwqWriteFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
HWQ_STATUS HwqWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
HWQ_STATUS HwqEraseFlashImage(HWQ_ADAPTER_HANDLE Handle);
// Offset comes first, then Count. HwqWriteFlashRegion takes Count before Offset, so an erase
// followed by a write of the same range must not reuse the argument order.
HWQ_STATUS HwqEraseFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Count);
HWQ_STATUS HwqUpdateFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* Image,
                                uint32_t Size);
HWQ_STATUS HwqWriteFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size,
                              HWQ_PROGRESS_CALLBACK Progress);
// The Ex form inserts Options ahead of the progress callback. The shorter form offers no way to
// pass options.
HWQ_STATUS HwqWriteFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size,
                                uint32_t Options, HWQ_PROGRESS_CALLBACK Progress);
// For 256 bytes at offset 0x1000 the arguments run Data, 0x100, 0x1000. The erase of the same
// range is written 0x1000, 0x100.
HWQ_STATUS HwqWriteFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t Count,
                               uint32_t Offset, HWQ_PROGRESS_CALLBACK Progress);
// Count, Offset and Options are three uint32_t values in a row, so a misplaced one compiles and
// changes the range or the behaviour.
HWQ_STATUS HwqWriteFlashRegionEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t Count,
                                 uint32_t Offset, uint32_t Options, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqWriteSharedFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size,
                                      uint32_t Options, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqReservedFlashOperationA(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image);
HWQ_STATUS HwqReservedFlashOperationB(HWQ_ADAPTER_HANDLE Handle, uint32_t Value);
// Write states the kind of access wanted. The release takes no such flag, so one release call
// serves both kinds, and each successful acquire should be followed by one.
HWQ_STATUS HwqAcquireFlashOwnership(HWQ_ADAPTER_HANDLE Handle, uint8_t Write);
HWQ_STATUS HwqReleaseFlashOwnership(HWQ_ADAPTER_HANDLE Handle);
// The start offset comes before the image here, while the region writes put the offset after the
// count. DifferenceOffset is an output, kept apart from the status, for locating a mismatch.
HWQ_STATUS HwqVerifyFlash(HWQ_ADAPTER_HANDLE Handle, uint32_t StartOffset, uint8_t* Image,
                          uint32_t Size, uint32_t* DifferenceOffset,
                          HWQ_PROGRESS_CALLBACK Progress);
uint32_t HwqGetEepromFlashSize(HWQ_ADAPTER_HANDLE Handle);
// Two outputs locate a difference: ModuleId names the module and DifferenceOffset the position.
// The status should be checked before either is used.
HWQ_STATUS HwqVerifyNvm(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size,
                        uint32_t* ModuleId, uint32_t* DifferenceOffset,
                        HWQ_PROGRESS_CALLBACK Progress);
// Offset precedes Port here, the reverse of the I2C ByPort calls. The write keeps the same order
// and ends with the value.
HWQ_STATUS HwqReadSidebandRegister(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Port,
                                   uint32_t* Value);
HWQ_STATUS HwqWriteSidebandRegister(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Port,
                                    uint32_t Value);
// The index comes back through the last argument and is what HwqDelUdpTunnel needs. Keep it,
// because removal does not accept the port number or the kind.
HWQ_STATUS HwqAddUdpTunnel(HWQ_ADAPTER_HANDLE Handle, uint16_t Port, uint8_t Kind, uint8_t* Index);
HWQ_STATUS HwqDelUdpTunnel(HWQ_ADAPTER_HANDLE Handle, uint8_t Index);
HWQ_STATUS HwqNvmOemPostUpdate(HWQ_ADAPTER_HANDLE Handle);
// The buffer is untyped, so the size is all the callee learns about it. Size must be the real
// extent of the caller's structure.
HWQ_STATUS HwqGetAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size);
HWQ_STATUS HwqClearAdapterStatistics(HWQ_ADAPTER_HANDLE Handle);
// The two flags select the directions separately: 1, 0 asks for transmit alone and 1, 1 for both.
HWQ_STATUS HwqUpdateAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, uint8_t Transmit, uint8_t Receive);
uint32_t HwqGetHwStatFailures(HWQ_ADAPTER_HANDLE Handle);
bool HwqReservedStatisticsOperationA(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqReservedStatisticsOperationB(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqReservedStatisticsOperationC(HWQ_ADAPTER_HANDLE Handle);
uint8_t HwqGetPortNumber(HWQ_ADAPTER_HANDLE Handle);
uint32_t HwqGetMediaType(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqGetSupportedPhysicalLayer(HWQ_ADAPTER_HANDLE Handle, uint32_t* Layers);
uint32_t HwqGetSfpType(HWQ_ADAPTER_HANDLE Handle);
// This form takes no queue number and so depends on the current receive queue, which
// HwqSetCurrentRxQueue chooses. Use HwqGetRxQueueResources to name the queue and avoid that shared
// selection.
HWQ_STATUS HwqGetCurrentRxQueueResources(HWQ_ADAPTER_HANDLE Handle, HWQ_RECEIVE_QUEUE* Queue);
HWQ_STATUS HwqGetRxQueueResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                  HWQ_RECEIVE_QUEUE* Copy);
HWQ_STATUS HwqGetCurrentTxQueueResources(HWQ_ADAPTER_HANDLE Handle, HWQ_TRANSMIT_QUEUE* Queue);
HWQ_STATUS HwqGetTxQueueResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                  HWQ_TRANSMIT_QUEUE* Copy);
// The buffer pointer is returned directly, with no status and no length. Its size has to be
// learned another way.
void* HwqGetTxBufferOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
void* HwqGetRxBufferOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
// This is the returning half of HwqGetRxBufferOnQueue. Finish with the buffer's contents first,
// because it no longer belongs to the caller afterwards.
HWQ_STATUS HwqReturnRxBufferOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
// The selection is kept with the adapter, so code sharing a handle also shares it. Calls that pass
// a queue number explicitly do not need it changed.
HWQ_STATUS HwqSetCurrentTxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
HWQ_STATUS HwqSetCurrentRxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
HWQ_STATUS HwqClearTxQueueControl(HWQ_ADAPTER_HANDLE Handle);
uint32_t HwqGetCurrentTxQueue(HWQ_ADAPTER_HANDLE Handle);
uint32_t HwqGetCurrentRxQueue(HWQ_ADAPTER_HANDLE Handle);
uint32_t HwqGetTxQueueCount(HWQ_ADAPTER_HANDLE Handle);
uint32_t HwqGetRxQueueCount(HWQ_ADAPTER_HANDLE Handle);
uint32_t HwqGetMaxFilterCount(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind);
// Queue numbers are given together with a direction, so transmit queue 0 and receive queue 0 are
// separate questions.
bool HwqIsQueueEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t Transmit);
HWQ_STATUS HwqGetTxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count);
HWQ_STATUS HwqGetRxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count);
// The duration is in seconds but the period is in milliseconds. Arguments of 10 and 500 ask for
// ten seconds with a half-second period, which is twenty periods.
HWQ_STATUS HwqBlinkAdapterLeds(HWQ_ADAPTER_HANDLE Handle, uint32_t Seconds, uint32_t PeriodMs);
HWQ_STATUS HwqBlinkAdapterLedsEx(HWQ_ADAPTER_HANDLE Handle, uint32_t Seconds, uint32_t PeriodMs);
// TotalSize covers the whole data block and PacketSize one packet. With 6000 and 1500 the block
// divides into four packets. Count is a pointer, so read it after the call.
HWQ_STATUS HwqLoadPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                          uint32_t TotalSize, uint32_t PacketSize, uint32_t* Count);
HWQ_STATUS HwqLoadPacketsPerBuffer(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t Size);
HWQ_STATUS HwqTransmitPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                              uint32_t TotalSize, uint32_t PacketSize, uint32_t* Count);
HWQ_STATUS HwqRewindTxTailOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* InFlight);
// Address comes before Index here. HwqSetReceiveAddressByIndex and HwqGetReceiveAddress both put
// the index first.
HWQ_STATUS HwqSetReceiveAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address, uint32_t Index);
// Address, pool mask and valid flag are separate outputs. The mask is 64 bits wide, so keep it in
// a uint64_t or its upper half is lost.
HWQ_STATUS HwqGetReceiveAddress(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* Address,
                                uint64_t* PoolMask, uint8_t* Valid);
HWQ_STATUS HwqSetPhySelection(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind);
HWQ_STATUS HwqSetPhyAddress(HWQ_ADAPTER_HANDLE Handle, uint32_t Address);
// Length is a pointer in both the get and the set, so neither may be given a constant. Set it
// again before passing the same variable to another call.
HWQ_STATUS HwqGetConfigurationByteMap(HWQ_ADAPTER_HANDLE Handle, uint8_t* Map, uint32_t* Length);
HWQ_STATUS HwqSetConfigurationByteMap(HWQ_ADAPTER_HANDLE Handle, uint8_t* Map, uint32_t* Length);
uint32_t HwqGetFifoSize(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqGetMaximumFrameSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);
HWQ_STATUS HwqReadFifo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS HwqWriteFifo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
HWQ_STATUS HwqReadFifo32Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Region,
                           uint32_t* Value);
// The region is reported as a start and an end, not as a start and a length.
HWQ_STATUS HwqGetFifoRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind, uint32_t* Start,
                            uint32_t* End);
// Present answers whether the capability exists, while the status tells whether the query worked.
// Look at both before using the mask, table or offset outputs.
HWQ_STATUS HwqGetMsixCapability(HWQ_ADAPTER_HANDLE Handle, uint32_t* VectorMask, uint64_t* TableBar,
                                uint32_t* TableOffset, uint32_t* CapabilityOffset,
                                uint8_t* Present);
HWQ_STATUS HwqGetMsiCapability(HWQ_ADAPTER_HANDLE Handle, uint32_t* CapabilityOffset,
                               uint8_t* Present);
HWQ_STATUS HwqReadChipIdentification(HWQ_ADAPTER_HANDLE Handle, HWQ_CHIP_IDENTIFICATION* Record);
HWQ_STATUS HwqInitializeCapabilities(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqSetupOffloads(HWQ_ADAPTER_HANDLE Handle, uint32_t Offloads);
bool HwqIsVlanEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t VlanId);
HWQ_STATUS HwqSetupVlanFiltering(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS HwqSetupVirtualization(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
// The configuration is untyped and carries no size, so the caller has to supply the structure the
// adapter in use expects.
HWQ_STATUS HwqSetupMultipleQueues(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable, void* Configuration);
uint32_t HwqGetMsixVectorMask(HWQ_ADAPTER_HANDLE Handle);
uint32_t HwqGetReceiveAddressCount(HWQ_ADAPTER_HANDLE Handle);
uint32_t HwqGetIpsecSaTableSize(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqEnableVirtualDevices(HWQ_ADAPTER_HANDLE Handle, uint32_t Count, uint8_t Enable);
// Locations is an array and Count its only size information, passed by pointer. Set it to the
// array's capacity beforehand and reread it before walking the entries.
HWQ_STATUS HwqGetVirtualDeviceLocations(HWQ_ADAPTER_HANDLE Handle, HWQ_DEVICE_LOCATION* Locations,
                                        uint32_t* Count);
HWQ_STATUS HwqSendMailboxMessage(HWQ_ADAPTER_HANDLE Handle, HWQ_MAILBOX_MESSAGE* Message);
HWQ_STATUS HwqReceiveMailboxMessage(HWQ_ADAPTER_HANDLE Handle, HWQ_MAILBOX_MESSAGE* Message);
uint32_t HwqGetModuleIndex(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqSetStoreBadPacket(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS HwqReadVendorConfigDword(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value);
HWQ_STATUS HwqSetPhyLoopback(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
// Queue and Index are both single bytes and lie next to each other, while the EtherType needs 16
// bits.
HWQ_STATUS HwqSetupBcnFilter(HWQ_ADAPTER_HANDLE Handle, uint8_t Queue, uint8_t Index,
                             uint16_t EtherType, uint8_t Enable);
HWQ_STATUS HwqStoreAdapterSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_DATA_PATH_SETTINGS* Settings);
uint32_t HwqGetPoolCount(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqGetPoolQueueRange(HWQ_ADAPTER_HANDLE Handle, uint32_t Pool, uint32_t* FirstQueue,
                                uint32_t* QueueCount);
HWQ_STATUS HwqSetupPool(HWQ_ADAPTER_HANDLE Handle, uint32_t Pool, void* Configuration);
HWQ_STATUS HwqGetPoolConfiguration(HWQ_ADAPTER_HANDLE Handle, uint32_t* PoolCount,
                                   uint32_t* QueuesPerPool, uint8_t* MaskMode);
HWQ_STATUS HwqVerifyTimestamps(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqSetPromiscuousMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode);
HWQ_STATUS HwqSetReceiveAddressByIndex(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* Address);
uint32_t HwqGetNumOfSupportedVfs(HWQ_ADAPTER_HANDLE Handle);
// A bool cannot separate an address that is not in the pool from a question that could not be
// answered.
bool HwqIsMacAddressInPool(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address, uint32_t Pool);
uint32_t HwqGetLinkMode(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqSetLinkMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode);
// Modes and Count are both uint32_t pointers, the list first and then its count, so exchanging
// them compiles.
HWQ_STATUS HwqGetSupportedLinkMode(HWQ_ADAPTER_HANDLE Handle, uint32_t* Modes, uint32_t* Count);
HWQ_STATUS HwqEnableRxFcoeFiltering(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS HwqEnableFcoeLegacyMode(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
// Index comes before Address here, but HwqReadMacAddressByIndex starts with a kind and puts the
// index last.
HWQ_STATUS HwqReadMacAddressFromEeprom(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* Address);
HWQ_STATUS HwqWriteMacAddressToEeprom(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* Address);
HWQ_STATUS HwqReadMacAddressByIndex(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind, uint8_t* Address,
                                    uint32_t Index);
HWQ_STATUS HwqWriteMacAddressByIndex(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind, uint8_t* Address,
                                     uint32_t Index);
HWQ_STATUS HwqWriteIndirectRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Register, uint32_t Value);
HWQ_STATUS HwqReadIndirectRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Register, uint32_t* Value);
// No size travels with Text, so providing room for the whole string and its terminator is up to
// the caller. The option ROM and firmware version calls have the same form.
HWQ_STATUS HwqGetNvmVersionString(HWQ_ADAPTER_HANDLE Handle, char* Text);
HWQ_STATUS HwqGetOptionRomVersionString(HWQ_ADAPTER_HANDLE Handle, char* Text);
bool HwqIsNvmModuleValid(HWQ_ADAPTER_HANDLE Handle, uint32_t Module);
// Time is a 64-bit value delivered through a pointer. Keep it in 64 bits, since narrowing it would
// make later differences wrong once the upper half changes.
HWQ_STATUS HwqReadSystemTime(HWQ_ADAPTER_HANDLE Handle, uint64_t* Time);
HWQ_STATUS HwqReadTxTimestamp(HWQ_ADAPTER_HANDLE Handle, uint64_t* Timestamp);
HWQ_STATUS HwqReadRxTimestamp(HWQ_ADAPTER_HANDLE Handle, uint64_t* Timestamp);
// Unlatching is a call of its own with no output, so a latched timestamp can be released without a
// variable to receive it.
HWQ_STATUS HwqUnlatchTxTimestamp(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqUnlatchRxTimestamp(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqReadRxTimestampSourceId(HWQ_ADAPTER_HANDLE Handle, uint16_t* SourceId);
// Divisor is unsigned and Adjustment signed, so the correction can go either way.
HWQ_STATUS HwqSetTimeIncrement(HWQ_ADAPTER_HANDLE Handle, uint64_t Divisor, int64_t Adjustment);
HWQ_STATUS HwqConfigureTargetTime(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqSetSystemTime(HWQ_ADAPTER_HANDLE Handle, HWQ_SCALED_VALUE* ClockPeriod);
// The offset is signed and in nanoseconds. A value of -1500 means one and a half microseconds
// backwards.
HWQ_STATUS HwqAdjustSystemTime(HWQ_ADAPTER_HANDLE Handle, int64_t OffsetNs);
HWQ_STATUS HwqWriteTimeSyncControl(HWQ_ADAPTER_HANDLE Handle, uint32_t Control);
HWQ_STATUS HwqResetTimeSyncControl(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqReadTimeSyncControl(HWQ_ADAPTER_HANDLE Handle, uint32_t* Control);
// The selector is an input and the five values after it are outputs, so each needs its own
// variable.
HWQ_STATUS HwqReadExtendedFilterState(HWQ_ADAPTER_HANDLE Handle, uint32_t Selector, uint32_t* First,
                                      uint32_t* Second, uint32_t* Third, uint32_t* Fourth,
                                      uint32_t* Fifth);
HWQ_STATUS HwqSetExtendedFilterMode(HWQ_ADAPTER_HANDLE Handle, uint8_t Mode);
HWQ_STATUS HwqWriteExtendedFilterControl(HWQ_ADAPTER_HANDLE Handle, uint32_t First,
                                         uint32_t Second);
bool HwqIsCsrAccessViaConfigSpaceAllowed(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqSetEeeParameter(HWQ_ADAPTER_HANDLE Handle, uint32_t Parameter, uint32_t Value);
HWQ_STATUS HwqGetEeeParameter(HWQ_ADAPTER_HANDLE Handle, uint32_t Parameter, uint32_t* Value);
// The answer comes through the pointer and not as the return value. Testing the status as if it
// were the answer would confuse a successful query with a yes.
HWQ_STATUS HwqIsEeeAdvertised(HWQ_ADAPTER_HANDLE Handle, uint8_t* Advertised);
HWQ_STATUS HwqResetEeeParameters(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqSetEee(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS HwqConfigureK1(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS HwqSetJumboFramesWorkaround(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
// Overheated has a meaning only when the status reports success, so test the status first.
HWQ_STATUS HwqCheckOverheating(HWQ_ADAPTER_HANDLE Handle, uint8_t* Overheated);
HWQ_STATUS HwqResetExternalPhy(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqGetThermalState(HWQ_ADAPTER_HANDLE Handle, uint32_t* State);
HWQ_STATUS HwqGetFirmwareVersion(HWQ_ADAPTER_HANDLE Handle, char* Text);
HWQ_STATUS HwqGetFirmwareStatus(HWQ_ADAPTER_HANDLE Handle, uint32_t* Status);
bool HwqIsLinkResetBlocked(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqDetectOtp(HWQ_ADAPTER_HANDLE Handle);
// This keeps "not available" apart from "could not be asked": the first is in Available, the
// second in the status.
HWQ_STATUS HwqIsOtpAvailable(HWQ_ADAPTER_HANDLE Handle, uint8_t* Available);
HWQ_STATUS HwqGetOtpSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);
// Data and lock bits are two buffers, each followed by its own length pointer. Set both lengths
// before the call, because either may be changed by it.
HWQ_STATUS HwqReadOtp(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t* DataLength,
                      uint8_t* LockBits, uint32_t* LockBitsLength);
// The lengths are pointers on the write as well, so constants cannot be passed and the variables
// should be set again for each call.
HWQ_STATUS HwqWriteOtp(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t* DataLength,
                       uint8_t* LockBits, uint32_t* LockBitsLength);
HWQ_STATUS HwqReadOtp32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS HwqWriteOtp32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
// Lock bits are addressed by index and not by byte offset, with one byte in the interface carrying
// each bit's value.
HWQ_STATUS HwqGetOtpLockBit(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* Value);
HWQ_STATUS HwqSetOtpLockBit(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t Value);
HWQ_STATUS HwqGetOtpProtectionStatus(HWQ_ADAPTER_HANDLE Handle, uint32_t* Status);
HWQ_STATUS HwqGetAvailableOtpSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);
HWQ_STATUS HwqGetOtpInfoStructure(HWQ_ADAPTER_HANDLE Handle, HWQ_OTP_INFO* Info);
HWQ_STATUS HwqReadThermalData(HWQ_ADAPTER_HANDLE Handle, HWQ_THERMAL_DATA* Data);
HWQ_STATUS HwqReadAltRam32(HWQ_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t* Value);
HWQ_STATUS HwqWriteAltRam32(HWQ_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Value);
// Dwords counts 32-bit units, so 4 needs a 16-byte buffer. Address comes first and has the same
// type.
HWQ_STATUS HwqReadAltRam(HWQ_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Dwords,
                         uint32_t* Buffer);
HWQ_STATUS HwqWriteAltRam(HWQ_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Dwords,
                          uint32_t* Buffer);
HWQ_STATUS HwqGetAltRamSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);
// Prepare and release form a pair around work on the PHY flash. Release it on error paths too, so
// that an early return does not leave it prepared.
HWQ_STATUS HwqPreparePhyFlash(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqReleasePhyFlash(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqWritePhyFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
HWQ_STATUS HwqWritePhyFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
HWQ_STATUS HwqWritePhyFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
// Erase is decided by a flag within the call, placed between the size and the progress callback.
// It is separate from HwqErasePhyFlash, which takes only the handle.
HWQ_STATUS HwqWritePhyFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size,
                                 uint8_t Erase, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqReadPhyFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS HwqReadPhyFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS HwqReadPhyFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
// Size is a plain value, so this call has no argument through which to report a shorter count.
HWQ_STATUS HwqReadPhyFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Size,
                                HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqErasePhyFlash(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqDetectPhyFlash(HWQ_ADAPTER_HANDLE Handle, HWQ_PHY_FLASH_INFO* Info);
HWQ_STATUS HwqGetPhyFlashSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);
HWQ_STATUS HwqWritePhyEeprom8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
// The argument list has the same types as the PHY flash image write, so the compiler cannot tell a
// call meant for the other memory.
HWQ_STATUS HwqWritePhyEepromImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size,
                                  uint8_t Flag, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqReadPhyEeprom8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS HwqReadPhyEepromImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Size,
                                 HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqErasePhyEeprom(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqDetectPhyEeprom(HWQ_ADAPTER_HANDLE Handle, HWQ_PHY_EEPROM_INFO* Info);
HWQ_STATUS HwqGetPhyEepromSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);

// ---- Public slot functions of the generic adapter layer ------------------------------------
uint8_t HwqAdjustPhyRegisterValue(HWQ_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t* Value);
uint32_t HwqGetIpsecSaCount(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqGetTransmitDescriptorCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                uint32_t* Count);
// Vector and Interval are both uint32_t. Each call covers one interrupt vector, so several vectors
// take several calls.
HWQ_STATUS HwqSetInterruptThrottling(HWQ_ADAPTER_HANDLE Handle, uint32_t Vector, uint32_t Interval);
HWQ_STATUS HwqGetRssHwSpecs(HWQ_ADAPTER_HANDLE Handle, uint32_t* First, uint32_t* Second);
HWQ_STATUS HwqEnableRss(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
// The entry is returned directly and read one index at a time, so a caller that wants the whole
// table has to loop.
uint32_t HwqGetRssRedirectionEntry(HWQ_ADAPTER_HANDLE Handle, uint32_t Index);
HWQ_STATUS HwqSetPacketBufferEcc(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS HwqLoadFirmware(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size);

// ---- Functions without a slot of their own --------------------------------------------------
uint16_t HwqGetPortIoResource(HWQ_ADAPTER_HANDLE Handle, const HWQ_DEVICE* Device,
                              uint64_t* PortBase);
HWQ_STATUS HwqGetPhyIdHigh(HWQ_ADAPTER_HANDLE Handle, uint16_t* PhyIdHigh);
uint32_t HwqGetPhyNvmWord(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqGetFlashPhysicalSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);
// This gives only a status, with no output for where a mismatch lies. Use HwqVerifyFlash when the
// offset of the difference is needed.
HWQ_STATUS HwqVerifyFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* Image,
                                uint32_t Size);
HWQ_STATUS HwqWriteSharedFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size,
                                    HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqInitializeInterrupts(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqUninitializeInterrupts(HWQ_ADAPTER_HANDLE Handle);
bool HwqHasInterruptOccurred(HWQ_ADAPTER_HANDLE Handle);
// The device is named by location, not by handle, so no open adapter is needed. IoEnable is the
// only setting the caller supplies.
HWQ_STATUS HwqUpdatePciCommandRegister(const HWQ_DEVICE_LOCATION* Location, uint8_t IoEnable);
bool HwqIsDriverlessMode(void);
uint32_t HwqGetResourceCountMethod(HWQ_ADAPTER_HANDLE Handle, uint8_t Transmit);
uint32_t HwqGetAdapterCapabilities(HWQ_ADAPTER_HANDLE Handle);
uint32_t HwqGetAdapterCapabilities2(HWQ_ADAPTER_HANDLE Handle);
// One bool answers for the entire mask. Ask for single bits when it matters which capability is
// there.
bool HwqIsCapabilitySupported(HWQ_ADAPTER_HANDLE Handle, uint32_t Mask);
bool HwqIsOffloadEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t Mask);
// In this group the setters take a const structure and the getters a writable one, so constness
// shows which way the data moves.
HWQ_STATUS HwqSetPacketOffloadSettings(HWQ_ADAPTER_HANDLE Handle,
                                       const HWQ_PACKET_OFFLOAD_SETTINGS* Settings);
HWQ_STATUS HwqGetPacketOffloadSettings(HWQ_ADAPTER_HANDLE Handle,
                                       HWQ_PACKET_OFFLOAD_SETTINGS* Settings);
// Even a single word is passed by pointer, following the structure-based setters, so a literal
// cannot be given directly.
HWQ_STATUS HwqSetOffloadSetting(HWQ_ADAPTER_HANDLE Handle, const uint32_t* Setting);
HWQ_STATUS HwqGetOffloadSetting(HWQ_ADAPTER_HANDLE Handle, uint32_t* Setting);
HWQ_STATUS HwqSetTimeSyncSettings(HWQ_ADAPTER_HANDLE Handle,
                                  const HWQ_TIME_SYNC_SETTINGS* Settings);
HWQ_STATUS HwqGetTimeSyncSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_TIME_SYNC_SETTINGS* Settings);
HWQ_STATUS HwqSetRssSettings(HWQ_ADAPTER_HANDLE Handle, const HWQ_RSS_SETTINGS* Settings);
HWQ_STATUS HwqSetIpsecSaTable(HWQ_ADAPTER_HANDLE Handle, const HWQ_IPSEC_SA_TABLE* Table);
HWQ_STATUS HwqGetIpsecSaTable(HWQ_ADAPTER_HANDLE Handle, HWQ_IPSEC_SA_TABLE* Table);
// Allocate is kept apart from the configuration, so the same const configuration can be used with
// either choice.
HWQ_STATUS HwqConfigureTupleFilters(HWQ_ADAPTER_HANDLE Handle,
                                    const HWQ_TUPLE_FILTER_CONFIGURATION* Config, uint8_t Allocate);
HWQ_STATUS HwqGetTupleFilterConfiguration(HWQ_ADAPTER_HANDLE Handle,
                                          HWQ_TUPLE_FILTER_CONFIGURATION* Config);
HWQ_STATUS HwqConfigureFlowFilters(HWQ_ADAPTER_HANDLE Handle,
                                   const HWQ_FLOW_FILTER_CONFIGURATION* Config, uint8_t Allocate);
HWQ_STATUS HwqGetFlowFilterConfiguration(HWQ_ADAPTER_HANDLE Handle,
                                         HWQ_FLOW_FILTER_CONFIGURATION* Config);
HWQ_STATUS HwqGetTimeSyncMode(HWQ_ADAPTER_HANDLE Handle, uint32_t* Mode);
HWQ_STATUS HwqSetTimeSyncMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode);
HWQ_STATUS HwqGetTimeSyncClockPeriod(HWQ_ADAPTER_HANDLE Handle, HWQ_SCALED_VALUE* Period);
// The period is a scaled value passed by const pointer, so the caller's copy is not changed
// through it.
HWQ_STATUS HwqSetTimeSyncClockPeriod(HWQ_ADAPTER_HANDLE Handle, const HWQ_SCALED_VALUE* Period);
HWQ_STATUS HwqSetSdpOutput(HWQ_ADAPTER_HANDLE Handle, const HWQ_SCALED_VALUE* PulsePeriod,
                           uint8_t Pin);
// Both arguments are writable, because a common form may require changing either. Pass copies when
// the original representation is still needed.
HWQ_STATUS HwqNormalizeScaledValues(HWQ_SCALED_VALUE* First, HWQ_SCALED_VALUE* Second);
// The const source comes first and the result goes to the second argument, the reverse of the
// usual C library copy order.
HWQ_STATUS HwqScaledValueReciprocal(const HWQ_SCALED_VALUE* Source, HWQ_SCALED_VALUE* Target);
// Both inputs are const and the ratio is the return value, so there is no status with which to
// report inputs that have no usable ratio.
uint64_t HwqScaledValueRatio(const HWQ_SCALED_VALUE* X, const HWQ_SCALED_VALUE* Y);
// No handle is involved, so the name belongs to the value itself and not to one adapter.
// HwqGetRegisteredValueName looks it up by the same number.
uint32_t HwqRegisterValueName(uint32_t Value, const char* Text);
const char* HwqGetRegisteredValueName(uint32_t Value);
// This returns nothing, so a caller cannot learn from it whether the handle was accepted. The
// context is an opaque pointer whose target stays the caller's to manage.
void HwqSetAdapterUserContext(HWQ_ADAPTER_HANDLE Handle, void* Context);
void* HwqGetAdapterUserContext(HWQ_ADAPTER_HANDLE Handle);
void HwqSetAdapterUserFlag(HWQ_ADAPTER_HANDLE Handle, uint8_t Flag);
HWQ_STATUS HwqUpdateAllChecksums(HWQ_ADAPTER_HANDLE Handle);
bool HwqIsSidebandAccessEnabled(HWQ_ADAPTER_HANDLE Handle);
uint32_t HwqReservedQueryA(void);
uint32_t HwqReservedQueryB(void);

// ---- Device, flash and media names ----------------------------------------------------------
// Every name function takes a text buffer and a reference to its size in characters; the
// text is cut to fit, always terminated inside the buffer, and the size comes back as the
// name's length.
HWQ_STATUS HwqGetAdapterNameByLocation(const HWQ_DEVICE_LOCATION* Location, char* Buffer,
                                       uint32_t* Size);
// Size must be set again before every call. With a 64-character buffer and a 20-character name it
// comes back as 20, and reusing that value would cut the next name to fit 20 characters although
// the buffer holds 64.
HWQ_STATUS HwqGetAdapterNameByIds(const HWQ_PCI_IDS* Ids, char* Buffer, uint32_t* Size);
HWQ_STATUS HwqGetAdapterNameByPciDevice(const PCI_DEVICE* Header, char* Buffer, uint32_t* Size);
// The other adapter name calls take a location, ids or a header, so a choice made in the init
// flags cannot reach them through their arguments. Only this form has the handle that leads to it.
HWQ_STATUS HwqGetAdapterName(HWQ_ADAPTER_HANDLE Handle, char* Buffer, uint32_t* Size);
// This returns a pointer to constant text and fills no buffer, so it has no size argument and
// nothing is cut. Do not write through the pointer.
HWQ_STATUS HwqLookupFlashName(uint16_t FlashId, const char** Name);
HWQ_STATUS HwqGetFlashName(HWQ_ADAPTER_HANDLE Handle, char* Buffer, uint32_t* Size);
// The returned length lets a caller notice shortening: a name that fills the buffer up to its
// terminator may have been cut, so a larger buffer is worth trying.
HWQ_STATUS HwqGetPhysicalLayerName(HWQ_ADAPTER_HANDLE Handle, char* Buffer, uint32_t* Size);

}  // extern "C"
