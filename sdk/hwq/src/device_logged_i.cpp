// Public slot functions that report their outcome through the debug print: register, PHY,
// EEPROM and firmware access, and the functions that print an entry line.
#include "hwq_dispatch.h"

namespace {
// Short name for the status text, used in the EEPROM failure lines below. HwqGetFirmwareVersion
// has a parameter called Text that hides it, so that function calls _HwqStatusTextForPrint
// directly.
const char* Text(HWQ_STATUS status) {
  return _HwqStatusTextForPrint(status);
}
}  // namespace

extern "C" {

// MAC registers.
HWQ_STATUS HwqReadMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value) {
  // The macro takes the slot name, a status, a condition that marks the call as bad, and then the
  // arguments for the slot, handle first. A new pointer argument needs its null test added to that
  // condition.
  HWQ_STATUS status = HWQ_SLOT_CHECKED(ReadMacRegister32, HWQ_INVALID_PARAMETER, Value == nullptr,
                                       Handle, Offset, Value);
  // Only a successful read is printed, because *Value is dereferenced here and after a failure the
  // pointer may be null or the value unset. A failed MAC access gets no line from these functions,
  // so the returned status is its only trace.
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(0x2, "Read  MAC Register offset 0x%08x = 0x%08x\n", Offset, *Value);
  }
  return status;
}
// The width is not an argument: it lies in the choice of slot and in the type of Value, which must
// stay matched.
HWQ_STATUS HwqReadMacRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value) {
  HWQ_STATUS status = HWQ_SLOT_CHECKED(ReadMacRegister16, HWQ_INVALID_PARAMETER, Value == nullptr,
                                       Handle, Offset, Value);
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(0x2, "Read MAC Register (16-bit) offset 0x%08x = 0x%04x\n", Offset, *Value);
  }
  return status;
}
HWQ_STATUS HwqReadMacRegister8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value) {
  HWQ_STATUS status = HWQ_SLOT_CHECKED(ReadMacRegister8, HWQ_INVALID_PARAMETER, Value == nullptr,
                                       Handle, Offset, Value);
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(0x2, "Read MAC Register (8-bit) offset 0x%08x = 0x%02x\n", Offset, *Value);
  }
  return status;
}
// The value is passed by copy, so there is no pointer to test and the plain HWQ_SLOT form is
// enough. MAC writes print under 0x4 and MAC reads under 0x2, which keeps the two directions
// apart.
HWQ_STATUS HwqWriteMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) {
  HWQ_STATUS status = HWQ_SLOT(WriteMacRegister32, Handle, Offset, Value);
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(0x4, "Write MAC Register offset 0x%08x = 0x%08x\n", Offset, Value);
  }
  return status;
}
HWQ_STATUS HwqWriteMacRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value) {
  HWQ_STATUS status = HWQ_SLOT(WriteMacRegister16, Handle, Offset, Value);
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(0x4, "Write MAC Register (16-bit) offset 0x%08x = 0x%04x\n", Offset, Value);
  }
  return status;
}
HWQ_STATUS HwqWriteMacRegister8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value) {
  HWQ_STATUS status = HWQ_SLOT(WriteMacRegister8, Handle, Offset, Value);
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(0x4, "Write MAC Register (8-bit) offset 0x%08x = 0x%02x\n", Offset, Value);
  }
  return status;
}
// Prints nothing on either outcome, unlike the MAC functions above; the status goes straight back
// to the caller.
HWQ_STATUS HwqReadIndirectRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                     uint32_t* Value) {
  return HWQ_SLOT_CHECKED(ReadIndirectRegister32, HWQ_INVALID_PARAMETER, Value == nullptr, Handle,
                          Register, Value);
}
HWQ_STATUS HwqWriteIndirectRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                      uint32_t Value) {
  // With no pointer to test, the condition is the constant false. What this form adds over
  // HWQ_SLOT is the status named in the call.
  return HWQ_SLOT_CHECKED(WriteIndirectRegister32, HWQ_INVALID_PARAMETER, false, Handle, Register,
                          Value);
}

