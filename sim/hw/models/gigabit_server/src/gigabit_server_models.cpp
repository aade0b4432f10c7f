// The gigabit server NIC model's place in the machine: its description keys and their checks, its
// registration, and its devices built from the functions that name it and attached to physical
// memory at each function's bar0.
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>

#include "sim/hw/models/gigabit_server.h"
#include "sim/hw/models/gigabit_server_sriov.h"
#include "sim/hw/physmem.h"
#include "sim/machine/clock.h"

namespace sim {

namespace {

// What a function's own keys say.
struct GigabitSettings {
  // When unset, the port keeps the address DefaultGigabitMac makes from its location.
  std::optional<std::array<uint8_t, 6>> mac_address;  // the port's station address
  bool link = true;
  GigabitMedia media = GigabitMedia::kCopper;
  uint16_t partner_pause = 0x0400;
  // The card's (read from function 0); empty: defaults.
  std::string vpd_product, vpd_serial, part_number;
  bool numeric_part_number = false;
  unsigned i2c_sensors = 0;
  bool flash = true;
  uint32_t phy_id = kGigabitInternalPhyId;
  uint32_t flash_size = 0x10000;
  bool flash_protected = false;
  bool flash_window = false;
};

// The match is exact, including case. No return follows the failure call, so r.Fail must not come
// back.
GigabitMedia ParseMedia(const pci::SectionReader& r, const std::string& text) {
  if (text == "copper") return GigabitMedia::kCopper;
  if (text == "serdes") return GigabitMedia::kSerdes;
  if (text == "sgmii-i2c") return GigabitMedia::kSgmiiI2c;
  if (text == "sgmii-mdio") return GigabitMedia::kSgmiiMdio;
  if (text == "sfp") return GigabitMedia::kSfp;
  r.Fail("media", "'" + text + "' is none of copper, serdes, sgmii-i2c, sgmii-mdio, sfp");
}

// The values are the pause bits of the link partner's advertisement: bit 10 for symmetric, bit 11
// for asymmetric.
uint16_t ParsePause(const pci::SectionReader& r, const std::string& text) {
  if (text == "symmetric") return 0x0400;
  if (text == "asymmetric") return 0x0800;
  if (text == "none") return 0;
  r.Fail("flow_control", "'" + text + "' is none of symmetric, asymmetric, none");
}

// "02-00-4F-B4-00-00" or "02:00:4f:b4:00:00".
std::array<uint8_t, 6> ParseMacAddress(const pci::SectionReader& r, const std::string& key,
                                       const std::string& text) {
  const std::string malformed =
      "'" + text + "' is not a MAC address (six hexadecimal bytes such as 02-00-4F-B4-00-00)";
  std::array<uint8_t, 6> mac{};
  size_t pos = 0;
  // Each byte needs exactly two digits, so "2-0-4F" fails. Either separator is taken at each gap,
  // even mixed. The casts matter because isxdigit is undefined for negative char values.
  for (int i = 0; i < 6; ++i) {
    if (pos + 2 > text.size() || !std::isxdigit(static_cast<unsigned char>(text[pos])) ||
        !std::isxdigit(static_cast<unsigned char>(text[pos + 1])))
      r.Fail(key, malformed);
    mac[i] = static_cast<uint8_t>(std::stoi(text.substr(pos, 2), nullptr, 16));
    pos += 2;
    if (i < 5) {
      if (pos >= text.size() || (text[pos] != '-' && text[pos] != ':')) r.Fail(key, malformed);
      ++pos;
    }
  }
  // Refuses text left over after the sixth byte.
  if (pos != text.size()) r.Fail(key, malformed);
  // A first byte of 0x02 passes and 0x03 is refused.
  if (mac[0] & 1)
    r.Fail(key, "a station address must not have the multicast bit (bit 0 of the first byte)");
  return mac;
}

// Runs once for the check and twice more in the GigabitNicModels constructor, so it must depend on
// the description alone and give the same result each time.
GigabitSettings ReadGigabitSettings(const pci::FunctionDescription& f) {
  pci::SectionReader r(f.model_keys, f.section);
  GigabitSettings s;
  if (auto text = r.Text("mac_address")) s.mac_address = ParseMacAddress(r, "mac_address", *text);
  s.link = r.Flag("link", true);
  if (auto text = r.Text("media")) s.media = ParseMedia(r, *text);
  if (auto text = r.Text("flow_control")) s.partner_pause = ParsePause(r, *text);
  s.vpd_product = r.Text("vpd_product").value_or("");
  s.vpd_serial = r.Text("vpd_serial").value_or("");
  s.part_number = r.Text("part_number").value_or("");
  if (auto text = r.Text("pba_form")) {
    if (*text != "text" && *text != "numeric") r.Fail("pba_form", "is neither text nor numeric");
    s.numeric_part_number = *text == "numeric";
  }
  s.i2c_sensors = static_cast<unsigned>(r.Number("i2c_sensors", 2, 0));
  s.flash = r.Flag("flash", true);
  s.phy_id = static_cast<uint32_t>(r.Number("phy_id", 0xFFFFFFFF, kGigabitInternalPhyId));
  s.flash_size = static_cast<uint32_t>(r.Number("flash_size", 0x800000, 0x10000));
  // A power of two shares no bit with the number below it. 0x18000 & 0x17FFF leaves 0x10000, so
  // that size is refused.
  if (s.flash_size < 0x10000 || (s.flash_size & (s.flash_size - 1)) != 0)
    r.Fail("flash_size", "is a power of two from 0x10000 to 0x800000");
  s.flash_protected = r.Flag("flash_protected", false);
  s.flash_window = r.Flag("flash_window", false);
  if (s.part_number.size() > 64) r.Fail("part_number", "is longer than 64 characters");
  if (s.numeric_part_number) {
    // Words 8 and 9 hold the number "hhhhhh-0hh" itself.
    const std::string& t = s.part_number;
    // "E12345-003" fits. A failed length test stops the chain, so shorter text is never indexed.
    // An empty part number fails too, which makes part_number compulsory with the numeric form.
    bool shaped = t.size() == 10 && t[6] == '-' && t[7] == '0';
    for (size_t i : {0, 1, 2, 3, 4, 5, 8, 9})
      shaped = shaped && std::isxdigit(static_cast<unsigned char>(t[i]));
    if (!shaped) r.Fail("part_number", "a numeric part number has the form hhhhhh-0hh");
  }
  // The vital product data's identifier string and serial keyword have length fields of 16 and 8
  // bits, and the whole data must fit in the 1 KB VPD area.
  if (s.vpd_product.size() > 200) r.Fail("vpd_product", "is longer than 200 characters");
  if (s.vpd_serial.size() > 64) r.Fail("vpd_serial", "is longer than 64 characters");
  return s;
}

// Checks the BAR and the function number, then reads the settings so that a bad key value is
// reported here, before any model is built.
void CheckGigabitFunction(const pci::FunctionDescription& f) {
  const pci::BarDescription& bar0 = f.bars[0];
  if (!bar0.present || bar0.kind == PciBarKind::kIo || bar0.size < 0x20000)
    pci::Fail(f.section, "model",
              "needs bar0 as a memory BAR of at least 128K for the device's registers");
  // The limit also protects the constructor, which uses the function number as an index into the
  // four port addresses.
  if (f.location.function > 3)
    pci::Fail(f.section, "model",
              std::string("the ") + kGigabitServerModel +
                  " model serves PCI functions 0 to 3 (one LAN port each)");
  const GigabitSettings s = ReadGigabitSettings(f);
  // The registers take the first 128K, so a BAR of exactly that size has no space left for the
  // window.
  if (s.flash_window && bar0.size <= 0x20000)
    pci::Fail(f.section, "flash_window", "needs bar0 larger than 128K: the window lies above it");
}

// Gives the key under which all ports of one card meet. The argument is a copy, so the caller's
// location is unchanged.
PciLocation GigabitFunctionZero(PciLocation at) {
  at.function = 0;
  return at;
}

// The sensor words of the NVM's thermal block for `count` external sensors: the readings cover
// the words before the last one, so a block of count + 1 words, the last not fitted.
std::vector<GigabitNvmContent::Sensor> ExternalSensors(unsigned count) {
  std::vector<GigabitNvmContent::Sensor> sensors;
  if (count == 0) return sensors;
  // Two sensors give {0, 2, 95}, {1, 3, 95} and the closing {2, 0, 0}.
  for (unsigned i = 0; i < count; ++i)
    sensors.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(2 + i), 95});
  sensors.push_back({static_cast<uint8_t>(count), 0, 0});
  return sensors;
}

