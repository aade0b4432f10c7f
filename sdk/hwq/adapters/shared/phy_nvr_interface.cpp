// The NVR PHY's flash interface: its configuration, commands and waits, the flash's status byte,
// write enable, ownership of the interface (acquire, release, preparation) and the flash's
// identification.
#include "phy_nvr_internal.h"

namespace {

// Fields of the configuration register: the data count in bits 8 to 10, the dummy count in bits 4
// to 6 and the address count in bits 0 and 1.
constexpr uint32_t kNvrConfigData = 0x0700, kNvrConfigDummy = 0x0070, kNvrConfigAddress = 0x0003;
// The pauses add up to 300 x 10 ms = 3 s for an interface that stays busy.
constexpr uint32_t kNvrBusyPolls = 300, kNvrBusyPollMs = 10;
constexpr uint32_t kNvrCommandPolls = 500, kNvrCommandPollMs = 1;
// Command words that bring data back begin with 0x80 and are run as reads; those that begin with
// 0xC0 are not. All of them have bit 15 set, the bit whose clearing marks the end of a command.
constexpr uint16_t kStatusCommand = 0x8005, kPageStatusCommand = 0x80D7;
constexpr uint16_t kWriteEnableCommand = 0xC006, kWriteDisableCommand = 0xC004;
constexpr uint16_t kIdentifyCommand = 0x809F, kPageSizeCommand = 0xC03D;
constexpr uint8_t kWriteEnableLatch = 0x02;

// The message is passed through "%s" so that a percent sign in it can't be taken as a format.
// NvrRead does the same.
HWQ_STATUS NvrWrite(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint16_t value, const char* error) {
  const HWQ_STATUS status = HwqWritePhyRegister16Ex(handle, HWQ_NVR_DEVICE, reg, value);
  if (status != HWQ_SUCCESS) HwqDebugPrint(HWQ_NVR_ERROR, "%s", error);
  return status;
}

HWQ_STATUS NvrRead(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint16_t* value, const char* error) {
  const HWQ_STATUS status = HwqReadPhyRegister16Ex(handle, HWQ_NVR_DEVICE, reg, value);
  if (status != HWQ_SUCCESS) HwqDebugPrint(HWQ_NVR_ERROR, "%s", error);
  return status;
}

}  // namespace

