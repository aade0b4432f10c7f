// Starting an adapter: HwInitialize, the one-time preparation of the chip and the settings it
// needs, and the reset to text mode.
#include <cstring>

#include "crtc.h"
#include "miniport.h"
#include "mode_set_output.h"
#include "mode_table.h"
#include "settings.h"

// Looks for another adapter on the same bus whose slot has the same low five bits, the PCI device
// number, so functions of one device match: slots 0x02 and 0x22 are functions 0 and 1 of device 2.
// Every path answers TRUE, so finding no sibling does not stop HwInitialize.
BOOLEAN ShareBiosDataFromSibling(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  if (extension->BiosDataValid) return TRUE;
  for (ULONG i = 0; i < V310_MAX_ADAPTERS; ++i) {
    PVIDEO_PRIV_DEVICE_EXTENSION other = g_V310.Nodes[i].Extension;
    if (other == nullptr || other == extension || !other->BiosDataValid) continue;
    if (other->BusNumber != extension->BusNumber ||
        (other->SlotNumber & 0x1F) != (extension->SlotNumber & 0x1F))
      continue;
    std::memcpy(extension->Hal->PinsCache, other->Hal->PinsCache, 128);
    extension->Hal->CachedBiosVersion = other->Hal->CachedBiosVersion;
    extension->Hal->PinsCached = 1;
    extension->BiosDataValid = TRUE;
    return TRUE;
  }
  // A board whose BIOS data is only the built-in block needs none.
  return TRUE;
}

// Edits the output pair in place. Out-of-range values become 1 and 0 first, and the later step may
// change them again: with output 2 present and Value[35] zero, a pair of 5 and 0 becomes 1 and 0,
// then 1 and 1.
void NormaliseOutputSettings(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_SETTINGS* block) {
  extension->Hal->Status = 0;
  int32_t* v = block->Value;
  if (v[kSettingSingleOutput] > 1 || v[kSettingCrtcConfiguration] > 3) {
    v[kSettingSingleOutput] = 1;
    v[kSettingCrtcConfiguration] = 0;
  }
  if (HasOutput(extension, 2)) {
    if (!IsChipInClass(extension, 0x400) && v[35] != 0) {
      v[kSettingSingleOutput] = 0;
      v[kSettingCrtcConfiguration] = 0;
    } else if (v[kSettingSingleOutput] == 1 && v[kSettingCrtcConfiguration] == 0) {
      v[kSettingCrtcConfiguration] = 1;
    }
  }
}

