// Device and driver install parameters and the driver lists of a device: SetupDiGet/Set-
// DeviceInstallParamsW, SetupDiBuildDriverInfoList, SetupDiEnumDriverInfoW, the selected driver,
// SetupDiGetDriverInfoDetailW, SetupDiGetDriverInstallParamsW, SetupDiDestroyDriverInfoList.
#include <cstddef>
#include <cstring>

#include "core/platform_internal.h"
#include "setupapi.h"
#include "setupapi/device_info_set.h"
#include "setupapi/driver_state.h"

using namespace winplat::setupapi;

namespace {

// The state is kept per device under its devinst, and under 0 for the set as a whole when no
// device is given. Callers get a reference and change the stored state through it.
DeviceInstallState& StateOf(DeviceTarget& t) {
  return InstallStateOf(*t.set, t.device ? t.device->devinst : 0);
}

// Null stands for a type that is neither list, so a caller that passes on an unchecked type has to
// test the result.
std::vector<DriverRecord>* ListOf(DeviceInstallState& s, DWORD type) {
  if (type == SPDIT_COMPATDRIVER) return &s.compat;
  if (type == SPDIT_CLASSDRIVER) return &s.classes;
  return nullptr;
}

}  // namespace

BOOL SetupDiGetDeviceInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                    PSP_DEVINSTALL_PARAMS_W DeviceInstallParams) {
  WINPLAT_FAULT_POINT("SetupDiGetDeviceInstallParamsW", FALSE);
  DeviceTarget t;
  if (!ResolveTarget(DeviceInfoSet, DeviceInfoData, false, &t)) return FALSE;
  if (!DeviceInstallParams) return Fail(ERROR_INVALID_PARAMETER);
  // The caller fills in cbSize before the call, even though the structure is output. On a mismatch
  // nothing is written to it.
  if (DeviceInstallParams->cbSize != sizeof(SP_DEVINSTALL_PARAMS_W))
    return Fail(ERROR_INVALID_USER_BUFFER);
  *DeviceInstallParams = StateOf(t).params;
  return Succeed();
}

BOOL SetupDiSetDeviceInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                    PSP_DEVINSTALL_PARAMS_W DeviceInstallParams) {
  WINPLAT_FAULT_POINT("SetupDiSetDeviceInstallParamsW", FALSE);
  DeviceTarget t;
  if (!ResolveTarget(DeviceInfoSet, DeviceInfoData, false, &t)) return FALSE;
  if (!DeviceInstallParams) return Fail(ERROR_INVALID_PARAMETER);
  if (DeviceInstallParams->cbSize != sizeof(SP_DEVINSTALL_PARAMS_W))
    return Fail(ERROR_INVALID_USER_BUFFER);
  // DriverPath must be terminated within its array.
  if (std::find(DeviceInstallParams->DriverPath, DeviceInstallParams->DriverPath + MAX_PATH, 0) ==
      DeviceInstallParams->DriverPath + MAX_PATH)
    return Fail(ERROR_INVALID_PARAMETER);
  DeviceInstallState& s = StateOf(t);
  // The class-install flag follows the class-install parameters, not the caller.
  const DWORD kept = s.params.Flags & DI_CLASSINSTALLPARAMS;
  // The whole structure is replaced, FlagsEx with its list-built bits included. A caller that
  // wants to change one member gets the parameters first, edits them and sets them back.
  s.params = *DeviceInstallParams;
  // If the stored flag is set and the caller passes Flags 0, the flag stays set; if it is clear
  // and the caller sets it, it stays clear.
  s.params.Flags = (s.params.Flags & ~DI_CLASSINSTALLPARAMS) | kept;
  return Succeed();
}

