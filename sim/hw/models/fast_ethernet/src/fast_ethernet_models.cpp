// The 10/100 controller model's place in the machine: its description keys and their checks, its
// registration, and its devices built from the functions that name it and attached to physical
// memory (register window at bar0, flash at bar1), to the expansion ROM BAR and to the I/O BAR.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "sim/hw/models/fast_ethernet.h"
#include "sim/machine/clock.h"

namespace sim {

namespace {

// Turns a function's description section into a running device. ReadFastSettings parses the keys
// for both the check hook and the constructor, so a value turned down by the check is turned down
// by the same code at build time. Registration happens during static initialisation, and the
// factory then builds one FastEthernetModels holding a device per PCI location, each with its own
// EEPROM image, PHY settings and completion delay. Construction maps nothing: Attach has to run
// afterwards, once the BARs have addresses, and it can be called again until it has succeeded. A
// key missing from the section leaves the default given in this struct.
struct FastSettings {
  FastEthernetIdentity identity;
  uint32_t phy_id = 0x02A80150;
  bool fibre = false;
  bool link = true;
  std::optional<CompleteAfter> complete_after;
};

// Base 0 lets strtoul take decimal, 0x hexadecimal and octal with a leading zero, so "010" is 8.
// The end pointer must have moved and must stand on the terminator, which turns down empty text
// and trailing characters such as "64k".
uint32_t FastNumber(const pci::SectionReader& r, const std::string& key, const std::string& text,
                    uint32_t limit) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != '\0' || value > limit)
    r.Fail(key, "'" + text + "' is not a number up to " + std::to_string(limit));
  return static_cast<uint32_t>(value);
}

// The comparison is exact and case-sensitive: "Yes" matches neither word and goes to Fail.
bool FastSwitch(const pci::SectionReader& r, const std::string& key, const std::string& text,
                const char* on, const char* off) {
  if (text == on) return true;
  if (text != off) r.Fail(key, "'" + text + "' is neither " + on + " nor " + off);
  return false;
}

FastSettings ReadFastSettings(const pci::FunctionDescription& f) {
  pci::SectionReader r(f.model_keys, f.section);
  FastSettings s;
  if (auto text = r.Text("mac_address")) {
    unsigned b[6] = {};
    int used = 0;
    // The %n stores how many characters were consumed and is not counted in the return value, so
    // six means that all the bytes were read. Comparing it with the text's size turns down a tail:
    // "02-00-4F-C0-00-01x" consumes 17 of 18 characters. Bit 0 of the first byte marks a group
    // address, which a station cannot have.
    if (std::sscanf(text->c_str(), "%2x-%2x-%2x-%2x-%2x-%2x%n", &b[0], &b[1], &b[2], &b[3], &b[4],
                    &b[5], &used) != 6 ||
        used != static_cast<int>(text->size()) || (b[0] & 1) != 0)
      r.Fail("mac_address", "'" + *text + "' is not a station address such as 02-00-4F-C0-00-01");
    for (int i = 0; i < 6; ++i) s.identity.mac[i] = static_cast<uint8_t>(b[i]);
  }
  if (auto text = r.Text("eeprom_words")) {
    // The limit alone would let 128 through, so the two permitted sizes are tested next. The
    // constructor of FastEthernetFunction derives the EEPROM's address width from this count.
    s.identity.eeprom_words = FastNumber(r, "eeprom_words", *text, 256);
    if (s.identity.eeprom_words != 64 && s.identity.eeprom_words != 256)
      r.Fail("eeprom_words", "'" + *text + "' is neither 64 nor 256");
  }
  if (auto text = r.Text("eeprom_word3"))
    s.identity.word3 = static_cast<uint16_t>(FastNumber(r, "eeprom_word3", *text, 0xFFFF));
  if (auto text = r.Text("nvm_version"))
    s.identity.nvm_version = static_cast<uint16_t>(FastNumber(r, "nvm_version", *text, 0xFFFF));
  if (auto text = r.Text("phy_id")) s.phy_id = FastNumber(r, "phy_id", *text, 0xFFFFFFFF);
  if (auto text = r.Text("fibre")) s.fibre = FastSwitch(r, "fibre", *text, "yes", "no");
  if (auto text = r.Text("link")) s.link = FastSwitch(r, "link", *text, "up", "down");
  // These operation names are the ones SetCompleteAfter compares against; a name added here has no
  // effect until it gets a branch there.
  s.complete_after = ReadCompleteAfter(r, {"command", "mdi", "link"});
  return s;
}

// The register window needs a memory BAR of at least kWindowBytes, because Attach maps the
// register file there.
void CheckFastFunction(const pci::FunctionDescription& f) {
  const pci::BarDescription& bar0 = f.bars[0];
  if (!bar0.present || bar0.kind == PciBarKind::kIo || bar0.size < feth::kWindowBytes)
    pci::Fail(f.section, "model", "needs bar0 as a memory BAR for the device's register window");
  if (f.location.function != 0)
    pci::Fail(f.section, "model",
              std::string("the ") + kFastEthernetModel + " model serves PCI function 0");
  if (!FastEthernetServes(f.device))
    pci::Fail(f.section, "model",
              std::string("the ") + kFastEthernetModel + " model serves the 10/100 device ids");
  // The result is dropped: the call is made for the failures it reports about bad key values.
  ReadFastSettings(f);
}