extern "C" {

// Changes only the three count fields and keeps the other bits as read. Data 4, Dummy 1, Address 3
// gives 0x0413 in those fields. The setting stays until the next call, so each command sequence
// must set its own.
HWQ_STATUS _HwqNvrPhyChangeConfig(HWQ_ADAPTER_HANDLE Handle, uint32_t Data, uint32_t Dummy,
                                  uint32_t Address) {
  uint16_t config = 0;
  HWQ_STATUS status = NvrRead(Handle, HWQ_NVR_CONFIG, &config,
                              "Can't read PHY NVR configuration register 1.\n");
  if (status != HWQ_SUCCESS) return status;
  config = static_cast<uint16_t>(
      (config & ~(kNvrConfigData | kNvrConfigDummy | kNvrConfigAddress)) | (Data & 7) << 8 |
      (Dummy & 7) << 4 | (Address & 3));
  return NvrWrite(Handle, HWQ_NVR_CONFIG, config,
                  "Can't write PHY NVR configuration register 1.\n");
}

// A failed register read counts as busy, so no command is started on an interface whose state is
// unknown.
bool _HwqNvrPhyIsNvrBusy(HWQ_ADAPTER_HANDLE Handle) {
  uint16_t control = 0;
  if (HwqReadPhyRegister16Ex(Handle, HWQ_NVR_DEVICE, HWQ_NVR_CONTROL, &control) != HWQ_SUCCESS)
    return true;
  return (control & HWQ_NVR_BUSY) != 0;
}

// Because a failed read looks busy, a PHY that doesn't answer is reported as HWQ_TIMEOUT_ERROR,
// not with its register error.
HWQ_STATUS _HwqNvrPhyWaitForNvr(HWQ_ADAPTER_HANDLE Handle) {
  for (uint32_t poll = 0; poll < kNvrBusyPolls; ++poll) {
    if (!_HwqNvrPhyIsNvrBusy(Handle)) return HWQ_SUCCESS;
    HwqDelayMilliseconds(kNvrBusyPollMs);
  }
  HwqDebugPrint(HWQ_NVR_ERROR, "Timeout, PHY NVR is busy.\n");
  return HWQ_TIMEOUT_ERROR;
}

// The command word, then its end: bit 15 (and for reads bit 8) clear, within 500 polls 1 ms apart.
HWQ_STATUS _HwqNvrPhyExecute(HWQ_ADAPTER_HANDLE Handle, uint16_t Command, bool Read,
                             HWQ_STATUS TimeoutStatus) {
  // This write starts the command, so configuration, offset and outgoing data must already be in
  // their registers.
  HWQ_STATUS status = HwqWritePhyRegister16Ex(Handle, HWQ_NVR_DEVICE, HWQ_NVR_CONTROL, Command);
  if (status != HWQ_SUCCESS) return status;
  const uint16_t running = Read ? HWQ_NVR_START | HWQ_NVR_BUSY : HWQ_NVR_START;
  for (uint32_t poll = 0; poll < kNvrCommandPolls; ++poll) {
    uint16_t control = 0;
    status = HwqReadPhyRegister16Ex(Handle, HWQ_NVR_DEVICE, HWQ_NVR_CONTROL, &control);
    // A register error returns at once with its own status; TimeoutStatus stands only for a
    // command that never ended.
    if (status != HWQ_SUCCESS) return status;
    if ((control & running) == 0) return HWQ_SUCCESS;
    HwqDelayMilliseconds(kNvrCommandPollMs);
  }
  HwqDebugPrint(HWQ_NVR_ERROR, "NVR command timed out.\n");
  return TimeoutStatus;
}

// Reads the flash's status byte. As a side effect the configuration is left at one data byte
// without dummy or address, so callers in the middle of a sequence must restore theirs. *Status is
// written only on success.
HWQ_STATUS _HwqNvrPhyGetFlashControl(HWQ_ADAPTER_HANDLE Handle, uint8_t* Status) {
  HWQ_STATUS status = _HwqNvrPhyChangeConfig(Handle, 1, 0, 0);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_NVR_ERROR, "Can't change NVR configuration.\n");
    return status;
  }
  const uint16_t command =
      Handle->PhyFlashInfo.DeviceId == HWQ_NVR_PAGE_FLASH ? kPageStatusCommand : kStatusCommand;
  status = _HwqNvrPhyExecute(Handle, command, true, HWQ_TIMEOUT_ERROR);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_NVR_ERROR, "Can't write command to external PHY.\n");
    return status;
  }
  uint16_t data = 0;
  status = NvrRead(Handle, HWQ_NVR_DATA_LOW, &data, "Can't read data from PHY.\n");
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_NVR_ERROR, "Can't read flash status register from external PHY.\n");
    return status;
  }
  *Status = static_cast<uint8_t>(data);
  return HWQ_SUCCESS;
}

bool _HwqNvrPhyIsFlashBusy(HWQ_ADAPTER_HANDLE Handle) {
  uint8_t status = 0;
  if (_HwqNvrPhyGetFlashControl(Handle, &status) != HWQ_SUCCESS) return true;
  // The two kinds have opposite senses: the page-addressed part sets bit 7 when ready, so 0x80 is
  // ready and 0x00 busy. The others set bit 0 while busy, so 0x03 is busy and 0x02 ready.
  if (Handle->PhyFlashInfo.DeviceId == HWQ_NVR_PAGE_FLASH) return (status & 0x80) == 0;
  return (status & 0x01) != 0;
}

