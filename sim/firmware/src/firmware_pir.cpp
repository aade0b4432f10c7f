// The PCI interrupt routing table "$PIR": the interrupt router's own slot entry and one per
// option card, each pin routed to a link with the usual IRQ choices.
#include <cstring>

#include "firmware_internal.h"

namespace sim {

void BuildPir(const Ini& description, const std::vector<CardLocation>& cards, FirmwareImage* image,
              FirmwareRecord* record) {
  DescriptionSection s(description, "pir");
  if (!s.Flag("present", true)) return;
  uint64_t address = s.Number("address", 0xF0100);
  if (address < 0xE0000 || address > 0xFFFFF || address % 16)
    DescriptionError("[pir] address must lie on a 16-byte boundary in 0xE0000-0xFFFFF");
  uint8_t router_bus = 0, router_device = 31, router_function = 0;
  s.Location("router", &router_bus, &router_device, &router_function);

  std::vector<PirSlotEntry> slots;
  auto add = [&slots](uint8_t bus, uint8_t device, uint8_t slot) {
    for (const auto& e : slots)
      if (e.bus == bus && e.devfn == device << 3) return;
    PirSlotEntry e{};
    e.bus = bus;
    e.devfn = static_cast<uint8_t>(device << 3);
    for (int pin = 0; pin < 4; ++pin) {
      e.pins[pin].link = static_cast<uint8_t>(0x60 + (pin + device) % 4);
      e.pins[pin].irq_bitmap.Set(0xDEB8);  // IRQ 3-5, 7, 9-12, 14, 15
    }
    e.slot = slot;
    slots.push_back(e);
  };
  add(router_bus, router_device, 0);
  for (const auto& c : cards) add(c.bus, c.device, c.slot);

  PirHeader h{};
  std::memcpy(h.signature, "$PIR", 4);
  h.version.Set(0x0100);
  uint16_t size = static_cast<uint16_t>(sizeof(PirHeader) + slots.size() * sizeof(PirSlotEntry));
  // A stated size that is not a valid table size (32, or no multiple of 16) is a damaged table.
  h.table_size.Set(static_cast<uint16_t>(s.Number("table_size", size, 0xFFFF)));
  h.router_bus = router_bus;
  h.router_devfn = static_cast<uint8_t>(router_device << 3 | router_function);
  h.exclusive_irqs.Set(0);
  h.compatible_router.Set(0x122E8086);
  std::vector<uint8_t> table = BytesOf(h);
  for (const auto& e : slots) {
    auto bytes = BytesOf(e);
    table.insert(table.end(), bytes.begin(), bytes.end());
  }
  table[offsetof(PirHeader, checksum)] = ChecksumByte(table.data(), table.size());
  if (s.Flag("bad_checksum", false)) table[offsetof(PirHeader, checksum)] ^= 0x5A;
  image->Add(address, table, "$PIR");
  record->pir = address;
}

}  // namespace sim