// Leaves its result in Hal->Status as well as returning it, and PrepareAdapter reads it from
// there. A failure up to ChipInitialize returns before the VGA ranges are mapped or given up.
ULONG StartChip(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  PHAL state = extension->Hal;
  state->Status = 0;
  ChipCreate(state);
  // The creation clears the thresholds the settings load gave the layer.
  std::memcpy(state->PriorityThresholds, g_V310.TuningWords, sizeof g_V310.TuningWords);
  DetectMonitors(extension);
  const ULONG palette = static_cast<ULONG>(extension->Settings.Value[kSettingPaletteMode]);
  // The palette setting needs its top bit and, without output 2, bit 29 as well: there 0x80000000
  // leaves ConfigBits alone while 0xA0000000 sets the bit.
  if (!(state->Capabilities & (1u << 21)) && (palette & 0x80000000u) &&
      (HasOutput(extension, 2) || (palette & 0x20000000u)))
    state->ConfigBits |= 0x10000;
  // The counter first grows when HwInitialize has started an adapter, so until then each adapter
  // gets this right; later ones reach ChipInitialize only if StateBits already holds the bit.
  if (g_V310.InitialiseCounter == 0) state->StateBits |= HAL_STATE_INIT_ALLOWED;
  if ((state->StateBits & HAL_STATE_INIT_ALLOWED) && (state->Pins[53] & 0x40))
    ChipInitialize(state);
  if (HalFailed(state->Status)) return state->Status;
  // Both values contain 0x100000, which HwResetHw reads as nothing to reset.
  state->HeadMode[0].ModeFlags = 0x100000;
  state->HeadMode[1].ModeFlags = 0x180000;
  extension->VideoMemoryBytes = state->MemorySize + state->SecondBankSize;
  MakeHeadName(state);
  state->StateCopy = state->StateBits;
  ApplyHostBridgeFixup(extension);
  if (extension->VgaRangesClaimed && HasOutput(extension, 2)) {
    PHYSICAL_ADDRESS memory, ports;
    memory.QuadPart = 0xA0000;
    ports.QuadPart = 0x3B0;
    extension->VgaMemory = VideoPortGetDeviceBase(extension, memory, 0x20000, FALSE);
    extension->VgaPorts = VideoPortGetDeviceBase(extension, ports, 48, TRUE);
    extension->VgaSaveAreaMapped = extension->VgaMemory != nullptr && extension->VgaPorts;
  } else if (extension->VgaRangesClaimed) {
    // This drops the right entries only if the three VGA ranges are the last ones counted;
    // clearing the flag keeps a second call from subtracting again.
    extension->RangeCount -= 3;
    extension->VgaRangesClaimed = FALSE;
  }
  state->StateBits |= HAL_STATE_SET_UP;
  // Each head's timing source, from the monitors just read (an informational status at most).
  if (HalGood(state->Status)) DetectOutputs(extension, 0, 0);
  if (HalGood(state->Status)) DetectOutputs(extension, 0, 1);
  return state->Status;
}

BOOLEAN PrepareAdapter(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  PHAL state = extension->Hal;
  // The status is not tested until after the table allocations; when this function answers FALSE,
  // those blocks are left for ReleaseAdapterAllocations.
  StartChip(extension);
  extension->CallerFrameBuffer = extension->CallerRegisters = nullptr;
  extension->CallerFrameBufferRefs = extension->CallerRegisterRefs = 0;
  if (!IsChipInClass(extension, 0x400)) {
    if (extension->ResolutionTable == nullptr)
      extension->ResolutionTable = AllocateAdapterBlock(extension, TRUE, 44);
    if (extension->ModeTable == nullptr)
      extension->ModeTable = AllocateAdapterBlock(extension, TRUE, 284);
    if (extension->ResolutionTable == nullptr || extension->ModeTable == nullptr) return FALSE;
  }
  if (HalGood(state->Status)) {
    EstablishConfigurationId(extension);
    ReadAdapterSettings(extension);
    if (extension->BoardConfiguration != 3 && !extension->OutputEnable[0] &&
        !extension->OutputEnable[1])
      extension->OutputEnable[0] = TRUE;
    ApplySettingsAtInit(extension);
    NormaliseOutputSettings(extension, &g_V310.Settings);
    if (state->ConfigBits & 0x20) ApplyTvSettings(extension);  // a TV encoder
  }
  if (HalFailed(state->Status)) return FALSE;
  PublishHardwareInformation(extension);
  state->Status = 0;
  if (!(state->StateBits & HAL_STATE_VGA_FUNCTION)) {
    ProgramDefaultMode(extension);
    state->Status = 0;
  }
  extension->OffscreenWord =
      (extension->Settings.Value[109] != 0 && IsChipInClass(extension, 0x400)) ? 0x20400 : 0;
  // Bits 5 to 7 of StateBits: 0x60 gives 3 and 0xA0 gives 5, which both qualify for the page map,
  // while 0x80 gives 4 and does not.
  const ULONG memory_config = (state->StateBits >> 5) & 7;
  if (g_V310.InterfaceLevel <= 0x500 && (memory_config == 3 || memory_config >= 5) &&
      extension->CommandPageMap == nullptr)
    extension->CommandPageMap = AllocatePool(extension, FALSE, 16388);
  extension->Prepared = TRUE;
  return TRUE;
}

