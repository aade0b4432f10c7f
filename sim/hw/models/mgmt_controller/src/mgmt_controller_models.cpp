// The management controller's place in the machine: its description keys and their checks, its
// registration, and one controller per function that names the model.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "sim/hw/models/mgmt_controller.h"
#include "sim/hw/pci_bus.h"
#include "sim/hw/physmem.h"

namespace sim {

namespace {

// Hexadecimal bytes separated by blanks ("20 81 02").
std::vector<uint8_t> McParseBytes(const pci::SectionReader& r, const std::string& key,
                                  const std::string& text) {
  // Blank or empty text gives an empty vector rather than a failure, so callers check the number
  // of bytes themselves.
  std::vector<uint8_t> bytes;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    // Both digits are tested before std::stoul because it would also take a sign or a "0x" prefix.
    // The cast matters: std::isxdigit is undefined for a negative char. As in the other parsers
    // here, the code after Fail relies on it not returning.
    if (word.size() > 2 || !std::isxdigit(static_cast<unsigned char>(word[0])) ||
        (word.size() == 2 && !std::isxdigit(static_cast<unsigned char>(word[1]))))
      r.Fail(key, "'" + word + "' is not a hexadecimal byte");
    bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
  }
  return bytes;
}

// Parts that are empty or blank are dropped, so "a,,b," gives two parts. The blanks around a kept
// part stay in it, and the parsers that receive it have to cope with them.
std::vector<std::string> McSplit(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator))
    if (part.find_first_not_of(" \t") != std::string::npos) parts.push_back(part);
  return parts;
}

// Works on the present BARs in their listed order, not on their index numbers, so gaps between
// them do not matter. The count is tested first, which keeps bars[0] to bars[2] within range.
void CheckMgmtFunction(const pci::FunctionDescription& f) {
  // A port range, then the register window (wide enough for the recovery timer at offsets 88
  // to 92), then a second memory range.
  std::vector<const pci::BarDescription*> bars;
  for (const auto& b : f.bars)
    if (b.present) bars.push_back(&b);
  if (bars.size() < 3 || bars[0]->kind != PciBarKind::kIo || bars[1]->kind == PciBarKind::kIo ||
      bars[2]->kind == PciBarKind::kIo || bars[1]->size < 128)
    pci::Fail(f.section, "model",
              std::string("the ") + kMgmtControllerModel +
                  " model needs an I/O BAR, then a memory BAR of at least 128 bytes for its "
                  "registers, then a second memory BAR");
  // The result is discarded; the call is made so that a malformed key fails during the check. The
  // MgmtControllerModels constructor parses the same keys again for the settings it uses.
  ReadMgmtControllerSettings(f);
}

// The registration is a side effect of initialising this constant, so nothing has to call it. The
// key list matches the keys that ReadMgmtControllerSettings and ReadMgmtControllerExtras look up;
// a new key belongs in both places.
const bool kMgmtControllerRegistered = RegisterDeviceModel({
    .name = kMgmtControllerModel,
    .keys = {"device_id", "sdr", "readings", "lan_address", "reading_steps", "extensions",
             "satellites", "supply_registers", "rom_variables", "log", "spd", "load_reply",
             "log_read_length"},
    .check = CheckMgmtFunction,
    .factory = [](Machine& machine, const std::vector<pci::FunctionDescription>& functions)
        -> std::unique_ptr<ModelDevices> {
      return std::make_unique<MgmtControllerModels>(machine, functions);
    },
});

// "<head>: <hexadecimal bytes>": the head before the first colon and the bytes after it.
std::pair<std::string, std::vector<uint8_t>> McHeadAndBytes(const pci::SectionReader& r,
                                                           const std::string& key,
                                                           const std::string& part) {
  // Splits at the last colon, so a head may contain colons itself: "0:1: 92 11" gives the head
  // "0:1" and the bytes 92 11.
  const size_t colon = part.rfind(':');
  if (colon == std::string::npos) r.Fail(key, "'" + part + "' has no ':' before its bytes");
  std::string head = part.substr(0, colon);
  // For a head of blanks only, the search returns npos and this erases everything; the next line
  // then computes npos + 1 = 0 and leaves the empty string alone. Callers test for an empty head
  // where it matters.
  head.erase(0, head.find_first_not_of(" \t"));
  head.erase(head.find_last_not_of(" \t") + 1);
  return {head, McParseBytes(r, key, part.substr(colon + 1))};
}