// PHY and mPHY registers.
HWQ_STATUS HwqReadPhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t* Value) {
  // The PHY reads name HWQ_INVALID_ADAPTER_HANDLE where the MAC reads name HWQ_INVALID_PARAMETER.
  // Keep that difference in mind when one wrapper is copied to make another.
  HWQ_STATUS status = HWQ_SLOT_CHECKED(ReadPhyRegister16, HWQ_INVALID_ADAPTER_HANDLE,
                                       Value == nullptr, Handle, Register, Value);
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(0x80, "Read PHY Register offset 0x%08x = 0x%04x\n", Register, *Value);
  } else {
    // A failed PHY access is printed too, unlike a failed MAC access. The line leaves out *Value,
    // which may be null or unset here, and the status, so the reason for the failure is found only
    // in the return value.
    HwqDebugPrint(0x80, "FAILED to read PHY Register offset 0x%08x\n", Register);
  }
  return status;
}
HWQ_STATUS HwqReadPhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Register,
                                  uint16_t* Value) {
  // The page goes to the slot ahead of the register, and both are printed, since a register number
  // alone does not identify a paged register.
  HWQ_STATUS status = HWQ_SLOT_CHECKED(ReadPhyRegister16Ex, HWQ_INVALID_ADAPTER_HANDLE,
                                       Value == nullptr, Handle, Page, Register, Value);
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(0x80, "Read PHY Register page 0x%04x, offset 0x%08x = 0x%04x\n", Page, Register,
                  *Value);
  } else {
    HwqDebugPrint(0x80, "FAILED to read PHY Register page 0x%04x, offset 0x%08x\n", Page, Register);
  }
  return status;
}
HWQ_STATUS HwqReadMphyRegister(HWQ_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t* Value) {
  HWQ_STATUS status = HWQ_SLOT_CHECKED(ReadMphyRegister, HWQ_INVALID_ADAPTER_HANDLE,
                                       Value == nullptr, Handle, Register, Value);
  if (status == HWQ_SUCCESS) {
    // Prints under the same 0x80 as the PHY reads, so only the word mPHY in the text tells the
    // lines apart.
    HwqDebugPrint(0x80, "Read mPHY Register offset 0x%08x = 0x%04x\n", Register, *Value);
  } else {
    HwqDebugPrint(0x80, "FAILED to read mPHY Register offset 0x%08x\n", Register);
  }
  return status;
}
HWQ_STATUS HwqWritePhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register, uint16_t Value) {
  HWQ_STATUS status = HWQ_SLOT(WritePhyRegister16, Handle, Register, Value);
  if (status == HWQ_SUCCESS) {
    // PHY writes print under 0x100 and PHY reads under 0x80, each for both outcomes.
    HwqDebugPrint(0x100, "Write PHY Register offset 0x%08x = 0x%04x\n", Register, Value);
  } else {
    HwqDebugPrint(0x100, "FAILED to Write PHY Register offset 0x%08x\n", Register);
  }
  return status;
}
HWQ_STATUS HwqWritePhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Register,
                                   uint16_t Value) {
  HWQ_STATUS status = HWQ_SLOT(WritePhyRegister16Ex, Handle, Page, Register, Value);
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(0x100, "Write PHY Register page 0x%04x, offset 0x%08x = 0x%04x\n", Page, Register,
                  Value);
  } else {
    HwqDebugPrint(0x100, "FAILED to Write PHY Register page 0x%04x, offset 0x%08x\n", Page,
                  Register);
  }
  return status;
}
HWQ_STATUS HwqWriteMphyRegister(HWQ_ADAPTER_HANDLE Handle, uint32_t Register, uint32_t Value,
                                uint8_t Option) {
  HWQ_STATUS status = HWQ_SLOT(WriteMphyRegister, Handle, Register, Value, Option);
  if (status == HWQ_SUCCESS) {
    // Value has 32 bits here, against 16 in HwqReadMphyRegister. %04x sets a minimum width and not
    // a limit: 0x12 prints as 0x0012 and 0x12345 prints in full. Option goes to the slot but is
    // not printed.
    HwqDebugPrint(0x100, "Write mPHY Register offset 0x%08x = 0x%04x\n", Register, Value);
  } else {
    HwqDebugPrint(0x100, "FAILED to Write mPHY Register offset 0x%08x\n", Register);
  }
  return status;
}
HWQ_STATUS HwqLoadMphySettingsFromNvm(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(0x10000, "Enter HwqSetMphyGbeMode function\n");
  return HWQ_SLOT_CHECKED(LoadMphySettingsFromNvm, HWQ_INVALID_PARAMETER, false, Handle);
}
HWQ_STATUS HwqSetMphyGbeMode(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(0x10000, "Enter HwqSetMphyGbeMode function\n");
  // The outcome is not printed, so a failure shows only in the returned status.
  return HWQ_SLOT_CHECKED(SetMphyGbeMode, HWQ_INVALID_PARAMETER, false, Handle);
}
HWQ_STATUS HwqSetMphyLoopback(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(0x10000, "Enter HwqSetMphyGbeMode function\n");
  return HWQ_SLOT_CHECKED(SetMphyLoopback, HWQ_INVALID_PARAMETER, false, Handle);
}

