// Names of devices (from branding tables keyed by PCI ids), of an adapter's flash part and of
// its supported physical layer. Every name is cut to the caller's buffer and terminated
// inside it.
#include <cstdio>
#include <cstring>

#include "hwq_dispatch.h"

namespace {

// The board that gets a fixed name instead of its branding name when it was opened for the
// thermal service's data records and its EEPROM does not mark it otherwise.
constexpr HWQ_PCI_IDS kOemBoardIds = {0x8086, 0x107B, 0x1028, 0x018A, 0};
// An array and not a pointer, so that sizeof gives the length: 47 bytes with the terminator, 46
// characters without it.
constexpr char kOemBoardName[] = "Orvik Gigabit Server Adapter for OEM Platforms";

struct PhysicalLayerName {
  uint32_t Value;
  const char* Name;
};
// HwqGetPhysicalLayerName looks for an exact value, so each combination of bits needs a row of its
// own: 0x3 is 0x1 with 0x2, and 0xA80 is 0x800, 0x200 and 0x80. A combination without a row, such
// as 0x5, is named "None". The values are unique, so the order of rows does not matter.
constexpr PhysicalLayerName kPhysicalLayerNames[] = {
    {0x0, "Unknown"},
    {0x1, "10GBase-T"},
    {0x2, "1000Base-T"},
    {0x3, "10GBase-T / 1000Base-T"},
    {0x4, "100Base-TX"},
    {0x7, "10GBase-T / 1000Base-T / 100Base-TX"},
    {0x8, "SFP Plus CU"},
    {0x10, "10GBase-LR"},
    {0x20, "10GBase-LRM"},
    {0x40, "10GBase-SR"},
    {0x80, "10GBase-KX4"},
    {0x100, "10GBase-CX4"},
    {0x200, "1000Base-KX"},
    {0x280, "10GBase-KX4 / 1000Base-KX"},
    {0x400, "1000Base-BX"},
    {0x800, "10GBase-KR"},
    {0x880, "10GBase-KR / 10GBase-KX4"},
    {0xA80, "10GBase-KR / 10GBase-KX4 / 1000Base-KX"},
    {0x2000, "SFP Plus Active DA"},
    {0x4000, "40GBase-KR4"},
    {0x8000, "40GBase-CR4"},
    {0x10000, "10GBase-CR1"},
    {0x20000, "40GBase-SR4"},
    {0x40000, "40GBase-LR4"},
    {0x80000, "20GBase-KR2"},
    {0x100000, "1GBase-SGMII"},
    {0x200000, "10GBase-XFI"},
    {0x400000, "10GBase-SFI"},
    {0x800000, "40GBase-XLAUI"},
    {0x1000000, "40GBase-XLPPI"},
};

// Ids that stand for no flash part. HwqLookupFlashName tests them before it asks for a table row.
bool IsNoFlashId(uint16_t id) {
  return id == 0x0000 || id == 0x9090 || id == 0x9292 || id == 0xE700 || id == 0xFFFF;
}

// Builds the value byte by byte, so it depends neither on the host's byte order nor on alignment:
// the bytes 86 80 give 0x8086.
uint16_t ReadLe16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// The length is not used, because _HwqCopyBrandingName counts the name again.
HWQ_STATUS CopyBrandingName(const char* name, uint32_t length, char* buffer, uint32_t* size) {
  (void)length;
  return _HwqCopyBrandingName(name, buffer, size);
}

// Writes a formatted text cut to the buffer and reports its full length in Size.
void CopyText(char* buffer, uint32_t* size, const char* text) {
  // The copy must come first, while *size still holds the room in the buffer. With room 5, "No
  // FLASH" is stored as "No F" and *size becomes 8; a caller learns of the cut only by comparing
  // the two numbers.
  _HwqCopyName(buffer, *size, text);
  *size = static_cast<uint32_t>(strlen(text));
}

}  // namespace

