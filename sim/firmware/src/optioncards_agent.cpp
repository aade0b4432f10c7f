// The firmware agent: runs the firmware's side of the ready-word protocol and reads back the areas.
#include <cstring>
#include <stdexcept>

#include "sim/firmware/optioncards.h"
#include "firmware_bytes.h"

namespace sim {

namespace {

// More cards than this in a header is a damaged count; the agent reads no further.
constexpr uint32_t kMaxCardsRead = 1024;

// Cuts trailing spaces and NUL bytes off a fixed-size label; those inside the text stay. The
// padding set is given an explicit length of 2, because a plain literal would end at its NUL and
// only spaces would be trimmed. A label of nothing but padding gives an empty string.
std::string Label(const char* bytes, size_t size) {
  std::string s(bytes, size);
  size_t e = s.find_last_not_of(std::string(" \0", 2));
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

// Brings a dictionary into the same decoded form as a template found in memory, by encoding it and
// decoding the bytes again. Read can then decode records with either one through the same code.
DecodedTemplate DictionaryTemplate(const RecordDictionary& d, uint8_t count) {
  auto bytes = EncodeTemplate(d, count);
  return DecodeTemplate(bytes.data(), bytes.size(), nullptr);
}

// Read calls this only for a descriptor with some nonzero byte. Mismatches are collected rather
// than stopping at the first, so one pass reports each field that differs.
void CheckDescriptor(DecodedDataCard* card) {
  const OcbbDescriptor& d = card->descriptor;
  OcbbDescriptor rest = d;
  rest.status = 0;
  if (AllZero(reinterpret_cast<const uint8_t*>(&rest), sizeof(rest))) {
    // Not a damaged descriptor but one never written: only the status byte was set.
    card->status_only = true;
    // Going on would add nine mismatches for a descriptor nobody filled in: the four offsets and
    // the five bytes expected to be nonzero.
    return;
  }
  struct Expect {
    const char* what;
    uint32_t value;
    uint32_t expected;
  };
  const Expect checks[] = {
      {"identity template offset", d.identity_template_offset.Get(), 0x30},
      {"LOPD templates offset", d.lopd_templates_offset.Get(), 0x1A8},
      {"identity record offset", d.identity_record_offset.Get(), 0x108},
      {"data records offset", d.data_records_offset.Get(), 0x4A0},
      {"word 0x04", d.reserved04.Get(), 0},
      {"word 0x08", d.reserved08.Get(), 0},
      {"word 0x14", d.reserved14.Get(), 0},
      {"word 0x18", d.reserved18.Get(), 0},
      {"byte 0x20", d.value20, 0xFF},
      {"bytes 0x21", d.reserved21.Get(), 0},
      {"byte 0x24", d.value24, 5},
      {"byte 0x25", d.value25, 5},
      {"bytes 0x26", d.reserved26.Get(), 0},
      {"byte 0x28", d.value28, 5},
      {"byte 0x29", d.value29, 5},
      {"bytes 0x2A", d.reserved2a.Get(), 0},
  };
  // The message prints both numbers in decimal, so an expected offset of 0x1A8 shows up as 424.
  for (const auto& c : checks)
    if (c.value != c.expected)
      card->descriptor_problems.push_back(std::string(c.what) + " is " + std::to_string(c.value) +
                                          "; expected " + std::to_string(c.expected));
  uint8_t s = d.status;
  if (s != 0 && s != 1 && s != 2 && s != 4 && s != 6)
    card->descriptor_problems.push_back("status " + std::to_string(s) +
                                        " is not a known card status");
}

}  // namespace

OptionCardAgent::OptionCardAgent(Machine& machine)
    : memory_(machine.Get<PhysicalMemory>()), sensor_area_(0), data_area_(0) {
  FirmwareRecord record;
  std::string error;
  if (!LoadFirmwareRecord(machine, &record, &error)) throw std::runtime_error(error);
  sensor_area_ = record.sensor_area;
  data_area_ = record.data_area;
}

// Takes the addresses directly, with no firmware record needed. An address of 0 means that the
// area is absent.
OptionCardAgent::OptionCardAgent(PhysicalMemory& memory, uint64_t sensor_area, uint64_t data_area)
    : memory_(memory), sensor_area_(sensor_area), data_area_(data_area) {}

// Reads the header afresh on each call, so a count, stride or base changed in memory takes effect
// at once. False means no data area, an unreadable header or an index at or past the stated count,
// and *address is then left alone. Card 2 with a stride of 0x1000 lies 0x2000 past the entries
// address.
bool OptionCardAgent::EntryAddress(size_t card_index, uint64_t* address) {
  OcbbHeader h;
  if (!data_area_ || !memory_.Read(data_area_, &h, sizeof(h))) return false;
  if (card_index >= h.entry_count.Get()) return false;
  *address = h.entries_address.Get() + card_index * static_cast<uint64_t>(h.entry_stride.Get());
  return true;
}

// Sets ready words back to 0 for a new cycle, except for cards in held_, whose busy word has to
// survive until they are released.
void OptionCardAgent::StartCycle() {
  OcbbHeader h;
  if (!data_area_ || !memory_.Read(data_area_, &h, sizeof(h))) return;
  uint32_t count = std::min(h.entry_count.Get(), kMaxCardsRead);
  for (size_t i = 0; i < count; ++i) {
    uint64_t entry;
    if (held_.count(i) || !EntryAddress(i, &entry)) continue;
    memory_.WriteValue(entry + offsetof(OcbbEntry, ready), 4, 0);
  }
}

bool OptionCardAgent::HoldBusy(size_t card_index, bool hold) {
  uint64_t entry;
  if (!EntryAddress(card_index, &entry)) return false;
  // Release only forgets the hold. The word in memory keeps its value until the next StartCycle
  // clears it.
  if (!hold) {
    held_.erase(card_index);
    return true;
  }
  held_.insert(card_index);
  return memory_.WriteValue(entry + offsetof(OcbbEntry, ready), 4, kReadyWordBusy);
}

bool OptionCardAgent::ReadyWord(size_t card_index, uint32_t* value) {
  // ReadValue fills a 64-bit variable, but only 4 bytes are asked for, so the narrowing below
  // loses nothing.
  uint64_t entry, v = 0;
  if (!EntryAddress(card_index, &entry) ||
      !memory_.ReadValue(entry + offsetof(OcbbEntry, ready), 4, &v))
    return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Damage found in the areas ends up as text in the view's problems instead of failing the call,
// and cards decoded before it are kept. The sensor half runs first, and a problem there does not
// stop the data half.
OptionCardView OptionCardAgent::Read() {
  OptionCardView view;
  view.sensor_area_address = sensor_area_;
  view.data_area_address = data_area_;

  OcsdHeader sh;
  if (sensor_area_ && !memory_.Read(sensor_area_, &sh, sizeof(sh))) {
    view.problems.push_back("the sensor area header cannot be read");
  } else if (sensor_area_) {
    view.sensor_area = true;
    view.sensor_interval = sh.interval_seconds.Get();
    uint32_t count = sh.card_count.Get();
    if (count > kMaxCardsRead) {
      view.problems.push_back("the sensor area states " + std::to_string(count) +
                              " cards; reading the first " + std::to_string(kMaxCardsRead));
      count = kMaxCardsRead;
    }
    for (uint32_t i = 0; i < count; ++i) {
      OcsdCard card;
      uint64_t at = sh.cards_address.Get() + static_cast<uint64_t>(i) * sizeof(OcsdCard);
      if (!memory_.Read(at, &card, sizeof(card))) {
        view.problems.push_back("sensor card " + std::to_string(i) + " cannot be read");
        break;
      }
      DecodedSensorCard c;
      c.index = i;
      // The low byte is the card index and 0x1000 marks a sensor card: index 2 gives 0x1002, while
      // the data card at the same index gets 0x102. Only eight bits of the index fit, so index 256
      // gives 0x1000 again.
      c.key = static_cast<uint16_t>((i & 0xFF) | 0x1000);
      c.address = at;
      c.slot = card.slot;
      c.bus = card.bus.Get();
      c.device = card.device.Get();
      c.label = Label(card.label, sizeof(card.label));
      for (int s = 0; s < 3; ++s)
        c.sensors[s] = DecodeSensorEntry(card.sensors[s], c.bus, c.device);
      view.sensor_cards.push_back(c);
    }
  }

  OcbbHeader dh;
  if (data_area_ && !memory_.Read(data_area_, &dh, sizeof(dh))) {
    view.problems.push_back("the data area header cannot be read");
    return view;
  }
  if (!data_area_) return view;
  view.data_area = true;
  view.data_stride = dh.entry_stride.Get();
  uint32_t count = dh.entry_count.Get();
  if (count > kMaxCardsRead) {
    view.problems.push_back("the data area states " + std::to_string(count) +
                            " cards; reading the first " + std::to_string(kMaxCardsRead));
    count = kMaxCardsRead;
  }
  // Each entry is read into a buffer of one stride and then copied out as an OcbbEntry, so a
  // shorter stride would make that copy run past the buffer.
  if (count && view.data_stride < sizeof(OcbbEntry)) {
    view.problems.push_back("the data area's entry stride " + std::to_string(view.data_stride) +
                            " is smaller than a card entry");
    return view;
  }
  // The firmware lays its data entries out at most 1 MiB apart; a larger stride is a damaged
  // header, not a reason to allocate what it names.
  if (count && view.data_stride > 0x100000) {
    view.problems.push_back("the data area's entry stride " + std::to_string(view.data_stride) +
                            " is larger than 1 MiB");
    return view;
  }
  std::vector<uint8_t> entry(view.data_stride);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t at = dh.entries_address.Get() + static_cast<uint64_t>(i) * view.data_stride;
    if (!memory_.Read(at, entry.data(), entry.size())) {
      view.problems.push_back("data card " + std::to_string(i) + " cannot be read");
      break;
    }
    OcbbEntry e;
    std::memcpy(&e, entry.data(), sizeof(e));
    DecodedDataCard c;
    c.index = i;
    c.key = static_cast<uint16_t>((i & 0xFF) | 0x100);
    c.address = at;
    c.slot = e.slot;
    c.bus = e.bus;
    c.device = e.device;
    c.label = Label(e.label, sizeof(e.label));
    c.ready = e.ready.Get();
    c.descriptor = e.descriptor;
    c.descriptor_written =
        !AllZero(reinterpret_cast<const uint8_t*>(&e.descriptor), sizeof(e.descriptor));
    if (c.descriptor_written) CheckDescriptor(&c);
    c.identity_template =
        DecodeTemplate(e.identity_template, sizeof(e.identity_template), &IdentityDictionary());
    c.power_template =
        DecodeTemplate(e.power_template, sizeof(e.power_template), &PowerDictionary());
    c.port_template = DecodeTemplate(e.port_template, sizeof(e.port_template), &PortDictionary());
    c.function_template =
        DecodeTemplate(e.function_template, sizeof(e.function_template), &FunctionDictionary());

    // Records are read by their templates; without one, by the firmware's own dictionary.
    auto format = [](const DecodedTemplate& t, const RecordDictionary& d) {
      return t.present ? t : DictionaryTemplate(d, 0);
    };
    c.identity = DecodeRecord(e.identity_record, sizeof(e.identity_record),
                              format(c.identity_template, IdentityDictionary()));
    c.identity.address = at + offsetof(OcbbEntry, identity_record);

    // Marks the next unread data record. Power, port and function records are packed one after
    // another, so they have to be consumed in that order. The identity record has a fixed place
    // and does not move the cursor.
    size_t cursor = kOcbbDataRecordsOffset;
    auto next = [&](const DecodedTemplate& t, DecodedRecord* out) {
      size_t size = t.record_size;
      if (cursor + size > entry.size()) {
        out->problems.push_back("record at entry offset " + std::to_string(cursor) +
                                " passes the entry's end");
        // Moving to the end makes later nonempty records fail here too, rather than being decoded
        // from a wrong place. With a stride of 0x1000, a 0x40-byte record at 0xFD0 would end at
        // 0x1010 and is refused.
        cursor = entry.size();
        return;
      }
      *out = DecodeRecord(entry.data() + cursor, size, t);
      // Has to follow the assignment above, which replaces the whole record.
      out->address = at + cursor;
      cursor += size;
    };
    // Without its template, records of a type are read by the firmware's own dictionary for as
    // long as they carry their tag and type (at most `most` of them).
    auto untemplated = [&](const RecordDictionary& d, size_t most,
                           std::vector<DecodedRecord>* out) {
      DecodedTemplate t = DictionaryTemplate(d, 0);
      // Running out of room ends the loop without a problem, since no template has stated how many
      // records there are. The room is tested before the tag, so the tag is read only where a
      // whole record fits.
      for (size_t n = 0; n < most && cursor + t.record_size <= entry.size(); ++n) {
        const uint8_t* bytes = entry.data() + cursor;
        if (std::memcmp(bytes, d.tag, 4) != 0 || bytes[4] != d.type) break;
        DecodedRecord r;
        next(t, &r);
        out->push_back(r);
      }
    };
    DecodedTemplate power = format(c.power_template, PowerDictionary());
    // One power record is taken whatever the entry holds, so even an unwritten entry moves the
    // cursor before the ports are read.
    next(power, &c.power);
    // A template states how many records follow, so that many are added, including any that carry
    // only a problem.
    if (c.port_template.present) {
      for (int p = 0; p < c.port_template.record_count; ++p) {
        DecodedRecord r;
        next(c.port_template, &r);
        c.ports.push_back(r);
      }
    } else {
      untemplated(PortDictionary(), 4, &c.ports);
    }
    if (c.function_template.present) {
      for (int f = 0; f < c.function_template.record_count; ++f) {
        DecodedRecord r;
        next(c.function_template, &r);
        c.functions.push_back(r);
      }
    } else {
      untemplated(FunctionDictionary(), 16, &c.functions);
    }
    view.data_cards.push_back(c);
  }
  return view;
}

}  // namespace sim
