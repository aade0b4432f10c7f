// The family's PHY: identification from the EEPROM, clause-22 and clause-45 frames through the
// MDIO command register, the 10 Gb PHYs' firmware start with its heartbeat, the 1 Gb set-up, the
// PHY reset per type, and the PHY slots.
#include "krosk_module.h"

namespace {

// Together with the 1 µs pause per poll this gives one MDIO frame about 1 ms to complete. A
// clause-45 access is two frames, so it can spend about twice that before it gives up.
constexpr uint32_t kKroskMdioPolls = 1000;
// These polls have no pause of their own, so the time they cover is the cost of the reads. Through
// the clause-22 path a read takes 3 ms, which makes 100 polls at least 300 ms.
constexpr uint32_t kKroskResetCorePolls = 100;
// With 10 ms between polls the firmware gets about 6 s to report ready.
constexpr uint32_t kKroskFirmwareStatePolls = 600;
constexpr uint16_t kKroskFirmwareReady = 0x30;

// D1, D3 and D7 of the adapter's port: device d + 32 x port.
uint32_t KroskDevice(HWQ_ADAPTER_HANDLE handle, uint32_t device) {
  // In a clause-45 frame the device is shifted to bit 18 and the PHY address starts at bit 23, so
  // the 32 x port part lands in the address field. Device 3 on port 1 is 35, and 35 << 18 is 3 <<
  // 18 plus 1 << 23: still device 3, with the lowest address bit set.
  return device + 32u * KroskContext(handle)->Port;
}

HWQ_STATUS KroskWriteEx(HWQ_ADAPTER_HANDLE handle, uint32_t device, uint32_t reg, uint16_t value) {
  return HwqWritePhyRegister16Ex(handle, device, reg, value);
}

uint16_t KroskReadEx(HWQ_ADAPTER_HANDLE handle, uint32_t device, uint32_t reg) {
  // The zero is what the caller sees when a read fails without storing a value. Two failed
  // heartbeat reads therefore compare equal and count as no heartbeat.
  uint16_t value = 0;
  (void)HwqReadPhyRegister16Ex(handle, device, reg, &value);
  return value;
}

uint16_t KroskRead22(HWQ_ADAPTER_HANDLE handle, uint32_t reg) {
  uint16_t value = 0;
  (void)HwqReadPhyRegister16(handle, reg, &value);
  return value;
}

void KroskIdentifyIfNeeded(HWQ_ADAPTER_HANDLE handle) {
  // Type 0 stands for not identified yet. The result is dropped: if the EEPROM read fails, the
  // type stays 0, the access goes ahead with the flags and address already in the context, and the
  // next access tries again.
  if (KroskContext(handle)->PhyType == 0) (void)_HwqKroskIdentifyPhy(handle);
}

// One step of a start-up table. The device is given without its port part, which KroskRunScript
// adds, so the same table serves each port.
struct KroskPhyWrite {
  uint32_t device;  // 1, 3: D1, D3 of the port
  uint32_t reg;
  uint16_t value;
};

void KroskRunScript(HWQ_ADAPTER_HANDLE handle, const KroskPhyWrite* writes, size_t count) {
  // Steps run strictly in table order, and a failed write does not stop them. Both users of the
  // tables judge the outcome afterwards by the firmware heartbeat.
  for (size_t i = 0; i < count; ++i)
    (void)KroskWriteEx(handle, KroskDevice(handle, writes[i].device), writes[i].reg,
                       writes[i].value);
}

// Bit 15 of the control register starts a software reset and clears itself when the reset is over,
// so the poll waits for it to read 0.
HWQ_STATUS KroskResetPhyCore(HWQ_ADAPTER_HANDLE handle) {
  (void)HwqWritePhyRegister16(handle, 0, 0x8000);
  for (uint32_t i = 0; i < kKroskResetCorePolls; ++i)
    if ((KroskRead22(handle, 0) & 0x8000) == 0) return HWQ_SUCCESS;
  return HWQ_TIMEOUT_ERROR;
}

// Clears loopback (bit 14) in the control register and sets 0x1140, which is auto-negotiation
// enable, full duplex and the upper speed bit, leaving the remaining bits as read. A register
// holding 0x4000 is written back as 0x1140.
void KroskRestartAutoNeg(HWQ_ADAPTER_HANDLE handle) {
  (void)HwqWritePhyRegister16(handle, 0,
                              static_cast<uint16_t>((KroskRead22(handle, 0) & 0xBFFF) | 0x1140));
  (void)KroskRead22(handle, 0);
  (void)KroskRead22(handle, 23);
  (void)KroskRead22(handle, 30);
}

// Brings the PHY up in three stages: start the firmware if it is not beating, wait until its state
// register reaches the ready level, then write the D1 settings. A failure in either of the first
// two stages returns before D1 is touched.
HWQ_STATUS KroskTenGigabitStart(HWQ_ADAPTER_HANDLE handle) {
  HWQ_STATUS status = HWQ_SUCCESS;
  // Firmware that already beats is left running. Starting it again would reset D1 and cost at
  // least the 690 ms wait in _HwqKrosk10gbPhyFw.
  if (!_HwqKroskCheckPhyFwHeartbeat(handle)) {
    status = _HwqKrosk10gbPhyFw(handle);
    if (status != HWQ_SUCCESS) return status;
  }
  const uint32_t d3 = KroskDevice(handle, 3);
  for (uint32_t poll = 0; poll < kKroskFirmwareStatePolls; ++poll) {
    const uint16_t state = KroskReadEx(handle, d3, 0xD7FD);
    // Only a zero on the very first poll triggers the two writes, which raise and then drop bit 7
    // of 0xE854. The next poll follows without a delay, and later zeros are treated as plain not
    // ready.
    if (poll == 0 && state == 0) {
      (void)KroskWriteEx(handle, d3, 0xE854, 0x00C0);
      (void)KroskWriteEx(handle, d3, 0xE854, 0x0040);
      continue;
    }
    if (state >= kKroskFirmwareReady) {
      status = HWQ_SUCCESS;
      break;
    }
    // Set on each unready pass so that running out of polls leaves a failure behind; only the
    // ready branch turns it back into success.
    status = HWQ_ADAPTER_INIT_FAILED;
    HwqDelayMilliseconds(10);
  }
  if (status != HWQ_SUCCESS) return status;
  const uint32_t d1 = KroskDevice(handle, 1);
  (void)KroskWriteEx(handle, d1, 0xD003, 0x0000);
  (void)KroskWriteEx(handle, d1, 0xF00D, 0x00FE);
  (void)KroskWriteEx(handle, d1, 0xF00E, 0x0032);
  (void)KroskWriteEx(handle, d1, 0xF00F, 0x0002);
  (void)KroskWriteEx(handle, d1, 0xC314, 0x0063);
  return HWQ_SUCCESS;
}

// Start-up for type 9. Unlike KroskTenGigabitStart it runs the table even when the firmware is
// already beating, because the loopback choice is one of the table's values (D3 register 0x26) and
// takes effect only through a new run.
HWQ_STATUS KroskTypeNineScript(HWQ_ADAPTER_HANDLE handle) {
  const uint16_t loopback = KroskContext(handle)->PhyLoopbackRequested != 0 ? 0x0E03 : 0x0E00;
  const KroskPhyWrite script[] = {
      {1, 0x0000, 0x8000}, {1, 0xC300, 0x0000}, {1, 0xC302, 0x000C}, {1, 0xC316, 0x000A},
      {1, 0xC318, 0x0052}, {1, 0xC31A, 0x0080}, {3, 0x0026, loopback}, {1, 0xC319, 0x0010},
      {3, 0x0027, 0x0013}, {1, 0xD006, 0x0007}, {1, 0xD007, 0x000A}, {1, 0xD008, 0x0009},
      {3, 0x0028, 0xA528}, {3, 0x0022, 0x406D}, {3, 0x0023, 0x0020}, {1, 0xC300, 0x0002},
      {1, 0xD006, 0x000B}, {1, 0xD007, 0x0003}, {1, 0xD008, 0x0004},
  };
  KroskRunScript(handle, script, sizeof(script) / sizeof(script[0]));
  HwqDelayMilliseconds(10);
  // The heartbeat is tested up to 12 times with 11 pauses of 100 ms between. As each test itself
  // waits 10 ms, failure is reported after roughly 1.2 s.
  for (uint32_t wait = 1; !_HwqKroskCheckPhyFwHeartbeat(handle); ++wait) {
    if (wait > 11) return HWQ_ADAPTER_INIT_FAILED;
    HwqDelayMilliseconds(100);
  }
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

// Fills the PHY fields of the context once; a nonzero PhyType makes later calls return without
// reading the EEPROM. The access functions depend on Clause22Access and PhyAddress from here, so
// this has to run before the first frame is built.
HWQ_STATUS _HwqKroskIdentifyPhy(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering Function _HwqKroskIdentifyPhy.\n");
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_STATUS status = HWQ_SUCCESS;
  if (context->PhyType == 0) {
    const uint32_t s = _HwqKroskGetEepromSectionStartOffset(Handle, 2);
    // Each EEPROM word serves two ports, the even port in the high byte. With 0x0402 in the first
    // word, port 0 has type 4 and port 1 has type 2; ports 2 and 3 use the next word. The PHY
    // addresses at offset 56 are packed the same way.
    const uint32_t pair = context->Port >= 2 ? 1 : 0;
    const bool high = context->Port % 2 == 0;
    uint16_t word = 0;
    status = HwqReadEeprom16(Handle, s + 12 + pair, &word);
    if (status == HWQ_SUCCESS) {
      uint32_t type = high ? word >> 8 : word & 0xFF;
      // Both flags are taken from the raw byte, before it is capped at 10. A byte of 0xFF gives
      // TenGigabitPhy 1, Clause22Access 0 and PhyType 10.
      context->TenGigabitPhy = (type == 4 || type == 8 || type > 8) ? 1 : 0;
      context->Clause22Access = (type == 2 || type == 5) ? 1 : 0;
      context->PhyType = type > 10 ? 10 : type;
      const HWQ_STATUS address = HwqReadEeprom16(Handle, s + 56 + pair, &word);
      if (address == HWQ_SUCCESS)
        context->PhyAddress = high ? word >> 8 : word & 0xFF;
      else
        status = address;
    }
  }
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "_HwqKroskIdentifyPhy: Phy identified as PHY TYPE %d.\n",
                context->PhyType);
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "_HwqKroskIdentifyPhy: Phy address set to %d.\n",
                context->PhyAddress);
  return status;
}

