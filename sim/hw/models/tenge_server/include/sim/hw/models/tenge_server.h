// Device model of the 10 GbE server NIC (T102 class: device ids 0x10F8, 0x10FB and the bypass
// adapter 0x155D, the QSFP+ adapter 0x1558; T104 class: device ids 0x1528 and the bypass adapter
// 0x155C; the virtual-function ids 0x10ED (T102) and 0x1515 (T104) as a guest sees a function
// handed to it, served like their generation's port): the MAC registers
// behind a function's register BAR (bar0), the card's NVM (one image per card, shared by its
// functions and by every process of the machine), the T102's serial EEPROM on the EEPROM control
// register's SPI lines, the T104's copper PHY on the MDIO bus and its flash behind the register
// set, a stand-in of the controller firmware's host interface, the register window in configuration
// space (T104) and the register window of the I/O BAR.
//
// A function gets the model when its [pci ...] section says so (bar0: a memory BAR of 128K or more;
// PCI functions 0 and 1, one port each):
//   model = tenge-server
//   mac_address = 02-00-4F-A3-00-00   the port's station address (LAN block of its function)
//   vpd_product = ..., vpd_serial = ...   the card's vital product data (read from function 0)
//   nvm_words = 4096                  the card's NVM in 16-bit words, a power of two from 1024 to
//                                     32768 (T102: the serial EEPROM; T104: 2048, its shadow RAM)
//   sfp_module = dual-rate            the module in the port's cage (0x10FB): dual-rate (10 Gb/s
//                                     short reach and 1000BASE-SX, default), short-reach,
//                                     long-reach, 1000base-t, direct-attach or none; the QSFP+
//                                     adapter (0x1558) takes qsfp-passive-copper (its default)
//   link_partner = 10g,1g             what the port's partner runs: speeds from 10g, 1g and 100m
//                                     (autonegotiating, symmetric pause), or none
// The model registers itself (sim/hw/device_models.h); the library's kernel driver stand-in
// attaches the machine's models (AttachDeviceModels) before the first mapping in a process.
//
// Registers modelled (offsets of bar0; the register set is 128K):
//   0x00000 CTRL        bit 3 link reset and bit 26 device reset clear themselves after
//                       kResetPolls reads and return the registers to their reset values (the
//                       station address reloaded); a stuck reset never clears
//   0x00008 STATUS      read-only: bits 2-3 function; bit 20 over-temperature indication
//   0x00018 CTRL_EXT, 0x00020 ESDP, 0x00200 LEDCTL, 0x15F0C   plain
//   0x1001C FLA         the grant (bit 5) reads set while the request (bit 4) is set; the T106
//                       reads bit 6 set (flash through the firmware) unless the test gives the
//                       flash to software (then as the T104). T104: bits 0-2 drive the
//                       flash part's clock, chip select (high: deselected) and data input, bit 3
//                       reads its data output; bit 29 written with a sector number in bits 20-28
//                       erases that 4K sector with FLOP's low opcode, bit 31 written erases the
//                       part with FLOP's high opcode (an opcode the part does not know erases
//                       nothing); both clear themselves; bit 30 reads set while the part is busy
//   0x1013C FLOP        plain: bits 15-8 device-erase opcode, 7-0 sector-erase opcode
//   0x0425C MSCA        MDIO command: bits 0-15 register or data, 16-20 device (MMD), 21-25 port,
//                       26-27 operation (0 address, 1 write, 3 read), bit 30 start/busy for
//                       kMdioPolls reads; 0x04260 MSRWD: write data bits 0-15, read data 16-31
//   0x042D0 MMNGC       read-only: bit 0 manageability blocks link reset
//   0x05010             the probe register: plain when writable, else read-only 0
//   0x05400/0x05404     RAL0/RAH0: the station address (address valid bit 31)
//   0x10010 EEC         SPI lines (clock bit 0, chip select bit 1 active low, data in bit 2, data
//                       out bit 3) to the T102's serial EEPROM; request bit 6 with grant bit 7
//                       while the firmware does not hold the EEPROM; read-only present (bit 8),
//                       16-bit addressing (bit 10) and size (bits 11-14, 2^(n + 6) words); T104
//                       flash update: bit 23 starts it, bit 26 reads set again (done) after
//                       kFlashUpdatePolls reads
//   0x10014 EERD        write (word << 2) | 1; done (bit 1) with the word in bits 16-31 after
//                       kEerdPolls reads
//   0x10018 EEWR        write (word << 2) | (value << 16) | 1; done (bit 1) after kEerdPolls reads
//   0x10140 SWSM        SMBI (bit 0) read-to-own, SWESMBI (bit 1) write-to-own; firmware can hold
//   0x10148 FWSM        read-only: bit 15 valid firmware, bit 0 qualifies the over-temperature bit
//   0x10160 SW_FW_SYNC  one word for the card: software resource bits 0-3 and 10-12, firmware
//                       bits that software may clear but not set, stuck bits nobody clears; on
//                       the T104 bit 31 REGSMP, taken by a read that finds it clear and freed by
//                       writing it 0 (one per function)
//   0x110F4             read-only flash size: bits 8-10 size code (64K x 2^n), 13 full size
//   0x11048             T106 read-only flash size: bits 6-8 size code (4: 1 MB), bit 2 full size
//   0x15800-0x15EFF     host-interface data area; 0x15F00 HICR: enable (bit 0), command (bit 1)
//                       taken by the firmware after kHostPolls reads, status valid (bit 2)
//   0x00020 ESDP        pins: bit 3 laser off, bit 5 rate select (high: 10 Gb/s) with its output
//                       enable bit 13; on the bypass adapters the bypass controller's three lines
//                       (sim/hw/blocks/bypass_controller.h; T102 clock 0x80, to it 0x01, from it
//                       0x40; T104 clock 0x04, to it 0x01, from it 0x02); on the QSFP+ adapter
//                       (0x1558) bit 1 grants the module bus while bit 0 requests it, unless the
//                       other agent keeps it (SetI2cGrantWithheld)
//   0x00028 I2CCTL      the port's two-wire bus (sim/hw/blocks/i2c_bus.h): clock in bit 0, out
//                       bit 1, data in bit 2, out bit 3; on it the cage's module (pages 0xA0 and
//                       0xA2, sim/hw/blocks/sfp_module.h) and the board's sensor chip at 0xF8
//                       (sim/hw/blocks/i2c_thermal_sensor.h, T102)
//   0x15F5C I2CCTL      T106 class: the same bus at other bits (kI2cT106* below)
//   0x042A0 AUTOC       link mode; every write restarts the link, which settles kLinkSettleUs of
//                       machine time later; 0x042A8 AUTOC2 plain
//   0x042A4 LINKS       read-only, live: bit 30 link, bits 28-29 speed (1 100 Mb/s, 2 1 Gb/s,
//                       3 10 Gb/s), bit 31 backplane autonegotiation complete: from the link
//                       mode, the partner, the module, the laser and rate-select pins, MAC loopback
//   0x042B0 ANLP1       read-only, live: bits 16-19 autonegotiation state (non-zero kAnStateUs
//   after
//                       a restart), bits 10-11 the partner's pause abilities (backplane)
//   0x0420C PCSS1       read-only, live: bit 16 1 Gb/s autonegotiation complete; 0x0421C the
//                       partner's 1 Gb/s pause abilities (bits 7-8); 0x04324 bit 6 the partner
//                       autonegotiates (backplane)
//   0x04240 MAC loopback bit 15 (with T104's 0x04330 bit 0) gives link at the link mode's speed
//   0x14F00 CORECTL     analog window: a write (register << 8 | value) stores the value, a write
//                       with bit 16 reads the register into bits 0-7; register 0x01 selects the
//                       bank of the others; every write is recorded (AnalogWrites)
// T104 PHY loopback: 3.0 bit 14 and 1.0xE400 bit 15 are plain; 7.0xC810 bits 9-13 read 4 (loopback
// established) while 1.0xE400 bit 15 is set, else 2 (autonegotiation).
// Other offsets of the register set are plain storage.
//
// Firmware stand-in (host interface): a command is the 4-byte header {code, data length, status,
// checksum} and its data, whose bytes sum to 0. The driver-version command 0xDD (5 data bytes:
// function, then the four version bytes, last first) is recorded and answered with status 1 and no
// data; a command of another code, or one whose checksum is wrong, is answered with status 2.
//
// T104 PHY (sim/hw/blocks/clause45_phy.h, port 0): identifier 0x01540220, 1.4 abilities, 1.11
// extended abilities (10GBASE-T, 1000BASE-T, 100BASE-TX), 0x1E.0x20 firmware version, the
// temperature (0x1E.0xC820), caution (0x1E.0xC421) and maximum operating (0x1E.0xC423) thresholds
// in the registers' high bytes. The T102 ports have no PHY on the MDIO bus.
//
// T104 flash: a serial flash part of 512K (JEDEC id 1F 44: 4K sector erase 0x20, 64K block erase
// 0xD8, chip erase 0xC7) behind the register set (bar0 + 0x20000) as a memory window
// (sim/hw/blocks/serial_flash.h) whose byte writes program the part while EEC bits 4-5 read 10b,
// and on FLA's bit-banged lines; the firmware module that NVM word 0x0F names holds the NVM
// version block (date and revision).
//
// T106EM (embedded T106 class: 0x15AB KR and 0x15AA KX4 backplane, 0x15AC SFP+ behind a retimer,
// 0x15AD copper, 0x15B2 without media; tenge_server_t106em.cpp): the sideband fabric
// (tenge_server_sideband.h); on 0x15B2 (the second embedded MAC type) EEC, FLA, SWSM, SW_FW_SYNC
// and FWSM also at 0x15FF8, 0x15F6C, 0x15F70, 0x15F78 and 0x15F74 (the same registers); on 0x15AC
// the I2C-EEPROM PHY as the retimer at 0xBE and the port expander at 0xE0 (its pin 1 resets the
// retimer) on the port's bus, a dual-rate module in the cage; on 0x15AD the outside copper PHY
// (identifier 0x01540240, link up at 10 Gb/s in 7.0x0001 bit 2 and 7.0xC800 rate 7, alarms in
// 0x1E.0xFC00/0xFC01/0xCC00 and 7.0xFC00/0xCC01) with an NVR flash of 512K.
//
// T106 firmware updates: authentication (0x34) answers status 1, or 2 while the test says it fails;
// apply (0x38) adds 1 to the register at 0x15F40 unless the test stalls it. The T106's firmware
// takes a command at the first look at HICR.
//
// T106 flash: a serial flash part of 1 MB reached only through the firmware stand-in: read (0x30)
// and write (0x32) of 1 to 1024 bytes at a byte address (bytes 4-7, big-endian; count in bytes
// 8-9), the data in the registers from 0x1580C; erase (0x35) of 1-3 4K sectors (byte 8) at a
// sector address; information (0x37) answered with 8 data bytes: size (big-endian), bit 7 of the
// next byte (id valid) and the two JEDEC id bytes. A transfer outside the part, above 1024 bytes
// or an erase off a sector is answered with status 2 and changes nothing.
//
// T101 (tenge_server_t101.cpp): device ids 0x10DB, 0x10F1 and 0x10F4 (an SFP+ cage behind the NL
// PHY), 0x150B (copper PHY) and 0x10B6, 0x1508 (backplane); the PCI revision picks revision 0
// (descriptors held complemented by the DMA engine) or a later one. Its own registers: the analog
// window at 0x04800 (as CORECTL above), the reset fix-up word 0x110B0 (bits 6, 9, 18 and 21 set
// again by every reset), the PCIe control word 0x11000 (plain); LINKS reads bit 30 link, bit 29
// 10 Gb/s (else 1 Gb/s) and bit 31 backplane autonegotiation complete. The NL PHY (port 0,
// identifier 0x03429050) runs the cage module's two-wire reads: a write of (device << 8 | offset |
// 0x100) to 1.0xC30A reads the byte (device 0xA0 the identification page, 0xA2 diagnostics) into
// 1.0xC30B bits 8-15; 1.0xC30C reads 3 (busy) for kNlBusyReads reads, then 1 (done) or 2 (no
// module answered); 1.0xC79F bit 0 link and 1.0xC00C bit 0 fault are live. The copper PHY (port 0,
// identifier 0x01549990, 10GBASE-T and 1000BASE-T abilities) shows the link in 7.0x0001 bits 2
// and 5.
//
// Configuration window (T104): configuration dword 0x98 takes a register offset with bit 31
// (enable); while it is set, dword 0x9C reads and writes that register. I/O BAR (when the function
// has one): dword 0 takes a register offset, dword 4 reads and writes that register.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/hw/blocks/bypass_controller.h"
#include "sim/hw/blocks/clause45_phy.h"
#include "sim/hw/blocks/i2c_bus.h"
#include "sim/hw/blocks/i2c_retimer.h"
#include "sim/hw/blocks/i2c_thermal_sensor.h"
#include "sim/hw/blocks/nvm_image.h"
#include "sim/hw/blocks/serial_eeprom.h"
#include "sim/hw/blocks/serial_flash.h"
#include "sim/hw/blocks/sfp_module.h"
#include "sim/hw/device_models.h"
#include "sim/hw/models/tenge_server_dma.h"
#include "sim/hw/models/tenge_server_i2c_phy.h"
#include "sim/hw/models/tenge_server_mailbox.h"
#include "sim/hw/models/tenge_server_nvr_phy.h"
#include "sim/hw/models/tenge_server_security.h"
#include "sim/hw/models/tenge_server_sideband.h"
#include "sim/hw/ioports.h"
#include "sim/hw/pci_bus.h"
#include "sim/hw/regfile.h"
#include "sim/machine/machine.h"

