// The adapter's children as the video port driver enumerates them: the monitor of each head (its
// EDID as descriptor), the WDM child on capable hardware, and the chip itself. The end of each
// enumeration signals the display driver's monitor-change event.
#include <cstring>

#include "hot_plug.h"
#include "shared_block.h"

namespace {

#define V310_MONITOR_EDID 12  // the EDID block's offset in a monitor record
#define V310_EDID_BYTES 128u

// A flag counts as set only when the value can be read, is exactly four bytes long and is nonzero;
// a missing value or one of another size reads as off.
BOOLEAN RegistryFlag(PVIDEO_PRIV_DEVICE_EXTENSION extension, const WCHAR* name) {
  ULONG value = 0, read = 0;
  return RegistryReadValue(extension, name, &value, 4, &read) && read == 4 && value != 0;
}

// The registry overrides come after detection, so that they have the last word on the flags, and
// before the mode refresh, so that it runs with the edited flags. Clearing 0xA drops flag 2,
// without which CopyEdid refuses the head, and flag 8, by which MonitorChild picks the second
// record.
void RefreshMonitors(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  VIDEO_PRIV_HAL_STATE* hal = extension->Hal;
  DetectMonitors(extension);
  if (RegistryFlag(extension, WSTR("ForceDDC0Off"))) hal->Monitor[0].Flags &= ~0xAu;
  if (RegistryFlag(extension, WSTR("ForceDDC1Off"))) hal->Monitor[1].Flags &= ~0xAu;
  if ((hal->Capabilities & 0x6000) && RegistryFlag(extension, WSTR("ForceFlatPanel")))
    hal->Monitor[1].Flags |= 0x40;
  RefreshMonitorAndModes(extension);
}

// Copies up to the descriptor's size of the head's EDID; answers whether the head has one.
BOOLEAN CopyEdid(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head, PUCHAR descriptor,
                 ULONG size) {
  const VIDEO_PRIV_MONITOR_RECORD& monitor = extension->Hal->Monitor[head];
  if (!(monitor.Flags & 2)) return FALSE;
  // A smaller buffer gets a truncated block: with 64 bytes of room the first 64 are copied, with
  // 256 only the 128 that exist.
  const ULONG bytes = size < V310_EDID_BYTES ? size : V310_EDID_BYTES;
  std::memcpy(descriptor, reinterpret_cast<const UCHAR*>(&monitor) + V310_MONITOR_EDID, bytes);
  return TRUE;
}

// ERROR_MORE_DATA reports a child and lets the enumeration go on; ERROR_INVALID_NAME skips this
// index but also goes on. The uid starts in its "no EDID" form and changes only once an EDID was
// copied: 0x504C4D80 becomes 0x504C4D00 for head 0.
VP_STATUS MonitorChild(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head,
                       PVIDEO_CHILD_ENUM_INFO info,
                  PVIDEO_CHILD_TYPE type, PUCHAR descriptor, PULONG uid) {
  VIDEO_PRIV_HAL_STATE* hal = extension->Hal;
  *type = Monitor;
  *uid = head == 0 ? 0x504C4D80 : 0x504C4D81;
  if (hal->OutputKind == 0x3030 || hal->OutputKind == 0x3033 || descriptor == nullptr ||
      info->ChildDescriptorSize == 0)
    return ERROR_MORE_DATA;
  if (head == 1) {
    if (!extension->TvOnly && CopyEdid(extension, 1, descriptor, info->ChildDescriptorSize))
      *uid = 0x504C4D01;
    return ERROR_INVALID_NAME;  // no second head is driven
  }
  if (!extension->SkipMonitorRefresh) RefreshMonitors(extension);
  if (extension->TvOnly) return ERROR_MORE_DATA;
  const ULONG read_head = (hal->Monitor[1].Flags & 8) ? 1 : 0;
  // Flag 2 of the first record moves to bit 8 (2 << 2). The old bit is cleared first, so an EDID
  // that has gone does not linger there.
  hal->MonitorBits = (hal->MonitorBits & ~8u) | ((hal->Monitor[0].Flags & 2) << 2);
  if (CopyEdid(extension, read_head, descriptor, info->ChildDescriptorSize)) *uid = 0x504C4D00;
  return ERROR_MORE_DATA;
}

void WideText(PUCHAR descriptor, ULONG size, const WCHAR* text) {
  // Eight wide characters, no terminator.
  UCHAR bytes[16] = {};
  // Each character is stored low byte first; a text shorter than eight leaves zeros behind it, and
  // a buffer under 16 bytes cuts the result.
  for (ULONG i = 0; i < 8 && text[i] != 0; ++i) {
    bytes[2 * i] = static_cast<UCHAR>(text[i]);
    bytes[2 * i + 1] = static_cast<UCHAR>(text[i] >> 8);
  }
  std::memcpy(descriptor, bytes, size < 16 ? size : 16);
}

}  // namespace

VP_STATUS HwGetVideoChildDescriptor(PVOID hw_extension, PVIDEO_CHILD_ENUM_INFO info,
                                    PVIDEO_CHILD_TYPE type, PUCHAR descriptor, PULONG uid,
                                    PULONG) {
  auto* extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(hw_extension);
  RecordEvent(extension, 4);
  if (!extension->Found || !extension->Initialised) return ERROR_NO_MORE_DEVICES;
  // A ChildIndex of 0 means the child is named by its ACPI id instead, so both kinds of request
  // share the switch below.
  const ULONG index = info->ChildIndex == 0 ? info->ACPIHwId : info->ChildIndex;
  switch (index) {
    case 1: return MonitorChild(extension, 0, info, type, descriptor, uid);
    case 2: return MonitorChild(extension, 1, info, type, descriptor, uid);
    case 3: case 5: return ERROR_INVALID_NAME;
    case 4:
      if (!RegistryFlag(extension, WSTR("User.WDMEnable")) ||
          !(extension->Hal->Capabilities & 0x60))
        return ERROR_INVALID_NAME;
      *type = Other;
      *uid = 0x80000004;
      if (descriptor != nullptr) WideText(descriptor, info->ChildDescriptorSize, WSTR("PLMVIDEO"));
      return ERROR_MORE_DATA;
    case 0xFFFFFFFF:
      *type = VideoChip;
      *uid = 0xFFFFFFFF;
      if (descriptor != nullptr) WideText(descriptor, info->ChildDescriptorSize, extension->ChipText);
      return ERROR_MORE_DATA;
    default:
      // An index beyond the known children ends the enumeration, which is the moment to signal the
      // display driver.
      SignalNotifyTarget(extension);
      return ERROR_NO_MORE_DEVICES;
  }
}