// The write-enable latch of the flash's status byte must follow the command.
HWQ_STATUS _HwqNvrPhyEnableWrite(HWQ_ADAPTER_HANDLE Handle, bool Enable) {
  // The command is sent alone, without data or address. The status read that follows changes the
  // configuration again, so callers can't rely on either setting afterwards.
  HWQ_STATUS status = _HwqNvrPhyChangeConfig(Handle, 0, 0, 0);
  if (status == HWQ_SUCCESS)
    status = _HwqNvrPhyExecute(Handle, Enable ? kWriteEnableCommand : kWriteDisableCommand, false,
                               HWQ_TIMEOUT_ERROR);
  uint8_t flash = 0;
  if (status == HWQ_SUCCESS) status = _HwqNvrPhyGetFlashControl(Handle, &flash);
  if (status != HWQ_SUCCESS) return status;
  // With Enable true, a status of 0x02 passes and 0x00 fails; with false it is the other way
  // round. Without this check a refused write enable would show up only as a program without
  // effect.
  if (((flash & kWriteEnableLatch) != 0) != Enable) {
    HwqDebugPrint(HWQ_NVR_ERROR, "Can't change flash write state.\n");
    return HWQ_CONFIGURATION_FAILED;
  }
  return HWQ_SUCCESS;
}

// Splits the offset over two registers: 0x12345 is written as high 0x0001 and low 0x2345. Error is
// printed for whichever half fails.
HWQ_STATUS _HwqNvrPhySetOffset(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, const char* Error) {
  HWQ_STATUS status = NvrWrite(Handle, HWQ_NVR_OFFSET_HIGH, static_cast<uint16_t>(Offset >> 16),
                               Error);
  if (status == HWQ_SUCCESS)
    status = NvrWrite(Handle, HWQ_NVR_OFFSET_LOW, static_cast<uint16_t>(Offset), Error);
  return status;
}

// Takes the interface through a fixed series of register steps, each run only if the one before
// succeeded. The order matters: the 0x4000 bit is set before the 0x8000 bit of the standard
// control register is raised and dropped, and is cleared only after a pause.
HWQ_STATUS _HwqNvrPhyAcquire(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_STATUS status = NvrWrite(Handle, HWQ_NVR_PROVISIONING_3, 3,
                               "Can't write PHY NVR provisioning 3 register.\n");
  uint16_t value = 0;
  if (status == HWQ_SUCCESS)
    status = NvrRead(Handle, HWQ_NVR_CONTROL, &value, "Can't read PHY NVR control register.\n");
  // The acquired bit is added to the value just read so that the other control bits survive;
  // _HwqNvrPhyReleasePhyFlash takes it out the same way.
  if (status == HWQ_SUCCESS)
    status = NvrWrite(Handle, HWQ_NVR_CONTROL, static_cast<uint16_t>(value | HWQ_NVR_ACQUIRED),
                      "Can't write PHY NVR control register.\n");
  if (status == HWQ_SUCCESS)
    status = NvrWrite(Handle, HWQ_NVR_GLOBAL_CONTROL_2, 0x41,
                      "Can't write PHY global control 2 register.\n");
  if (status == HWQ_SUCCESS)
    status = NvrRead(Handle, HWQ_NVR_RESET_CONTROL, &value,
                     "Can't read PHY NVR global reset control register.\n");
  // Only a register that reads zero gets the bit; any other value is left alone here.
  if (status == HWQ_SUCCESS && value == 0)
    status = NvrWrite(Handle, HWQ_NVR_RESET_CONTROL, 0x4000,
                      "Can't write PHY NVR global reset control register.\n");
  if (status == HWQ_SUCCESS)
    status = NvrRead(Handle, HWQ_NVR_STANDARD_CONTROL, &value,
                     "Can't read PHY standard control register.\n");
  if (status == HWQ_SUCCESS)
    status = NvrWrite(Handle, HWQ_NVR_STANDARD_CONTROL, static_cast<uint16_t>(value | 0x8000),
                      "Can't write PHY standard control register.\n");
  if (status == HWQ_SUCCESS)
    status = NvrRead(Handle, HWQ_NVR_STANDARD_CONTROL, &value,
                     "Can't read PHY standard control register.\n");
  // Read back first, because the bit may already have cleared; the write is made only if it is
  // still set.
  if (status == HWQ_SUCCESS && (value & 0x8000) != 0)
    status = NvrWrite(Handle, HWQ_NVR_STANDARD_CONTROL, static_cast<uint16_t>(value & ~0x8000),
                      "Can't write PHY standard control register.\n");
  if (status == HWQ_SUCCESS) {
    // The pause must come before the register is read again and its 0x4000 bit cleared, so that
    // bit stays set for at least 100 ms after the standard control step.
    HwqDelayMilliseconds(100);
    status = NvrRead(Handle, HWQ_NVR_RESET_CONTROL, &value,
                     "Can't read PHY NVR global reset control register.\n");
  }
  if (status == HWQ_SUCCESS && (value & 0x4000) != 0)
    status = NvrWrite(Handle, HWQ_NVR_RESET_CONTROL, static_cast<uint16_t>(value & ~0x4000),
                      "Can't write PHY NVR global reset control register.\n");
  if (status == HWQ_SUCCESS)
    status = NvrWrite(Handle, HWQ_NVR_PROVISIONING_2, 0x1FF,
                      "Can't write PHY NVR provisioning 2 register.\n");
  return status;
}

