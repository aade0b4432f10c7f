// The PCI-X 10 GbE NIC model's place in the machine: its description keys and their checks, its
// registration, and its devices built from the functions that name it and attached to physical
// memory (register set at bar0, flash at bar1), to configuration dword 0x39 and to the I/O BAR.
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "sim/hw/models/pcix_tenge.h"
#include "sim/machine/clock.h"

namespace sim {

namespace {

// Turns PCI function descriptions into NIC models and connects them to the machine. Registration
// supplies the accepted keys, a check and a factory; the factory builds PcixTengeModels, whose
// constructor reads the keys through the same ReadPcixSettings as the check and makes a
// PcixTengeFunction for each description. Attach then binds the functions to memory, I/O BARs and
// configuration space, and can be repeated until it succeeds. functions_ owns the functions, while
// the bus and memory are given raw pointers to them.
struct PcixSettings {
  std::array<uint8_t, 6> mac{};
  bool has_mac = false;
  bool pcix = true;
  bool link = true;
  std::string xpak_vendor = "ORVIK";
  std::optional<CompleteAfter> complete_after;
};

std::array<uint8_t, 6> ParsePcixAddress(const pci::SectionReader& r, const std::string& text) {
  std::array<unsigned, 6> b{};
  char s[5] = {};
  int used = 0;
  // Eleven conversions are six bytes and five separators; %n is not counted, and used stays 0 if
  // the scan stops before it.
  const int n = std::sscanf(text.c_str(), "%2x%c%2x%c%2x%c%2x%c%2x%c%2x%n", &b[0], &s[0], &b[1],
                            &s[1], &b[2], &s[2], &b[3], &s[3], &b[4], &s[4], &b[5], &used);
  // The length test is needed because %2x also takes a single digit: "2-0-4F-B0-0-0" scans
  // completely but has 13 characters, not 17.
  bool ok = n == 11 && used == static_cast<int>(text.size()) && text.size() == 17;
  for (char c : s) ok = ok && (c == '-' || c == ':');
  if (!ok)
    r.Fail("mac_address", "'" + text +
                              "' is not a MAC address (six hexadecimal bytes such as "
                              "02-00-4F-B0-00-00)");
  if (b[0] & 1)
    r.Fail("mac_address",
           "a station address must not have the multicast bit (bit 0 of the first byte)");
  std::array<uint8_t, 6> mac{};
  for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(b[i]);
  return mac;
}

// The comparison is exact, so "Yes" is rejected where "yes" is expected.
bool ParsePcixSwitch(const pci::SectionReader& r, const std::string& key, const std::string& text,
                     const char* on, const char* off) {
  if (text == on) return true;
  if (text == off) return false;
  r.Fail(key, "'" + text + "' is neither " + on + " nor " + off);
  return false;
}

// A key that is absent leaves the default from PcixSettings in place; has_mac records whether an
// address was given, since an all-zero mac could not tell.
PcixSettings ReadPcixSettings(const pci::FunctionDescription& f) {
  pci::SectionReader r(f.model_keys, f.section);
  PcixSettings s;
  if (auto text = r.Text("mac_address")) {
    s.mac = ParsePcixAddress(r, *text);
    s.has_mac = true;
  }
  if (auto text = r.Text("pcix")) s.pcix = ParsePcixSwitch(r, "pcix", *text, "yes", "no");
  if (auto text = r.Text("link")) s.link = ParsePcixSwitch(r, "link", *text, "up", "down");
  if (auto text = r.Text("xpak_vendor")) {
    // Five is the number of optics registers SetXpakVendor fills; it pads a shorter name with
    // spaces.
    if (text->empty() || text->size() > 5) r.Fail("xpak_vendor", "needs one to five letters");
    s.xpak_vendor = *text;
  }
  // The constructor passes polls - 1 to the EEPROM as its count of busy reads, so a setting of 3
  // gives two busy reads and the third shows the write finished.
  s.complete_after = ReadCompleteAfter(r, {"eeprom"});
  return s;
}

void CheckPcixFunction(const pci::FunctionDescription& f) {
  const pci::BarDescription& bar0 = f.bars[0];
  if (!bar0.present || bar0.kind == PciBarKind::kIo || bar0.size < pxreg::kRegisterSetBytes)
    pci::Fail(f.section, "model",
              "needs bar0 as a memory BAR of at least 128K for the device's registers");
  if (f.location.function != 0)
    pci::Fail(f.section, "model",
              std::string("the ") + kPcixTengeModel + " model serves PCI function 0 (one port)");
  if (!PcixTengeServes(f.device))
    pci::Fail(f.section, "model",
              std::string("the ") + kPcixTengeModel +
                  " model serves devices 0x1048, 0x109E, 0x1A48 and 0x1B48");
  // The result is dropped: this call is here so that a bad key value is reported by the check,
  // before a model is built.
  ReadPcixSettings(f);
}

// Initialising this variable is what performs the registration. A key read in ReadPcixSettings
// also belongs in the .keys list.
const bool kPcixTengeRegistered = RegisterDeviceModel({
    .name = kPcixTengeModel,
    .keys = {"mac_address", "pcix", "link", "xpak_vendor", "complete_after"},
    .check = CheckPcixFunction,
    .factory = [](Machine& machine, const std::vector<pci::FunctionDescription>& functions)
        -> std::unique_ptr<ModelDevices> {
      return std::make_unique<PcixTengeModels>(machine, functions);
    },
});

}  // namespace

std::string PcixEepromPath(Machine& machine, const PciLocation& at) {
  char name[64];
  // Segment 0, bus 0, device 7 gives "nic/pcix-0000-00-07.eeprom". The function number is left out
  // because the check admits only function 0.
  std::snprintf(name, sizeof name, "nic/pcix-%04x-%02x-%02x.eeprom", at.segment, at.bus, at.device);
  return machine.StatePath(name);
}

PcixTengeModels::PcixTengeModels(Machine& machine,
                                 const std::vector<pci::FunctionDescription>& functions)
    : machine_(machine) {
  Clock& clock = machine.Get<Clock>();
  // Holds the machine's Clock by reference, so the clock must outlive every function built with
  // it.
  RegisterFile::Clock now = [&clock] { return clock.NowMicroseconds(); };
  for (const auto& f : functions) {
    const PcixSettings settings = ReadPcixSettings(f);
    // A card without an address of its own: 02-00-02-<bus>-<device>-00, locally administered.
    std::array<uint8_t, 6> mac = {0x02, 0x00, 0x02, f.location.bus, f.location.device, 0x00};
    // Without the key, a card on bus 0, device 7 keeps 02-00-02-00-07-00.
    if (settings.has_mac) mac = settings.mac;
    auto nvm = std::make_unique<NvmImageFile>(PcixEepromPath(machine, f.location),
                                              BuildPcixEepromImage(mac.data(), f.device),
                                              "PCI-X 10 GbE NIC");
    auto function = std::make_unique<PcixTengeFunction>(std::move(nvm), now);
    function->SetPciX(settings.pcix);
    function->SetLinkPartner(settings.link);
    // SetLinkPartner raises the link-change cause when the setting differs from the initial state.
    // Clearing ICR after it lets the device start with no cause pending, so this order matters.
    function->Registers().Poke(pxreg::kIcr, 0);
    function->SetXpakVendor(settings.xpak_vendor);
    // The Nth read of the part's data out after a write sees the write cycle over.
    if (settings.complete_after)
      function->Eeprom().SetBusyStatusReads(settings.complete_after->polls - 1);
    functions_[f.location] = std::move(function);
  }
}

// The regions stay registered: physical memory may be gone before the models, and both go with
// the machine.
PcixTengeModels::~PcixTengeModels() = default;

// Gives true once each function has its register BAR mapped and no mapping was refused. After a
// failure attached_ stays false and the next call goes through all functions again.
bool PcixTengeModels::Attach() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (attached_) return true;
  PhysicalMemory& memory = machine_.Get<PhysicalMemory>();
  PciBus& bus = machine_.Get<PciBus>();
  bool ok = true;
  for (auto& [at, function] : functions_) {
    function->AttachMemory(&memory);
    auto info = bus.Find(at);
    auto bar0 = bus.Bar(at, 0);
    if (!info || !bar0 || bar0->address == 0) {
      ok = false;  // not programmed: software cannot reach it either
      continue;
    }
    uint64_t base = 0;
    RegisterFile& file = function->Registers();
    // FindMmio is asked first so that a repeated call accepts a region already mapped to this
    // register file instead of adding it twice.
    if (memory.FindMmio(bar0->address, &base) != &file &&
        !memory.AddMmio(bar0->address, file.Size(), &file))
      ok = false;
    for (const PciBar& b : info->bars) {
      // BAR 0 was handled above, and indexes past 5 lie outside the six standard BARs.
      if (b.index == 0 || b.index > 5) continue;
      if (b.kind == PciBarKind::kIo) {
        // The I/O handler is tied to the function and BAR index, so it needs no programmed
        // address, unlike the memory BARs.
        bus.SetIoBarHandler(at, b.index, function.get());
      } else if (b.address != 0 && b.size != 0) {
        // A BAR larger than the flash maps only the flash's bytes; a smaller one maps just its own
        // size.
        const uint64_t size = std::min<uint64_t>(b.size, pxnvm::kFlashBytes);
        if (memory.FindMmio(b.address, &base) != &function->Flash() &&
            !memory.AddMmio(b.address, size, &function->Flash()))
          ok = false;
      }
    }
    bus.SetConfigHandler(at, pxreg::kConfigBusMode, 4, function.get());
  }
  attached_ = ok;
  return ok;
}

// Gives null for a location without a model; the pointer stays owned by functions_.
PcixTengeFunction* PcixTengeModels::Find(const PciLocation& at) {
  auto it = functions_.find(at);
  return it == functions_.end() ? nullptr : it->second.get();
}

PcixTengeModels* FindPcixTengeModels(Machine& machine) {
  return machine.Get<DeviceModels>().Find<PcixTengeModels>(kPcixTengeModel);
}

}  // namespace sim
