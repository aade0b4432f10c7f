// The miniport answers the service parses: the device name a miniport reports for its LAN
// interface, the standard statistics and link queries, the addresses and counters, the NIC
// maker's private requests (their header's status and length), the thermal block written into a
// card's sensor entries, one data cycle's port and function records built from the answers, the
// registry values of a function, and the PCI Express link capacity read from a configuration
// copy. The miniport is a device of the harness's machine that answers each request with the
// next answer of the input: {flags (1), length (2), bytes}; flag bit 0 fails the request, bit 1
// reports the stated length as returned whatever the buffer held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "data_adapter.h"
#include "fuzz_support.h"
#include "miniport.h"
#include "sensor_fill.h"
#include "service_events.h"
#include "sim/machine/devices.h"

namespace {

constexpr char16_t kInterface[] = u"\\\\.\\FUZZLAN0";
fuzzsupport::Input* g_answers = nullptr;

uint32_t Answer(const sim::DeviceOpenRequest&, uint32_t, void*, uint32_t, void* out,
                uint32_t out_length, uint32_t* returned) {
  *returned = 0;
  if (g_answers == nullptr || g_answers->Empty()) return 31;  // ERROR_GEN_FAILURE
  const uint8_t flags = g_answers->U8();
  const uint16_t length = g_answers->U16();
  if (flags & 1) return 31;
  uint8_t bytes[0x10000];
  const size_t got = g_answers->Bytes(bytes, length);
  const size_t copy = got < out_length ? got : out_length;
  if (out != nullptr && copy != 0) std::memcpy(out, bytes, copy);
  *returned =
      static_cast<uint32_t>((flags & 2) ? (length < out_length ? length : out_length) : copy);
  return 0;
}

// The device's name as the namespace keys it, when it is plain text.
bool Narrow(const WCHAR* path, std::string* name) {
  name->clear();
  for (; *path != 0; ++path) {
    if (*path >= 0x80) return false;
    name->push_back(static_cast<char>(*path));
  }
  return !name->empty();
}

nictherm::ServiceEvents& Events() {
  static nictherm::ServiceEvents events;
  if (!events.Exist()) events.Create();
  return events;
}

WCHAR* Text(fuzzsupport::Input& in, WCHAR (&buffer)[64]) {
  const uint8_t length = in.U8();
  if (length == 0xFF) return nullptr;
  size_t n = length % 64;
  for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<WCHAR>(in.U8());
  buffer[n] = 0;
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sim::Machine& machine = fuzzsupport::PlainMachine();
  machine.Get<sim::DeviceNamespace>().Register("FUZZLAN0", sim::MakeDevice(Answer));
  Events();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in(data, size);
  const uint8_t choice = in.U8();
  // The configuration copy and the registry values come first, the answers after them.
  uint32_t config[64];
  std::memset(config, 0, sizeof(config));
  in.Bytes(config, sizeof(config));
  WCHAR texts[5][64];
  nictherm::RegistryValues values = {Text(in, texts[0]), Text(in, texts[1]), Text(in, texts[2]),
                                     Text(in, texts[3]), Text(in, texts[4])};
  uint64_t capacity = 0;
  (void)nictherm::LinkCapacityFromConfig(config, &capacity);
  g_answers = &in;

  sim::DeviceNamespace& names = fuzzsupport::PlainMachine().Get<sim::DeviceNamespace>();
  auto adapter = std::make_unique<nictherm::OcbbAdapter>();
  nictherm::MiniportInterface* m =
      (choice & 1) ? new nictherm::MiniportInterfaceNDIS51(kInterface, &Events())
                   : new nictherm::MiniportInterface(kInterface, &Events());
  adapter->miniports[0] = m;
  std::string device;
  const bool named = m->DevicePath()[0] != 0 && Narrow(m->DevicePath(), &device);
  if (named) names.Register(device, sim::MakeDevice(Answer));

  HWQ_THERMAL_DATA thermal;
  std::memset(&thermal, 0, sizeof(thermal));
  if (m->QueryThermalData(&thermal)) {
    optioncard::OcsdSensorEntry block[optioncard::kSensorsPerCard];
    std::memset(block, 0, sizeof(block));
    nictherm::FillSensorEntries(3, 0, thermal, block);
    nictherm::FillSensorEntries(3, 0, thermal, block);
  }
  uint8_t reply[256];
  uint32_t returned = 0, reported = 0, error = 0;
  const uint32_t query = in.U32();
  const uint8_t reply_size = in.U8();
  (void)m->PrivateRequest(query, reply, reply_size, &returned, &reported, &error);
  if (returned > sizeof(reply)) std::abort();

  adapter->port_count = 1;
  adapter->functions_per_port = 1;
  adapter->link_capacity = capacity;
  adapter->max_port_speed = (choice & 2) ? 100 : 10;
  nictherm::NdisStatistics statistics;
  std::memset(&statistics, 0, sizeof(statistics));
  uint64_t received = 0, transmitted = 0;
  if (m->QueryStatistics(&statistics) && m->QueryReceiveOk(&received) &&
      m->QueryTransmitOk(&transmitted)) {
    adapter->UpdatePort(0, statistics, received, transmitted);
    (void)adapter->UpdateFunction(0, statistics, received, transmitted);
    adapter->ComputeBusUtilisation();
  }
  nictherm::ApplyRegistryValues(adapter.get(), 0, values);

  adapter.reset();  // deletes the miniport interface
  if (named) names.Unregister(device);
  g_answers = nullptr;
  return 0;
}