// EEPROM words and buffers.
HWQ_STATUS HwqReadEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value) {
  // HwqGetAdapterName reads word 3 through this function, so a name query for the OEM board can
  // leave an EEPROM line in the debug output.
  HWQ_STATUS status = HWQ_SLOT_CHECKED(ReadEeprom16, HWQ_INVALID_ADAPTER_HANDLE, Value == nullptr,
                                       Handle, Offset, Value);
  if (status == HWQ_SUCCESS) {
    // The word number is hexadecimal in this line and decimal in the failure line: word 16 shows
    // as 0x0010 here and as 16 there.
    HwqDebugPrint(0x40000, "Read 0x%04x from word 0x%04x\n", *Value, Offset);
  } else {
    // EEPROM failures carry the status both as eight hex digits and as text, so the line explains
    // itself without the caller's help.
    HwqDebugPrint(0x40000, "Read from word %d failed code %08x %s\n", Offset, status, Text(status));
  }
  return status;
}
HWQ_STATUS HwqWriteEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value) {
  HWQ_STATUS status = HWQ_SLOT(WriteEeprom16, Handle, Offset, Value);
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(0x40000, "Wrote 0x%04x to word %d\n", Value, Offset);
  } else {
    HwqDebugPrint(0x40000, "Write to word %d failed code %08x %s\n", Offset, status, Text(status));
  }
  return status;
}
HWQ_STATUS HwqReadEepromBuffer16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Words,
                                 uint16_t* Buffer) {
  // A request for zero words stands in the same condition as a null buffer, so it counts as a bad
  // call and not as an empty read.
  HWQ_STATUS status =
      HWQ_SLOT_CHECKED(ReadEepromBuffer16, HWQ_INVALID_ADAPTER_HANDLE,
                       Words == 0 || Buffer == nullptr, Handle, Offset, Words, Buffer);
  if (status == HWQ_SUCCESS) {
    // Only the count and the start are printed, not the words themselves. %04d pads the count with
    // zeros, so 5 words show as 0005.
    HwqDebugPrint(0x40000, "Read %04d words from offset 0x%04x\n", Words, Offset);
  } else {
    HwqDebugPrint(0x40000, "Read from offset 0x%04x failed code %08x %s", Offset, status,
                  Text(status));
  }
  return status;
}
HWQ_STATUS HwqWriteEepromBuffer16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Words,
                                  uint16_t* Buffer) {
  // Buffer is not const although this is a write, so a caller with constant data cannot pass it as
  // it stands. The bad-call condition is the same as for the buffer read.
  HWQ_STATUS status =
      HWQ_SLOT_CHECKED(WriteEepromBuffer16, HWQ_INVALID_ADAPTER_HANDLE,
                       Words == 0 || Buffer == nullptr, Handle, Offset, Words, Buffer);
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(0x40000, "Writen buffer of %04d words from offset 0x%04x\n", Words, Offset);
  } else {
    HwqDebugPrint(0x40000, "Write buffer from offset 0x%04x failed code %08x %s", Offset, status,
                  Text(status));
  }
  return status;
}
HWQ_STATUS HwqReadETrackId(HWQ_ADAPTER_HANDLE Handle, uint32_t* ETrackId) {
  HWQ_STATUS status = HWQ_SLOT_CHECKED(ReadETrackId, HWQ_INVALID_ADAPTER_HANDLE,
                                       ETrackId == nullptr, Handle, ETrackId);
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(0x40000, "Read ETrackId: 0x%08x\n", *ETrackId);
  } else {
    HwqDebugPrint(0x40000, "Read ETrackId failed code %08x %s", status, Text(status));
  }
  return status;
}
HWQ_STATUS HwqWriteETrackId(HWQ_ADAPTER_HANDLE Handle, uint32_t ETrackId) {
  HWQ_STATUS status = HWQ_SLOT(WriteETrackId, Handle, ETrackId);
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(0x40000, "Wrote ETrackId 0x%08X\n", ETrackId);
  } else {
    // The failure line gives the status but not the id that was to be written.
    HwqDebugPrint(0x40000, "Write ETrackId failed code %08X %s", status, Text(status));
  }
  return status;
}

