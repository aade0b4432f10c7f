// The 40 GbE server NIC model's place in the machine: its description keys and their checks, its
// registration, and its devices built from the functions that name it and attached to physical
// memory (register set and flash window at each function's bar0) and to the function's
// configuration window.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "sim/hw/models/fortyge_server.h"
#include "sim/machine/clock.h"

namespace sim {

namespace {

// Turns the described 40 GbE functions into devices reachable through physical memory.
// CheckFortygeFunction tests a description, the FortygeNicModels constructor builds a card per PCI
// device and a function per description, and Attach maps them at the addresses the bus reports.
// Functions of one device share a card, found under the location of function 0. Both the check and
// the constructor read keys through ReadFortygeSettings, so the same rules apply to each.
constexpr uint64_t kBar0Bytes = 0x800000;
constexpr uint16_t kConfigWindow = 0x98;

// An empty optional means the key was absent, which lets the constructor leave the identity's own
// default in place. The flash size is held in bytes, although its key is in KB.
struct FortygeSettings {
  std::optional<std::array<uint8_t, 6>> mac_address;
  std::string vpd_product, vpd_serial;
  std::optional<uint32_t> sr_words;
  bool blank = false;
  std::optional<uint32_t> flash_bytes;
  std::optional<uint16_t> map_version;
  uint32_t complete_after_polls = 1;
};

std::array<uint8_t, 6> FortygeParseMac(const pci::SectionReader& r, const std::string& text) {
  std::array<unsigned, 6> b{};
  char s[5] = {};
  int used = 0;
  // Six bytes and five separators make 11 conversions; %n stores the position reached but is not
  // counted.
  const int n = std::sscanf(text.c_str(), "%2x%c%2x%c%2x%c%2x%c%2x%c%2x%n", &b[0], &s[0], &b[1],
                            &s[1], &b[2], &s[2], &b[3], &s[3], &b[4], &s[4], &b[5], &used);
  // Comparing the position with the text length rejects trailing characters, and the fixed length
  // of 17 rejects shortened forms such as 2-0-4F-B4-0-0.
  bool ok = n == 11 && used == static_cast<int>(text.size()) && text.size() == 17;
  for (char c : s) ok = ok && (c == '-' || c == ':');
  if (!ok)
    r.Fail("mac_address", "'" + text +
                              "' is not a MAC address (six hexadecimal bytes such as "
                              "02-00-4F-B4-00-00)");
  // Bit 0 of the first byte is the multicast bit: 02 passes, 03 does not.
  if (b[0] & 1) r.Fail("mac_address", "a station address must not have the multicast bit");
  std::array<uint8_t, 6> mac{};
  for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(b[i]);
  return mac;
}

FortygeSettings ReadFortygeSettings(const pci::FunctionDescription& f) {
  pci::SectionReader r(f.model_keys, f.section);
  FortygeSettings s;
  if (auto text = r.Text("mac_address")) s.mac_address = FortygeParseMac(r, *text);
  s.vpd_product = r.Text("vpd_product").value_or("");
  s.vpd_serial = r.Text("vpd_serial").value_or("");
  if (s.vpd_product.size() > 200) r.Fail("vpd_product", "is longer than 200 characters");
  if (s.vpd_serial.size() > 64) r.Fail("vpd_serial", "is longer than 64 characters");
  if (auto text = r.Text("sr_words")) {
    char* end = nullptr;
    // Base 0 takes decimal, 0x hexadecimal and leading-zero octal, so 2048 and 0x800 are equal.
    const unsigned long words = std::strtoul(text->c_str(), &end, 0);
    // Refuses text with no digits or with anything behind them. The lower limit also excludes
    // zero, which the power-of-two test alone would let through; 3000 fails that test because 3000
    // & 2999 is not zero.
    if (end == text->c_str() || *end != '\0' || words < 512 || words > 32768 ||
        (words & (words - 1)) != 0)
      r.Fail("sr_words", "'" + *text + "' is not a power of two from 512 to 32768");
    s.sr_words = static_cast<uint32_t>(words);
  }
  if (auto text = r.Text("flash_kb")) {
    const std::string& t = *text;
    // Compared as text, so only these exact spellings pass and the conversion below cannot fail on
    // them.
    if (t != "512" && t != "1024" && t != "2048" && t != "4096" && t != "8192")
      r.Fail("flash_kb", "'" + t + "' is not 512, 1024, 2048, 4096 or 8192");
    s.flash_bytes = static_cast<uint32_t>(std::stoul(t)) * 1024;
  }
  if (auto text = r.Text("map_version")) {
    char* end = nullptr;
    const unsigned long map = std::strtoul(text->c_str(), &end, 0);
    // 0xFFFF is excluded because it is the erased value, for which LayOutFortygeSections writes no
    // sections.
    if (end == text->c_str() || *end != '\0' || map > 0xFFFE)
      r.Fail("map_version", "'" + *text + "' is not a 16-bit map version such as 0x2048");
    s.map_version = static_cast<uint16_t>(map);
  }
  if (auto text = r.Text("complete_after_polls")) {
    char* end = nullptr;
    const unsigned long polls = std::strtoul(text->c_str(), &end, 0);
    if (end == text->c_str() || *end != '\0' || polls < 1 || polls > 10000000)
      r.Fail("complete_after_polls", "'" + *text + "' is not a poll count from 1 to 10000000");
    s.complete_after_polls = static_cast<uint32_t>(polls);
  }
  if (auto text = r.Text("blank_nvm")) {
    if (*text != "yes" && *text != "no") r.Fail("blank_nvm", "'" + *text + "' is not yes or no");
    s.blank = *text == "yes";
  }
  return s;
}

void CheckFortygeFunction(const pci::FunctionDescription& f) {
  const pci::BarDescription& bar0 = f.bars[0];
  if (!bar0.present || bar0.kind == PciBarKind::kIo || bar0.size < kBar0Bytes)
    pci::Fail(f.section, "model",
              "needs bar0 as a memory BAR of at least 8M for the registers and the flash window");
  const FortygeSettings settings = ReadFortygeSettings(f);
  // Summed in 64 bits so that it cannot wrap. An 8 MB flash starts at 0x800000 and ends at
  // 0x1000000, so it needs a bar0 of 16 MB.
  if (settings.flash_bytes &&
      uint64_t{FortygeFlashWindowOffset(*settings.flash_bytes)} + *settings.flash_bytes > bar0.size)
    pci::Fail(f.section, "flash_kb", "the flash window does not fit behind the registers in bar0");
  // A card's identity holds one MAC address for each of these four function numbers.
  if (f.location.function > 3)
    pci::Fail(f.section, "model",
              std::string("the ") + kFortygeServerModel + " model serves PCI functions 0 to 3");
  FortygeGeneration generation;
  if (!FortygeGenerationOf(f.device, &generation))
    pci::Fail(f.section, "model",
              std::string("the ") + kFortygeServerModel +
                  " model serves devices 0x1572, 0x1574, 0x157F-0x1589 (Q102) and 0x37D0-0x37D2 "
                  "(Q104)");
}

// Gives the key under which the functions of one device find their shared card.
PciLocation FortygeFunctionZero(PciLocation at) {
  at.function = 0;
  return at;
}

// Registration happens while this constant is initialised. The key list has to stay in step with
// the keys ReadFortygeSettings asks for.
const bool kFortygeServerRegistered = RegisterDeviceModel({
    .name = kFortygeServerModel,
    .keys = {"mac_address", "vpd_product", "vpd_serial", "sr_words", "blank_nvm", "flash_kb",
             "map_version", "complete_after_polls"},
    .check = CheckFortygeFunction,
    .factory = [](Machine& machine, const std::vector<pci::FunctionDescription>& functions)
        -> std::unique_ptr<ModelDevices> {
      return std::make_unique<FortygeNicModels>(machine, functions);
    },
});

}  // namespace

FortygeNicModels::FortygeNicModels(Machine& machine,
                                   const std::vector<pci::FunctionDescription>& functions)
    : machine_(machine) {
  // Identities are completed over all functions before a card is built, since any function may
  // contribute its MAC address and function 0 need not come first.
  std::map<PciLocation, FortygeCardIdentity> identities;
  for (const auto& f : functions) {
    FortygeSettings settings = ReadFortygeSettings(f);
    PciLocation zero = FortygeFunctionZero(f.location);
    // Only the first function seen for a device creates the entry; later ones must not reset
    // addresses already overridden.
    auto [it, fresh] = identities.try_emplace(zero);
    FortygeCardIdentity& id = it->second;
    if (fresh) {
      // Bus 3, device 0 gets 02-00-02-03-00-00 to 02-00-02-03-00-03, so cards at different bus or
      // device numbers differ by default.
      for (unsigned port = 0; port < 4; ++port)
        id.mac[port] = {0x02, 0x00, 0x02, zero.bus, zero.device, static_cast<uint8_t>(port)};
    }
    FortygeGenerationOf(f.device, &id.generation);
    if (settings.mac_address) id.mac[f.location.function & 3] = *settings.mac_address;
    // Card-wide keys take effect from function 0 only; the MAC address and the poll count apply
    // per function.
    if (f.location.function == 0) {
      if (!settings.vpd_product.empty()) id.product = settings.vpd_product;
      id.serial = settings.vpd_serial;
      id.sr_words = settings.sr_words.value_or(32768);
      id.blank = settings.blank;
      if (settings.flash_bytes) id.flash_bytes = *settings.flash_bytes;
      if (settings.map_version) id.map_version = *settings.map_version;
    }
  }
  Clock& clock = machine.Get<Clock>();
  // Holds the clock by reference, so the machine's clock must outlive the cards and functions
  // given this callback.
  RegisterFile::Clock now = [&clock] { return clock.NowMicroseconds(); };
  PhysicalMemory& memory = machine.Get<PhysicalMemory>();
  // Cards come first because each function is constructed with a reference to its card.
  for (auto& [zero, id] : identities) cards_[zero] = std::make_unique<FortygeCard>(id, now);
  for (const auto& f : functions) {
    FortygeCard& card = *cards_.at(FortygeFunctionZero(f.location));
    functions_[f.location] =
        std::make_unique<FortygeFunction>(card, memory, f.location.function, f.device, now);
    FortygeFunction* function = functions_[f.location].get();
    function->SetCompleteAfterPolls(ReadFortygeSettings(f).complete_after_polls);
    // A callback rather than a stored flag, so the test control bit is read when the window asks.
    // It holds a plain pointer to a function owned by functions_, which must still exist then.
    flash_windows_[f.location] = std::make_unique<FortygeFlashWindow>(card, [function] {
      // Byte writes through the window program only while direct programming is possible.
      return function->Card().Identity().blank ||
             (function->Registers().Peek(fgreg::kTestControl) & 1) != 0;
    });
  }
}

FortygeNicModels::~FortygeNicModels() = default;

bool FortygeNicModels::Attach() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Set only after a pass without failures, so a failed Attach can be called again.
  if (attached_) return true;
  PhysicalMemory& memory = machine_.Get<PhysicalMemory>();
  PciBus& bus = machine_.Get<PciBus>();
  bool ok = true;
  for (auto& [at, function] : functions_) {
    auto bar = bus.Bar(at, 0);
    // Address 0 counts as a BAR not yet assigned; the remaining functions are still attached, but
    // the result is false.
    if (!bar || bar->address == 0) {
      ok = false;
      continue;
    }
    RegisterFile& file = function->Registers();
    uint64_t base = 0;
    // Looking up the address first keeps a repeated Attach from adding a mapping that is already
    // there.
    if (memory.FindMmio(bar->address, &base) != &file &&
        !memory.AddMmio(bar->address, file.Size(), &file))
      ok = false;
    const uint32_t flash_bytes = function->Card().Identity().flash_bytes;
    const uint32_t window_offset = FortygeFlashWindowOffset(flash_bytes);
    const uint64_t at_flash = bar->address + window_offset;
    // Limits the window to what the BAR has left: 16 MB with an 8 MB offset leaves 8 MB. The
    // offset must lie within the BAR, or the unsigned difference would wrap.
    const uint64_t size = std::min<uint64_t>(bar->size - window_offset, flash_bytes);
    FortygeFlashWindow* window = flash_windows_.at(at).get();
    if (memory.FindMmio(at_flash, &base) != window && !memory.AddMmio(at_flash, size, window))
      ok = false;
    auto msix = bus.Bar(at, fgreg::kMsixBar);
    RegisterFile& table = function->MsixTable();
    // An MSI-X BAR that is absent, unassigned or too small is passed over without failing the
    // attach; only a refused mapping does that.
    if (msix && msix->address != 0 && msix->size >= table.Size() &&
        memory.FindMmio(msix->address, &base) != &table &&
        !memory.AddMmio(msix->address, table.Size(), &table))
      ok = false;
    bus.SetConfigHandler(at, kConfigWindow, 8, function.get());
  }
  attached_ = ok;
  return ok;
}

FortygeFunction* FortygeNicModels::Find(const PciLocation& at) {
  auto it = functions_.find(at);
  // The pointer stays owned by functions_; null means no function of this model sits at that
  // location.
  return it == functions_.end() ? nullptr : it->second.get();
}

std::vector<PciLocation> FortygeNicModels::Functions() const {
  std::vector<PciLocation> out;
  for (const auto& [at, function] : functions_) out.push_back(at);
  return out;
}

FortygeNicModels* FindFortygeNicModels(Machine& machine) {
  // Uses the same name constant as the registration, which the lookup depends on.
  return machine.Get<DeviceModels>().Find<FortygeNicModels>(kFortygeServerModel);
}

}  // namespace sim