// A port without an address of its own: 02-00-00-<bus>-<device>-<function>, locally administered.
std::array<uint8_t, 6> DefaultGigabitMac(const PciLocation& at, unsigned port) {
  // The port number in the last byte keeps the ports of one card apart.
  return {0x02, 0x00, 0x00, at.bus, at.device, static_cast<uint8_t>(port)};
}

// The registration happens as a side effect of initialising this constant, whose value is not used
// here. The key list matches the keys ReadGigabitSettings reads, so a key added there belongs here
// too.
const bool kGigabitServerRegistered = RegisterDeviceModel({
    .name = kGigabitServerModel,
    .keys = {"mac_address", "link", "media", "flow_control", "i2c_sensors", "flash", "pba_form",
             "vpd_product", "vpd_serial", "part_number", "phy_id", "flash_size", "flash_protected",
             "flash_window"},
    .check = CheckGigabitFunction,
    .factory = [](Machine& machine, const std::vector<pci::FunctionDescription>& functions)
        -> std::unique_ptr<ModelDevices> {
      return std::make_unique<GigabitNicModels>(machine, functions);
    },
});

}  // namespace

// The function number is left out because a card's ports share one image: segment 0, bus 3, device
// 0 gives nic/gigabit-0000-03-00.nvm.
std::string GigabitNvmPath(Machine& machine, const PciLocation& function_zero) {
  char name[64];
  std::snprintf(name, sizeof name, "nic/gigabit-%04x-%02x-%02x.nvm", function_zero.segment,
                function_zero.bus, function_zero.device);
  return machine.StatePath(name);
}

