// The gigabit module's link operations: link state and settings, the hardware reset's link side,
// thermal and firmware slots, link reset with the diagnostic loopback scripts, paged PHY and mPHY
// access, the time-sync unit, the receive filters, link modes and the remaining small slots.
#pragma once
#include <cstdint>

#include "belmu_i.h"

// ---- Registers the link operations share --------------------------------------------------------
inline constexpr uint32_t BELMU_REG_CTRL = 0x0000;
// These values are byte offsets for the MAC register helpers below, not bit masks; the largest
// here, 0x420C, is well under the 0x1FFFF limit of the I/O window.
inline constexpr uint32_t BELMU_REG_STATUS = 0x0008;
inline constexpr uint32_t BELMU_REG_MDIC = 0x0020;
inline constexpr uint32_t BELMU_REG_MPHY_CONTROL = 0x0024;
inline constexpr uint32_t BELMU_REG_N102_CONTROL = 0x0034;
inline constexpr uint32_t BELMU_REG_ICR = 0x00C0;
inline constexpr uint32_t BELMU_REG_PCS_CONTROL = 0x4208;
inline constexpr uint32_t BELMU_REG_PCS_LINK_STATUS = 0x420C;

// Loopback codes of the settings record and of the context.
enum : uint32_t {
  // The values are written out because they are stored in records; renumbering them would change
  // the meaning of a stored code. Code 5 is not defined here.
  BELMU_LOOPBACK_NONE = 0,
  BELMU_LOOPBACK_MAC = 1,
  BELMU_LOOPBACK_PHY = 2,
  BELMU_LOOPBACK_SERDES = 3,
  BELMU_LOOPBACK_EXTERNAL = 4,
  BELMU_LOOPBACK_MPHY = 6,
  // Lies far outside the small codes above, so it cannot be mistaken for one of them.
  BELMU_LOOPBACK_NORMAL_LINK = 0xFFFF,  // inside ResetLink only
};

// Each of the two masks is a single bit, 12 and 13, so they can be combined: 0x1000 | 0x2000 gives
// 0x3000.
inline constexpr HWQ_DEBUG_MASK BELMU_DEBUG_LINK = 0x1000;
inline constexpr HWQ_DEBUG_MASK BELMU_DEBUG_LINK_STATE = 0x2000;

// Read-modify-write helpers over the public register functions.
void BelmuMacSet(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t bits);
// `bits` names the bits to clear, not the ones to keep: passing 0x3 on a register holding 0x7
// leaves 0x4.
void BelmuMacClear(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t bits);
// Clearing comes before setting, so a bit named in both masks ends up set. Pass the whole field in
// `clear` and its new value in `set` to replace a field in one write.
void BelmuMacUpdate(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t clear, uint32_t set);
// The value is the return value, so no status reaches the caller. Code that must tell a failed
// read from a register holding 0 needs HwqReadMacRegister32 itself.
uint32_t BelmuMacRead(HWQ_ADAPTER_HANDLE handle, uint32_t reg);
// Replaces the whole register; use BelmuMacUpdate when other bits have to survive.
void BelmuMacWrite(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t value);
// PHY registers are 16 bits wide here, so these helpers take and return uint16_t where the MAC
// helpers use uint32_t.
uint16_t BelmuPhyRead(HWQ_ADAPTER_HANDLE handle, uint32_t reg);
void BelmuPhyWrite(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint16_t value);
// Costs one read and one write, and nothing here locks the pair; another writer to the same
// register between the two would lose its change.
void BelmuPhySet(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint16_t bits);
void BelmuPhyClear(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint16_t bits);
// Page and register are both uint32_t, so the compiler will not notice if they are swapped; the
// page comes first in all three paged helpers.
void BelmuPagedPhySet(HWQ_ADAPTER_HANDLE handle, uint32_t page, uint32_t reg, uint16_t bits);
void BelmuPagedPhyClear(HWQ_ADAPTER_HANDLE handle, uint32_t page, uint32_t reg, uint16_t bits);
void BelmuPagedPhyWrite(HWQ_ADAPTER_HANDLE handle, uint32_t page, uint32_t reg, uint16_t value);
// The device control register with its forced-speed bits 8-9 cleared and `bits` set.
void BelmuSetCtrlSpeed(HWQ_ADAPTER_HANDLE handle, uint32_t bits);
bool BelmuIsCopper(HWQ_ADAPTER_HANDLE handle);

