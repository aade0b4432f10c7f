// A data adapter's static identity: product name and serial number from the vital product data,
// the firmware version from the EEPROM and the PCI identifiers, gathered through a library
// adapter handle.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common.h"
#include "data_adapter.h"
#include "hwq.h"
#include "pci_config.h"
#include "vpd.h"

namespace nictherm {

namespace {

constexpr uint16_t kFirmwarePointer10Gbe = 0x17;
constexpr uint16_t kFirmwarePointerGigabit = 0x3D;
constexpr uint16_t kFirmwareWordA = 0x83;
constexpr uint16_t kFirmwareWordB = 0x84;

HWQ_DEVICE_LOCATION FunctionZero(uint16_t bus, uint16_t device) {
  HWQ_DEVICE_LOCATION location;
  std::memset(&location, 0, sizeof(location));
  location.PciAddress = HwqMakePciAddress(0, bus, device, 0);
  return location;
}

}  // namespace

bool OcbbAdapter::GatherStaticData() {
  HWQ_ADAPTER_HANDLE handle = nullptr;
  HWQ_STATUS status =
      HwqInitializeAdapter(FunctionZero(bus, device), nullptr, &handle, kAdapterInitFlags);
  if (status != HWQ_SUCCESS) {
    // A failed open may still hold an entry of the library's handle table: give it back, or
    // every later attempt would take another.
    if (handle != nullptr) HwqReleaseAdapter(handle);
    return false;
  }

  std::unique_ptr<VPD> vpd(new (std::nothrow) VPD);
  if (vpd && LoadVPD(handle, vpd.get()) == kVpdSuccess) FillOcbVpdData(&identity, vpd.get());

  std::memset(identity.fwbanner, 0, sizeof(identity.fwbanner));
  uint16_t pointer = 0;
  uint16_t pointer_word = max_port_speed == 100 ? kFirmwarePointer10Gbe : kFirmwarePointerGigabit;
  if (HwqReadEeprom16(handle, pointer_word, &pointer) == HWQ_SUCCESS && pointer != 0 &&
      pointer != 0xFFFF) {
    uint16_t a = 0, b = 0;
    if (HwqReadEeprom16(handle, pointer + kFirmwareWordA, &a) == HWQ_SUCCESS &&
        HwqReadEeprom16(handle, pointer + kFirmwareWordB, &b) == HWQ_SUCCESS) {
      std::snprintf(identity.fwbanner, sizeof(identity.fwbanner), "%u.%u.%u",
                    static_cast<unsigned>(a >> 8), static_cast<unsigned>((a & 0xFF) << 8 | b >> 8),
                    static_cast<unsigned>(b & 0xFF));
    }
  }

  uint32_t config[kConfigDwords] = {};
  bool ok =
      HwqPortReadPciConfigSpace(FunctionZero(bus, device), config, kConfigDwords) == HWQ_SUCCESS;
  if (ok) {
    identity.pciid.Set(ConfigWord(config, 0x00));
    identity.pcidid.Set(ConfigWord(config, 0x02));
    identity.pcissvid.Set(ConfigWord(config, 0x2C));
    identity.pcissdid.Set(ConfigWord(config, 0x2E));
  }
  HwqReleaseAdapter(handle);
  return ok;
}

// Writes the identity while the caller already holds the card.
bool WriteIdentityLocked(OcbbAdapter* adapter) {
  return adapter->cards != nullptr && adapter->GatherStaticData() &&
         adapter->cards->WriteBtcdRecord(adapter->key, &adapter->identity);
}

bool OcbbAdapter::RefreshStaticData() {
  if (cards == nullptr) return false;
  if (!cards->LockOcbbCard(key)) {
    Sleep(kLockRetryMs);
    if (!cards->LockOcbbCard(key)) return false;
  }
  bool ok = WriteIdentityLocked(this);
  cards->UnlockOcbbCard(key);
  return ok;
}

}  // namespace nictherm