GigabitNicModels::GigabitNicModels(Machine& machine,
                                   const std::vector<pci::FunctionDescription>& functions)
    : machine_(machine) {
  // The cards' contents first: every port's address, the product data of function 0.
  struct CardContent {
    GigabitNvmContent nvm;
    bool flash = true;
    GigabitFlashSetup part;
  };
  // Filled from all functions before any card is built, because the image holds the address of
  // each port, not just that of function 0.
  std::map<PciLocation, CardContent> contents;
  for (const auto& f : functions) {
    GigabitSettings settings = ReadGigabitSettings(f);
    PciLocation zero = GigabitFunctionZero(f.location);
    auto [it, fresh] = contents.try_emplace(zero);
    // The defaults go in only when the card is first met. Filling them again for a later port
    // would wipe an address already set by an earlier one.
    if (fresh)
      for (unsigned port = 0; port < 4; ++port)
        it->second.nvm.mac[port] = DefaultGigabitMac(zero, port);
    GigabitNvmContent& nvm = it->second.nvm;
    if (settings.mac_address) nvm.mac[f.location.function] = *settings.mac_address;
    // The same keys on another function are read but not used. If the description has no function
    // 0, the card keeps the defaults of CardContent.
    if (f.location.function == 0) {
      // An empty product or part number keeps the default text, while the serial is copied even
      // when empty.
      if (!settings.vpd_product.empty()) nvm.product = settings.vpd_product;
      nvm.serial = settings.vpd_serial;
      if (!settings.part_number.empty()) nvm.part_number = settings.part_number;
      nvm.numeric_part_number = settings.numeric_part_number;
      nvm.sensors = ExternalSensors(settings.i2c_sensors);
      it->second.flash = settings.flash;
      it->second.part.size = settings.flash_size;
      it->second.part.protected_mode = settings.flash_protected;
      // The G131 parts reach their flash through the flash sequencer.
      it->second.part.sequencer = f.device >= 0x1531 && f.device <= 0x1538;
    }
  }
  Clock& clock = machine.Get<Clock>();
  // The lambda holds a reference, so the machine's clock must outlive the cards and functions that
  // are given it.
  RegisterFile::Clock now = [&clock] { return clock.NowMicroseconds(); };
  for (const auto& [zero, content] : contents) {
    GigabitInvmContent invm;
    // This content receives the address of port 0 alone, and it is used only when the card has no
    // flash; with flash, 64 zero words take its place.
    invm.mac = content.nvm.mac[0];
    cards_[zero] = std::make_unique<GigabitCard>(
        std::make_unique<NvmImageFile>(GigabitNvmPath(machine, zero),
                                       BuildGigabitNvmImage(content.nvm), "gigabit NIC"),
        content.flash ? std::vector<uint32_t>(64, 0) : BuildGigabitInvm(invm), content.flash);
    if (content.flash) cards_[zero]->AttachFlash(std::make_unique<GigabitFlash>(content.part, now));
  }

  for (const auto& f : functions) {
    // The lookup cannot fail, because the first loop made an entry for each function's card.
    GigabitCard& card = *cards_.at(GigabitFunctionZero(f.location));
    const GigabitSettings settings = ReadGigabitSettings(f);
    GigabitFunctionSetup setup;
    setup.function = f.location.function;
    setup.link = settings.link;
    setup.bar_size = f.bars[0].size;
    setup.media = settings.media;
    // A separate MSI-X region is set up only if the table lies outside bar0, in a memory BAR that
    // is present. Otherwise the setup keeps its defaults.
    if (f.msix_vectors != 0 && f.msix_table_bar != 0 && f.bars[f.msix_table_bar].present &&
        f.bars[f.msix_table_bar].kind != PciBarKind::kIo) {
      setup.msix_bar = f.msix_table_bar;
      setup.msix_bar_size = f.bars[f.msix_table_bar].size;
    }
    setup.partner_pause = settings.partner_pause;
    setup.phy_id = settings.phy_id;
    setup.flash_window = settings.flash_window;
    functions_[f.location] = std::make_unique<GigabitFunction>(card, setup, now);
    // Comes after the function is stored, since the virtualisation support is given a reference to
    // it.
    if (f.sriov.present) AddGigabitSriov(this, f, *functions_[f.location], now);
  }
}