// Colon-separated hexadecimal bytes ("0:2C:31:10:00").
std::vector<uint8_t> McColonBytes(const pci::SectionReader& r, const std::string& key,
                                  const std::string& part) {
  std::string spaced = part;
  for (char& c : spaced)
    if (c == ':') c = ' ';
  return McParseBytes(r, key, spaced);
}

// One parsed reading, shared by the keys "readings", "reading_steps" and "satellites".
struct McReading {
  uint8_t sensor;
  SensorReadingValue value;
};

// "<sensor>:<reading>:<state>" in hexadecimal, the state up to 15 bits.
McReading McParseReading(const pci::SectionReader& r, const std::string& key,
                         const std::string& part) {
  // The state is cut off at the last colon because it can be wider than a byte; what precedes it
  // must be exactly two bytes. "30:1C:0102" gives sensor 0x30, reading 0x1C and state 0x0102.
  // Without a colon both pieces stay empty and the combined test below rejects the part.
  const size_t colon = part.rfind(':');
  const std::string state_text = colon == std::string::npos ? "" : part.substr(colon + 1);
  const auto bytes = colon == std::string::npos ? std::vector<uint8_t>{}
                                                : McColonBytes(r, key, part.substr(0, colon));
  char* end = nullptr;
  const unsigned long state = std::strtoul(state_text.c_str(), &end, 16);
  if (bytes.size() != 2 || state_text.find_first_not_of(" \t") == std::string::npos ||
      end == state_text.c_str() || (*end != '\0' && *end != ' ') || state > 0x7FFF)
    r.Fail(key, "'" + part + "' is not <sensor>:<reading>:<state>");
  return {bytes[0], {bytes[1], static_cast<uint16_t>(state)}};
}