extern "C" {

// ---- Slot fill of the link operations (called once from the module's slot fill) ---------------
void _HwqBelmuInstallLinkOperations(HWQ_ADAPTER_HANDLE Adapter, uint32_t Flags);

// ---- Link state, settings, thermal and firmware -----------------------------------------------
bool _HwqBelmuIsLinkStatusChanged(HWQ_ADAPTER_HANDLE Handle);
// The state is delivered through the pointer and the return value only tells whether the call
// worked, so check the status before using the state.
HWQ_STATUS HwqBelmuGetLinkState(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_STATE* State);
HWQ_STATUS _HwqBelmuGetLinkSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings);
HWQ_STATUS _HwqBelmuGetFlowControlTimerValue(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value);
HWQ_STATUS _HwqBelmuSetFlowControlTimerValue(HWQ_ADAPTER_HANDLE Handle, uint32_t Value);
bool _HwqBelmuIsLinkResetBlocked(HWQ_ADAPTER_HANDLE Handle);
// The answer comes back through Overheated, separate from the status: a successful call does not
// by itself mean that the adapter is cool.
HWQ_STATUS _HwqBelmuCheckOverheating(HWQ_ADAPTER_HANDLE Handle, uint8_t* Overheated);
HWQ_STATUS _HwqBelmuGetThermalState(HWQ_ADAPTER_HANDLE Handle, uint32_t* State);
HWQ_STATUS _HwqG129ReadThermalData(HWQ_ADAPTER_HANDLE Handle, HWQ_THERMAL_DATA* Data);
// No buffer size is passed with Text, so the caller has to provide enough room for the whole
// string.
HWQ_STATUS _HwqBelmuGetFirmwareVersionDateRev(HWQ_ADAPTER_HANDLE Handle, char* Text);
HWQ_STATUS _HwqBelmuGetFirmwareVersionFlashRev(HWQ_ADAPTER_HANDLE Handle, char* Text);
HWQ_STATUS _HwqG131GetFirmwareStatus(HWQ_ADAPTER_HANDLE Handle, uint32_t* Status);
// Image is not const, so do not assume from the signature that the buffer is unchanged afterwards.
HWQ_STATUS _HwqBelmuLoadFirmware(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size);

// ---- Link reset and loopback ------------------------------------------------------------------
HWQ_STATUS HwqBelmuResetLink(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings,
                             HWQ_LINK_STATE* State);
// The loopback functions answer with a bool, not an HWQ_STATUS; comparing their result with
// HWQ_SUCCESS would misread it.
bool _HwqBelmuSetLoopbackMode(HWQ_ADAPTER_HANDLE Adapter, HWQ_LINK_SETTINGS* Settings);
bool _HwqBelmuSetMacLoopback(HWQ_ADAPTER_HANDLE Adapter);
bool _HwqBelmuSetSerdesLoopback(HWQ_ADAPTER_HANDLE Adapter);
bool _HwqBelmuSetExternalLoopback(HWQ_ADAPTER_HANDLE Adapter, HWQ_LINK_SETTINGS* Settings);
// This and the PHY-specific variants down to the G131 one share one signature, so a caller can
// choose between them by PHY or part without changing the arguments.
bool _HwqBelmuSetPhyLoopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed);
bool _HwqBelmuSetM88PhyLoopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed);
bool _HwqBelmuSetP102PhyLoopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed);
bool _HwqBelmuSetP104PhyLoopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed);
bool _HwqBelmuSetP106PhyLoopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed);
bool _HwqBelmuSetG118PhyLoopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed);
bool _HwqBelmuSetChipsetPhyLoopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed);
bool _HwqBelmuSetServerPhyLoopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed);
bool _HwqBelmuSetPhyType9Loopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed);
bool _HwqBelmuSetN103PhyLoopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed);
bool _HwqBelmuSetG131PhyLoopback(HWQ_ADAPTER_HANDLE Adapter, uint32_t Speed);
bool _HwqBelmuG102PhyLoopbackWorkaround(HWQ_ADAPTER_HANDLE Adapter);
// This function and the two scripts below return nothing, so a caller cannot learn from them
// whether a register access failed.
void _HwqBelmuSetPhyLoopbackDebugRegisters(HWQ_ADAPTER_HANDLE Adapter);
void _HwqBelmuExternalLoopbackScriptPhyType3(HWQ_ADAPTER_HANDLE Adapter);
void _HwqBelmuExternalLoopbackScriptPhyType4(HWQ_ADAPTER_HANDLE Adapter);