namespace sim {

// The model's name in a description ("model = tenge-server").
inline constexpr char kTengeServerModel[] = "tenge-server";

enum class TengeGeneration { kT102, kT104, kT106, kT101 };
// The T106 class keeps the T104's register semaphore, PHY and NVM layout; its NVM is reached
// only through the firmware's host interface and its register set is 256K. The T101 keeps the
// T102's serial EEPROM and NVM layout.
inline bool TengeT104Like(TengeGeneration generation) {
  return generation != TengeGeneration::kT102 && generation != TengeGeneration::kT101;
}
uint32_t TengeRegisterSetBytes(TengeGeneration generation);
// The generation of a device id; false for an id the model does not serve.
bool TengeGenerationOf(uint16_t device_id, TengeGeneration* generation);
// T101: the backplane ports (0x10B6, 0x1508), and the port PHY of a device (the NL PHY in front
// of an SFP+ cage, else the copper PHY made from `copper`).
bool TengeT101Backplane(uint16_t device_id);
// The embedded T106 class's ids the model serves (of the T106 generation).
bool TengeT106emDevice(uint16_t device_id);

namespace tgreg {
constexpr uint32_t kCtrl = 0x00000, kStatus = 0x00008, kCtrlExt = 0x00018, kEsdp = 0x00020;
constexpr uint32_t kLedctl = 0x00200, kMsca = 0x0425C, kMsrwd = 0x04260, kMmngc = 0x042D0;
constexpr uint32_t kProbe = 0x05010, kRal0 = 0x05400, kRah0 = 0x05404;
constexpr uint32_t kEec = 0x10010, kEerd = 0x10014, kEewr = 0x10018, kFla = 0x1001C;
constexpr uint32_t kSwsm = 0x10140, kFwsm = 0x10148, kSwFwSync = 0x10160, kFlashSize = 0x110F4;
constexpr uint32_t kHiData = 0x15800, kHiDataBytes = 1792, kHiControl = 0x15F00;
constexpr uint32_t kHiPreCommand = 0x15F0C;
// T106 class: flash size register (bits 6-8 size code, 64K x 2^n; bit 2 full size); FLA bit 6
// reads set while the flash is reached through the firmware.
constexpr uint32_t kFlashSizeT106 = 0x11048, kFlaHostInterfaceMode = 1u << 6;
constexpr uint32_t kFlop = 0x1013C;
constexpr uint32_t kFlaClock = 1u << 0, kFlaChipSelect = 1u << 1, kFlaDataIn = 1u << 2;
constexpr uint32_t kFlaDataOut = 1u << 3, kFlaRequest = 1u << 4, kFlaGrant = 1u << 5;
constexpr uint32_t kFlaSectorShift = 20, kFlaSectorMask = 0x1FFu << 20;
constexpr uint32_t kFlaSectorErase = 1u << 29, kFlaBusy = 1u << 30, kFlaDeviceErase = 1u << 31;
constexpr uint32_t kEecFlashWriteField = 0x30, kEecFlashWriteEnabled = 0x20;
constexpr uint32_t kRegisterSetBytes = 0x20000;
constexpr uint32_t kI2cCtl = 0x00028, kPcsStatus = 0x0420C, kPcsPartner = 0x0421C;
// T106 class: the bus's lines at 0x15F5C (clock in 0x4000, out 0x200; data in 0x1000, out 0x400,
// data released while 0x800 is set; 0x100 bit-bang enable and 0x2000 clock release are storage).
constexpr uint32_t kI2cCtlT106 = 0x15F5C, kI2cT106SclIn = 0x4000, kI2cT106SclOut = 0x200;
constexpr uint32_t kI2cT106SdaIn = 0x1000, kI2cT106SdaOut = 0x400, kI2cT106SdaRelease = 0x800;
constexpr uint32_t kMacCtl0 = 0x04240, kAutoc = 0x042A0, kLinks = 0x042A4, kAutoc2 = 0x042A8;
constexpr uint32_t kAnlp1 = 0x042B0, kMacs = 0x04324, kMacc = 0x04330, kCoreCtl = 0x14F00;
constexpr uint32_t kEsdpLaserOff = 1u << 3, kEsdpRateSelect = 1u << 5;
constexpr uint32_t kEsdpRateSelectOutput = 1u << 13;
constexpr uint32_t kLinksUp = 1u << 30, kLinksSpeedShift = 28, kLinksAnComplete = 1u << 31;
constexpr uint32_t kMacLoopback = 1u << 15;
// Machine time from a link restart until the link (and the autonegotiation) settles, and until
// the autonegotiation state machine has moved.
constexpr uint64_t kLinkSettleUs = 20000, kAnStateUs = 2000;

constexpr uint32_t kCtrlLinkReset = 1u << 3, kCtrlDeviceReset = 1u << 26;
constexpr uint32_t kStatusFunctionShift = 2, kStatusOverTemperature = 1u << 20;
constexpr uint32_t kMscaStart = 1u << 30, kMscaOpShift = 26, kMscaPortShift = 21,
                   kMscaMmdShift = 16;
constexpr uint32_t kMscaOpAddress = 0, kMscaOpWrite = 1, kMscaOpRead = 3;
constexpr uint32_t kMmngcLinkResetVeto = 1u << 0;
constexpr uint32_t kRahAddressValid = 1u << 31;
constexpr uint32_t kEecClock = 1u << 0, kEecChipSelectN = 1u << 1, kEecDataIn = 1u << 2;
constexpr uint32_t kEecDataOut = 1u << 3, kEecRequest = 1u << 6, kEecGrant = 1u << 7;
constexpr uint32_t kEecPresent = 1u << 8, kEecAddress16 = 1u << 10, kEecSizeShift = 11;
constexpr uint32_t kEecSizeMask = 0xFu << 11, kEecFlashUpdate = 1u << 23;
constexpr uint32_t kEecFlashSecondPass = 1u << 25, kEecFlashDone = 1u << 26;
constexpr uint32_t kEerdStart = 1u << 0, kEerdDone = 1u << 1, kEerdWordShift = 2;
constexpr uint32_t kEerdDataShift = 16;
constexpr uint32_t kSwsmSmbi = 1u << 0, kSwsmSwesmbi = 1u << 1;
constexpr uint32_t kFwsmStatusBit0 = 1u << 0, kFwsmValid = 1u << 15;
constexpr uint32_t kSyncSoftwareBits = 0x00001C0F, kSyncRegisterSemaphore = 1u << 31;
constexpr uint32_t kHiEnable = 1u << 0, kHiCommand = 1u << 1, kHiStatusValid = 1u << 2;

// Reads of a register after the write that started a command until it reads complete.
constexpr uint32_t kResetPolls = 2, kMdioPolls = 2, kEerdPolls = 1, kFlashUpdatePolls = 3,
                   kHostPolls = 2;
// The configuration window and the I/O window.
constexpr uint16_t kConfigAddress = 0x98, kConfigData = 0x9C;
constexpr uint32_t kConfigEnable = 1u << 31;
constexpr uint16_t kIoAddress = 0, kIoData = 4;
}  // namespace tgreg

// Host-interface command codes and answers of the firmware stand-in.
namespace tghost {
constexpr uint8_t kDriverVersion = 0xDD;
// NVM through the firmware (T106 class): read words, write a word, commit the shadow copy, and
// the receive disable. Their header carries the data length big-endian in bytes 1-2; the answer
// to a read lies in the data registers from 0x1580C, two words per register, low half first.
constexpr uint8_t kNvmRead = 0x31, kNvmWrite = 0x33, kNvmCommit = 0x36, kRxDisable = 0xDE;
constexpr uint32_t kNvmReadData = 0x1580C;
// Flash through the firmware (T106 class): read (0x30) into the data registers from 0x1580C,
// write (0x32) from them, erase of 1-3 4 KB sectors (0x35), and the flash information (0x37:
// bytes 4-7 size, byte 8 bit 7 id valid, bytes 9-10 id, all big-endian).
constexpr uint8_t kFlashRead = 0x30, kFlashWrite = 0x32, kFlashErase = 0x35, kFlashInfo = 0x37;
constexpr uint32_t kFlashMaxBytes = 1024;
// Module authentication (0x34, module type in byte 4) and the firmware update's apply (0x38), which
// counts up the register at 0x15F40.
constexpr uint8_t kAuthenticate = 0x34, kApply = 0x38;
constexpr uint32_t kApplyCounter = 0x15F40;
constexpr uint8_t kStatusSuccess = 1, kStatusRefused = 2;
}  // namespace tghost

// NVM words of the image the model builds (16-bit words).
namespace tgnvm {
constexpr uint16_t kControl0 = 0x00, kControl1 = 0x01, kPortBlockPointer = 0x06;
constexpr uint16_t kLan0Pointer = 0x09, kLan1Pointer = 0x0A, kFirmwarePointer = 0x0F;
constexpr uint16_t kPbaFlag = 0x15, kPbaPointer = 0x16, kOptionRomPointer = 0x17;
constexpr uint16_t kNvmVersion = 0x18, kSanMacPointer = 0x27, kKeptBlockPointer = 0x28;
constexpr uint16_t kVersionA = 0x29, kVersionB = 0x2A, kEtrackLow = 0x2D, kEtrackHigh = 0x2E;
constexpr uint16_t kVpdPointer = 0x2F, kAltMacPointer = 0x37, kChecksum = 0x3F;
constexpr uint16_t kChecksumTotal = 0xBABA;
// Where the pointers of the built image lead.
constexpr uint16_t kPbaBlock = 0x040, kPortBlock = 0x050, kPortBlockWords = 0x13;
constexpr uint16_t kLanBlocks[2] = {0x070, 0x080}, kLanBlockWords = 8;
constexpr uint16_t kSanMacBlock = 0x090, kAltMacBlock = 0x0A8;
constexpr uint16_t kManageabilityArea = 0x0C0, kOptionRom = 0x100, kOptionRomWords = 0x90;
constexpr uint16_t kVpdArea = 0x200, kVpdWords = 512;
// Manageability pointer words (from the area's start) and the blocks they lead to.
constexpr uint16_t kManageabilityOffsets[] = {0, 5, 6, 7, 8, 10};
constexpr uint16_t kManageabilityBlocks[] = {0x0D0, 0x0E0};  // offsets 0 and 6; others absent
// T104: the firmware module in flash (word 0x0F: bit 15 | 4K sector number).
constexpr uint16_t kT104FirmwareSector = 0x0010;
}  // namespace tgnvm

// The port's link partner and the module in its cage.
struct TengeLinkPartner {
  bool present = true;
  uint32_t speeds = 0xA0;  // 0x80 10 Gb/s, 0x20 1 Gb/s, 0x8 100 Mb/s
  bool autoneg = true;
  bool symmetric_pause = true, asymmetric_pause = false;
};
enum class TengeModuleKind {
  kNone,
  kDualRate,
  kShortReach,
  kLongReach,
  k1000BaseT,
  kDirectAttach,
  kQsfpPassiveCopper,  // a QSFP+ module (identifier 0x0D)
};
// Puts the identification bytes of a module kind (own vendor's OUI) into `module` and plugs it.
void PlugTengeModule(SfpModule& module, TengeModuleKind kind);
Clause45PhyConfig TengeT101Phy(uint16_t device_id, Clause45PhyConfig copper);

// What a card's NVM says about it.
struct TengeCardIdentity {
  TengeGeneration generation = TengeGeneration::kT102;
  uint32_t words = 4096;
  std::array<std::array<uint8_t, 6>, 2> mac{};  // station address of each port
  std::array<std::array<uint8_t, 6>, 2> san_mac{};
  std::string product = "10 Gigabit Server Adapter";
  std::string serial;  // empty: from the first port's address
  std::string part_number = "G73129-005";
  // The firmware's parameter words say it shares the link-mode register (T102).
  bool firmware_shares_link_mode = false;
};

// Where the T102 image keeps its thermal-sensor block (word 0x26) and its list of module
// initialisation sequences (word 0x2B), and the firmware parameter block of word 0x0F's area.
namespace tgnvm {
constexpr uint16_t kSensorBlockPointer = 0x26, kSequenceListPointer = 0x2B;
constexpr uint16_t kSensorBlock = 0x1A0, kSequenceList = 0x1B0, kSequenceData = 0x1C0;
// T101: the NL PHY's sequence (start, one write of 0x0003 to 1.0xC00E, end).
constexpr uint16_t kSequenceDataNl = 0x1C8;
constexpr uint16_t kFirmwareParameters = 0x0F0;
}  // namespace tgnvm

// The image: control words, the port block, LAN blocks with the station addresses, SAN MAC block,
// alternate MAC slots, a PBA string, option-ROM version 2.10.3, NVM version words (T102 0x0004 and
// 0x0028, T104 2.05.0 in word 0x18), eTrack id 0x800003A5, a manageability area whose present
// blocks carry valid CRC-8 bytes (T102), vital product data (identifier string, PN, EC, SN, RV)
// and the checksum word; erased words elsewhere. On the T102 also a sensor block of three sensors
// (chip 0xF8, indexes 0, 1 and 2, limits 95, 100 and 105, delta 10), a list of module sequences
// (classes 3-6) and the firmware parameter words that say whether the firmware shares the
// link-mode register.
std::vector<uint16_t> BuildTengeNvmImage(const TengeCardIdentity& identity);
// The flash of a T104 card: erased, with the firmware module and its NVM version block (date
// bytes 15, 6 and 30, revision 4.2).
std::vector<uint8_t> BuildTengeFlashImage(uint32_t bytes);
inline constexpr uint32_t kTengeFlashBytes = 0x80000;
// The T106 class's flash (reached only through the firmware): 1 MB.
inline constexpr uint32_t kTengeT106FlashBytes = 0x100000;
// The checksum word the generation's rule gives the image (words 0x00-0x3E and the sections of
// pointer words 0x03-0x0E summing to 0xBABA with it; the T104 skips words 4 and 5 and sections
// that run past the image).
uint16_t TengeNvmChecksum(const std::vector<uint16_t>& image, TengeGeneration generation);
uint16_t TengeT106Checksum(const std::vector<uint16_t>& image);
// CRC-8 (polynomial 0x07) of a manageability block: its words low byte first, the first word's
// high byte (the CRC's place) taken as 0, for the length in the first word's low byte.
uint8_t TengeBlockCrc(const std::vector<uint16_t>& image, uint32_t block);

// What a card's functions share in one process: the NVM, the serial EEPROM (T102), the flash
// (T104), the card-wide part of SW_FW_SYNC and the firmware's hold on the EEPROM.
class TengeCard {
 public:
  TengeCard(TengeGeneration generation, std::unique_ptr<NvmImageFile> nvm,
            RegisterFile::Clock now_us);