extern "C" {

// 0xFFFF in a subsystem field and 0xFF in the revision field match any value; vendor and device
// are compared exactly. The last row is the fallback of _HwqFindBrandingName, so new rows go above
// it.
const HWQ_BRANDING_ROW HwqGenericBrandingTable[] = {
    {0x8086, 0x0438, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik Network Connection (legacy)", ""},
    {0x8086, 0x0439, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik Network Connection (legacy)", ""},
    {0x8086, 0x043A, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik Backplane Connection (legacy)", ""},
    {0x8086, 0x043C, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik Fiber Connection (legacy)", ""},
    {0x8086, 0x0440, 0xFFFF, 0xFFFF, 0xFF, 0, "Orvik Management Connection (legacy)", ""},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, 0, "Unknown Device", ""},
};
const uint32_t HwqGenericBrandingRows = sizeof(HwqGenericBrandingTable) / sizeof(HWQ_BRANDING_ROW);

// On entry *Size is the room in Buffer; on return it is the full name length without the
// terminator, so holding the whole name takes one byte more. Size must not be null. A null Name
// counts as empty.
HWQ_STATUS _HwqCopyBrandingName(const char* Name, char* Buffer, uint32_t* Size) {
  const uint32_t length = static_cast<uint32_t>(strlen(Name != nullptr ? Name : ""));
  const uint32_t room = *Size;
  _HwqCopyName(Buffer, room, Name);
  *Size = length;
  return room < length ? HWQ_NOT_ENOUGH_SPACE : HWQ_SUCCESS;
}

void _HwqCopyName(char* Buffer, uint32_t Size, const char* Name) {
  // Without this test a Size of 0 would make Size - 1 wrap around and put the terminator far
  // outside the buffer.
  if (Buffer == nullptr || Size == 0) return;
  // strncpy adds no terminator when the name fills the buffer, hence the forced one below: "None"
  // in 4 bytes becomes "Non". A shorter name is padded with zeros, so all Size bytes are written
  // and Size must not exceed the real buffer.
  strncpy(Buffer, Name != nullptr ? Name : "", Size);
  Buffer[Size - 1] = '\0';
}

// Returns a pointer into the table or to a literal, never null and not to be freed.
const char* _HwqFindBrandingName(const HWQ_PCI_IDS* Ids, uint32_t* Length,
                                 const HWQ_BRANDING_ROW* Table, uint32_t Rows) {
  if (Table == nullptr || Rows == 0) {
    if (Length != nullptr) *Length = 0;
    return "";
  }
  // The last row is the answer when no row matches or Ids is null.
  const HWQ_BRANDING_ROW* found = &Table[Rows - 1];
  if (Ids != nullptr) {
    for (uint32_t i = 0; i < Rows; ++i) {
      const HWQ_BRANDING_ROW& row = Table[i];
      // The first match wins, so a row for one board must stand above a row with wildcards for the
      // same device.
      if (row.VendorId == Ids->VendorId && row.DeviceId == Ids->DeviceId &&
          (row.RevisionId == 0xFF || row.RevisionId == Ids->RevisionId) &&
          (row.SubsystemVendorId == 0xFFFF || row.SubsystemVendorId == Ids->SubsystemVendorId) &&
          (row.SubsystemId == 0xFFFF || row.SubsystemId == Ids->SubsystemId)) {
        found = &row;
        break;
      }
    }
  }
  const char* name = found->Name != nullptr ? found->Name : "";
  if (Length != nullptr) *Length = static_cast<uint32_t>(strlen(name));
  return name;
}

HWQ_STATUS _HwqGetBrandingNameByLocation(const HWQ_DEVICE_LOCATION* Location, char* Buffer,
                                         uint32_t* Size, const HWQ_BRANDING_ROW* Table,
                                         uint32_t Rows) {
  if (Location == nullptr || Buffer == nullptr || Size == nullptr || Table == nullptr ||
      Rows == 0) {
    return HWQ_INVALID_PARAMETER;
  }
  // The ids stay zero if an allocation or a read below fails. The search then normally ends at the
  // table's last row, so the caller gets the fallback name and not an error.
  HWQ_PCI_IDS ids = {};
  if (HwqIsDeviceLocationComplete(Location)) {
    auto* device =
        static_cast<HWQ_DEVICE*>(HwqAllocateMemory(sizeof(HWQ_DEVICE), __FILE__, __LINE__));
    if (device != nullptr) {
      if (HwqGetDeviceInformation(*Location, device) == HWQ_SUCCESS) {
        // The order follows HWQ_PCI_IDS, where the revision comes last.
        ids = {device->VendorId, device->DeviceId, device->SubsystemVendorId, device->SubsystemId,
               device->RevisionId};
      }
      HwqFreeMemory(device, __FILE__, __LINE__);
    }
  } else {
    // For an incomplete location the ids come from the raw PCI header. Sixteen 32-bit words are 64
    // bytes, which covers the highest offset used, 0x2F.
    auto* header = static_cast<uint8_t*>(HwqAllocateMemory(256, __FILE__, __LINE__));
    if (header != nullptr) {
      if (HwqPortReadPciConfigSpace(*Location, reinterpret_cast<uint32_t*>(header), 16) ==
          HWQ_SUCCESS) {
        ids = {ReadLe16(header + 0), ReadLe16(header + 2), ReadLe16(header + 0x2C),
               ReadLe16(header + 0x2E), header[8]};
      }
      HwqFreeMemory(header, __FILE__, __LINE__);
    }
  }
  uint32_t length = 0;
  const char* name = _HwqFindBrandingName(&ids, &length, Table, Rows);
  return CopyBrandingName(name, length, Buffer, Size);
}

HWQ_STATUS HwqGetAdapterNameByLocation(const HWQ_DEVICE_LOCATION* Location, char* Buffer,
                                       uint32_t* Size) {
  if (Location == nullptr || Buffer == nullptr || Size == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t slot = 0;
  // A module that knows the device supplies the name; the generic table serves only devices that
  // no module claims.
  if (HwqGetModuleIndexForDevice(Location, &slot)) {
    return _HwqModuleGetAdapterName(Location, Buffer, Size, slot);
  }
  return _HwqGetBrandingNameByLocation(Location, Buffer, Size, HwqGenericBrandingTable,
                                       HwqGenericBrandingRows);
}

HWQ_STATUS HwqGetAdapterNameByIds(const HWQ_PCI_IDS* Ids, char* Buffer, uint32_t* Size) {
  if (Ids == nullptr || Buffer == nullptr || Size == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t slot = 0;
  if (HwqGetModuleIndexForDeviceIds(Ids, &slot)) {
    // The module's status is returned unchanged; only the generic path below turns success into
    // HWQ_INVALID_PARAMETER. The buffer is filled there all the same, so the name can be used
    // despite that status.
    return _HwqModuleGetAdapterNameByIds(Ids, Buffer, Size, slot);
  }
  uint32_t length = 0;
  const char* name =
      _HwqFindBrandingName(Ids, &length, HwqGenericBrandingTable, HwqGenericBrandingRows);
  HWQ_STATUS status = CopyBrandingName(name, length, Buffer, Size);
  // No module knows these ids: a name that fits still answers 1.
  return status == HWQ_SUCCESS ? HWQ_INVALID_PARAMETER : status;
}

HWQ_STATUS HwqGetAdapterNameByPciDevice(const PCI_DEVICE* Header, char* Buffer, uint32_t* Size) {
  if (Header == nullptr || Buffer == nullptr || Size == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_DEVICE_LOCATION location = {};
  HWQ_STATUS status = HwqGetLocationFromPciDevice(Header, &location);
  if (status != HWQ_SUCCESS) return status;
  return HwqGetAdapterNameByLocation(&location, Buffer, Size);
}

HWQ_STATUS HwqGetAdapterName(HWQ_ADAPTER_HANDLE Handle, char* Buffer, uint32_t* Size) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Buffer == nullptr || Size == nullptr) return HWQ_INVALID_PARAMETER;
  // The lookup overwrites *Size with the name length, so the room is kept for the second copy. If
  // the lookup left 20 in a 64-byte buffer's *Size, the 46-character board name would be cut to
  // 19.
  const uint32_t room = *Size;
  HWQ_STATUS status = HwqGetAdapterNameByLocation(&Handle->Location, Buffer, Size);
  // The board name replaces any name the lookup found, also one the buffer was too short for.
  if (status != HWQ_SUCCESS && status != HWQ_NOT_ENOUGH_SPACE) return status;
  // The revision in kOemBoardIds is not compared, so every revision of the board qualifies.
  if (Handle->VendorId == kOemBoardIds.VendorId && Handle->DeviceId == kOemBoardIds.DeviceId &&
      Handle->SubsystemVendorId == kOemBoardIds.SubsystemVendorId &&
      Handle->SubsystemId == kOemBoardIds.SubsystemId &&
      (Handle->InitFlags & HWQ_INIT_OEM_BOARD_NAME) != 0) {
    uint16_t word3 = 0;
    // A failed read counts as 0, which leaves bit 0x800 clear and so selects the board name. Only
    // a word read with that bit set keeps the looked-up name.
    if (HwqReadEeprom16(Handle, 3, &word3) != HWQ_SUCCESS) word3 = 0;
    if ((word3 & 0x800) == 0) {
      *Size = room;
      return CopyBrandingName(kOemBoardName, sizeof(kOemBoardName) - 1, Buffer, Size);
    }
  }
  return status;
}

HWQ_STATUS HwqLookupFlashName(uint16_t FlashId, const char** Name) {
  if (Name != nullptr) *Name = nullptr;
  if (IsNoFlashId(FlashId)) return HWQ_FLASH_DOES_NOT_EXIST;
  const HWQ_FLASH_PART* row = nullptr;
  uint16_t id = FlashId;
  // The status is success even when no row is found, and *Name then stays null, so callers must
  // test the name too. The id is passed by address, hence the local copy.
  HwqGetFlashPartInfo(&id, &row);
  if (Name != nullptr && row != nullptr) *Name = row->Name;
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqGetFlashName(HWQ_ADAPTER_HANDLE Handle, char* Buffer, uint32_t* Size) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Buffer == nullptr || Size == nullptr) return HWQ_INVALID_PARAMETER;
  if (HWQ_SLOT_FILLED(Handle, GetFlashName)) {
    HWQ_STATUS status = Handle->Operations.GetFlashName(Handle, Buffer, Size);
    // HWQ_NOT_IMPLEMENTED from the slot means that the general lookup below takes over; any other
    // status is final.
    if (status != HWQ_NOT_IMPLEMENTED) return status;
  }
  uint16_t id = 0;
  const char* name = nullptr;
  HWQ_STATUS status = HwqGetFlashId(Handle, &id);
  if (status == HWQ_SUCCESS) {
    // Part data already held in the handle is preferred to a new table lookup by id.
    if (Handle->FlashInfo.InformationSet == 1) {
      name = Handle->FlashInfo.PartInfo.Name;
      if (name == nullptr) status = HWQ_FLASH_DOES_NOT_EXIST;
    } else {
      status = HwqLookupFlashName(id, &name);
    }
  }
  if (status == HWQ_SUCCESS) {
    // A part without a known name gives an empty text and still succeeds. A status that none of
    // these branches handles leaves the buffer unwritten here.
    CopyText(Buffer, Size, name != nullptr ? name : "");
  } else if (status == HWQ_FLASH_DOES_NOT_EXIST) {
    CopyText(Buffer, Size, "No FLASH");
  } else if (status == HWQ_FLASH_ID_UNKNOWN) {
    char text[32];
    // The precision pads the id to four hex digits: 0x1F gives "Unknown [001F]", 14 characters,
    // well inside the 32 bytes.
    snprintf(text, sizeof(text), "Unknown [%-4.4X]", id);
    CopyText(Buffer, Size, text);
  }
  return status;
}

HWQ_STATUS HwqGetPhysicalLayerName(HWQ_ADAPTER_HANDLE Handle, char* Buffer, uint32_t* Size) {
  if (!HwqIsHandleValid(Handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Buffer == nullptr || Size == nullptr) return HWQ_INVALID_PARAMETER;
  // The status of the query is dropped. If it fails without setting the value, the 0 finds the
  // first table row and the name is "Unknown", while "None" means that no row matched.
  uint32_t value = 0;
  (void)HwqGetSupportedPhysicalLayer(Handle, &value);
  const char* name = "None";
  // The value is taken as a signed number: 0x80000000 and above name "None".
  if (static_cast<int32_t>(value) >= 0) {
    for (const PhysicalLayerName& entry : kPhysicalLayerNames) {
      if (entry.Value == value) {
        name = entry.Name;
        break;
      }
    }
  }
  CopyText(Buffer, Size, name);
  return HWQ_SUCCESS;
}

}  // extern "C"
