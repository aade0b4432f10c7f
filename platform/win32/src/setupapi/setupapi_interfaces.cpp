// SetupDiEnumDeviceInterfaces and SetupDiGetDeviceInterfaceDetail.
#include <cstddef>
#include <cstring>

#include "core/platform_internal.h"
#include "setupapi.h"
#include "setupapi/device_info_set.h"
#include "winplat/strings.h"

using namespace winplat::setupapi;

namespace {

// The interface a caller's SP_DEVICE_INTERFACE_DATA names (Reserved holds its index + 1).
const InterfaceElement* ResolveInterface(const DeviceInfoSet& set,
                                         const SP_DEVICE_INTERFACE_DATA* data) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The size is tested before Reserved is read: a structure whose cbSize differs may not have the
  // layout this code expects, so its other fields mean nothing yet.
  if (data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return nullptr;
  }
  // Positions start at 1, so a zero-filled structure names no interface. In a set of three
  // interfaces 1 to 3 pass and 4 is refused before any index is formed.
  if (data->Reserved == 0 || data->Reserved > set.interfaces.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The pointer leads into the set's own list, so it is good only while the set lives and that
  // list is not changed.
  return &set.interfaces[data->Reserved - 1];
}

// The size protocol of the detail: the fixed part's cbSize must be that of 64-bit Windows (8),
// the size needed goes to *required, and DeviceInfoData is filled even when the buffer is short.
template <class Detail, class Char>
BOOL GetDetail(HDEVINFO handle, PSP_DEVICE_INTERFACE_DATA interface_data, Detail* detail,
               DWORD detail_size, PDWORD required, PSP_DEVINFO_DATA info,
               std::basic_string<Char> (*convert)(const std::string&)) {
  auto set = LookupSet(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  const InterfaceElement* iface = ResolveInterface(*set, interface_data);
  // ResolveInterface has already set the last error; going through Fail here would replace it.
  if (!iface) return FALSE;
  if (detail && detail->cbSize != sizeof(Detail)) return Fail(ERROR_INVALID_USER_BUFFER);
  // Without a detail structure only size 0 is accepted, which makes the call a plain query for the
  // size.
  if (!detail && detail_size != 0) return Fail(ERROR_INVALID_USER_BUFFER);
  if (info && info->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
  const std::basic_string<Char> path = convert(iface->symbolic_link);
  // Counted from the start of DevicePath and not from sizeof(Detail), which includes padding. With
  // DevicePath at offset 4, a path of 10 ASCII characters needs 4 + 11 * 2 = 26 bytes as W and 4 +
  // 11 = 15 as A.
  const DWORD need =
      static_cast<DWORD>(offsetof(Detail, DevicePath) + (path.size() + 1) * sizeof(Char));
  // These two writes must stay ahead of the buffer test: a caller that first passes no buffer
  // fails there with ERROR_INSUFFICIENT_BUFFER, yet has learned how much to allocate for its
  // second call.
  if (required) *required = need;
  if (info) FillDeviceInfoData(set->devices[iface->device], info);
  if (!detail || detail_size < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(Char));
  return Succeed();
}

}  // namespace

// Each call walks the list from the start and counts matches, so no enumeration state is kept
// between calls: a caller raises MemberIndex from 0 until ERROR_NO_MORE_ITEMS. The answer holds
// the class, the flags and a position, which GetDetail later turns back into the interface.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                 PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData) {
  WINPLAT_FAULT_POINT("SetupDiEnumDeviceInterfaces", FALSE);
  auto set = LookupSet(DeviceInfoSet);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  if (!InterfaceClassGuid || !DeviceInterfaceData) return Fail(ERROR_INVALID_PARAMETER);
  if (DeviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA))
    return Fail(ERROR_INVALID_USER_BUFFER);
  // Null here means no filter by device: the interfaces of the whole set are candidates.
  const DeviceElement* device = nullptr;
  if (DeviceInfoData) {
    device = ResolveDevice(*set, DeviceInfoData);
    if (!device) return FALSE;
  }
  DWORD seen = 0;
  for (size_t i = 0; i < set->interfaces.size(); ++i) {
    const InterfaceElement& iface = set->interfaces[i];
    if (!(iface.class_guid == *InterfaceClassGuid)) continue;
    // The comparison is by address, so device has to point into set->devices itself; a copy of the
    // element would match nothing.
    if (device && &set->devices[iface.device] != device) continue;
    // Counts matches only. For interfaces of classes A, B, A and a request for A with MemberIndex
    // 1, the first A raises seen to 1, B is skipped above, and the second A matches; Reserved
    // becomes 3, its place in the whole set and not among the matches.
    if (seen++ != MemberIndex) continue;
    DeviceInterfaceData->InterfaceClassGuid = iface.class_guid;
    DeviceInterfaceData->Flags = iface.flags;
    DeviceInterfaceData->Reserved = i + 1;
    return Succeed();
  }
  return Fail(ERROR_NO_MORE_ITEMS);
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet,
                                      PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData) {
  WINPLAT_FAULT_POINT("SetupDiGetDeviceInterfaceDetailW", FALSE);
  return GetDetail<SP_DEVICE_INTERFACE_DETAIL_DATA_W, WCHAR>(
      DeviceInfoSet, DeviceInterfaceData, DeviceInterfaceDetailData, DeviceInterfaceDetailDataSize,
      RequiredSize, DeviceInfoData, TextForWideCall);
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet,
                                      PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData) {
  WINPLAT_FAULT_POINT("SetupDiGetDeviceInterfaceDetailA", FALSE);
  // The path goes out as UTF-8, so the size counts bytes: a character outside ASCII adds more than
  // one.
  return GetDetail<SP_DEVICE_INTERFACE_DETAIL_DATA_A, CHAR>(
      DeviceInfoSet, DeviceInterfaceData, DeviceInterfaceDetailData, DeviceInterfaceDetailDataSize,
      RequiredSize, DeviceInfoData, TextForAnsiCall);
}