  TengeGeneration Generation() const { return generation_; }
  NvmImageFile& Nvm() { return *nvm_; }
  SerialEeprom& Eeprom() { return eeprom_; }
  SerialFlashPart* Flash() { return flash_.get(); }

  uint32_t SwFwSync();
  void SoftwareWroteSync(uint32_t value);
  // Firmware side: bits the firmware sets (software may clear them), and bits stuck set.
  void FirmwareSetsSync(uint32_t bits);
  void SetSyncStuck(uint32_t bits);
  // While the firmware holds the EEPROM interface, no function's request is granted.
  void SetFirmwareHoldsEeprom(bool holds);
  bool FirmwareHoldsEeprom();
  // Flash updates that completed (T104 checksum commits).
  unsigned FlashCommits();
  void CountFlashCommit();

 private:
  TengeGeneration generation_;
  std::unique_ptr<NvmImageFile> nvm_;
  SerialEeprom eeprom_;
  std::unique_ptr<SerialFlashPart> flash_;
  std::mutex mutex_;
  uint32_t software_ = 0, firmware_ = 0, stuck_ = 0;
  bool firmware_holds_eeprom_ = false;
  unsigned flash_commits_ = 0;
};

// What the firmware stand-in took from the host interface.
struct TengeHostCommand {
  std::vector<uint8_t> bytes;  // header and data
};
struct TengeDriverVersion {
  uint8_t function = 0;
  std::array<uint8_t, 4> version{};  // as reported, first argument first
  bool reported = false;
};

// One PCI function: its register file (the handler of bar0's register set), the windows into it,
// its PHY (T104) and the firmware stand-in's state.
class TengeFunction : public PciConfigHandler, public IoPortHandler {
 public:
  TengeFunction(TengeCard& card, unsigned function, uint16_t device_id, uint8_t revision,
                RegisterFile::Clock now_us = {});
  TengeFunction(const TengeFunction&) = delete;
  TengeFunction& operator=(const TengeFunction&) = delete;