// Waits for bit 0 of the MDIO status and acknowledges it by writing 1 back. It must follow each
// clause-45 command, since a completion left unacknowledged would end the next wait before its own
// frame was done.
HWQ_STATUS _HwqKroskCheckPhyInterruptStatus(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering Function _HwqKroskCheckPhyInterruptStatus.\n");
  uint32_t value = 0;
  for (uint32_t i = 0; i < kKroskMdioPolls; ++i) {
    value = KroskReadIndirect(Handle, kreg::kMdioStatus);
    if ((value & 1) != 0) {
      KroskWriteIndirect(Handle, kreg::kMdioStatus, 1);
      break;
    }
    HwqDelayMicroseconds(1);
  }
  // A completion that never came is a time-out, not a success.
  if ((value & 1) == 0) {
    HwqDebugPrint(HWQ_KROSK_TRACE_ERROR, "PHY Not Responding, interrupt Status = 0x%X.\n", value);
    return HWQ_TIMEOUT_ERROR;
  }
  return HWQ_SUCCESS;
}

// A clause-45 read takes two frames, one that sets the register address and one that fetches the
// data. Value is written only when both complete, so on a time-out the caller keeps its old
// contents.
HWQ_STATUS _HwqKroskReadPhyRegisterClause45(HWQ_ADAPTER_HANDLE Handle, uint32_t Device,
                                            uint32_t Register, uint16_t* Value) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering Function _HwqKroskReadPhyRegisterClause45.\n");
  const uint32_t a = KroskContext(Handle)->PhyAddress;
  // The frame holds the opcode at bit 28, the PHY address at bit 23, the device at bit 18, the
  // turnaround at bit 16 and the register below. PHY 1, device 1, register 0xC302 gives
  // 0x0086C302. The fields are ORed, so Register must fit in 16 bits.
  KroskWriteIndirect(Handle, kreg::kMdioCommand, Device << 18 | 0x20000 | a << 23 | Register);
  HWQ_STATUS status = _HwqKroskCheckPhyInterruptStatus(Handle);
  if (status != HWQ_SUCCESS) return status;
  // Opcode 3 (read) repeats address and device but leaves the low half free, where the PHY's
  // answer is then found in the same command register. For the example above the frame is
  // 0x30860000.
  KroskWriteIndirect(Handle, kreg::kMdioCommand, Device << 18 | 0x30020000 | a << 23);
  status = _HwqKroskCheckPhyInterruptStatus(Handle);
  if (status != HWQ_SUCCESS) return status;
  *Value = static_cast<uint16_t>(KroskReadIndirect(Handle, kreg::kMdioCommand));
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "_HwqKroskReadPhyRegisterClause45 returned value %d.\n",
                *Value);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqKroskWritePhyRegisterClause45(HWQ_ADAPTER_HANDLE Handle, uint32_t Device,
                                             uint32_t Register, uint16_t Value) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering Function _HwqKroskWritePhyRegisterClause45.\n");
  const uint32_t a = KroskContext(Handle)->PhyAddress;
  // The same address frame as for a read. If it times out the data frame is not sent, as the value
  // could land in whatever register was addressed before.
  KroskWriteIndirect(Handle, kreg::kMdioCommand, Device << 18 | 0x20000 | a << 23 | Register);
  const HWQ_STATUS status = _HwqKroskCheckPhyInterruptStatus(Handle);
  if (status != HWQ_SUCCESS) return status;
  KroskWriteIndirect(Handle, kreg::kMdioCommand, Device << 18 | 0x10020000 | a << 23 | Value);
  return _HwqKroskCheckPhyInterruptStatus(Handle);
}