// Fills the remaining fields of settings that ReadMgmtControllerSettings has begun. Each key is
// optional, and an absent one leaves its field as it was.
void ReadMgmtControllerExtras(const pci::SectionReader& r, MgmtControllerSettings& s) {
  if (auto text = r.Text("reading_steps")) {
    for (const auto& part : McSplit(*text, ',')) {
      const size_t at = part.find('@');
      char* end = nullptr;
      // The number ends at the first character that is not a digit, and only blanks may stand
      // between it and the '@'. In "500 @30:1C:0102" it ends at index 3 and the blank is skipped
      // to index 4, where the '@' is. The npos test is needed as well, because "500" alone would
      // make both searches return npos and compare equal.
      const unsigned long long ms = std::strtoull(part.c_str(), &end, 10);
      if (at == std::string::npos || end == part.c_str() ||
          part.find_first_not_of(" \t", static_cast<size_t>(end - part.c_str())) != at)
        r.Fail("reading_steps", "'" + part + "' is not <ms>@<sensor>:<reading>:<state>");
      const McReading one = McParseReading(r, "reading_steps", part.substr(at + 1));
      // Steps are stored in the order they are written; nothing here sorts them by time.
      s.reading_steps.push_back({ms, one.sensor, one.value});
    }
  }
  if (auto text = r.Text("extensions")) {
    for (const auto& part : McSplit(*text, ',')) {
      auto [head, bytes] = McHeadAndBytes(r, "extensions", part);
      char* end = nullptr;
      const unsigned long id = std::strtoul(head.c_str(), &end, 16);
      // The whole head has to be consumed as a hexadecimal id. The exact length also protects the
      // copy below, which writes as many bytes as were parsed. A repeated id overwrites the
      // earlier extension.
      if (head.empty() || *end != '\0' || id > 0xFFFF || bytes.size() != 64)
        r.Fail("extensions", "'" + head + "' needs a record id and 64 bytes");
      std::copy(bytes.begin(), bytes.end(), s.extensions[static_cast<uint16_t>(id)].begin());
    }
  }
  if (auto text = r.Text("satellites")) {
    for (const auto& part : McSplit(*text, ',')) {
      // channel:address, then optionally sensor:reading:state.
      size_t second = part.find(':');
      // The second colon separates the satellite from its reading. In "0:2C:31:10:00" it is at
      // index 4, leaving "0:2C" as channel and address and "31:10:00" as the reading. With a
      // single colon this is npos, and substr below takes the whole part.
      if (second != std::string::npos) second = part.find(':', second + 1);
      const auto where = McColonBytes(r, "satellites", part.substr(0, second));
      if (where.size() != 2 || where[0] > 0x0F)
        r.Fail("satellites",
               "'" + part + "' is not <channel>:<address>[:<sensor>:<reading>:<state>]");
      // Several parts may name the same channel and address, each adding a reading to one
      // satellite. The pointer is used only within this part, because a later emplace_back may
      // move the elements.
      IpmbSatellite* sat = nullptr;
      for (auto& known : s.satellites)
        if (known.channel == where[0] && known.address == where[1]) sat = &known;
      if (!sat) sat = &s.satellites.emplace_back(IpmbSatellite{where[0], where[1], {}});
      if (second != std::string::npos) {
        const McReading one = McParseReading(r, "satellites", part.substr(second + 1));
        sat->readings[one.sensor] = one.value;
      }
    }
  }
  if (auto text = r.Text("supply_registers")) {
    for (const auto& part : McSplit(*text, ',')) {
      // The last field is a 16-bit value (up to four hexadecimal digits).
      const size_t colon = part.rfind(':');
      const std::string value_text =
          colon == std::string::npos ? std::string() : part.substr(colon + 1);
      char* end = nullptr;
      const unsigned long value = std::strtoul(value_text.c_str(), &end, 16);
      // The three leading fields are single bytes, while the value may need two, so it is parsed
      // apart from them: "1:B0:8D:0C1A" gives bytes 01, B0, 8D and the value 0x0C1A.
      const auto bytes = colon == std::string::npos ? std::vector<uint8_t>{}
                                                    : McColonBytes(r, "supply_registers",
                                                                   part.substr(0, colon));
      if (bytes.size() != 3 || value_text.find_first_not_of(" \t") == std::string::npos ||
          (*end != '\0' && *end != ' ') || value > 0xFFFF)
        r.Fail("supply_registers", "'" + part + "' is not <bus id>:<address>:<register>:<value>");
      // The three bytes form one key, so a register given twice keeps its last value.
      s.supply_registers[SupplyRegisterKey(bytes[0], bytes[1], bytes[2])] =
          static_cast<uint16_t>(value);
    }
  }
  if (auto text = r.Text("rom_variables")) {
    for (const auto& part : McSplit(*text, ',')) {
      auto [name, bytes] = McHeadAndBytes(r, "rom_variables", part);
      // The bytes are not checked for number, so "name:" defines a variable with an empty value. A
      // repeated name replaces the earlier value.
      if (name.empty() || name.find_first_of(" \t") != std::string::npos)
        r.Fail("rom_variables", "'" + part + "' needs a name without blanks");
      s.rom_variables[name] = std::move(bytes);
    }
  }
  if (auto text = r.Text("log")) {
    for (const auto& part : McSplit(*text, ',')) {
      auto entry = McParseBytes(r, "log", part);
      // The length is stored low byte first and counts its own two bytes: an entry starting 06 00
      // has four more bytes. The minimum size is tested first, so entry[0] and entry[1] exist when
      // they are read.
      if (entry.size() < 6 || entry.size() > 256 ||
          static_cast<size_t>(entry[0] | entry[1] << 8) != entry.size())
        r.Fail("log", "an entry needs 6 to 256 bytes and its own length in its first two");
      s.log.push_back(std::move(entry));
    }
  }
  if (auto text = r.Text("spd")) {
    for (const auto& part : McSplit(*text, ',')) {
      auto [head, bytes] = McHeadAndBytes(r, "spd", part);
      const auto where = McColonBytes(r, "spd", head);
      if (where.size() != 2 || bytes.size() > 256)
        r.Fail("spd", "'" + head + "' is not <board>:<module>: <up to 256 bytes>");
      // Shorter images are padded with zeros to the full 256 bytes. The SPD read in
      // MgmtController::Oem checks offset plus count against 256 and not against the image's own
      // size, so it depends on full-length images.
      bytes.resize(256, 0);
      s.spd[SpdKey(where[0], where[1])] = std::move(bytes);
    }
  }
  if (auto text = r.Text("load_reply")) {
    char* end = nullptr;
    // Base 0 accepts decimal, "0x" hexadecimal and octal with a leading zero. The 64-bit parse
    // lets the range test see values above 32 bits; one too large even for 64 bits saturates and
    // is rejected too.
    const unsigned long long value = std::strtoull(text->c_str(), &end, 0);
    if (end == text->c_str() || *end != '\0' || value > 0xFFFFFFFFull)
      r.Fail("load_reply", "'" + *text + "' is not a 32-bit number");
    s.load_reply = static_cast<uint32_t>(value);
  }
  if (auto text = r.Text("log_read_length")) {
    if (*text == "entry_and_number")
      s.log_read_length = MgmtLogReadLength::kEntryAndNumber;
    else if (*text == "entry")
      s.log_read_length = MgmtLogReadLength::kEntry;
    else
      r.Fail("log_read_length", "'" + *text + "' is not entry_and_number or entry");
  }
}

}  // namespace