  RegisterFile& Registers() { return registers_; }
  TengeCard& Card() { return card_; }
  Clause45Phy& Phy() { return phy_; }
  unsigned Function() const { return function_; }
  I2cBus& I2c() { return i2c_; }
  SfpModule& Module() { return module_; }
  I2cThermalSensor& SensorChip() { return sensor_chip_; }
  // The bypass adapters' controller; null on other devices.
  BypassController* Bypass() { return bypass_.get(); }
  // The DMA engine: queues, rings, MAC loopback and the wire.
  TengeDmaEngine& Dma() { return dma_; }
  // The mailboxes to the function's virtual functions and the drivers' stand-ins behind them.
  TengeMailboxes& Mailboxes() { return mailboxes_; }
  // IPsec tables, flow director and time sync.
  TengeSecurity& Security() { return security_; }

  // Link: the partner, and the analog window's writes (register, value) in order.
  void SetLinkPartner(const TengeLinkPartner& partner);
  // The QSFP+ adapter's module bus: the other agent keeps it (requests are never granted).
  void SetI2cGrantWithheld(bool withheld);
  TengeLinkPartner LinkPartner();
  std::vector<std::pair<uint8_t, uint8_t>> AnalogWrites();
  void ClearAnalogWrites();
  uint8_t Analog(unsigned bank, uint8_t reg);
  // Model side: an analog register's value, as the transceiver holds it (not recorded).
  void SetAnalog(unsigned bank, uint8_t reg, uint8_t value);

