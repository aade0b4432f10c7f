// The service's adapter sets: the debug cards from the present miniports, one sensor adapter per
// sensor card, one data adapter per data card, and the reports when a set is empty.
#include <cstdlib>
#include <new>

#include "common.h"
#include "tmsvc.h"

namespace nictherm {

namespace {

bool RecordMiniport(void* context, const MiniportInstance& instance) {
  TMSvc* service = static_cast<TMSvc*>(context);
  if (service->debug_miniport_count == service->debug_miniport_capacity) {
    uint32_t capacity = service->debug_miniport_capacity ? service->debug_miniport_capacity * 2 : 8;
    void* grown = std::realloc(service->debug_miniports, capacity * sizeof(MiniportLocation));
    if (grown == nullptr) return false;
    service->debug_miniports = static_cast<MiniportLocation*>(grown);
    service->debug_miniport_capacity = capacity;
  }
  service->debug_miniports[service->debug_miniport_count++] = {
      static_cast<uint16_t>(instance.bus), static_cast<uint16_t>(instance.device),
      static_cast<uint16_t>(instance.function), 0, 0, 0};
  return true;
}

uint32_t MaximumPortSpeed(uint32_t kind) {
  switch (kind) {
    case 1:
    case 3:
      return 100;  // 10 GbE
    case 2:
      return 10;  // gigabit
    default:
      return 0;
  }
}

void CreateDebugCards(TMSvc* service) {
  EnumerateMiniports(RecordMiniport, service);
  uint16_t* buses = static_cast<uint16_t*>(std::calloc(service->debug_miniport_count + 1, sizeof(uint16_t)));
  uint16_t* devices = static_cast<uint16_t*>(std::calloc(service->debug_miniport_count + 1, sizeof(uint16_t)));
  uint32_t supported = 0;
  for (uint32_t i = 0; i < service->debug_miniport_count; ++i) {
    const MiniportLocation& m = service->debug_miniports[i];
    printf("\n*** Adapter ***\nPCI Bus: %u, PCI Device: %u, PCI Function: %u\n", m.Bus, m.Device, m.Function);
    printf("Vendor ID: %u, Subvendor ID: %u, Device ID: %u\n", m.VendorId, m.SubsystemVendorId, m.DeviceId);
    if (buses != nullptr && devices != nullptr && FindSupportedDevice(m.Bus, m.Device) != nullptr) {
      buses[supported] = m.Bus;
      devices[supported] = m.Device;
      ++supported;
    }
  }
  if (buses != nullptr && devices != nullptr) CreateDebugOptionCards(buses, devices, supported);
  std::free(buses);
  std::free(devices);
}

}  // namespace

bool TMSvc::BuildAdapterSets() {
  if (debug) CreateDebugCards(this);

  sensor_count = 0;
  uint32_t keys = g_OptionCards ? g_OptionCards->SensorNodeCount : 0;
  if (keys != 0 && g_OptionCards->SensorKeys != nullptr) {
    sensor_adapters = new (std::nothrow) SosAdapter[keys];
    if (sensor_adapters != nullptr) {
      for (uint32_t i = 0; i < keys; ++i) {
        const CardKey& k = g_OptionCards->SensorKeys[i];
        sensor_adapters[i].key = k.Key;
        sensor_adapters[i].bus = k.Bus;
        sensor_adapters[i].device = k.Device;
      }
      sensor_count = keys;
      BindSensorAdapters(sensor_adapters, sensor_count);
    }
  }

  data_count = 0;
  keys = g_OptionCards ? g_OptionCards->DataNodeCount : 0;
  if (keys != 0 && g_OptionCards->DataKeys != nullptr) {
    data_adapters = new (std::nothrow) OcbbAdapter[keys];
    if (data_adapters != nullptr) {
      for (uint32_t i = 0; i < keys; ++i) {
        const CardKey& k = g_OptionCards->DataKeys[i];
        OcbbAdapter& a = data_adapters[i];
        a.key = k.Key;
        a.bus = k.Bus;
        a.device = k.Device;
        DataNode* node = FindDataNode(k.Key);
        if (node != nullptr && node->Row != nullptr) {
          a.port_count = node->Row->PortCount;
          a.functions_per_port = node->Row->FunctionsPerPort;
          a.max_port_speed = MaximumPortSpeed(node->Row->Kind);
        }
      }
      data_count = keys;
      BindDataAdapters(data_adapters, data_count);
    }
  }

  if (sensor_count == 0 && data_count == 0) {
    ReportInformation(WSTR("Unable to find any OCSD or OCBB devices"));
    return false;
  }
  if (sensor_count == 0) ReportInformation(WSTR("Unable to find OCSD devices"));
  if (data_count == 0) ReportInformation(WSTR("Unable to find OCBB devices"));
  return true;
}

}  // namespace nictherm
