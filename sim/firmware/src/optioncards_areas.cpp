// The firmware's option-card sensor and data areas as it lays them out at start: headers, the card
// identities (slot, bus, device, label), zeroed sensor blocks, and data entries whose ready words
// read 0 (the service may write) with room for the service's templates and records.
#include <cstring>

#include "firmware_internal.h"
#include "sim/firmware/optioncards.h"

namespace sim {

namespace {

struct CardDescription {
  std::string label;
  uint8_t slot;
  uint8_t bus;
  uint8_t device;
  bool sensor;
  bool data;
};

std::vector<CardDescription> ReadCards(const Ini& description) {
  std::vector<CardDescription> cards;
  for (const IniSection* section : description.SectionsWithPrefix("option card ")) {
    DescriptionSection s(section, section->name);
    CardDescription c;
    // Without a slot of its own, a card gets its position among the sections: the third one gets
    // 3.
    c.slot = static_cast<uint8_t>(s.Number("slot", cards.size() + 1, 255));
    // Checked separately because the fallback of 0 on the next line would pass for a real bus.
    if (!s.Has("bus")) DescriptionError("[" + section->name + "] needs bus");
    c.bus = static_cast<uint8_t>(s.Number("bus", 0, 255));
    c.device = static_cast<uint8_t>(s.Number("device", 0, 31));
    // 12 is the length of "option card ", so a section named "option card nic" gets the label
    // "nic" unless kind is given.
    c.label = s.Text("kind", section->name.substr(12));
    std::string areas = s.Choice("areas", "both", {"both", "sensor", "data"});
    c.sensor = areas != "data";
    c.data = areas != "sensor";
    cards.push_back(c);
  }
  return cards;
}

}  // namespace

// An area address of 0 leaves that area out of both the image and the record. With neither an
// option_cards section nor any cards, all four outputs stay untouched; a section without cards
// still gets its areas, by default with headers stating 0 cards.
void BuildOptionCardAreas(const Ini& description, FirmwareImage* image, FirmwareRecord* record,
                          OptionCardAnchors* anchors, std::vector<CardLocation>* locations) {
  DescriptionSection s(description, "option_cards");
  auto cards = ReadCards(description);
  if (!s.Exists() && cards.empty()) return;  // a server without option-card areas
  // Lists each card described, including those kept out of one of the areas.
  for (const auto& c : cards) locations->push_back({c.slot, c.bus, c.device});

  uint64_t sensor_at = s.Number("sensor_area", 0x100000);
  uint64_t data_at = s.Number("data_area", 0x120000);
  uint32_t interval = static_cast<uint32_t>(s.Number("sensor_interval", 10, 0xFFFFFFFF));
  // The limit of 0x100000 is also the largest stride the agent's Read accepts.
  uint32_t stride = static_cast<uint32_t>(s.Number("data_stride", 0x1000, 0x100000));
  if (stride < sizeof(OcbbEntry))
    DescriptionError("[option_cards] data_stride must be at least " +
                     std::to_string(sizeof(OcbbEntry)) + " bytes (the fixed part of a card entry)");
  if (sensor_at % 16 || data_at % 16)
    DescriptionError("[option_cards] areas must be 16-byte aligned");

  if (sensor_at) {
    std::vector<OcsdCard> list;
    for (const auto& c : cards) {
      if (!c.sensor) continue;
      OcsdCard card{};
      card.slot = c.slot;
      card.bus.Set(c.bus);
      card.device.Set(c.device);
      CopyText(card.label, sizeof(card.label), c.label, ' ');
      list.push_back(card);
    }
    // The stated count may differ from the cards described (a damaged header); the room follows it.
    uint32_t count = static_cast<uint32_t>(s.Number("sensor_count", list.size(), 0x10000));
    // The room never drops below the cards described. Two cards with a sensor_count of 5 get three
    // blank ones after them; with a count of 1 both are still written and only the header says 1.
    list.resize(std::max<size_t>(list.size(), count));
    OcsdHeader h{};
    std::memcpy(h.signature, "OCSD", 4);
    h.version.Set(1);
    h.header_size.Set(sizeof(h));
    h.area_size.Set(static_cast<uint32_t>(sizeof(h) + list.size() * sizeof(OcsdCard)));
    h.card_size.Set(sizeof(OcsdCard));
    h.cards_address.Set(sensor_at + sizeof(h));
    h.interval_seconds.Set(interval);
    h.card_count.Set(count);
    std::vector<uint8_t> area = BytesOf(h);
    for (const auto& card : list) {
      auto bytes = BytesOf(card);
      area.insert(area.end(), bytes.begin(), bytes.end());
    }
    image->Add(sensor_at, area, "option-card sensor area");
    record->sensor_area = sensor_at;
  }

  if (data_at) {
    std::vector<const CardDescription*> list;
    for (const auto& c : cards)
      if (c.data) list.push_back(&c);
    uint32_t count = static_cast<uint32_t>(s.Number("data_count", list.size(), 0x10000));
    size_t room = std::max<size_t>(list.size(), count);
    OcbbHeader h{};
    std::memcpy(h.signature, "OCBB", 4);
    h.version.Set(1);
    h.header_size.Set(sizeof(h));
    h.area_size.Set(static_cast<uint32_t>(sizeof(h) + room * stride));
    h.entry_stride.Set(stride);
    h.entries_address.Set(data_at + sizeof(h));
    h.entry_count.Set(count);
    std::vector<uint8_t> area = BytesOf(h);
    // Whatever the entries below do not overwrite stays zero, which Read takes as a descriptor not
    // yet written. With the default stride, entry 2 starts 0x2000 past the end of the header, its
    // fixed part first and then free room up to the next entry.
    area.resize(sizeof(h) + room * stride, 0);
    for (size_t i = 0; i < list.size(); ++i) {
      OcbbEntry e{};
      e.slot = list[i]->slot;
      e.bus = list[i]->bus;
      e.device = list[i]->device;
      e.ready.Set(0);
      CopyText(e.label, sizeof(e.label), list[i]->label, ' ');
      std::memcpy(&area[sizeof(h) + i * stride], &e, sizeof(e));
    }
    image->Add(data_at, area, "option-card data area");
    record->data_area = data_at;
  }

  std::string which = s.Choice("anchors", "both", {"both", "sensor", "data", "none"});
  // The flags only pick which anchors are wanted. The areas are built either way, and both
  // addresses are passed on even for "none".
  anchors->sensor = which == "both" || which == "sensor";
  anchors->data = which == "both" || which == "data";
  anchors->sensor_area = sensor_at;
  anchors->data_area = data_at;
  anchors->smbios_type = static_cast<uint8_t>(s.Number("smbios_type", 224, 255));
  // SMBIOS leaves types 128 to 255 to OEMs. The upper end is already given to Number as its limit,
  // so only the lower one is tested here.
  if (anchors->smbios_type < 128)
    DescriptionError("[option_cards] smbios_type must be an OEM type (128 to 255)");
  std::string at_end = s.Choice("anchor_at_end", "none", {"none", "sensor", "data"});
  anchors->at_end = at_end == "none" ? "" : at_end;
}

}  // namespace sim
