/*
 * Builds the text that describes a test machine: named sections of "key = value" lines, written
 * out in the order in which they were created. The Controller setters flatten structured data into
 * a single value each, with bytes as hex separated by spaces and items separated by commas.
 * MachineDescription finds or creates sections by name and kind, owns them, and merges or copies
 * them through Include(). Text() joins everything at the end.
 */
#include "sim/testing/machine_description.h"

#include <cstdio>

namespace simtest {

// The digit count is a minimum: 0x2A with 4 digits gives 0x002A, while a wider value is not cut.
std::string HexText(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

namespace {

std::string ControllerBytesText(const std::vector<uint8_t>& bytes) {
  std::string text;
  char hex[4];
  // The space goes before every byte but the first: {0x20, 0x81} gives "20 81", and no bytes give
  // an empty string.
  for (uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

// Sensor, reading and state in hex, the state without padding: 0x30, 0x19 and 0x04 give "30:19:4".
std::string ControllerReadingText(const PciFunction::SensorValue& r) {
  char one[24];
  std::snprintf(one, sizeof one, "%02X:%02X:%X", r.sensor, r.reading, r.state);
  return one;
}

}  // namespace

PciFunction& PciFunction::ControllerIdentity(const std::vector<uint8_t>& device_id) {
  return Set("device_id", ControllerBytesText(device_id));
}

PciFunction& PciFunction::VideoChip(const std::string& memory, bool monitor) {
  Name("Integrated video").Vendor(0x102B).Device(0x0533).Class(0x030000).Revision(0x02);
  Subsystem(0x102B, 0x0533).Interrupt(1, 0x0B);
  Bar(0, "mem32 16M prefetchable framebuffer").Bar(1, "mem32 16K registers");
  // Test machines run the chip strict: an unknown or malformed command is a recorded fault.
  return Model("video-chip").VideoMemory(memory).VideoMonitor(monitor).Set("strict", "yes");
}

PciFunction& PciFunction::ControllerSdr(const std::vector<std::vector<uint8_t>>& records) {
  std::string text;
  for (const auto& r : records) text += (text.empty() ? "" : ", ") + ControllerBytesText(r);
  return Set("sdr", text);
}

PciFunction& PciFunction::ControllerReadings(const std::vector<SensorValue>& readings) {
  std::string text;
  for (const auto& r : readings) text += (text.empty() ? "" : ", ") + ControllerReadingText(r);
  return Set("readings", text);
}

PciFunction& PciFunction::ControllerReadingSteps(const std::vector<ReadingStep>& steps) {
  std::string text;
  // Each step is its time in milliseconds, "@", and the reading from then on: "5000@30:19:4".
  // Steps keep the caller's order; nothing sorts them.
  for (const auto& s : steps)
    text += (text.empty() ? "" : ", ") + std::to_string(s.at_ms) + "@" +
            ControllerReadingText(s.value);
  return Set("reading_steps", text);
}

PciFunction& PciFunction::ControllerExtensions(const std::vector<SdrExtensionImage>& extensions) {
  std::string text;
  char id[8];
  for (const auto& e : extensions) {
    std::snprintf(id, sizeof id, "%04X", e.record_id);
    text += (text.empty() ? "" : ", ") + std::string(id) + ": " + ControllerBytesText(e.bytes);
  }
  return Set("extensions", text);
}

PciFunction& PciFunction::ControllerSatellites(const std::vector<Satellite>& satellites) {
  std::string text;
  char where[16];
  for (const auto& s : satellites) {
    std::snprintf(where, sizeof where, "%X:%02X", s.channel, s.address);
    // A satellite without readings still needs an entry to exist, so it gets a bare "6:2C". One
    // with readings repeats that address before each of them: "6:2C:30:19:4".
    if (s.readings.empty()) text += (text.empty() ? "" : ", ") + std::string(where);
    for (const auto& r : s.readings)
      text += (text.empty() ? "" : ", ") + std::string(where) + ":" + ControllerReadingText(r);
  }
  return Set("satellites", text);
}

PciFunction& PciFunction::ControllerSupplyRegisters(const std::vector<SupplyRegister>& registers) {
  std::string text;
  char one[32];
  for (const auto& r : registers) {
    // The bus is written as the IPMI bus byte, with the number above bit 0 and bit 0 set for a
    // private bus: bus 3 becomes 07. With address 0xB0, register 0x8B and value 0x1234 the entry
    // is "07:B0:8B:1234".
    std::snprintf(one, sizeof one, "%02X:%02X:%02X:%04X", r.i2c_bus * 2 + 1, r.address, r.reg,
                  r.value);
    text += (text.empty() ? "" : ", ") + std::string(one);
  }
  return Set("supply_registers", text);
}

PciFunction& PciFunction::ControllerRomVariables(const std::vector<RomVariable>& variables) {
  std::string text;
  for (const auto& v : variables)
    text += (text.empty() ? "" : ", ") + v.name + ": " + ControllerBytesText(v.value);
  return Set("rom_variables", text);
}

PciFunction& PciFunction::ControllerLog(const std::vector<std::vector<uint8_t>>& entries) {
  std::string text;
  for (const auto& e : entries) text += (text.empty() ? "" : ", ") + ControllerBytesText(e);
  return Set("log", text);
}

PciFunction& PciFunction::ControllerSpd(const std::vector<SpdImage>& images) {
  std::string text;
  char where[16];
  for (const auto& i : images) {
    std::snprintf(where, sizeof where, "%02X:%02X", i.board, i.module);
    text += (text.empty() ? "" : ", ") + std::string(where) + ": " + ControllerBytesText(i.bytes);
  }
  return Set("spd", text);
}

// Puts the five-byte header before the body: id low byte first, SDR version 0x51, type, body
// length. Id 0x0102, type 0x01 and 43 body bytes start with 02 01 51 01 2B. The length does not
// count the header and is one byte, so a body may have at most 255 bytes.
std::vector<uint8_t> SdrRecord(uint16_t id, uint8_t type, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> r{static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0x51, type,
                         static_cast<uint8_t>(body.size())};
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

// An empty result means either that the key is missing or that its value is empty.
std::string SectionLines::Value(const std::string& key) const {
  for (const auto& [k, v] : lines_)
    if (k == key) return v;
  return "";
}

std::string SectionLines::Text() const {
  std::string text = "[" + name_ + "]\n";
  for (const auto& [key, value] : lines_) text += key + " = " + value + "\n";
  return text;
}

// Setting a key again replaces its value where it stands, so the line order stays that of the
// first setting.
void SectionLines::SetLine(const std::string& key, const std::string& value) {
  for (auto& [k, v] : lines_)
    if (k == key) {
      v = value;
      return;
    }
  lines_.emplace_back(key, value);
}

// Sections are held by unique_ptr and cannot be copied member by member. Include creates new ones,
// so changing the copy does not touch the source.
MachineDescription::MachineDescription(const MachineDescription& other) {
  Include(other);
}

MachineDescription& MachineDescription::operator=(const MachineDescription& other) {
  // Without this check, assigning a description to itself would clear the sections it is about to
  // read.
  if (this != &other) {
    sections_.clear();
    Include(other);
  }
  return *this;
}

// Both name and kind must match; a section of the same name but another kind is passed over and a
// new one is appended. The reference stays valid as the list grows, because the list holds
// pointers and not the sections themselves.
template <class T>
T& MachineDescription::Find(const std::string& name) {
  for (auto& s : sections_)
    if (s->Name() == name)
      if (auto* typed = dynamic_cast<T*>(s.get())) return *typed;
  sections_.push_back(std::make_unique<T>(name));
  return static_cast<T&>(*sections_.back());
}

PlainSection& MachineDescription::Section(const std::string& name) {
  return Find<PlainSection>(name);
}
PciFunction& MachineDescription::Pci(const std::string& location) {
  return Find<PciFunction>("pci " + location);
}
MiniportSection& MachineDescription::Miniport(const std::string& location) {
  return Find<MiniportSection>("miniport " + location);
}

MachineDescription& MachineDescription::Set(const DescriptionLines& lines) {
  for (const auto& line : lines) {
    // The prefix is cut off because Pci() and Miniport() put it back: "pci 00:03.0" passes on
    // "00:03.0". 4 and 9 are the prefix lengths with the space.
    if (line.section.rfind("pci ", 0) == 0)
      Pci(line.section.substr(4)).Set(line.key, line.value);
    else if (line.section.rfind("miniport ", 0) == 0)
      Miniport(line.section.substr(9)).Set(line.key, line.value);
    else
      Section(line.section).Set(line.key, line.value);
  }
  return *this;
}

MachineDescription& MachineDescription::Include(const MachineDescription& other) {
  for (const auto& s : other.sections_) {
    // The other's lines, in order, into the section of the same name (of the same kind).
    SectionLines* target = nullptr;
    for (auto& mine : sections_)
      if (mine->Name() == s->Name()) target = mine.get();
    if (!target) {
      // The new section must be of the same kind as the source, or a later Pci() or Miniport()
      // would not find it and would append a second one.
      if (dynamic_cast<const PciFunction*>(s.get()))
        sections_.push_back(std::make_unique<PciFunction>(s->Name()));
      else if (dynamic_cast<const MiniportSection*>(s.get()))
        sections_.push_back(std::make_unique<MiniportSection>(s->Name()));
      else
        sections_.push_back(std::make_unique<PlainSection>(s->Name()));
      target = sections_.back().get();
    }
    target->Merge(*s);
  }
  return *this;
}

std::string MachineDescription::Text() const {
  std::string text;
  for (const auto& s : sections_) text += s->Text();
  return text;
}

}  // namespace simtest