// ---- PHY pages, mPHY ----------------------------------------------------------------------------
HWQ_STATUS _HwqBelmuReadPhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Register,
                                        uint16_t* Value);
// Page, Register and Value follow the same order as in BelmuPagedPhyWrite, which hands its
// arguments to the public function of the matching name.
HWQ_STATUS _HwqBelmuWritePhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Page,
                                         uint32_t Register, uint16_t Value);
HWQ_STATUS _HwqBelmuSetMediaTypeFromPhyMode(HWQ_ADAPTER_HANDLE Adapter, uint32_t Mode);
HWQ_STATUS _HwqBelmuReadMphyRegister(HWQ_ADAPTER_HANDLE Handle, uint32_t Address, uint16_t* Value);
// The value is 32 bits wide here but 16 bits in the read function, so reading back can confirm at
// most 16 bits of what was written.
HWQ_STATUS _HwqBelmuWriteMphyRegister(HWQ_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Value,
                                      uint8_t Option);
HWQ_STATUS _HwqBelmuLoadMphySettingsFromNvm(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuSetMphyGbeMode(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuSetMphyLoopback(HWQ_ADAPTER_HANDLE Handle);

// ---- Time sync ----------------------------------------------------------------------------------
void _HwqBelmuSetDefaultTimeSyncSettings(HWQ_ADAPTER_HANDLE Adapter);
// The time is one 64-bit value, so callers do not have to join two register halves themselves.
HWQ_STATUS _HwqBelmuReadSystemTime(HWQ_ADAPTER_HANDLE Handle, uint64_t* Time);
HWQ_STATUS _HwqBelmuReadTxTimestamp(HWQ_ADAPTER_HANDLE Handle, uint64_t* Time);
HWQ_STATUS _HwqBelmuReadRxTimestamp(HWQ_ADAPTER_HANDLE Handle, uint64_t* Time);
HWQ_STATUS _HwqBelmuUnlatchTxTimestamp(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuUnlatchRxTimestamp(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuReadRxTimestampSourceId(HWQ_ADAPTER_HANDLE Handle, uint16_t* Id);
// Divisor is unsigned and Change is signed, so a change can be given in either direction.
HWQ_STATUS _HwqBelmuSetTimeIncrement(HWQ_ADAPTER_HANDLE Handle, uint64_t Divisor, int64_t Change);
// Functions with C linkage cannot be overloaded, so the G128 form needs its own name although its
// parameters are the same.
HWQ_STATUS _HwqBelmuSetTimeIncrementG128(HWQ_ADAPTER_HANDLE Handle, uint64_t Divisor,
                                         int64_t Change);
HWQ_STATUS _HwqBelmuSetSystemTime(HWQ_ADAPTER_HANDLE Handle, HWQ_SCALED_VALUE* Period);
HWQ_STATUS _HwqBelmuSetSystemTimeG128(HWQ_ADAPTER_HANDLE Handle, HWQ_SCALED_VALUE* Period);
// A negative offset can be passed as well as a positive one, unlike an absolute time.
HWQ_STATUS _HwqBelmuAdjustSystemTime(HWQ_ADAPTER_HANDLE Handle, int64_t Offset);
HWQ_STATUS _HwqBelmuAdjustSystemTimeG131(HWQ_ADAPTER_HANDLE Handle, int64_t Offset);
HWQ_STATUS _HwqBelmuConfigureTargetTime(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuVerifyTimestamps(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuWriteTimeSyncControl(HWQ_ADAPTER_HANDLE Handle, uint32_t Value);
HWQ_STATUS _HwqBelmuResetTimeSyncControl(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuReadTimeSyncControl(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value);
// Takes the same LoadDefaults and Enable pair as _HwqBelmuSetupIpsec, in the same order.
HWQ_STATUS _HwqBelmuSetupTimeSync(HWQ_ADAPTER_HANDLE Adapter, uint8_t LoadDefaults, uint8_t Enable);

// ---- Receive filters ----------------------------------------------------------------------------
uint32_t _HwqBelmuGetMaxFilterCount(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind);
// Queue and Filter are neighbouring uint8_t arguments; swapping them compiles without complaint,
// and neither can exceed 255.
HWQ_STATUS _HwqBelmuSetupBcnFilter(HWQ_ADAPTER_HANDLE Handle, uint8_t Queue, uint8_t Filter,
                                   uint16_t Ethertype, uint8_t Enable);
HWQ_STATUS _HwqBelmuGetRssHwSpecs(HWQ_ADAPTER_HANDLE Handle, uint32_t* Queues, uint32_t* TableSize);
// The entry itself is returned and there is no status, so the signature offers no separate way to
// report a bad index.
uint32_t _HwqBelmuGetRssRedirectionEntry(HWQ_ADAPTER_HANDLE Handle, uint32_t Index);
HWQ_STATUS _HwqBelmuSetupBcn(HWQ_ADAPTER_HANDLE Adapter, uint8_t Enable);
HWQ_STATUS _HwqBelmuSetupRss(HWQ_ADAPTER_HANDLE Adapter, uint8_t Enable);
HWQ_STATUS _HwqBelmuSetupTupleFilters(HWQ_ADAPTER_HANDLE Adapter, uint8_t Enable);
void _HwqBelmuSetDefaultTupleFilters(HWQ_ADAPTER_HANDLE Adapter);

// ---- Link modes and remaining operations --------------------------------------------------------
uint32_t _HwqBelmuGetLinkMode(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuSetLinkMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode);
// Returns its results through two pointers, the modes and their count, whereas
// _HwqBelmuGetLinkMode returns a single value directly.
HWQ_STATUS _HwqBelmuGetSupportedLinkMode(HWQ_ADAPTER_HANDLE Handle, uint32_t* Modes,
                                         uint32_t* Count);
HWQ_STATUS _HwqBelmuSetEeeParameter(HWQ_ADAPTER_HANDLE Handle, uint32_t Parameter, uint32_t Value);
HWQ_STATUS _HwqBelmuGetEeeParameter(HWQ_ADAPTER_HANDLE Handle, uint32_t Parameter, uint32_t* Value);
HWQ_STATUS _HwqBelmuResetEeeParameters(HWQ_ADAPTER_HANDLE Handle);
// Advertised is a uint8_t, so a bool variable cannot be passed by address without a cast.
HWQ_STATUS _HwqBelmuIsEeeAdvertised(HWQ_ADAPTER_HANDLE Handle, uint8_t* Advertised);
HWQ_STATUS _HwqBelmuSetEee(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqBelmuConfigureK1(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqBelmuSetPacketBufferEcc(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqBelmuSetJumboFramesWorkaround(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqBelmuSetPhyLoopbackSlot(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqBelmuStoreAdapterSettings(HWQ_ADAPTER_HANDLE Handle,
                                         HWQ_DATA_PATH_SETTINGS* Settings);
// Address comes without a length, so the caller must supply a complete address.
HWQ_STATUS _HwqBelmuSetReceiveAddressByIndex(HWQ_ADAPTER_HANDLE Handle, uint32_t Index,
                                             uint8_t* Address);
bool _HwqBelmuIsMacAddressInPool(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address, uint32_t Pool);
HWQ_STATUS _HwqBelmuReadChipIdentification(HWQ_ADAPTER_HANDLE Handle,
                                           HWQ_CHIP_IDENTIFICATION* Record);
HWQ_STATUS _HwqBelmuInitializeCapabilities(HWQ_ADAPTER_HANDLE Handle);
// The mask is the return value, so a caller cannot tell a failure from a real mask by a status.
uint32_t _HwqBelmuGetMsixVectorMask(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqBelmuGetMsixRegisterSetSize(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqBelmuGetReceiveAddressCount(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuReadVendorConfigDword(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value);
uint32_t _HwqBelmuGetNumOfSupportedVfs(HWQ_ADAPTER_HANDLE Handle);
// Message is passed as a non-const pointer, so the record must be writable and should not be
// assumed unchanged after the call.
HWQ_STATUS _HwqBelmuSendMailboxMessage(HWQ_ADAPTER_HANDLE Handle, HWQ_MAILBOX_MESSAGE* Message);
HWQ_STATUS _HwqBelmuReceiveMailboxMessage(HWQ_ADAPTER_HANDLE Handle, HWQ_MAILBOX_MESSAGE* Message);

}  // extern "C"