// Starts from defaults and replaces only what the section names, so a section without these keys
// is valid.
MgmtControllerSettings ReadMgmtControllerSettings(const pci::FunctionDescription& f) {
  pci::SectionReader r(f.model_keys, f.section);
  MgmtControllerSettings s;
  s.device_id = DefaultMgmtDeviceId();
  if (auto text = r.Text("device_id")) {
    const auto bytes = McParseBytes(r, "device_id", *text);
    if (bytes.size() != s.device_id.size()) r.Fail("device_id", "needs 15 bytes");
    std::copy(bytes.begin(), bytes.end(), s.device_id.begin());
  }
  if (auto text = r.Text("sdr")) {
    for (const auto& part : McSplit(*text, ',')) {
      auto record = McParseBytes(r, "sdr", part);
      // The total length must be 5 plus byte 4: a record whose byte 4 is 03 has 8 bytes. Testing
      // the size first keeps record[4] in range and the subtraction from wrapping.
      if (record.size() < 5 || record[4] != record.size() - 5)
        r.Fail("sdr", "a record needs its 5 header bytes and as many body bytes as byte 4 says");
      const uint16_t id = static_cast<uint16_t>(record[0] | record[1] << 8);
      if (id == 0x0000 || id == 0xFFFF) r.Fail("sdr", "record ids 0x0000 and 0xFFFF are reserved");
      // Ids are compared as their two raw bytes against the records accepted so far, which stay in
      // the order written.
      for (const auto& other : s.sdr)
        if (other[0] == record[0] && other[1] == record[1]) r.Fail("sdr", "a record id repeats");
      s.sdr.push_back(std::move(record));
    }
  }
  if (auto text = r.Text("readings")) {
    for (const auto& part : McSplit(*text, ',')) {
      const McReading one = McParseReading(r, "readings", part);
      s.readings[one.sensor] = one.value;
    }
  }
  if (auto text = r.Text("lan_address")) {
    unsigned a[4];
    int used = 0;
    if (std::sscanf(text->c_str(), "%u.%u.%u.%u%n", &a[0], &a[1], &a[2], &a[3], &used) != 4 ||
        used != static_cast<int>(text->size()) || a[0] > 255 || a[1] > 255 || a[2] > 255 ||
        a[3] > 255)
      r.Fail("lan_address", "'" + *text + "' is not an IPv4 address such as 192.168.0.120");
    for (int i = 0; i < 4; ++i) s.lan_address[i] = static_cast<uint8_t>(a[i]);
  }
  ReadMgmtControllerExtras(r, s);
  return s;
}