// Fills the device's list of the given type, replacing an earlier one. Enumeration and selection
// read just what is stored here, so this call has to come first. A selected driver is a copy and
// survives the rebuild.
BOOL SetupDiBuildDriverInfoList(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                DWORD DriverType) {
  WINPLAT_FAULT_POINT("SetupDiBuildDriverInfoList", FALSE);
  DeviceTarget t;
  if (!ResolveTarget(DeviceInfoSet, DeviceInfoData, DriverType == SPDIT_COMPATDRIVER, &t))
    return FALSE;
  if (DriverType != SPDIT_COMPATDRIVER && DriverType != SPDIT_CLASSDRIVER)
    return Fail(ERROR_INVALID_PARAMETER);
  if (!t.device) return Fail(ERROR_INVALID_PARAMETER);  // class lists here are per device
  DeviceInstallState& s = StateOf(t);
  std::vector<DriverRecord>* list = ListOf(s, DriverType);
  // With this flag the compatible list shows the driver the device has now instead of a search, so
  // it holds one entry, or none when no driver is installed.
  if (DriverType == SPDIT_COMPATDRIVER && (s.params.FlagsEx & DI_FLAGSEX_INSTALLEDDRIVER)) {
    list->clear();
    if (auto installed = InstalledDriver(t.device->instance_id)) list->push_back(*installed);
  } else {
    *list = SearchDrivers(t.device->instance_id, s.params, DriverType);
  }
  // Records which list has been built, also when it came out empty. SetupDiDestroyDriverInfoList
  // clears the same bit.
  s.params.FlagsEx |=
      DriverType == SPDIT_COMPATDRIVER ? DI_FLAGSEX_DIDCOMPATINFO : DI_FLAGSEX_DIDINFOLIST;
  return Succeed();
}

BOOL SetupDiDestroyDriverInfoList(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                  DWORD DriverType) {
  WINPLAT_FAULT_POINT("SetupDiDestroyDriverInfoList", FALSE);
  DeviceTarget t;
  if (!ResolveTarget(DeviceInfoSet, DeviceInfoData, false, &t)) return FALSE;
  DeviceInstallState& s = StateOf(t);
  std::vector<DriverRecord>* list = ListOf(s, DriverType);
  if (!list) return Fail(ERROR_INVALID_PARAMETER);
  list->clear();
  // A selection made from this list goes with it, while one of the other type stays.
  if (s.selected && s.selected->type == DriverType) s.selected.reset();
  s.params.FlagsEx &=
      ~(DriverType == SPDIT_COMPATDRIVER ? DI_FLAGSEX_DIDCOMPATINFO : DI_FLAGSEX_DIDINFOLIST);
  return Succeed();
}

BOOL SetupDiEnumDriverInfoW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                            DWORD DriverType, DWORD MemberIndex,
                            PSP_DRVINFO_DATA_W DriverInfoData) {
  WINPLAT_FAULT_POINT("SetupDiEnumDriverInfoW", FALSE);
  DeviceTarget t;
  if (!ResolveTarget(DeviceInfoSet, DeviceInfoData, false, &t)) return FALSE;
  if (!DriverInfoData) return Fail(ERROR_INVALID_PARAMETER);
  if (!IsDriverInfoSize(DriverInfoData->cbSize)) return Fail(ERROR_INVALID_USER_BUFFER);
  std::vector<DriverRecord>* list = ListOf(StateOf(t), DriverType);
  if (!list) return Fail(ERROR_INVALID_PARAMETER);
  // Callers count up from 0 until this error ends the loop. A list that was not built is empty, so
  // it gives the same answer at index 0.
  if (MemberIndex >= list->size()) return Fail(ERROR_NO_MORE_ITEMS);
  FillDriverInfo((*list)[MemberIndex], DriverInfoData);
  return Succeed();
}

BOOL SetupDiGetSelectedDriverW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                               PSP_DRVINFO_DATA_W DriverInfoData) {
  WINPLAT_FAULT_POINT("SetupDiGetSelectedDriverW", FALSE);
  DeviceTarget t;
  if (!ResolveTarget(DeviceInfoSet, DeviceInfoData, false, &t)) return FALSE;
  if (!DriverInfoData) return Fail(ERROR_INVALID_PARAMETER);
  if (!IsDriverInfoSize(DriverInfoData->cbSize)) return Fail(ERROR_INVALID_USER_BUFFER);
  DeviceInstallState& s = StateOf(t);
  // Having no selection has its own error, so that a caller can tell it from a bad argument.
  if (!s.selected) return Fail(ERROR_NO_DRIVER_SELECTED);
  FillDriverInfo(*s.selected, DriverInfoData);
  return Succeed();
}