MiiPhyConfig FastPhyConfig(const FastSettings& s) {
  MiiPhyConfig config;
  // The address is what an MDI cycle must carry to reach this PHY: 0 for fibre, 1 otherwise.
  config.address = s.fibre ? 0 : 1;
  config.identifier = s.phy_id;
  config.status_up = 0x782D;  // abilities, autonegotiation complete, link
  // Differs from status_up by 0x0024, the link and autonegotiation-complete bits, which are also
  // the two bits that MdiCycle hides while a delayed link comes up.
  config.status_down = 0x7809;
  config.partner_up = 0x45E1;   // acknowledge, pause, all four abilities
  config.defaults[0] = 0x3000;  // 100 Mbit/s, autonegotiation
  // All of these bits are also set in partner_up, so both ends offer the same four abilities.
  config.defaults[4] = 0x01E1;
  config.defaults[16] = 0x0003;  // 100 Mbit/s full duplex
  config.defaults[17] = 0x6400;  // group-A layout: link, 100 Mbit/s full duplex
  return config;
}

// The variable exists for its initialiser, which registers the model before anything looks it up
// by name. The key list has to stay in step with the keys ReadFastSettings reads.
const bool kFastEthernetRegistered = RegisterDeviceModel({
    .name = kFastEthernetModel,
    .keys = {"mac_address", "eeprom_words", "eeprom_word3", "nvm_version", "phy_id", "fibre",
             "link", "complete_after"},
    .check = CheckFastFunction,
    .factory = [](Machine& machine, const std::vector<pci::FunctionDescription>& functions)
        -> std::unique_ptr<ModelDevices> {
      return std::make_unique<FastEthernetModels>(machine, functions);
    },
});

}  // namespace

// The name is built from segment, bus and device but not the function number, which fits the check
// that admits function 0 alone. Device 8 on bus 0 gives nic/fast-0000-00-08.eeprom.
std::string FastEthernetEepromPath(Machine& machine, const PciLocation& at) {
  char name[64];
  std::snprintf(name, sizeof name, "nic/fast-%04x-%02x-%02x.eeprom", at.segment, at.bus, at.device);
  return machine.StatePath(name);
}

FastEthernetModels::FastEthernetModels(Machine& machine,
                                       const std::vector<pci::FunctionDescription>& functions)
    : machine_(machine) {
  Clock& clock = machine.Get<Clock>();
  // The lambda holds a reference to the machine's Clock, so the clock must outlive every function
  // built here.
  RegisterFile::Clock now = [&clock] { return clock.NowMicroseconds(); };
  for (const auto& f : functions) {
    const FastSettings s = ReadFastSettings(f);
    auto nvm = std::make_unique<NvmImageFile>(FastEthernetEepromPath(machine, f.location),
                                              BuildFastEthernetEeprom(s.identity), "10/100 NIC");
    // Ownership of the EEPROM image passes to the function, which reads and writes it through its
    // serial lines.
    functions_[f.location] =
        std::make_unique<FastEthernetFunction>(std::move(nvm), FastPhyConfig(s), s.link, now);
    functions_[f.location]->SetCompleteAfter(s.complete_after);
  }
}

FastEthernetModels::~FastEthernetModels() = default;

// One function's failure does not stop the others from being attached. The result is remembered
// only when everything succeeded, so a later call tries again after a failure and returns at once
// after a success.
bool FastEthernetModels::Attach() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (attached_) return true;
  PhysicalMemory& memory = machine_.Get<PhysicalMemory>();
  PciBus& bus = machine_.Get<PciBus>();
  bool ok = true;
  for (auto& [at, function] : functions_) {
    function->AttachMemory(&memory);
    auto info = bus.Find(at);
    auto bar0 = bus.Bar(at, 0);
    // Address 0 counts as a BAR not yet assigned. The function is skipped for now, without its I/O
    // and ROM handlers, and a later call can pick it up.
    if (!info || !bar0 || bar0->address == 0) {
      ok = false;
      continue;
    }
    uint64_t base = 0;
    RegisterFile& file = function->Registers();
    // The smaller size wins, so a BAR larger than the register file is not mapped past the file's
    // end.
    const uint64_t window = std::min<uint64_t>(bar0->size, file.Size());
    if (memory.FindMmio(bar0->address, &base) != &file &&
        !memory.AddMmio(bar0->address, window, &file))
      ok = false;
    // FindMmio is asked before each AddMmio so that a retry does not map a range a second time. An
    // unassigned memory BAR in this loop is passed over without failing the attach, unlike bar0.
    for (const PciBar& b : info->bars) {
      if (b.index == 0 || b.index > 5) continue;
      if (b.kind == PciBarKind::kIo) {
        bus.SetIoBarHandler(at, b.index, function.get());
      } else if (b.address != 0 && b.size != 0) {
        const uint64_t size = std::min<uint64_t>(b.size, function->Flash().Config().size);
        if (memory.FindMmio(b.address, &base) != &function->Flash() &&
            !memory.AddMmio(b.address, size, &function->Flash()))
          ok = false;
      }
    }
    // Offset 0x30 is the expansion ROM base address register of a type 0 PCI header; its four
    // bytes go to ConfigRead and ConfigWrite.
    bus.SetConfigHandler(at, 0x30, 4, function.get());
  }
  attached_ = ok;
  return ok;
}

// Gives null for a location without a device. No lock is taken: the constructor fills the map and
// Attach leaves its entries in place.
FastEthernetFunction* FastEthernetModels::Find(const PciLocation& at) {
  auto it = functions_.find(at);
  return it == functions_.end() ? nullptr : it->second.get();
}

FastEthernetModels* FindFastEthernetModels(Machine& machine) {
  return machine.Get<DeviceModels>().Find<FastEthernetModels>(kFastEthernetModel);
}

}  // namespace sim
