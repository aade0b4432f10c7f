// The link, PHY and I2C side of the 40 GbE module: the link slots over the firmware's link
// commands, the default link settings, the MDIO (clause 22 and 45) and I2C masters, the PHY and
// alternate-RAM slots, the outside PHY's flash slots, and the slot filler of this side.
#pragma once
#include <cstdint>

#include "dumra_module.h"

extern "C" {

// ---- Link
// ----------------------------------------------------------------------------------------
HWQ_STATUS _HwqDumraResetLink(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings,
                              HWQ_LINK_STATE* State);
// `State` is zeroed before it is filled, so on a failed tools acquire the caller sees zeros. After
// a failed status command it is filled and HWQ_AQ_COMMAND_FAILED is returned. When the state comes
// from the MAC register, Size, MediaType and LinkFlowControl stay zero.
HWQ_STATUS _HwqDumraGetLinkState(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_STATE* State);
// Returns the settings stored in the adapter, which are those last requested, not what the link
// negotiated. A null `Settings` returns status 1.
HWQ_STATUS _HwqDumraGetLinkSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings);
// Gives the supported speeds as a set of library speed/duplex bits. It waits 10 ms before asking
// the firmware, so it does not suit a tight polling loop. `Capabilities` is left untouched on
// failure.
HWQ_STATUS _HwqDumraGetLinkCapabilities(HWQ_ADAPTER_HANDLE Handle, uint32_t* Capabilities);
// Asking consumes the answer: the pending events are taken from the queue, so a second call
// returns false until a new link event arrives. False also stands for an FPGA or a queue that
// could not be acquired.
bool _HwqDumraIsLinkStatusChanged(HWQ_ADAPTER_HANDLE Handle);
// Returns 0 for copper, 1 for fiber, 6 for direct attach and 7 for backplane. 0xFFFF covers an
// unknown medium as well as a failed query.
uint32_t _HwqDumraGetMediaType(HWQ_ADAPTER_HANDLE Handle);
// ORs together the layer bits of every PHY type the port supports. `Layers` is set to 0 before the
// firmware is asked, so a failed query leaves 0 there.
HWQ_STATUS _HwqDumraGetSupportedPhysicalLayer(HWQ_ADAPTER_HANDLE Handle, uint32_t* Layers);
// Returns the mode in use, or 0 when it is unknown or cannot be read. Each call also registers the
// mode's text as the name of the returned value.
uint32_t _HwqDumraGetLinkMode(HWQ_ADAPTER_HANDLE Handle);
// Asks the firmware for the one PHY type behind `Mode` and keeps the current speeds. The adapter's
// stored link settings are not changed, and a port with locked speed refuses the call.
HWQ_STATUS _HwqDumraSetLinkMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode);
// `Count` is output only and is not read as a capacity, so `Modes` needs room for 20 entries, or
// may be null to get just the number. `Count` is written only on success.
HWQ_STATUS _HwqDumraGetSupportedLinkMode(HWQ_ADAPTER_HANDLE Handle, uint32_t* Modes,
                                         uint32_t* Count);
// The five fields of link settings, under a title, at `Mask`.
void _HwqDumraTraceLinkSettings(HWQ_DEBUG_MASK Mask, const char* Title,
                                const HWQ_LINK_SETTINGS* Settings);
// The defaults that adapter initialisation gives the adapter's link settings.
HWQ_STATUS _HwqDumraSetDefaultLinkSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings);

// ---- External PHY and MDIO
// -----------------------------------------------------------------------
HWQ_STATUS _HwqDumraFillExternalPhyInfo(HWQ_ADAPTER_HANDLE Handle);
// Initialisation's last step: the boards with an outside PHY describe it (others: 0).
HWQ_STATUS _HwqDumraOpenExternalPhy(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraGetExternalPhyType(HWQ_ADAPTER_HANDLE Handle, uint32_t* Type);
HWQ_STATUS _HwqDumraGetExternalPhyAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t MdioPort,
                                          uint8_t PhyIndex, uint32_t* Address);
HWQ_STATUS _HwqDumraGetPhyAddressClause45(HWQ_ADAPTER_HANDLE Handle, uint8_t MdioPort,
                                          uint8_t PhyIndex, uint32_t* Address);
