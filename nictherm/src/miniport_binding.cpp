// Finding the miniport instances: the present devices with the NDIS LAN interface, their
// interface paths and their PCI locations.
#include <cstdlib>
#include <cstring>

#include "miniport.h"

#include <windows.h>
#include "ndis_lan_class.h"
#include <setupapi.h>

#include "device_property.h"

namespace nictherm {

namespace {

// The interface detail: its path and the device it belongs to. Null when it cannot be read.
SP_DEVICE_INTERFACE_DETAIL_DATA_W* InterfaceDetail(HDEVINFO set,
                                                   SP_DEVICE_INTERFACE_DATA* interface_data,
                                                   SP_DEVINFO_DATA* device) {
  DWORD needed = 0;
  SetupDiGetDeviceInterfaceDetailW(set, interface_data, nullptr, 0, &needed, nullptr);
  if (needed == 0) return nullptr;
  // Zeroed and 4 bytes longer than asked, so that the path ends inside the buffer whatever it
  // holds.
  auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(std::calloc(1, needed + 4));
  if (detail == nullptr) return nullptr;
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  device->cbSize = sizeof(SP_DEVINFO_DATA);
  if (!SetupDiGetDeviceInterfaceDetailW(set, interface_data, detail, needed, nullptr, device)) {
    std::free(detail);
    return nullptr;
  }
  return detail;
}

}  // namespace

bool EnumerateMiniports(MiniportVisitor visit, void* context) {
  if (visit == nullptr) return false;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_NDIS_LAN_CLASS, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return false;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA interface_data;
    std::memset(&interface_data, 0, sizeof(interface_data));
    interface_data.cbSize = sizeof(interface_data);
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_NDIS_LAN_CLASS, index, &interface_data))
      break;
    SP_DEVINFO_DATA device;
    std::memset(&device, 0, sizeof(device));
    SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail = InterfaceDetail(set, &interface_data, &device);
    if (detail == nullptr) continue;
    DWORD bus = 0, address = 0;
    bool go_on = true;
    if (ReadDeviceDword(set, &device, SPDRP_BUSNUMBER, &bus) &&
        ReadDeviceDword(set, &device, SPDRP_ADDRESS, &address)) {
      MiniportInstance instance{detail->DevicePath, bus, address >> 16, address & 0xFFFF};
      go_on = visit(context, instance);
    }
    std::free(detail);
    if (!go_on) break;
  }
  SetupDiDestroyDeviceInfoList(set);
  return true;
}

}  // namespace nictherm