  // Model side.
  void SetOverTemperature(bool on);
  void SetFirmwareStatus(bool valid, bool bit0);
  void SetLinkResetVeto(bool on);
  void SetProbeRegisterWritable(bool writable);
  // The firmware holds SWSM bits (kSwsmSmbi, kSwsmSwesmbi) until released; a reset keeps them.
  void FirmwareHoldSemaphore(uint32_t bits);
  void FirmwareReleaseSemaphore(uint32_t bits);
  // REGSMP (T104) held by another agent and never freed.
  void SetRegisterSemaphoreStuck(bool stuck);
  void SetResetStuck(bool stuck);
  void SetHostInterfaceEnabled(bool enabled);
  void SetHostInterfaceStuck(bool stuck);
  // EEC's fixed fields: present, size code (2^(code + 6) words), 16-bit addressing.
  void SetEepromFields(bool present, unsigned size_code, bool address16);
  std::vector<TengeHostCommand> HostCommands();
  // NVM commits the firmware took (T106 class).
  unsigned NvmCommits();
  // T106 class: the firmware refuses every module authentication; it takes an apply but never
  // counts it.
  void SetAuthenticationFails(bool fails);
  void SetApplyStalls(bool stalls);
  // Flash writes (byte address, byte count) and erases (byte address, sectors) the firmware took.
  std::vector<std::pair<uint32_t, uint32_t>> FlashWrites();
  std::vector<std::pair<uint32_t, uint32_t>> FlashErases();
  TengeDriverVersion DriverVersion();
  unsigned Resets();  // link and device resets completed
  // The flash window programs (T104, or T106 with its flash on the lines, and EEC's flash
  // write-enable field reads 10b).
  bool FlashWritesEnabled() const;
  // An outside PHY with its own serial flash behind the NVR registers of MMD 0x1E, in place of
  // those registers of the port's PHY (tenge_server_nvr_phy.h); null until attached.
  TengeNvrPhy& AttachNvrPhy(SerialFlashConfig flash);
  TengeNvrPhy* NvrPhy() { return nvr_phy_.get(); }
  // An I2C-EEPROM PHY on the function's I2C bus at `address` (tenge_server_i2c_phy.h); attached
  // once (the bus keeps the device for the function's life); the one already at `address` (the
  // 0x15AC board's) is returned as it is.
  TengeI2cEepromPhy& AttachI2cEepromPhy(uint8_t address);
  TengeI2cEepromPhy* I2cEepromPhy() { return i2c_phy_.get(); }
  // T106 class: the sideband fabric's window of this function.
  TengeSideband& Sideband() { return sideband_; }
  // T106EM copper (0x15AD): raises the PHY's alarm chain, over-temperature or link change.
  void RaiseCopperAlarm(bool over_temperature);
  // T106EM SFP+ (0x15AC): the port expander beside the retimer; null on other devices.
  I2cPortExpander* PortExpander() { return port_expander_.get(); }
  // T106: the firmware holds the flash (FLA bit 6 reads set; the default) or software reaches it
  // on FLA's lines and through the window as on the T104.
  void SetFlashThroughFirmware(bool through);