BOOLEAN StartAdapterOnce(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  if (extension->Initialised) return TRUE;
  if (!extension->Prepared && !PrepareAdapter(extension)) return FALSE;
  if (!AllocateSharedBlock(extension)) {
    extension->Unsupported = TRUE;
    return FALSE;
  }
  return TRUE;
}

// Runs after a failed start at whatever stage, so some pointers may still be null. Clearing them
// afterwards lets the null tests in PrepareAdapter allocate again.
void ReleaseAdapterAllocations(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  FreeSharedBlock(extension);
  FreeAdapterBlock(extension, extension->ResolutionTable);
  FreeAdapterBlock(extension, extension->ModeTable);
  FreePool(extension, extension->CommandPageMap);
  FreeModeTable(extension);
  extension->ResolutionTable = extension->ModeTable = extension->CommandPageMap = nullptr;
}

BOOLEAN HwInitialize(PVOID hw_extension) {
  PVIDEO_PRIV_DEVICE_EXTENSION extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(hw_extension);
  if (extension->Unsupported || !ShareBiosDataFromSibling(extension) ||
      !StartAdapterOnce(extension)) {
    ReleaseAdapterAllocations(extension);
    if (g_V310.PublishedAdapters > 0) --g_V310.PublishedAdapters;
    extension->Found = TRUE;
    extension->StartFailed = TRUE;
    extension->Initialised = FALSE;
    return FALSE;
  }
  extension->LastPowerState = 1;
  extension->Found = TRUE;
  extension->Initialised = TRUE;
  RecordEvent(extension, 2);
  RegisterBugcheckDump(extension);
  // The order is the count before the increment: the first adapter gets 0 while the counter then
  // reads 1, and the tests below rely on both.
  extension->InitialisationOrder = g_V310.InitialiseCounter++;
  if (g_V310.MultiDesktop == 0) return TRUE;
  const ULONG zero = 0;
  RegistryWriteValue(extension, WSTR("PruningMode"), &zero, 4);
  BOOLEAN accepted = FALSE;
  // Value 1 accepts the first adapter alone, 2 and 3 follow the enable entry for this adapter's
  // order, and other nonzero values accept none. A refused adapter answers FALSE but stays marked
  // Initialised and keeps its allocations.
  if (g_V310.MultiDesktop == 1)
    accepted = g_V310.InitialiseCounter == 1;
  else if (g_V310.MultiDesktop == 2 || g_V310.MultiDesktop == 3)
    accepted = extension->InitialisationOrder < V310_MAX_ADAPTERS &&
               g_V310.MultiDesktopEnable[extension->InitialisationOrder] == 1;
  if (accepted) return TRUE;
  RefreshMonitorAndModes(extension);
  return FALSE;
}

BOOLEAN HwResetHw(PVOID hw_extension, ULONG, ULONG) {
  PVIDEO_PRIV_DEVICE_EXTENSION extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(hw_extension);
  RecordEvent(extension, 3);
  PHAL state = extension->Hal;
  // Clearing ModeSetSinceReset and setting 0x100000 below make a repeated call skip this block.
  if (state != nullptr && extension->Found && extension->Initialised &&
      extension->ModeSetSinceReset &&
      !(state->HeadMode[extension->CurrentHead & 1].ModeFlags & 0x100000)) {
    BlankDisplay(extension);
    if (g_V310.InterfaceLevel <= 0x500) ProgramDefaultMode(extension);
    if (state->StateBits & HAL_STATE_VGA_FUNCTION) RestoreVgaTextMode(extension);
    extension->ModeSetSinceReset = FALSE;
    state->HeadMode[extension->CurrentHead & 1].ModeFlags |= 0x100000;
    extension->SkipMonitorRefresh = TRUE;
  }
  // FALSE tells the port driver that the adapter is not fully back in text mode, so the system
  // does its own INT 10h reset.
  return FALSE;
}
