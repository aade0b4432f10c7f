// Reading a head's EDID: a registry override first, then the display data channel with retries,
// the last tries at the slow clock.
#include <cstring>

#include "edid.h"
#include "i2c.h"
#include "settings.h"

namespace {

// Fills a head's monitor record with a checked 128-byte EDID. ReadEdidWithRetries tries the
// registry override first and then reads the channel until header and checksum are good or the
// tries run out, and sets the flags and version from the outcome. ReadHeadZeroEdid runs it twice,
// the second time with more tries. ReadEdidBlock stands apart: it makes one read into the caller's
// buffer and leaves the record alone.
BOOLEAN ErIsExpanderPort(ULONG port) {
  return port == 2 || port == 3 || port == 4 || port == 6 || port == 7;
}

ULONG ErRead(PHAL state, ULONG port, UCHAR address, UCHAR offset, UCHAR* buffer, ULONG length,
             ULONG attempt) {
  // Attempts count from 0, so a call with three tries never reaches the slow clock, and one with
  // sixteen uses it for the last two.
  return attempt < 14 ? DdcReadBytes(state, port, address, offset, buffer, length)
                      : DdcReadBytesSlow(state, port, address, offset, buffer, length);
}

}  // namespace

BOOLEAN ReadEdidOverride(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head, UCHAR* buffer) {
  const WCHAR* name = head == 1 ? WSTR("Monitor.EdidOverride1") : WSTR("Monitor.EdidOverride0");
  // The buffer must hold 256 bytes. The status raised when there is no override is cleared by
  // ReadEdidWithRetries before it starts reading.
  if (RegReadConfiguration(extension, name, buffer, 256)) return TRUE;
  ChipRaise(extension->Hal, 0xA00180E0u);
  return FALSE;
}

ULONG ReadEdidWithRetries(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head, ULONG port,
                          UCHAR device_address, ULONG tries, ULONG delay_us) {
  PHAL state = extension->Hal;
  MonitorRecord* monitor = HeadMonitor(state, head);
  BOOLEAN valid = FALSE;
  UCHAR override_block[256] = {};
  if (ReadEdidOverride(extension, head, override_block) && EdidHasHeader(override_block)) {
    std::memcpy(monitor->Edid, override_block, 128);
    valid = EdidSumIsZero(monitor->Edid);
  }
  state->Status = 0;
  for (ULONG attempt = 0; attempt < tries && !valid; ++attempt) {
    UCHAR block[128] = {};
    if (ErIsExpanderPort(port) && EdidHasHeader(monitor->Edid)) {
      // A monitor behind an expander is slow to read: compare its start with the stored block.
      ErRead(state, port, device_address, 0, block, 20, attempt);
      // If the first 20 bytes match, the stored block is used and the other 108 are not read; if
      // they differ, only those 108 are still fetched.
      if (HalGood(state->Status) && std::memcmp(block, monitor->Edid, 20) == 0)
        std::memcpy(block, monitor->Edid, 128);
      else if (HalGood(state->Status))
        ErRead(state, port, device_address, 20, block + 20, 108, attempt);
    } else {
      ErRead(state, port, device_address, 0, block, 128, attempt);
    }
    if (EdidHasHeader(block) && HalGood(state->Status)) {
      // A block with a good header is stored even if its checksum fails, but only a zero sum ends
      // the loop.
      std::memcpy(monitor->Edid, block, 128);
      valid = EdidSumIsZero(block);
    }
    // Cleared so that one failed attempt does not make the next look failed.
    state->Status = 0;
    ChipStall(state, delay_us);
  }
  if (valid) {
    monitor->Flags |= MONITOR_PRESENT | MONITOR_EDID_VALID;
    monitor->EdidVersion = EdidVersionOf(monitor->Edid);
  } else {
    // MONITOR_PRESENT is left as it was; only the EDID is marked invalid.
    monitor->Flags &= ~MONITOR_EDID_VALID;
    monitor->EdidVersion = 0;
  }
  state->Status = 0;
  return state->Status;
}

ULONG ReadEdidBlock(PHAL state, ULONG block, UCHAR* buffer) {
  if (HalFailed(state->Status)) return state->Status;
  if (block > 1) return ChipRaise(state, 0xA01030A2u);
  UCHAR data[128] = {};
  DdcReadBytes(state, 0, 0xA0, static_cast<UCHAR>(block * 128), data, sizeof data);
  if (HalFailed(state->Status)) return state->Status;
  if (!EdidSumIsZero(data)) return ChipRaise(state, 0xA01030D0u);
  // The caller's buffer is written only once the read and the checksum have both succeeded.
  std::memcpy(buffer, data, sizeof data);
  return state->Status;
}

void ReadHeadZeroEdid(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  PHAL state = extension->Hal;
  ReadEdidWithRetries(extension, 0, 0, 0xA0, 3, 0);
  if (HeadMonitor(state, 0)->Flags & MONITOR_EDID_VALID) return;
  // Without a running display timing the syncs are held off while the slow tries run.
  const BOOLEAN idle = (state->HeadMode[0].ModeFlags & 0x100000) != 0;
  UCHAR ext1 = 0;
  if (idle) {
    ChipReadIndexed(state, 0x1FDE, 1, &ext1);
    ChipWriteIndexed(state, 0x1FDE, 1, static_cast<UCHAR>(ext1 | 0x30));
  }
  ReadEdidWithRetries(extension, 0, 0, 0xA0, 16, 1);
  if (idle) {
    // Read again rather than reusing the earlier value, so a change to the other bits during the
    // tries is kept.
    ChipReadIndexed(state, 0x1FDE, 1, &ext1);
    ChipWriteIndexed(state, 0x1FDE, 1, static_cast<UCHAR>(ext1 & ~0x30));
  }
}