  // Configuration window (PciConfigHandler) and I/O window (IoPortHandler).
  uint32_t ConfigRead(uint16_t offset) override;
  void ConfigWrite(uint16_t offset, uint32_t value) override;
  uint32_t Read(uint16_t offset, unsigned size) override;
  void Write(uint16_t offset, unsigned size, uint32_t value) override;

 private:
  void DeclareRegisters();
  void DeclareLinkRegisters(std::vector<RegisterDef>& table);
  uint64_t LinkStatus(RegisterFile& file);
  uint32_t LinkSpeed(RegisterFile& file);
  uint64_t AnState(RegisterFile& file);
  void AnalogAccess(RegisterFile& file, uint64_t value, uint32_t window = tgreg::kCoreCtl);
  // T101 (tenge_server_t101.cpp): its own registers, its link, and its PHYs' live registers (true
  // when the frame was theirs).
  void DeclareT101Registers(std::vector<RegisterDef>& table);
  uint32_t T101LinkSpeed(uint32_t autoc, const TengeLinkPartner& partner);
  bool T101PhyRead(unsigned mmd, unsigned reg, uint16_t* value);
  bool T101PhyWrite(unsigned mmd, unsigned reg, uint16_t value);
  void Reset();
  void LoadStationAddress();
  void MdioCycle(uint64_t command);
  void RunFirmware();
  // The T106 class's NVM commands: true when `bytes` was one (answered with its status).
  bool AnswerNvmCommand(const std::vector<uint8_t>& bytes, uint8_t* status);
  bool AnswerFlashCommand(uint8_t code, uint32_t address, const uint8_t* area);
  uint64_t ReadSync(uint64_t stored);
  void WriteSync(uint64_t value);
  uint64_t ReadEec(uint64_t stored);
  void WroteEec(uint64_t old_value, uint64_t value);
  // FLA (tenge_server_flash.cpp): the bit-banged lines and the controller's erases (T104).
  RegisterDef FlashAccessRegister();
  uint64_t ReadFla(uint64_t stored);
  void WroteFla(RegisterFile& file, uint64_t old_value, uint64_t value);
  bool FlashOnLines() const;
  uint64_t WindowRegister(uint32_t address) const;
  // The T106EM devices' parts and registers (tenge_server_t106em.cpp).
  void SetUpT106emDevice();
  void DeclareT106emRegisters(std::vector<RegisterDef>& table);