// The regions stay registered: physical memory may be gone before the models, and both go with
// the machine.
GigabitNicModels::~GigabitNicModels() {
  DropGigabitSriov(this);
}

// Can be called again: attached_ is set only when every region is in place, so a call made after
// software has programmed the remaining BARs completes the work.
bool GigabitNicModels::Attach() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (attached_) return true;
  PhysicalMemory& memory = machine_.Get<PhysicalMemory>();
  PciBus& bus = machine_.Get<PciBus>();
  bool ok = true;
  auto add = [&](const PciLocation& at, unsigned index, RegisterFile& file) {
    auto bar = bus.Bar(at, index);
    if (!bar || bar->address == 0) return false;  // not programmed: software cannot reach it
    uint64_t base = 0;
    // A region mapped by an earlier, partly successful call counts as done and is not added twice.
    if (memory.FindMmio(bar->address, &base) == &file) return true;
    return memory.AddMmio(bar->address, file.Size(), &file);
  };
  for (auto& [at, function] : functions_) {
    function->AttachMemory(&memory);
    // A failure is remembered but does not end the loop, so the other functions still get their
    // regions.
    if (!add(at, 0, function->Registers())) ok = false;
    if (function->FlashWindow() != nullptr) {
      auto bar = bus.Bar(at, 0);
      // A bar0 address of 0 makes base equal to the bare window offset, which the test below takes
      // as not programmed.
      const uint64_t base = bar ? bar->address + gbflash::kWindowOffset : 0;
      uint64_t found = 0;
      if (base == gbflash::kWindowOffset ||
          (memory.FindMmio(base, &found) != function->FlashWindow() &&
           !memory.AddMmio(base, function->FlashWindowSize(), function->FlashWindow())))
        ok = false;
    }
    // A function without its own MSI-X region is skipped and does not hold back the result.
    if (function->MsixTable() != nullptr && !add(at, function->MsixBar(), *function->MsixTable()))
      ok = false;
  }
  // Runs on each call until everything is attached, and has no influence on ok.
  AttachGigabitSriov(this, bus, memory);
  attached_ = ok;
  return ok;
}

// Gives null for a location that does not name the model; the pointer stays owned by functions_.
GigabitFunction* GigabitNicModels::Find(const PciLocation& at) {
  auto it = functions_.find(at);
  return it == functions_.end() ? nullptr : it->second.get();
}

bool GigabitNicModels::ReadTemperature(const PciLocation& function, uint8_t* celsius) {
  GigabitFunction* f = Find(function);
  // On false, *celsius is left untouched.
  if (!f) return false;
  *celsius = f->Temperature();
  return true;
}

// The locations come out in the map's key order, not in the order of the description.
std::vector<PciLocation> GigabitNicModels::Functions() const {
  std::vector<PciLocation> out;
  for (const auto& [at, function] : functions_) out.push_back(at);
  return out;
}

GigabitNicModels* FindGigabitNicModels(Machine& machine) {
  // The lookup uses the name given at registration, and the requested type must be the one the
  // factory there creates.
  return machine.Get<DeviceModels>().Find<GigabitNicModels>(kGigabitServerModel);
}

}  // namespace sim