BOOL SetupDiSetSelectedDriverW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                               PSP_DRVINFO_DATA_W DriverInfoData) {
  WINPLAT_FAULT_POINT("SetupDiSetSelectedDriverW", FALSE);
  DeviceTarget t;
  if (!ResolveTarget(DeviceInfoSet, DeviceInfoData, false, &t)) return FALSE;
  DeviceInstallState& s = StateOf(t);
  if (!DriverInfoData) {  // no driver: clears the selection
    s.selected.reset();
    return Succeed();
  }
  if (!IsDriverInfoSize(DriverInfoData->cbSize)) return Fail(ERROR_INVALID_USER_BUFFER);
  // The list to search is chosen by the DriverType inside the caller's structure, so an entry
  // obtained from SetupDiEnumDriverInfoW can be handed back as it is.
  const std::vector<DriverRecord>* list = ListOf(s, DriverInfoData->DriverType);
  const DriverRecord* found = list ? FindDriver(*list, DriverInfoData) : nullptr;
  if (!found) return Fail(ERROR_INVALID_PARAMETER);
  // Stores a copy of the record, not a pointer into the list, whose elements are replaced when it
  // is built again.
  s.selected = *found;
  return Succeed();
}

BOOL SetupDiSelectBestCompatDrv(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData) {
  WINPLAT_FAULT_POINT("SetupDiSelectBestCompatDrv", FALSE);
  DeviceTarget t;
  if (!ResolveTarget(DeviceInfoSet, DeviceInfoData, true, &t)) return FALSE;
  DeviceInstallState& s = StateOf(t);
  // The list is not built here: an empty one, whether unbuilt or without a match, gives this
  // error.
  if (s.compat.empty()) return Fail(ERROR_NO_COMPAT_DRIVERS);
  s.selected = s.compat.front();  // the list is kept best first
  return Succeed();
}