// The register window as the machine's physical memory reaches it: byte registers, wider
// accesses split into bytes, lowest address first.
class MgmtControllerModels::Window : public MmioHandler {
 public:
  // Keeps a reference only, so the controller has to outlive the window.
  Window(MgmtController& controller, uint64_t size) : controller_(controller), size_(size) {}
  uint64_t Read(uint64_t offset, unsigned size) override {
    uint64_t value = 0;
    // The first register becomes the lowest byte: 0x11 then 0x22 reads as 0x2211. Bytes beyond the
    // window read as 0xFF, so a 4-byte read at size_ - 2 has 0xFFFF in its upper half. The value
    // is widened before the shift, as shifting an int by 32 or more is undefined.
    for (unsigned i = 0; i < size; ++i)
      value |= uint64_t{offset + i < size_ ? controller_.ReadRegister(offset + i) : uint8_t{0xFF}}
               << (8 * i);
    return value;
  }
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    // Bytes that fall beyond the window are dropped, while those inside it are still written.
    for (unsigned i = 0; i < size; ++i)
      if (offset + i < size_)
        controller_.WriteRegister(offset + i, static_cast<uint8_t>(value >> (8 * i)));
  }

 private:
  MgmtController& controller_;
  uint64_t size_;
};

MgmtControllerModels::MgmtControllerModels(Machine& machine,
                                           const std::vector<pci::FunctionDescription>& functions)
    : machine_(machine) {
  Clock& clock = machine.Get<Clock>();
  // The lambda refers to the Clock object itself, not to the local reference, so it stays usable
  // after the constructor returns, for as long as the machine keeps its clock.
  MicrosecondClock now = [&clock] { return clock.NowMicroseconds(); };
  for (const auto& f : functions)
    controllers_[f.location] = std::make_unique<MgmtController>(ReadMgmtControllerSettings(f), now);
}

// Defined after Window, so that destroying the handlers sees a complete type.
MgmtControllerModels::~MgmtControllerModels() = default;

// May be called repeatedly. A controller whose window has no address yet makes the result false
// without stopping the others, and the next call tries again. Once all are mapped, attached_ makes
// later calls return at once without looking at the BARs.
bool MgmtControllerModels::Attach() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (attached_) return true;
  PhysicalMemory& memory = machine_.Get<PhysicalMemory>();
  PciBus& bus = machine_.Get<PciBus>();
  bool ok = true;
  for (auto& [at, controller] : controllers_) {
    auto info = bus.Find(at);
    const PciBar* window = nullptr;
    if (info)
      for (const PciBar& b : info->bars)
        if (b.index <= 5 && b.kind != PciBarKind::kIo && b.size != 0) {
          // The first memory BAR among indexes 0 to 5 is the register window, which agrees with
          // the order CheckMgmtFunction demands; the second memory BAR is not mapped here.
          window = &b;
          break;
        }
    if (!window || window->address == 0) {
      ok = false;
      continue;
    }
    auto& handler = windows_[at];
    // The handler is created once and kept across calls, so a retry can recognise it in the memory
    // map. The map receives a raw pointer, and ownership stays in windows_.
    if (!handler) handler = std::make_unique<Window>(*controller, window->size);
    uint64_t base = 0;
    // Adds the window only if this handler does not already answer at the address; otherwise a
    // retry caused by another controller would add it twice.
    if (memory.FindMmio(window->address, &base) != handler.get() &&
        !memory.AddMmio(window->address, window->size, handler.get()))
      ok = false;
  }
  attached_ = ok;
  return ok;
}

// The returned pointer stays owned by this object. No lock is taken: the constructor fills
// controllers_, and Attach only reads it.
MgmtController* MgmtControllerModels::Find(const PciLocation& at) {
  auto it = controllers_.find(at);
  return it == controllers_.end() ? nullptr : it->second.get();
}

MgmtController* MgmtControllerModels::First() {
  return controllers_.empty() ? nullptr : controllers_.begin()->second.get();
}

// Looks the models up under the same constant that the registration uses as the name.
MgmtControllerModels* FindMgmtControllerModels(Machine& machine) {
  return machine.Get<DeviceModels>().Find<MgmtControllerModels>(kMgmtControllerModel);
}

}  // namespace sim
