// Requests to the NIC driver on the library's behalf: a query through the standard statistics
// request, or the NIC maker's private request on the device the driver names; the NIC
// driver's stop and start (with WMI as the fallback) and its link state.
#include <cstdio>
#include <cstring>
#include <windows.h>

#include "nic_miniport.h"
#include "windevice_i.h"

namespace {

// Opens the NIC driver's device and sends it one request code per call, first as a statistics
// query and, if that fails, as a private request on a second device whose name the driver
// supplies. Stop, start and link state all go through this one path; stop and start turn to WMI
// when it reports failure. DriverStopped in the caller's details goes to 1 on a stop and back to 0
// on a start that succeeds. A driver that cannot be opened counts as success, so success alone
// does not prove that an answer came back.
constexpr uint32_t kOidTrace = 0x4000;
constexpr char kNothingToStop[] = "DriverName is nothing. Returning success on driver stop\n";

using miniport_wire::DriverControlRequest;
using miniport_wire::kIoctlNdisQueryGlobalStats;
using miniport_wire::kIoctlPrivateRequest;
using miniport_wire::kOidGenMediaConnectStatus;
using miniport_wire::kOidOrvikDeviceName;
using miniport_wire::kOidOrvikDriverStart;
using miniport_wire::kOidOrvikDriverStop;
using miniport_wire::kStatusSuccess;

HANDLE OpenReadOnly(const char* path) {
  // Access 0 asks for neither reading nor writing. Control codes defined with FILE_ANY_ACCESS
  // still pass through such a handle, so a device that would refuse read or write access can be
  // queried.
  return CreateFileA(path, 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_READONLY,
                     nullptr);
}

// The second method: the device the driver names for itself, and the private request on it.
HWQ_STATUS PrivateRequest(HANDLE device, uint32_t queryCode, uint8_t* answer) {
  // The prefix is in place before the driver writes its name behind it, so the buffer holds a
  // complete "\\.\" path as soon as the query returns.
  char name[256] = "\\\\.\\";
  constexpr size_t kPrefix = 4;
  uint32_t nameQuery = kOidOrvikDeviceName;
  DWORD returned = 0;
  // The driver may write at most 256 - 4 - 1 = 251 bytes, which leaves the last byte of the buffer
  // for the terminator.
  if (!DeviceIoControl(device, kIoctlNdisQueryGlobalStats, &nameQuery, sizeof(nameQuery),
                       name + kPrefix, sizeof(name) - kPrefix - 1, &returned, nullptr)) {
    HwqDebugPrint(kOidTrace,
                  "_HwqIssueWindowsOid: DeviceIoControl Failed Error %d, OID: 0x%xm sizeof "
                  "output buffer %d\n",
                  static_cast<int>(GetLastError()), nameQuery, static_cast<int>(sizeof(name)));
    return HWQ_IOCTL_FAILED;
  }
  name[sizeof(name) - 1] = '\0';
  HANDLE second = INVALID_HANDLE_VALUE;
  // The name is the driver's own answer, so it is opened only in the plain form. A rejected name
  // leaves the handle invalid and shares the failure path below.
  if (_HwqIsPlainDevicePath(name)) second = OpenReadOnly(name);
  if (second == INVALID_HANDLE_VALUE) {
    // A rejected name never reached CreateFileA, so the thread's last error would belong to some
    // earlier call; a fixed code is reported instead.
    DWORD error = _HwqIsPlainDevicePath(name) ? GetLastError() : ERROR_INVALID_NAME;
    HwqDebugPrint(kOidTrace, "Driver FAILED to open code %d.\n", static_cast<int>(error));
    return HWQ_INVALID_DRIVER_HANDLE;
  }
  HWQ_STATUS status = HWQ_IOCTL_FAILED;
  auto* request = static_cast<DriverControlRequest*>(
      HwqAllocateMemory(sizeof(DriverControlRequest), __FILE__, __LINE__));
  if (request == nullptr) {
    HwqDebugPrint(kOidTrace, "Unable to allocate memory for OID_INFO.\n");
    status = HWQ_NOT_ENOUGH_SPACE;
  } else {
    request->header.query_code = queryCode;
    // Done only when the I/O call succeeds and the driver's own status says so.
    if (DeviceIoControl(second, kIoctlPrivateRequest, request, sizeof(DriverControlRequest),
                        request, sizeof(DriverControlRequest), &returned, nullptr) &&
        request->header.status == kStatusSuccess) {
      // The caller's buffer must hold all of request->data. It is written only on success, so a
      // failed request leaves the answer as it was.
      memcpy(answer, request->data, sizeof(request->data));
      status = HWQ_SUCCESS;
    } else {
      HwqDebugPrint(kOidTrace,
                    "_HwqIssueWindowsOid: DeviceIoControl Failed Error %d, OID: 0x%xm sizeof "
                    "output buffer %d\n",
                    static_cast<int>(GetLastError()), queryCode,
                    static_cast<int>(sizeof(DriverControlRequest)));
    }
    HwqFreeMemory(request, __FILE__, __LINE__);
  }
  // Reached with or without the request's memory, so the second handle is closed on each path that
  // opened it. The first handle stays with the caller.
  CloseHandle(second);
  return status;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqIssueWindowsOid(HWQ_ADAPTER_STRUCTURE* Adapter, const char* DriverName,
                               uint32_t QueryCode, uint32_t* Value) {
  if (Adapter == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_STATUS status = HWQ_SUCCESS;
  HANDLE device = INVALID_HANDLE_VALUE;

  // First by the NIC driver's NetCfgInstanceId, then by the device name given.
  const HWQ_DEVICE_LOCATION& location = Adapter->Location;
  // A length equal to the array's size means that no terminator was found. Such a text, like an
  // empty one, skips the registry lookup and leaves the given device name as the only way in.
  const size_t instanceLength = strnlen(location.OsInstance, sizeof(location.OsInstance));
  char netCfg[HWQ_NETCFG_TEXT_SIZE] = {};
  // At most 255 characters are accepted: with the four of "\\.\" and the terminator they fill the
  // 260 bytes of path exactly, so snprintf cannot cut the name short.
  if (instanceLength > 0 && instanceLength < sizeof(location.OsInstance) &&
      _HwqGetAdapterNetCfgInstanceFromRegistry(location.OsInstance, netCfg, nullptr, nullptr) ==
          HWQ_SUCCESS &&
      _HwqIsPlainName(netCfg, HWQ_NETCFG_TEXT_SIZE - 5, 1)) {
    char path[HWQ_NETCFG_TEXT_SIZE];
    snprintf(path, sizeof(path), "\\\\.\\%s", netCfg);
    HwqDebugPrint(kOidTrace, "Opening driver with string '%s'.\n", path);
    device = OpenReadOnly(path);
    if (device == INVALID_HANDLE_VALUE) {
      HwqDebugPrint(kOidTrace, "Driver FAILED to open using GUID, code %d.\n",
                    static_cast<int>(GetLastError()));
      status = HWQ_INVALID_DRIVER_HANDLE;
    }
  }
  // Tried when the lookup gave no usable id and also when the device of that id would not open. An
  // empty name, as in a record for which no device was found, is passed over.
  if (device == INVALID_HANDLE_VALUE && DriverName != nullptr && DriverName[0] != '\0') {
    HwqDebugPrint(kOidTrace, "Driver Name: '%s'\n", DriverName);
    if (_HwqIsPlainDevicePath(DriverName)) device = OpenReadOnly(DriverName);
  }
  if (device == INVALID_HANDLE_VALUE) {
    // A NIC driver that cannot be opened at all has nothing to stop.
    HwqDebugPrint(kOidTrace, "Driver FAILED to open using name, code %d.\n",
                  static_cast<int>(GetLastError()));
    HwqDebugPrint(kOidTrace, "%s", kNothingToStop);
    // Value is not written on this path. A caller that needs to tell this case from a real answer
    // must preset it, as the link query does.
    return HWQ_SUCCESS;
  }

  uint8_t answer[8] = {};
  DWORD returned = 0;
  uint32_t query = QueryCode;
  if (DeviceIoControl(device, kIoctlNdisQueryGlobalStats, &query, sizeof(query), answer,
                      sizeof(answer), &returned, nullptr)) {
    status = HWQ_SUCCESS;
  } else {
    HwqDebugPrint(kOidTrace,
                  "_HwqIssueWindowsOid: DeviceIoControl Ist method Failed Error %d, OID: 0x%xm "
                  "sizeof output buffer %d\n",
                  static_cast<int>(GetLastError()), QueryCode, static_cast<int>(sizeof(answer)));
    // The first handle must still be open here, because the driver is asked through it for the
    // name of the second device. The result replaces the status entirely.
    status = PrivateRequest(device, QueryCode, answer);
  }
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(kOidTrace, "_HwqIssueWindowsOid: Success in oid call\n");
    // Only the first four of the eight answer bytes are handed out. After a failure Value keeps
    // what the caller put there.
    if (Value != nullptr) memcpy(Value, answer, sizeof(*Value));
  }
  CloseHandle(device);
  return status;
}

HWQ_STATUS _HwqStopNdisDriver(HWQ_ADAPTER_STRUCTURE* Adapter, OsDeviceDetails* Details) {
  if (Details == nullptr) return HWQ_INITIALIZATION_FAILED;
  // The stop code is sent as a query whose answer is not wanted, hence the null Value. A driver
  // that cannot be opened yields success here, so WMI is not tried for it.
  HWQ_STATUS status =
      _HwqIssueWindowsOid(Adapter, Details->DeviceName, kOidOrvikDriverStop, nullptr);
  if (status != HWQ_SUCCESS) status = _HwqWmiStopStartDriver(Adapter, true);
  // Set whatever the status is, so the returned status, not this flag, tells whether the stop went
  // through.
  Details->DriverStopped = 1;
  return status;
}

HWQ_STATUS _HwqStartNdisDriver(HWQ_ADAPTER_STRUCTURE* Adapter, OsDeviceDetails* Details) {
  if (Details == nullptr) return HWQ_INITIALIZATION_FAILED;
  HWQ_STATUS status =
      _HwqIssueWindowsOid(Adapter, Details->DeviceName, kOidOrvikDriverStart, nullptr);
  if (status != HWQ_SUCCESS) status = _HwqWmiStopStartDriver(Adapter, false);
  // A failed start leaves the flag at 1, so the record still shows the adapter as held.
  if (status == HWQ_SUCCESS) Details->DriverStopped = 0;
  return status;
}

bool _HwqIsNdisLinkUp(HWQ_ADAPTER_STRUCTURE* Adapter, const char* DriverName) {
  // NDIS reports 0 for a connected medium, so the preset must be nonzero. If the query fails or
  // the driver cannot be opened, 255 stays and the link counts as down, which is why the status
  // can be dropped.
  uint32_t state = 255;
  (void)_HwqIssueWindowsOid(Adapter, DriverName, kOidGenMediaConnectStatus, &state);
  const bool up = state == 0;
  HwqDebugPrint(kOidTrace, "NDIS Link state is %s\n", up ? "Up" : "Down");
  return up;
}

}  // extern "C"