// Undoes _HwqNvrPhyAcquire: the acquired bit is cleared and provisioning register 3 goes from 3
// back to 0. A failed step skips the rest, so the interface may then still be marked as acquired.
HWQ_STATUS _HwqNvrPhyReleasePhyFlash(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_NVR_ENTRY, "Entering: %s\n", "_HwqNvrPhyReleasePhyFlash");
  const char* global = "Can't write PHY global control 2 register.\n";
  HWQ_STATUS status = NvrWrite(Handle, HWQ_NVR_GLOBAL_CONTROL_2, 0x41, global);
  if (status == HWQ_SUCCESS) status = NvrWrite(Handle, HWQ_NVR_GLOBAL_CONTROL_2, 0x8041, global);
  if (status == HWQ_SUCCESS) {
    // Bit 15 of the register stays set during this pause and is dropped by the next write,
    // together with bit 0. Each release that gets this far therefore takes at least 200 ms, which
    // adds up when bytes are written one by one.
    HwqDelayMilliseconds(200);
    status = NvrWrite(Handle, HWQ_NVR_GLOBAL_CONTROL_2, 0x40, global);
  }
  uint16_t value = 0;
  if (status == HWQ_SUCCESS)
    status = NvrRead(Handle, HWQ_NVR_CONTROL, &value, "Can't read PHY NVR control register.\n");
  if (status == HWQ_SUCCESS)
    status = NvrWrite(Handle, HWQ_NVR_CONTROL, static_cast<uint16_t>(value & ~HWQ_NVR_ACQUIRED),
                      "Can't write PHY NVR control register.\n");
  if (status == HWQ_SUCCESS)
    status = NvrWrite(Handle, HWQ_NVR_PROVISIONING_3, 0,
                      "Can't write PHY NVR provisioning 3 register.\n");
  return status;
}

// Waits for a running command before touching the ownership registers, then acquires. On the
// page-addressed part it also refuses a flash with the wrong page size, so later steps can count
// on offsets that match.
HWQ_STATUS _HwqNvrPhyPreparePhyFlash(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_NVR_ENTRY, "Entering: %s\n", "_HwqNvrPhyPreparePhyFlash");
  HWQ_STATUS status = _HwqNvrPhyWaitForNvr(Handle);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_NVR_ERROR, "Waiting for NVR interface timeout.\n");
    return status;
  }
  status = _HwqNvrPhyAcquire(Handle);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_NVR_ERROR, "Can't acquire PHY flash.\n");
    return status;
  }
  if (Handle->PhyFlashInfo.DeviceId != HWQ_NVR_PAGE_FLASH) return HWQ_SUCCESS;
  uint8_t flash = 0;
  status = _HwqNvrPhyGetFlashControl(Handle, &flash);
  // One return serves two cases: a failed status read passes its error on, while a set bit 0 means
  // the page size is already right and status is HWQ_SUCCESS.
  if (status != HWQ_SUCCESS || (flash & 0x01) != 0) return status;
  // Pages of 528 bytes: switched to 512 for the next power-on; unusable until then.
  HwqDebugPrint(HWQ_NVR_ERROR, "PHY flash page size is not supported.\n");
  status = _HwqNvrPhyChangeConfig(Handle, 3, 0, 0);
  if (status == HWQ_SUCCESS)
    status = NvrWrite(Handle, HWQ_NVR_DATA_LOW, 0x802A, "Can't write data low word.\n");
  if (status == HWQ_SUCCESS)
    status = NvrWrite(Handle, HWQ_NVR_DATA_HIGH, 0x00A6, "Can't write data high word.\n");
  // Written directly instead of through _HwqNvrPhyExecute, so the end of the command is not
  // awaited here.
  if (status == HWQ_SUCCESS)
    status = HwqWritePhyRegister16Ex(Handle, HWQ_NVR_DEVICE, HWQ_NVR_CONTROL, kPageSizeCommand);
  if (status != HWQ_SUCCESS) return status;
  HwqDebugPrint(HWQ_NVR_ERROR, "PHY flash page size is changed.\n");
  HwqDebugPrint(HWQ_NVR_ERROR, "PowerOn reset is required.\n");
  // An error is returned although the change was sent: the caller must not go on to use the flash
  // before the next power-on.
  return HWQ_FLASH_WRITE_FAILED;
}

