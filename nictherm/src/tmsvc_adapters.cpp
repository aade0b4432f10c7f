// The service's adapter sets: the debug cards from the present miniports, one sensor adapter per
// sensor card, one data adapter per data card, and the reports when a set is empty.
#include <cstdio>
#include <cstdlib>
#include "wide_literal.h"

#include "tmsvc.h"

namespace nictherm {

// Builds the service's two adapter sets and, in debug mode, first tells the card library which
// cards to work on. CreateDebugCards enumerates the miniports, with RecordMiniport as the callback
// that collects each location in a growing array, and hands the supported ones to cards_ as
// parallel bus and device arrays. BuildAdapterSets then sizes both sets from the card context, so
// the debug cards have to be created before that context is fetched. It fails when both sets are
// empty.
bool TMSvc::RecordMiniport(const MiniportInstance& instance) {
  if (debug_miniport_count_ == debug_miniport_capacity_) {
    uint32_t capacity = debug_miniport_capacity_ ? debug_miniport_capacity_ * 2 : 8;
    // The result goes to a separate pointer, so a failed realloc leaves the old array and its
    // capacity valid. Capacity runs 8, 16, 32; the first call passes no old array and acts as
    // malloc.
    void* grown = std::realloc(debug_miniports_, capacity * sizeof(MiniportLocation));
    if (grown == nullptr) return false;
    debug_miniports_ = static_cast<MiniportLocation*>(grown);
    debug_miniport_capacity_ = capacity;
  }
  debug_miniports_[debug_miniport_count_++] = {static_cast<uint16_t>(instance.bus),
                                               static_cast<uint16_t>(instance.device),
                                               static_cast<uint16_t>(instance.function),
                                               0,
                                               0,
                                               0};
  return true;
}

void TMSvc::CreateDebugCards() {
  EnumerateMiniports(
      [](void* service, const MiniportInstance& instance) {
        return static_cast<TMSvc*>(service)->RecordMiniport(instance);
      },
      this);
  const uint32_t count = debug_miniport_count_;
  // The extra element keeps the request above zero when there are no miniports, since calloc of
  // nothing may return null and would look like a failure.
  uint16_t* buses = static_cast<uint16_t*>(std::calloc(count + 1, sizeof(uint16_t)));
  uint16_t* devices = static_cast<uint16_t*>(std::calloc(count + 1, sizeof(uint16_t)));
  uint32_t supported = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const MiniportLocation& m = debug_miniports_[i];
    printf("\n*** Adapter ***\nPCI Bus: %u, PCI Device: %u, PCI Function: %u\n", m.Bus, m.Device,
           m.Function);
    printf("Vendor ID: %u, Subvendor ID: %u, Device ID: %u\n", m.VendorId, m.SubsystemVendorId,
           m.DeviceId);
    // The separate index keeps both arrays packed: if miniports 0 and 2 are supported, they land
    // in entries 0 and 1.
    if (buses != nullptr && devices != nullptr && FindSupportedDevice(m.Bus, m.Device) != nullptr) {
      buses[supported] = m.Bus;
      devices[supported] = m.Device;
      ++supported;
    }
  }
  if (buses != nullptr && devices != nullptr)
    cards_.CreateDebugOptionCards(buses, devices, supported);
  std::free(buses);
  std::free(devices);
}

bool TMSvc::BuildAdapterSets() {
  if (debug_) CreateDebugCards();

  const OptionCardContext* context = cards_.Context();
  if (context != nullptr) {
    sensors_.Build(context->SensorKeys, context->SensorNodeCount);
    data_.Build(context->DataKeys, context->DataNodeCount);
  }
  const uint32_t sensor_count = sensors_.Count();
  const uint32_t data_count = data_.Count();

  if (sensor_count == 0 && data_count == 0) {
    ReportInformation(WSTR("Unable to find any OCSD or OCBB devices"));
    return false;
  }
  // One missing kind is reported but is no failure; the service runs with the other set.
  if (sensor_count == 0) ReportInformation(WSTR("Unable to find OCSD devices"));
  if (data_count == 0) ReportInformation(WSTR("Unable to find OCBB devices"));
  return true;
}

}  // namespace nictherm