  TengeCard& card_;
  unsigned function_;
  uint16_t device_id_;
  uint8_t revision_;
  RegisterFile registers_;
  Clause45Phy phy_;
  I2cBus i2c_;
  SfpModule module_{0, 0};
  I2cThermalSensor sensor_chip_;
  std::unique_ptr<BypassController> bypass_;
  RegisterFile::Clock now_;
  std::mutex mutex_;  // the fields below; never held while calling into the register file
  bool probe_writable_ = false;
  uint32_t firmware_semaphores_ = 0;
  bool regsmp_stuck_ = false;
  unsigned flash_left_ = 0;
  std::atomic<bool> flash_writes_enabled_{false};
  std::atomic<bool> flash_through_firmware_{true};
  std::unique_ptr<TengeNvrPhy> nvr_phy_;
  std::unique_ptr<TengeI2cEepromPhy> i2c_phy_;
  std::unique_ptr<I2cPortExpander> port_expander_;
  std::array<uint16_t, 32> latched_{};  // per MMD, the register the last address frame named
  unsigned nl_busy_left_ = 0;           // T101 NL PHY: status reads until the module read is done
  uint16_t nl_status_ = 0;
  unsigned resets_ = 0;
  std::vector<TengeHostCommand> host_commands_;
  unsigned nvm_commits_ = 0;
  std::vector<std::pair<uint32_t, uint32_t>> flash_writes_, flash_erases_;
  bool authentication_fails_ = false, apply_stalls_ = false;
  TengeDriverVersion driver_version_;
  uint32_t config_address_ = 0, config_data_ = 0, io_address_ = 0;
  // Link (under mutex_).
  TengeLinkPartner partner_;
  uint64_t restart_us_ = 0;
  std::map<uint32_t, uint8_t> analog_;  // bank << 8 | register
  uint8_t analog_bank_ = 0;
  bool i2c_grant_withheld_ = false;
  std::vector<std::pair<uint8_t, uint8_t>> analog_writes_;
  TengeDmaEngine dma_{registers_};
  TengeMailboxes mailboxes_{registers_, card_.Generation() == TengeGeneration::kT104};
  TengeSecurity security_{registers_, card_.Generation() == TengeGeneration::kT106};
  TengeSideband sideband_;
};

// The models of a machine's described functions in this process, built from the [pci ...]
// sections that carry "model = tenge-server" (a card is the functions of one bus and device).
// The machine's DeviceModels hold them: DeviceModels::Find<TengeNicModels>(kTengeServerModel).
class TengeNicModels : public ModelDevices {
 public:
  // Throws std::runtime_error when an image cannot be opened.
  TengeNicModels(Machine& machine, const std::vector<pci::FunctionDescription>& functions);
  ~TengeNicModels() override;

  // Registers every register set at its bar0 (and the T104 flash window behind it), the
  // configuration window and the I/O window (once; later calls only report).
  bool Attach() override;
  TengeFunction* Find(const PciLocation& at);
  std::vector<PciLocation> Functions() const;

 private:
  Machine& machine_;
  std::map<PciLocation, std::unique_ptr<TengeCard>> cards_;  // by function 0's location
  std::map<PciLocation, std::unique_ptr<TengeFunction>> functions_;
  std::map<PciLocation, std::unique_ptr<SerialFlashWindow>> flash_windows_;
  std::mutex mutex_;
  bool attached_ = false;
};

// The image file of the card at `function_zero` in the machine's state folder.
std::string TengeNvmPath(Machine& machine, const PciLocation& function_zero);

// The machine's 10 GbE NIC models in this process (built on first use), or null when the
// description names none. Throws as DeviceModels does.
TengeNicModels* FindTengeNicModels(Machine& machine);

}  // namespace sim
