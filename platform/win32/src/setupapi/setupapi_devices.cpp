// SetupDiGetClassDevs, SetupDiEnumDeviceInfo, SetupDiGetDeviceInstanceId and
// SetupDiDestroyDeviceInfoList.
#include "core/platform_internal.h"
#include "setupapi.h"
#include "setupapi/device_info_set.h"
#include "winplat/strings.h"

using namespace winplat::setupapi;

namespace {

// Common part of the three SetupDiGetClassDevs functions, which pass an empty enumerator when
// theirs is null. The set gets a handle only after BuildSet succeeds; on an error it is freed on
// return and the caller has nothing to destroy.
HDEVINFO GetClassDevs(const GUID* class_guid, const std::string& enumerator, DWORD flags) {
  auto set = std::make_shared<DeviceInfoSet>();
  if (DWORD error = BuildSet(class_guid, enumerator, flags, set.get())) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return InsertSet(std::move(set));
}

// Serves the wide and the ANSI call, which differ in character type and in the function that
// converts the stored ID. The size is measured after conversion, in units of Char, so the two
// calls may report different sizes for the same device.
template <class Char>
BOOL GetInstanceId(HDEVINFO handle, PSP_DEVINFO_DATA data, Char* buffer, DWORD size,
                   PDWORD required, std::basic_string<Char> (*convert)(const std::string&)) {
  auto set = LookupSet(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  const DeviceElement* device = ResolveDevice(*set, data);
  // No error is set here; the last error stays as ResolveDevice leaves it.
  if (!device) return FALSE;
  const std::basic_string<Char> text = convert(device->instance_id);
  DWORD need = static_cast<DWORD>(text.size() + 1);
  // Stored before the buffer checks, so a failing call also reports the size. ROOT\SAMPLE\0000 has
  // 16 characters and gives 17.
  if (required) *required = need;
  // A null buffer with a nonzero size is a caller's mistake, while null with size 0 is a size
  // query that ends in ERROR_INSUFFICIENT_BUFFER on the next line.
  if (!buffer && size != 0) return Fail(ERROR_INVALID_USER_BUFFER);
  if (!buffer || size < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // The count includes the terminator, which c_str() provides, so nothing has to be appended.
  std::copy(text.c_str(), text.c_str() + need, buffer);
  return Succeed();
}

}  // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND, DWORD Flags) {
  WINPLAT_FAULT_POINT("SetupDiGetClassDevsW", INVALID_HANDLE_VALUE);
  return GetClassDevs(ClassGuid, Enumerator ? winplat::ToUtf8(Enumerator) : "", Flags);
}

HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND, DWORD Flags) {
  WINPLAT_FAULT_POINT("SetupDiGetClassDevsA", INVALID_HANDLE_VALUE);
  return GetClassDevs(ClassGuid, Enumerator ? Enumerator : "", Flags);
}

// Accepts the extra arguments only when they ask for nothing beyond SetupDiGetClassDevsW: no
// machine name, no existing set to extend and no reserved pointer.
HDEVINFO SetupDiGetClassDevsExW(const GUID* ClassGuid, PCWSTR Enumerator, HWND, DWORD Flags,
                                HDEVINFO DeviceInfoSet, PCWSTR MachineName, PVOID Reserved) {
  WINPLAT_FAULT_POINT("SetupDiGetClassDevsExW", INVALID_HANDLE_VALUE);
  // Null and empty both mean this machine. Any other text is refused, even if it names the local
  // machine.
  if (MachineName && MachineName[0] != u'\0') {
    SetLastError(ERROR_INVALID_MACHINENAME);
    return INVALID_HANDLE_VALUE;
  }
  // INVALID_HANDLE_VALUE is accepted like null, as "no existing set".
  if (Reserved || (DeviceInfoSet && DeviceInfoSet != INVALID_HANDLE_VALUE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return GetClassDevs(ClassGuid, Enumerator ? winplat::ToUtf8(Enumerator) : "", Flags);
}

// Ends the life of a handle from the SetupDiGetClassDevs functions or SetupDiCreateDeviceInfoList,
// which all hand out theirs through InsertSet.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  WINPLAT_FAULT_POINT("SetupDiDestroyDeviceInfoList", FALSE);
  if (!RemoveSet(DeviceInfoSet)) return Fail(ERROR_INVALID_HANDLE);
  return Succeed();
}

// Callers count MemberIndex up from 0 until ERROR_NO_MORE_ITEMS. A set of two devices answers 0
// and 1 and fails at 2, and an empty set fails at once. The index is the position in the set's
// list, where SetupDiCreateDeviceInfoW appends new devices at the end.
BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                           PSP_DEVINFO_DATA DeviceInfoData) {
  WINPLAT_FAULT_POINT("SetupDiEnumDeviceInfo", FALSE);
  auto set = LookupSet(DeviceInfoSet);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  if (!DeviceInfoData) return Fail(ERROR_INVALID_PARAMETER);
  // The caller must set cbSize before the call. It is checked before the index, so a wrong size is
  // reported even past the end of the list.
  if (DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
  if (MemberIndex >= set->devices.size()) return Fail(ERROR_NO_MORE_ITEMS);
  FillDeviceInfoData(set->devices[MemberIndex], DeviceInfoData);
  return Succeed();
}

// DeviceInstanceIdSize and RequiredSize count wide characters, not bytes.
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 PWSTR DeviceInstanceId, DWORD DeviceInstanceIdSize,
                                 PDWORD RequiredSize) {
  WINPLAT_FAULT_POINT("SetupDiGetDeviceInstanceIdW", FALSE);
  return GetInstanceId<WCHAR>(DeviceInfoSet, DeviceInfoData, DeviceInstanceId, DeviceInstanceIdSize,
                              RequiredSize, TextForWideCall);
}

BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 PSTR DeviceInstanceId, DWORD DeviceInstanceIdSize,
                                 PDWORD RequiredSize) {
  WINPLAT_FAULT_POINT("SetupDiGetDeviceInstanceIdA", FALSE);
  return GetInstanceId<CHAR>(DeviceInfoSet, DeviceInfoData, DeviceInstanceId, DeviceInstanceIdSize,
                             RequiredSize, TextForAnsiCall);
}