// Clause 22 needs a single frame, as the register number fits in the frame itself. There is no
// completion check here: the function waits a fixed 3 ms and returns success whatever the PHY did.
HWQ_STATUS _HwqKroskReadPhyRegisterClause22(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                            uint16_t* Value) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering Function _HwqKroskReadPhyRegisterClause22.\n");
  const uint32_t a = KroskContext(Handle)->PhyAddress;
  // The register number takes the five bits from bit 18, so 31 is the highest that does not run
  // into the PHY address. PHY 1, register 4 gives 0x60920000.
  KroskWriteIndirect(Handle, kreg::kMdioCommand, 0x60000000 | a << 23 | Register << 18 | 0x20000);
  HwqDelayMilliseconds(3);
  *Value = static_cast<uint16_t>(KroskReadIndirect(Handle, kreg::kMdioCommand));
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqKroskWritePhyRegisterClause22(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                             uint16_t Value) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering Function _HwqKroskWritePhyRegisterClause22.\n");
  const uint32_t a = KroskContext(Handle)->PhyAddress;
  // The write form has opcode 1 in place of 2 and carries the value in the low half. The pause
  // after it keeps the next command from following before the frame has had time to go out.
  KroskWriteIndirect(Handle, kreg::kMdioCommand,
                     0x50000000 | a << 23 | Register << 18 | 0x20000 | Value);
  HwqDelayMilliseconds(3);
  return HWQ_SUCCESS;
}