// Firmware.
HWQ_STATUS HwqGetFirmwareVersion(HWQ_ADAPTER_HANDLE Handle, char* Text) {
  // No length goes with the buffer, so the caller must provide room for whatever the slot writes.
  HWQ_STATUS status = HWQ_SLOT_CHECKED(GetFirmwareVersion, HWQ_INVALID_ADAPTER_HANDLE,
                                       Text == nullptr, Handle, Text);
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(0x10000, "Firmware version read successfully\n");
  } else {
    // 0x810000 is the 0x10000 of the success line with 0x800000 added, so failures print under a
    // value of their own.
    HwqDebugPrint(0x810000, "Firmware version read failed with status code %d: %s\n", status,
                  _HwqStatusTextForPrint(status));
  }
  return status;
}
HWQ_STATUS HwqGetFirmwareStatus(HWQ_ADAPTER_HANDLE Handle, uint32_t* FirmwareStatus) {
  HWQ_STATUS status = HWQ_SLOT_CHECKED(GetFirmwareStatus, HWQ_INVALID_ADAPTER_HANDLE,
                                       FirmwareStatus == nullptr, Handle, FirmwareStatus);
  if (status == HWQ_SUCCESS) {
    // The value read is not printed. Keep the two apart: status is the outcome of this call, while
    // *FirmwareStatus is what was read.
    HwqDebugPrint(0x10000, "Firmware status read successfully.\n");
  } else {
    HwqDebugPrint(0x810000, "Firmware status read failed with status code %d: %s\n", status,
                  _HwqStatusTextForPrint(status));
  }
  return status;
}

// Functions that print an entry line first.
HWQ_STATUS HwqReadThermalData(HWQ_ADAPTER_HANDLE Handle, HWQ_THERMAL_DATA* Data) {
  // The entry line comes before any check, so it appears for a null Data or a bad handle as well.
  // No outcome line follows it.
  HwqDebugPrint(0x10000, "Enter HwqReadThermalData function\n");
  return HWQ_SLOT_CHECKED(ReadThermalData, HWQ_INVALID_PARAMETER, Data == nullptr, Handle, Data);
}
HWQ_STATUS HwqVerifyFlash(HWQ_ADAPTER_HANDLE Handle, uint32_t StartOffset, uint8_t* Image,
                          uint32_t Size, uint32_t* DifferenceOffset,
                          HWQ_PROGRESS_CALLBACK Progress) {
  HwqDebugPrint(0x10000, "Enter HwqVerifyFlash function\n");
  // Only Image is in the condition. Size, DifferenceOffset and Progress reach the slot as the
  // caller gave them, so the slot decides how a zero size or a null pointer is treated.
  return HWQ_SLOT_CHECKED(VerifyFlash, HWQ_INVALID_ADAPTER_HANDLE, Image == nullptr, Handle,
                          StartOffset, Image, Size, DifferenceOffset, Progress);
}
uint32_t HwqGetEepromFlashSize(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(0x10000, "Enter HwqGetEepromFlashSize function\n");
  // The result is a number and not an HWQ_STATUS, so the value form of the macro is used with the
  // type spelled out. A caller gets no status that would explain a failure.
  return HWQ_SLOT_VALUE(uint32_t, GetEepromFlashSize, 0, 0, Handle);
}
HWQ_STATUS HwqAddUdpTunnel(HWQ_ADAPTER_HANDLE Handle, uint16_t Port, uint8_t Kind, uint8_t* Index) {
  HwqDebugPrint(0x10000, "Enter HwqAddUdpTunnel function\n");
  // The plain form takes no condition, so Index reaches the slot as given.
  return HWQ_SLOT(AddUdpTunnel, Handle, Port, Kind, Index);
}
HWQ_STATUS HwqDelUdpTunnel(HWQ_ADAPTER_HANDLE Handle, uint8_t Index) {
  HwqDebugPrint(0x10000, "Enter HwqDelUdpTunnel function\n");
  return HWQ_SLOT(DelUdpTunnel, Handle, Index);
}

}  // extern "C"