BOOL SetupDiGetDriverInfoDetailW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 PSP_DRVINFO_DATA_W DriverInfoData,
                                 PSP_DRVINFO_DETAIL_DATA_W DriverInfoDetailData,
                                 DWORD DriverInfoDetailDataSize, PDWORD RequiredSize) {
  WINPLAT_FAULT_POINT("SetupDiGetDriverInfoDetailW", FALSE);
  DeviceTarget t;
  if (!ResolveTarget(DeviceInfoSet, DeviceInfoData, false, &t)) return FALSE;
  DeviceInstallState& s = StateOf(t);
  const DriverRecord* driver = nullptr;
  // With driver data the record is looked up in its list; without it the selected driver is
  // described. The pointer stays valid for this call, as nothing below changes the lists or the
  // selection.
  if (DriverInfoData) {
    if (!IsDriverInfoSize(DriverInfoData->cbSize)) return Fail(ERROR_INVALID_USER_BUFFER);
    const std::vector<DriverRecord>* list = ListOf(s, DriverInfoData->DriverType);
    driver = list ? FindDriver(*list, DriverInfoData) : nullptr;
    if (!driver) return Fail(ERROR_INVALID_PARAMETER);
  } else {
    if (!s.selected) return Fail(ERROR_NO_DRIVER_SELECTED);
    driver = &*s.selected;
  }

  // HardwareID holds the matching ID, then the compatible IDs, each terminated, and one more
  // terminator after the compatible IDs.
  std::u16string ids = driver->hardware_id + u'\0';
  // Both count characters from the start of HardwareID, not bytes. For hardware ID "ABC" and
  // compatible IDs "D" and "EF" the text is ABC0D0EF00 with 0 as terminator: offset 4, length 6,
  // 10 characters in all. Without compatible IDs both stay 0.
  DWORD compat_offset = 0, compat_length = 0;
  if (!driver->compatible_ids.empty()) {
    compat_offset = static_cast<DWORD>(ids.size());
    for (const auto& id : driver->compatible_ids) ids += id + u'\0';
    ids += u'\0';
    compat_length = static_cast<DWORD>(ids.size()) - compat_offset;
  }
  // Counted from the offset of HardwareID because the structure's own size already includes the
  // start of that array and padding. The 10 characters of the example above add 20 bytes.
  const DWORD need = static_cast<DWORD>(offsetof(SP_DRVINFO_DETAIL_DATA_W, HardwareID) +
                                        ids.size() * sizeof(WCHAR));
  // Set before the buffer is checked, so the caller learns the size from the failing calls below
  // too.
  if (RequiredSize) *RequiredSize = need;
  // A null buffer with size 0 is the size query: it ends in ERROR_INSUFFICIENT_BUFFER with
  // RequiredSize filled in. A null buffer with another size is a mistake of the caller.
  if (!DriverInfoDetailData) {
    if (DriverInfoDetailDataSize != 0) return Fail(ERROR_INVALID_USER_BUFFER);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  // cbSize is the fixed size of the structure, while the size argument is that of the whole
  // buffer. Room for at least one character is demanded, which keeps n - 1 below from going under
  // 0.
  if (DriverInfoDetailData->cbSize != sizeof(SP_DRVINFO_DETAIL_DATA_W) ||
      DriverInfoDetailDataSize < offsetof(SP_DRVINFO_DETAIL_DATA_W, HardwareID) + sizeof(WCHAR))
    return Fail(ERROR_INVALID_USER_BUFFER);
  SP_DRVINFO_DETAIL_DATA_W* d = DriverInfoDetailData;
  // The fixed members are filled even if the ID list turns out not to fit, so a caller with a
  // small buffer still gets section, INF and description.
  d->InfDate = driver->inf_date;
  d->CompatIDsOffset = compat_offset;
  d->CompatIDsLength = compat_length;
  d->Reserved = 0;
  CopyText(driver->section, d->SectionName, 256);
  CopyText(driver->inf_path, d->InfFileName, MAX_PATH);
  CopyText(driver->description, d->DrvDescription, 256);
  // As much of the ID list as the caller's buffer holds.
  const size_t room =
      (DriverInfoDetailDataSize - offsetof(SP_DRVINFO_DETAIL_DATA_W, HardwareID)) / sizeof(WCHAR);
  // With room for 6 of 10 characters, 6 are copied and the sixth is then overwritten by a
  // terminator. The offset and length above still describe the full list, not the shortened one.
  const size_t n = std::min(room, ids.size());
  std::memcpy(d->HardwareID, ids.data(), n * sizeof(WCHAR));
  if (n < ids.size()) {
    d->HardwareID[n - 1] = 0;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  return Succeed();
}

BOOL SetupDiGetDriverInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                    PSP_DRVINFO_DATA_W DriverInfoData,
                                    PSP_DRVINSTALL_PARAMS DriverInstallParams) {
  WINPLAT_FAULT_POINT("SetupDiGetDriverInstallParamsW", FALSE);
  DeviceTarget t;
  if (!ResolveTarget(DeviceInfoSet, DeviceInfoData, false, &t)) return FALSE;
  if (!DriverInfoData || !DriverInstallParams) return Fail(ERROR_INVALID_PARAMETER);
  // Both structures carry their own size, and both are checked before either is used further.
  if (!IsDriverInfoSize(DriverInfoData->cbSize) ||
      DriverInstallParams->cbSize != sizeof(SP_DRVINSTALL_PARAMS))
    return Fail(ERROR_INVALID_USER_BUFFER);
  DeviceInstallState& s = StateOf(t);
  const std::vector<DriverRecord>* list = ListOf(s, DriverInfoData->DriverType);
  const DriverRecord* driver = list ? FindDriver(*list, DriverInfoData) : nullptr;
  if (!driver) return Fail(ERROR_INVALID_PARAMETER);
  // Rank and flags come from the record as it stood when the list was built; nothing is computed
  // again here.
  DriverInstallParams->Rank = driver->rank;
  DriverInstallParams->Flags = driver->flags;
  DriverInstallParams->PrivateData = 0;
  DriverInstallParams->Reserved = 0;
  return Succeed();
}