// Running firmware keeps changing D3 register 0xD7EE, so two samples 10 ms apart must differ.
// Callers that poll this must count those 10 ms in their own timing.
bool _HwqKroskCheckPhyFwHeartbeat(HWQ_ADAPTER_HANDLE Handle) {
  const uint32_t d3 = KroskDevice(Handle, 3);
  const uint16_t first = KroskReadEx(Handle, d3, 0xD7EE);
  HwqDelayMilliseconds(10);
  const uint16_t second = KroskReadEx(Handle, d3, 0xD7EE);
  if (first == second) return false;
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "HeartBeat found\n");
  return true;
}

HWQ_STATUS _HwqKrosk10gbPhyFw(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering Function _HwqKrosk10gbPhyFw.\n");
  const uint32_t type = KroskContext(Handle)->PhyType;
  const bool four_or_eight = type == 4 || type == 8;
  // Types 4 and 8 share one set of three values; of the types _HwqKroskResetPhy sends this way,
  // type 3 takes the other set. The table begins with the D1 reset, so the settings after it are
  // not lost to that reset.
  const KroskPhyWrite script[] = {
      {1, 0x0000, 0x8000},
      {1, 0xC300, 0x0000},
      {1, 0xC316, 0x000A},
      {1, 0xC318, 0x0052},
      {1, 0xC302, static_cast<uint16_t>(four_or_eight ? 0x000C : 0x0004)},
      {1, 0xC319, static_cast<uint16_t>(four_or_eight ? 0x0008 : 0x0038)},
      {3, 0x0027, static_cast<uint16_t>(four_or_eight ? 0x0001 : 0x0013)},
      {1, 0xC31A, 0x0098},
      {3, 0x0026, 0x0E00},
      {1, 0xD006, 0x0007},
      {1, 0xD007, 0x000A},
      {1, 0xD008, 0x0009},
      {3, 0x0028, 0xA528},
      {1, 0xC300, 0x0002},
  };
  KroskRunScript(Handle, script, sizeof(script) / sizeof(script[0]));
  HwqDelayMilliseconds(690);
  // Each try costs 1 ms plus the 10 ms of the heartbeat test, so after the fixed 690 ms the
  // firmware has about 110 ms more before the start counts as failed.
  for (uint32_t i = 0; i < 10; ++i) {
    HwqDelayMilliseconds(1);
    if (_HwqKroskCheckPhyFwHeartbeat(Handle)) return HWQ_SUCCESS;
  }
  return HWQ_ADAPTER_INIT_FAILED;
}

