// SetupDiGetDeviceRegistryProperty: the device instance key's values, and what the device node
// itself knows (bus number, address, device object name, ...), which only a present device has.
#include <cstring>

#include "core/platform_internal.h"
#include "registry/registry_keys.h"
#include "setupapi.h"
#include "setupapi/device_info_set.h"
#include "sim/hw/pnp.h"
#include "sim/machine/machine.h"
#include "sim/machine/registry_store.h"

using namespace winplat::setupapi;

namespace {

// Properties kept as values of the device instance key.
const char* RegistryValueName(DWORD property) {
  switch (property) {
    case SPDRP_DEVICEDESC:
      return "DeviceDesc";
    case SPDRP_HARDWAREID:
      return "HardwareID";
    case SPDRP_COMPATIBLEIDS:
      return "CompatibleIDs";
    case SPDRP_SERVICE:
      return "Service";
    case SPDRP_CLASS:
      return "Class";
    case SPDRP_CLASSGUID:
      return "ClassGUID";
    case SPDRP_DRIVER:
      return "Driver";
    case SPDRP_CONFIGFLAGS:
      return "ConfigFlags";
    case SPDRP_MFG:
      return "Mfg";
    case SPDRP_FRIENDLYNAME:
      return "FriendlyName";
    case SPDRP_LOCATION_INFORMATION:
      return "LocationInformation";
    case SPDRP_CAPABILITIES:
      return "Capabilities";
    case SPDRP_UI_NUMBER:
      return "UINumber";
    case SPDRP_UPPERFILTERS:
      return "UpperFilters";
    case SPDRP_LOWERFILTERS:
      return "LowerFilters";
    // Null is no error: it sends GetProperty on to DevnodeProperty. A property listed above is
    // therefore read from the registry alone, and a case for it in DevnodeProperty would not be
    // reached.
    default:
      return nullptr;
  }
}

std::vector<uint8_t> Dword(uint32_t v) {
  return sim::RegDwordData(v);
}

// Properties of the device node; ERROR_NO_SUCH_DEVINST while the device is not present,
// ERROR_INVALID_DATA for a property the node does not have.
DWORD DevnodeProperty(const DeviceElement& device, DWORD property, DWORD* type,
                      std::vector<uint8_t>* data) {
  sim::Machine& machine = sim::Machine::Current();
  sim::PnpManager* pnp;
  try {
    // An exception from Get becomes an error code here, so that it does not leave through the
    // SetupAPI call, whose callers expect FALSE and a last error.
    pnp = &machine.Get<sim::PnpManager>();
  } catch (const std::exception&) {
    return ERROR_INVALID_DATA;
  }
  const sim::PnpDevice* d = pnp->Find(device.instance_id);
  // A node that is known but not present counts as missing. Properties read from the instance key
  // do not pass this test, so they can still be had for a device that is gone.
  if (!d || !pnp->IsPresent(*d)) return ERROR_NO_SUCH_DEVINST;
  switch (property) {
    case SPDRP_BUSNUMBER:
      *type = REG_DWORD;
      *data = Dword(d->location.bus);
      return ERROR_SUCCESS;
    case SPDRP_ADDRESS:
      *type = REG_DWORD;
      *data = Dword(d->address);
      return ERROR_SUCCESS;
    // The legacy bus type, the enumerator name and the bus type GUID are fixed PCI values, the
    // same for whichever device is asked; nothing of them comes from d.
    case SPDRP_LEGACYBUSTYPE:
      *type = REG_DWORD;
      *data = Dword(sim::cm::kInterfacePciBus);
      return ERROR_SUCCESS;
    // The state is derived from the driver name alone: an empty one gives 3, any other gives 0.
    case SPDRP_INSTALL_STATE:
      *type = REG_DWORD;
      *data = Dword(d->driver.empty() ? 3 : 0);  // failed install / installed
      return ERROR_SUCCESS;
    case SPDRP_ENUMERATOR_NAME:
      *type = REG_SZ;
      *data = sim::RegStringData("PCI");
      return ERROR_SUCCESS;
    case SPDRP_PHYSICAL_DEVICE_OBJECT_NAME:
      *type = REG_SZ;
      *data = sim::RegStringData(d->pdo_name);
      return ERROR_SUCCESS;
    case SPDRP_BUSTYPEGUID: {
      // GUID_BUS_TYPE_PCI
      static const GUID kPciBus = {
          0xc8ebdfb0, 0xb510, 0x11d0, {0x80, 0xe5, 0x00, 0xa0, 0xc9, 0x25, 0x42, 0xe3}};
      *type = REG_BINARY;
      // The vector arrives empty, so it needs its 16 bytes before the copy. The GUID goes out as
      // it lies in memory, its first three fields in the machine's byte order.
      data->resize(sizeof kPciBus);
      std::memcpy(data->data(), &kPciBus, sizeof kPciBus);
      return ERROR_SUCCESS;
    }
    // Neither output is written here; GetProperty returns the error before it looks at them.
    default:
      return ERROR_INVALID_DATA;
  }
}

// The W and A calls meet here. Type and bytes are found first, then converted for an A call, and
// handed out last, so a failure before that point leaves the caller's type, buffer and size
// untouched.
BOOL GetProperty(HDEVINFO handle, PSP_DEVINFO_DATA info, DWORD property, PDWORD reg_type,
                 PBYTE buffer, DWORD buffer_size, PDWORD required, bool ansi) {
  auto set = LookupSet(handle);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  const DeviceElement* device = ResolveDevice(*set, info);
  if (!device) return FALSE;
  // An id beyond the range has its own error. One within the range that neither source knows ends
  // as ERROR_INVALID_DATA if the device is present.
  if (property >= SPDRP_MAXIMUM_PROPERTY) return Fail(ERROR_INVALID_REG_PROPERTY);

  DWORD type = REG_NONE;
  std::vector<uint8_t> data;
  if (const char* name = RegistryValueName(property)) {
    auto value = sim::Machine::Current().Get<sim::RegistryStore>().GetValue(device->key_path, name);
    // A value missing from the key ends the call; the device node is not asked in its place.
    if (!value) return Fail(ERROR_INVALID_DATA);
    type = value->type;
    data = std::move(value->data);
  } else if (DWORD error = DevnodeProperty(*device, property, &type, &data)) {
    // ERROR_SUCCESS is 0, so this branch runs only on failure; on success the condition itself has
    // already filled type and data.
    return Fail(error);
  }
  // Has to come before CopyOut, so that the buffer test and the reported size are those of the
  // converted bytes. The text PCI with its terminator takes 8 bytes in UTF-16 and 4 in ANSI. The
  // type is passed because only some types hold text.
  if (ansi) data = winplat::reg::ToAnsiData(type, data);
  // Stored before the copy, so the caller learns the type even when its buffer turns out too
  // short.
  if (reg_type) *reg_type = type;
  return CopyOut(data.data(), static_cast<DWORD>(data.size()), buffer, buffer_size, required);
}

}  // namespace

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                       DWORD Property, PDWORD PropertyRegDataType,
                                       PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                       PDWORD RequiredSize) {
  WINPLAT_FAULT_POINT("SetupDiGetDeviceRegistryPropertyW", FALSE);
  return GetProperty(DeviceInfoSet, DeviceInfoData, Property, PropertyRegDataType, PropertyBuffer,
                     PropertyBufferSize, RequiredSize, false);
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                       DWORD Property, PDWORD PropertyRegDataType,
                                       PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                       PDWORD RequiredSize) {
  WINPLAT_FAULT_POINT("SetupDiGetDeviceRegistryPropertyA", FALSE);
  return GetProperty(DeviceInfoSet, DeviceInfoData, Property, PropertyRegDataType, PropertyBuffer,
                     PropertyBufferSize, RequiredSize, true);
}