// Identifies the flash and stores its ids and size in PhyFlashInfo, which the other methods use to
// choose their commands. The interface is released after the identification whether or not it
// succeeded.
HWQ_STATUS _HwqNvrPhyDetectPhyFlash(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_NVR_ENTRY, "Entering: %s\n", "_HwqNvrPhyDetectPhyFlash");
  HWQ_STATUS status = HwqPreparePhyFlash(Handle);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_NVR_ERROR, "Waiting for NVR interface timeout.");
    return status;
  }
  status = _HwqNvrPhyChangeConfig(Handle, 4, 0, 0);
  if (status == HWQ_SUCCESS) {
    // A flash that doesn't answer in time is reported as missing and not as a timeout.
    status = _HwqNvrPhyExecute(Handle, kIdentifyCommand, true, HWQ_FLASH_DOES_NOT_EXIST);
    if (status != HWQ_SUCCESS) HwqDebugPrint(HWQ_NVR_ERROR, "Can't execute NVR command.\n");
  }
  uint16_t low = 0, high = 0;
  if (status == HWQ_SUCCESS)
    status = NvrRead(Handle, HWQ_NVR_DATA_LOW, &low, "Can't read data from PHY.\n");
  if (status == HWQ_SUCCESS)
    status = NvrRead(Handle, HWQ_NVR_DATA_HIGH, &high, "Can't read data from PHY.\n");
  if (status == HWQ_SUCCESS) {
    HWQ_PHY_FLASH_INFO& info = Handle->PhyFlashInfo;
    info.ManufacturerId = low & 0xFF;
    // The first byte is the manufacturer, the second and third form the device id, and the fourth
    // is ignored. Low 0x251F with high 0x0000 gives manufacturer 0x1F and device id 0x2500.
    info.DeviceId = (low & 0xFF00u) | (high & 0xFFu);
    info.SizeInBytes = 0;
    if (info.ManufacturerId == 0x1F) {
      // The shift binds before the mask, so this takes the low five bits of the second byte.
      // Device id 0x2500 gives 5, and the size is 0x40000 << 2 = 0x100000. Codes 3 to 6 cover 256
      // KB to 2 MB; others leave the size at zero.
      const uint32_t density = info.DeviceId >> 8 & 0x1F;
      if (density >= 3 && density <= 6) info.SizeInBytes = 0x40000u << (density - 3);
    } else if ((info.ManufacturerId == 0x20 || info.ManufacturerId == 0xC2 ||
                info.ManufacturerId == 0xEF) &&
               (info.DeviceId & 0xFF) == 0xFF) {
      info.SizeInBytes = 0x200000;
    }
    // A size of zero marks a part that was not recognised. Its ids stay in the record, but
    // Detected is not set and the call fails.
    if (info.SizeInBytes != 0) {
      info.Detected = 1;
    } else {
      HwqDebugPrint(HWQ_NVR_ERROR, "PHY flash is not available.\n");
      status = HWQ_FLASH_DOES_NOT_EXIST;
    }
  }
  (void)HwqReleasePhyFlash(Handle);
  return status;
}

}  // extern "C"