HWQ_STATUS _HwqKrosk1gbPhyFw(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering Function _HwqKrosk1gbPhyFw.\n");
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  const uint32_t mode = KroskBank(context, kreg::kInterfaceMode);
  // Replaces the three-bit field at bits 2 to 4 with 1 and leaves the other bits alone: 0x1B
  // becomes 0x07. The register comes from the port's own bank.
  KroskWriteIndirect(Handle, mode, (KroskReadIndirect(Handle, mode) & ~0x1Cu) | 0x4);
  (void)KroskRead22(Handle, 1);
  (void)HwqWritePhyRegister16(Handle, 23, 0xB000);
  const HWQ_STATUS status = KroskResetPhyCore(Handle);
  if (status != HWQ_SUCCESS) return status;
  // This and the advertisement writes below follow the reset because a software reset restores
  // such registers to defaults. The mask 0x3C1F drops the 10 and 100 Mb abilities (bits 5 to 9)
  // from register 4, and 0xFEFF drops half-duplex gigabit (bit 8) from register 9.
  KroskRestartAutoNeg(Handle);
  (void)KroskRead22(Handle, 25);
  (void)HwqWritePhyRegister16(Handle, 25, 0xFFEE);
  (void)KroskRead22(Handle, 25);
  (void)HwqWritePhyRegister16(Handle, 4,
                              static_cast<uint16_t>((KroskRead22(Handle, 4) & 0x3C1F) | 0xC000));
  (void)KroskRead22(Handle, 4);
  (void)HwqWritePhyRegister16(Handle, 9, static_cast<uint16_t>(KroskRead22(Handle, 9) & 0xFEFF));
  (void)KroskRead22(Handle, 9);
  return HWQ_SUCCESS;
}

