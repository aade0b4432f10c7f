// Reading the driver's registry values of every present LAN device into the data adapters.
#include <cstring>
#include "wide_literal.h"

#include "data_adapter.h"

#include <windows.h>
#include "ndis_lan_class.h"
#include <setupapi.h>

#include "device_property.h"

namespace nictherm {

namespace {

// Walks the present LAN devices, opens each one's driver key and matches its bus and device number
// to a data adapter. The values read go to ApplyRegistryValues, which fills that adapter's
// records. A device without a readable key or location is passed over, and the walk goes on.
constexpr DWORD kValueChars = 256;

// A string value, read with a bound and terminated; null when absent or not a string.
const WCHAR* ReadString(HKEY key, const WCHAR* name, WCHAR (&buffer)[kValueChars]) {
  DWORD type = 0;
  // One character is held back because a registry string may be stored without its terminator; the
  // zeroed buffer then supplies it. A value too long for the rest makes the query fail and counts
  // as absent.
  DWORD size = sizeof(buffer) - sizeof(WCHAR);
  std::memset(buffer, 0, sizeof(buffer));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size) !=
      ERROR_SUCCESS)
    return nullptr;
  if (type != REG_SZ) return nullptr;
  buffer[kValueChars - 1] = 0;
  return buffer;
}

}  // namespace

void RefreshRegistryValues(OcbbAdapter* adapters, uint32_t count) {
  if (adapters == nullptr || count == 0) return;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_NDIS_LAN_CLASS, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return;
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device;
    std::memset(&device, 0, sizeof(device));
    device.cbSize = sizeof(device);
    // The enumeration ends at the first index that yields no device.
    if (!SetupDiEnumDeviceInfo(set, index, &device)) break;
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE || key == nullptr) continue;
    DWORD bus = 0, address = 0;
    if (ReadDeviceDword(set, &device, SPDRP_BUSNUMBER, &bus) &&
        ReadDeviceDword(set, &device, SPDRP_ADDRESS, &address)) {
      // The address holds the device number in its high word and the function in its low word:
      // 0x00030001 is device 3, function 1.
      DWORD function = address & 0xFFFF;
      for (uint32_t i = 0; i < count; ++i) {
        OcbbAdapter& a = adapters[i];
        if (a.bus != bus || a.device != (address >> 16)) continue;
        if (function < kMaxPorts) {
          // The values point into these buffers, or are null, so they are valid only within this
          // block.
          WCHAR network[kValueChars], pme[kValueChars], transmit[kValueChars], receive[kValueChars],
              version[kValueChars];
          RegistryValues values{ReadString(key, WSTR("NetworkAddress"), network),
                                ReadString(key, WSTR("EnablePME"), pme),
                                ReadString(key, WSTR("*TransmitBuffers"), transmit),
                                ReadString(key, WSTR("*ReceiveBuffers"), receive),
                                ReadString(key, WSTR("DriverVersion"), version)};
          ApplyRegistryValues(&a, function, values);
        }
        break;  // the first data adapter with this bus and device
      }
    }
    // Reached for matched and unmatched devices alike, so each opened key is closed before the
    // next device.
    RegCloseKey(key);
  }
  SetupDiDestroyDeviceInfoList(set);
}

}  // namespace nictherm