HWQ_STATUS _HwqDumraReadPhyRegisterClause22(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                            uint16_t* Value);
HWQ_STATUS _HwqDumraWritePhyRegisterClause22(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                             uint16_t Value);
// Clause 45 addresses a register within a device of the PHY, hence the extra `Device` argument
// that the clause 22 pair does without.
HWQ_STATUS _HwqDumraReadPhyRegisterClause45(HWQ_ADAPTER_HANDLE Handle, uint32_t Device,
                                            uint32_t Register, uint8_t PhyAddress, uint16_t* Value);
HWQ_STATUS _HwqDumraWritePhyRegisterClause45(HWQ_ADAPTER_HANDLE Handle, uint32_t Device,
                                             uint32_t Register, uint8_t PhyAddress, uint16_t Value);
HWQ_STATUS _HwqDumraSetFwPhyAccess(HWQ_ADAPTER_HANDLE Handle, bool StopLinkManagement,
                                   bool StopPhyAccess);

// ---- PHY register, address and alternate-RAM slots ----------------------------------------------
HWQ_STATUS _HwqDumraReadPhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                      uint16_t* Value);
HWQ_STATUS _HwqDumraReadPhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Device,
                                        uint32_t Register, uint16_t* Value);
HWQ_STATUS _HwqDumraWritePhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                       uint16_t Value);
HWQ_STATUS _HwqDumraWritePhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Device,
                                         uint32_t Register, uint16_t Value);
uint32_t _HwqDumraGetPhyAddress(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraSetPhyAddress(HWQ_ADAPTER_HANDLE Handle, uint32_t Address);
HWQ_STATUS _HwqDumraGetPhyId(HWQ_ADAPTER_HANDLE Handle, uint32_t* Id);
// The slot filler installs the five alternate-RAM functions only when the adapter's InitFlags are
// non-zero; otherwise it leaves those slots as they were.
HWQ_STATUS _HwqDumraReadAltRam32(HWQ_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t* Value);
HWQ_STATUS _HwqDumraWriteAltRam32(HWQ_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Value);
HWQ_STATUS _HwqDumraReadAltRam(HWQ_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Count,
                               uint32_t* Buffer);
HWQ_STATUS _HwqDumraWriteAltRam(HWQ_ADAPTER_HANDLE Handle, uint32_t Address, uint32_t Count,
                                uint32_t* Buffer);
HWQ_STATUS _HwqDumraGetAltRamSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);

// ---- I2C and the pluggable module
// ----------------------------------------------------------------
HWQ_STATUS _HwqDumraWaitI2CDone(HWQ_ADAPTER_HANDLE Handle, uint8_t MdioPort);
HWQ_STATUS _HwqDumraReadI2CByte(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Address,
                                uint8_t* Value);
HWQ_STATUS _HwqDumraReadI2CByteByMdioPort(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset,
                                          uint8_t Address, uint8_t MdioPort, uint8_t* Value);
HWQ_STATUS _HwqDumraWriteI2CByte(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Address,
                                 uint8_t Value);
HWQ_STATUS _HwqDumraReadI2CEeprom8(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t* Value);
HWQ_STATUS _HwqDumraWriteI2CEeprom8(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Value);
uint32_t _HwqDumraGetSfpType(HWQ_ADAPTER_HANDLE Handle);

// ---- The outside PHY's flash
// ---------------------------------------------------------------------
HWQ_STATUS _HwqDumraWritePhyFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
// The flash functions become slots only on device IDs 0x1586 and 0x1589. There the byte, image,
// erase and detect slots are this module's, while the 16-bit and 32-bit ones are the shared
// functions.
HWQ_STATUS _HwqDumraWritePhyFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                                       uint8_t EraseFirst, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqDumraReadPhyFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS _HwqDumraReadPhyFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t Length,
                                      HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqDumraErasePhyFlash(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraDetectPhyFlash(HWQ_ADAPTER_HANDLE Handle);

// ---- Slot filler of this side
// --------------------------------------------------------------------
void _HwqDumraInstallLinkPhyOperations(HWQ_ADAPTER_STRUCTURE* Adapter);

}  // extern "C"