// The 10 Gb set-up writes the interface mode into indirect 0x2004 itself, whatever the port.
HWQ_STATUS _HwqKroskInitializePhy(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering Function _HwqKroskInitializePhy.\n");
  (void)_HwqKroskIdentifyPhy(Handle);
  // The identification result is not checked; a type that is still 0 matches neither branch and
  // the call succeeds without touching the device.
  const uint32_t type = KroskContext(Handle)->PhyType;
  // Only the interface mode is set for these types. Their firmware start, where they have one, is
  // left to _HwqKroskResetPhy. A mode of 0x0A becomes 0x17: bits 2 to 4 are replaced, bit 0 is set
  // and bit 1 is kept.
  if (type >= 4 && type <= 9) {
    KroskWriteIndirect(Handle, kreg::kInterfaceMode,
                       (KroskReadIndirect(Handle, kreg::kInterfaceMode) & ~0x1Cu) | 0x15);
  }
  if (type == 2) return _HwqKrosk1gbPhyFw(Handle);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqKroskResetPhy(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering Function _HwqKroskResetPhy.\n");
  // The type is used as found and not looked up here, so identification must have run before.
  // Types without a case, 0 included, need no work and report success.
  switch (KroskContext(Handle)->PhyType) {
    case 3:
    case 4:
    case 8:
      return KroskTenGigabitStart(Handle);
    case 2:
      return _HwqKrosk1gbPhyFw(Handle);
    case 9:
      return KroskTypeNineScript(Handle);
    default:
      return HWQ_SUCCESS;
  }
}

uint32_t _HwqKroskGetPhyAddress(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  return context != nullptr ? context->PhyAddress : 0;
}

HWQ_STATUS _HwqKroskGetPhyId(HWQ_ADAPTER_HANDLE Handle, uint32_t* Id) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering function _HwqKroskGetPhyId.\n");
  if (!_HwqKroskIsValid(Handle) || Id == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  (void)_HwqKroskIdentifyPhy(Handle);
  // A zero identifier means not read yet, so the PHY is asked once and the context answers from
  // then on. Other types skip the read and get the stored value.
  if (context->PhyIdentifier == 0 && context->PhyType >= 4 && context->PhyType <= 9) {
    const uint16_t high = KroskReadEx(Handle, 1, 2);
    const uint16_t low = KroskReadEx(Handle, 1, 3);
    // The low four bits of register 3 are the revision and are kept apart, so the identifier is
    // the same across revisions. Reads of 0x1234 and 0x5678 give identifier 0x12345670 and
    // revision 8.
    context->PhyIdentifier = uint32_t{high} << 16 | (low & 0xFFF0u);
    context->PhyRevision = low & 0xFu;
  }
  *Id = context->PhyIdentifier;
  return HWQ_SUCCESS;
}

// The form without a device argument means device 1 on clause-45 PHYs. Clause-22 PHYs have no
// device numbers, so nothing is lost there.
HWQ_STATUS _HwqKroskReadPhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                      uint16_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  KroskIdentifyIfNeeded(Handle);
  if (KroskContext(Handle)->Clause22Access != 0)
    return _HwqKroskReadPhyRegisterClause22(Handle, Register, Value);
  return _HwqKroskReadPhyRegisterClause45(Handle, 1, Register, Value);
}

HWQ_STATUS _HwqKroskReadPhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Device,
                                        uint32_t Register, uint16_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  // This read returns an identification error to the caller, whereas the other three access
  // functions carry on and let the frame itself succeed or fail.
  if (KroskContext(Handle)->PhyType == 0) {
    const HWQ_STATUS status = _HwqKroskIdentifyPhy(Handle);
    if (status != HWQ_SUCCESS) return status;
  }
  if (KroskContext(Handle)->Clause22Access != 0)
    return _HwqKroskReadPhyRegisterClause22(Handle, Register, Value);
  return _HwqKroskReadPhyRegisterClause45(Handle, Device, Register, Value);
}

HWQ_STATUS _HwqKroskWritePhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                       uint16_t Value) {
  KroskIdentifyIfNeeded(Handle);
  if (KroskContext(Handle)->Clause22Access != 0)
    return _HwqKroskWritePhyRegisterClause22(Handle, Register, Value);
  return _HwqKroskWritePhyRegisterClause45(Handle, 1, Register, Value);
}

HWQ_STATUS _HwqKroskWritePhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Device,
                                         uint32_t Register, uint16_t Value) {
  KroskIdentifyIfNeeded(Handle);
  // Device is ignored on this path. Register numbers must then be clause-22 ones, below 32.
  if (KroskContext(Handle)->Clause22Access != 0)
    return _HwqKroskWritePhyRegisterClause22(Handle, Register, Value);
  return _HwqKroskWritePhyRegisterClause45(Handle, Device, Register, Value);
}

}  // extern "C"
