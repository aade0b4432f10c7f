// The gigabit MAC and PHY registers as the rigs and tests see them, typed from the hardware's
// documented layout rather than taken from the shared code's own headers: a wrong offset, bit
// or opcode in the shared code then shows as a rig that does not answer, not as a test that
// agrees with it.
#pragma once
#include <cstdint>

namespace gbreg {

// ---- Device control and status ------------------------------------------------------------------
inline constexpr uint32_t kCtrl = 0x0000;
inline constexpr uint32_t kCtrlFullDuplex = 0x00000001;       // bit 0
inline constexpr uint32_t kCtrlMasterDisable = 0x00000004;    // bit 2
inline constexpr uint32_t kCtrlLinkReset = 0x00000008;        // bit 3
inline constexpr uint32_t kCtrlSetLinkUp = 0x00000040;        // bit 6
inline constexpr uint32_t kCtrlSoftwarePin0 = 0x00040000;     // bit 18
inline constexpr uint32_t kCtrlSoftwarePin1 = 0x00080000;     // bit 19: signal detect on fibre
inline constexpr uint32_t kCtrlSoftwarePin0Out = 0x00400000;  // bit 22
inline constexpr uint32_t kCtrlRxPause = 0x08000000;          // bit 27
inline constexpr uint32_t kCtrlTxPause = 0x10000000;          // bit 28
inline constexpr uint32_t kCtrlVfReset = 0x04000000;          // a VF's reset

inline constexpr uint32_t kStatus = 0x0008;
inline constexpr uint32_t kStatusFullDuplex = 0x00000001;  // bit 0
inline constexpr uint32_t kStatusLinkUp = 0x00000002;      // bit 1
inline constexpr uint32_t kStatusSpeed100 = 0x00000040;    // bit 6
inline constexpr uint32_t kStatusSpeed1000 = 0x00000080;   // bit 7

inline constexpr uint32_t kCtrlExt = 0x0018;

// ---- NVM access ---------------------------------------------------------------------------------
inline constexpr uint32_t kEecd = 0x0010;
inline constexpr uint32_t kEecdSk = 0x01, kEecdCs = 0x02, kEecdDi = 0x04, kEecdDo = 0x08;
inline constexpr uint32_t kEecdReq = 0x40;  // bit 6
inline constexpr uint32_t kEecdGnt = 0x80;  // bit 7
inline constexpr uint32_t kEerd = 0x0014;
inline constexpr uint32_t kEerdStart = 0x1, kEerdDone = 0x2;
inline constexpr uint32_t kEewr = 0x102C;

// Serial EEPROM opcodes.
inline constexpr unsigned kSpiRead = 0x03, kSpiWrite = 0x02, kSpiA8 = 0x08;
inline constexpr unsigned kSpiWriteEnable = 0x06, kSpiReadStatus = 0x05;
inline constexpr unsigned kMicrowireRead = 0x06, kMicrowireWrite = 0x05;
inline constexpr unsigned kMicrowireEraseWriteEnable = 0x13, kMicrowireEraseWriteDisable = 0x10;

// ---- PHY access ---------------------------------------------------------------------------------
inline constexpr uint32_t kMdic = 0x0020;
inline constexpr uint32_t kMdicWrite = 0x04000000;  // bit 26
inline constexpr uint32_t kMdicRead = 0x08000000;   // bit 27
inline constexpr uint32_t kMdicReady = 0x10000000;  // bit 28
inline constexpr uint32_t kMdicError = 0x40000000;  // bit 30

inline constexpr uint32_t kI2ccmd = 0x1028;
inline constexpr uint32_t kI2ccmdRead = 0x08000000;   // bit 27
inline constexpr uint32_t kI2ccmdReady = 0x20000000;  // bit 29
inline constexpr uint32_t kI2ccmdError = 0x80000000;  // bit 31

// ---- Flow control and the fibre/SerDes link -----------------------------------------------------
inline constexpr uint32_t kFlowAddressLow = 0x0028, kFlowAddressHigh = 0x002C;
inline constexpr uint32_t kFlowType = 0x0030, kFlowTimer = 0x0170;
inline constexpr uint32_t kTxcw = 0x0178;
inline constexpr uint32_t kTxcwFullDuplex = 0x00000020;  // bit 5
inline constexpr uint32_t kTxcwPause = 0x00000080;       // bit 7
inline constexpr uint32_t kTxcwAsymmetric = 0x00000100;  // bit 8
inline constexpr uint32_t kTxcwAutoneg = 0x80000000;     // bit 31
inline constexpr uint32_t kRxcw = 0x0180;
inline constexpr uint32_t kRxcwInvalid = 0x08000000;       // bit 27
inline constexpr uint32_t kRxcwConfigWords = 0x20000000;   // bit 29: /C/ ordered sets
inline constexpr uint32_t kRxcwSynchronised = 0x40000000;  // bit 30
inline constexpr uint32_t kFlowThresholdLow = 0x2160, kFlowThresholdHigh = 0x2168;
inline constexpr uint32_t kPcsLctl = 0x4208;
inline constexpr uint32_t kPcsForceFlowControl = 0x80;  // bit 7
inline constexpr uint32_t kPcsLstat = 0x420C;
inline constexpr uint32_t kPcsLinkOk = 0x1, kPcsSpeed100 = 0x2, kPcsSpeed1000 = 0x4;
inline constexpr uint32_t kPcsFullDuplex = 0x8;
inline constexpr uint32_t kPcsAutonegComplete = 0x00010000;  // bit 16
inline constexpr uint32_t kPcsAnadv = 0x4218, kPcsPartnerAbility = 0x421C;
inline constexpr uint32_t kPcsPause = 0x80, kPcsAsymmetric = 0x100;  // bits 7 and 8

inline constexpr uint32_t kTctl = 0x0400;

// ---- Semaphores and manageability ---------------------------------------------------------------
inline constexpr uint32_t kSwsm = 0x5B50;
inline constexpr uint32_t kSmbi = 0x1, kSwesmbi = 0x2;
inline constexpr uint32_t kFwsm = 0x5B54;
inline constexpr uint32_t kFirmwareModeShift = 1;       // bits 3-1
inline constexpr uint32_t kFirmwareValid = 0x00008000;  // bit 15
inline constexpr uint32_t kManc = 0x5820;
inline constexpr uint32_t kMancFlexBusy = 0x40000000;  // bit 30
inline constexpr uint32_t kHostRam = 0x8800;           // dword i at +4i
inline constexpr uint32_t kHicr = 0x8F00;
inline constexpr uint32_t kHicrEnable = 0x1, kHicrCommand = 0x2, kHicrStatusValid = 0x4;

// ---- VF mailbox ---------------------------------------------------------------------------------
inline constexpr uint32_t kV2pMailbox = 0x0C40;
inline constexpr uint32_t kV2pRequest = 0x01, kV2pAck = 0x02, kV2pVfOwns = 0x04;
inline constexpr uint32_t kV2pPfOwns = 0x08, kV2pPfStatus = 0x10, kV2pPfAck = 0x20;
inline constexpr uint32_t kV2pResetInProgress = 0x40, kV2pResetDone = 0x80;
inline constexpr uint32_t kV2pReadToClear = 0xB0;  // PFSTS, PFACK, RSTD
inline constexpr uint32_t kMailboxMemory = 0x0800;
inline constexpr uint32_t kMailboxWords = 16;
inline constexpr uint32_t kP2vMailbox = 0x0C00;  // + 4 x vf
inline constexpr uint32_t kP2vStatus = 0x01, kP2vAck = 0x02, kP2vPfOwns = 0x08;
inline constexpr uint32_t kMailboxCause = 0x0C80;
inline constexpr uint32_t kMailboxCauseVfAck = 0x10000;  // bit 16 + vf
inline constexpr uint32_t kVfResetEvents = 0x0C88;

// ---- PHY registers ------------------------------------------------------------------------------
inline constexpr uint32_t kMiiControl = 0x00, kMiiStatus = 0x01;
inline constexpr uint32_t kMiiAdvertisement = 0x04, kMiiPartnerAbility = 0x05;
inline constexpr uint16_t kMiiStatusLink = 0x0004;             // bit 2
inline constexpr uint16_t kMiiStatusAutonegComplete = 0x0020;  // bit 5
inline constexpr uint16_t kMiiPause = 0x0400;                  // bit 10
inline constexpr uint16_t kMiiAsymmetric = 0x0800;             // bit 11

// ---- Server MACs ------------------------------------------------------------------------------
inline constexpr uint32_t kSerdesCtrl = 0x00024;
inline constexpr uint32_t kIcr = 0x000C0;
inline constexpr uint32_t kImc = 0x000D8;
inline constexpr uint32_t kRctl = 0x00100;
inline constexpr uint32_t kTxCtrlExtended = 0x00404;
inline constexpr uint32_t kMdicnfg = 0x00E04;
inline constexpr uint32_t kPhyPowerMgmt = 0x00E14;
inline constexpr uint32_t kEeeEnable = 0x00E30;
inline constexpr uint32_t kEeeSetup = 0x00E34;
inline constexpr uint32_t kEeeAdvertise = 0x00E38;
inline constexpr uint32_t kEepromMngCtrl = 0x01010;
inline constexpr uint32_t kI2cParams = 0x0102C;
inline constexpr uint32_t kPcsConfig = 0x04200;
inline constexpr uint32_t kVfta = 0x05600;
inline constexpr uint32_t kRecoveryCtrl = 0x05800;
inline constexpr uint32_t kGcr = 0x05B00;
inline constexpr uint32_t kSwFwSync = 0x05B5C;
inline constexpr uint32_t kThermalTemp = 0x08100;
inline constexpr uint32_t kThermalHigh = 0x08104;
inline constexpr uint32_t kThermalLow = 0x0810C;
inline constexpr uint32_t kShadowWrite = 0x12018;
inline constexpr uint32_t kAutoload = 0x12024;
inline constexpr uint32_t kInvm = 0x12120;
// EECD as the server MACs show their NVM: present, auto-read done, size field, flash update.
inline constexpr uint32_t kEecdPresent = 0x100;
inline constexpr uint32_t kEecdAutoRead = 0x200;
inline constexpr uint32_t kEecdSizeShift = 11;
inline constexpr uint32_t kEecdFlashPresent = 0x80000;
inline constexpr uint32_t kEecdFlashUpdate = 0x800000;
inline constexpr uint32_t kEecdFlashDone = 0x4000000;
// The I2C parameter register's bit-banged lines.
inline constexpr uint32_t kSclOut = 0x200;
inline constexpr uint32_t kSdaOut = 0x400;
inline constexpr uint32_t kSdaRelease = 0x800;
inline constexpr uint32_t kSdaIn = 0x1000;
inline constexpr uint32_t kSclIn = 0x4000;
inline constexpr uint32_t kLinkModeShift = 22;  // extended control: link mode, bits 23-22

// ---- mPHY, interconnect and PHY control ---------------------------------------------------------
inline constexpr uint32_t kMphyAddressControl = 0x00024;  // bit 16 busy
inline constexpr uint32_t kInterconnect = 0x00034;        // bits 15-0 data, 20-16 register, 21 read
inline constexpr uint32_t kMphyData = 0x00E10;
inline constexpr uint32_t kPhyControl = 0x00F10;
inline constexpr uint32_t kMphyBusy = 0x00010000;
inline constexpr uint32_t kInterconnectRead = 0x00200000;

// ---- LEDs, IFS, manageability and firmware ------------------------------------------------------
inline constexpr uint32_t kLedctl = 0x0E00;
inline constexpr uint32_t kAit = 0x0458;                  // adaptive IFS
inline constexpr uint32_t kCtrlSpeed100 = 0x00000100;     // bits 9-8 = 01b
inline constexpr uint32_t kCtrlForceSpeed = 0x00000800;   // bit 11
inline constexpr uint32_t kCtrlForceDuplex = 0x00001000;  // bit 12
inline constexpr uint32_t kPhyControlGbeDisable = 0x40;   // bit 6 of 0x0F10
inline constexpr uint32_t kFactps = 0x5B30;
inline constexpr uint32_t kFactpsClockGated = 0x20000000;   // bit 29
inline constexpr uint32_t kMancSmbus = 0x1;                 // bit 0
inline constexpr uint32_t kMancMacFilter = 0x00020000;      // bit 17
inline constexpr uint32_t kMancBlockPhyReset = 0x00040000;  // bit 18
inline constexpr uint32_t kHicrMemoryBase = 0x200;          // bit 9
inline constexpr uint32_t kFirmwareModePassThrough = 2, kFirmwareModeManageability = 3;
inline constexpr uint32_t kFirmwareModeResetDone = 4;
inline constexpr uint32_t kFirmwareStatus = 0x1500;
inline constexpr uint32_t kFirmwareResetDone = 0x00040000;  // bit 18
inline constexpr uint32_t kHostRamWindow = 0x8F40;
inline constexpr uint32_t kCookieSignature = 0x584E555A;  // "ZUNX"
inline constexpr uint16_t kCookieOffset = 0x6F0;          // byte offset in host-interface RAM

}  // namespace gbreg
