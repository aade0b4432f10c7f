// The system ROM service's answers to functions 2 and 0x0D, read from [rom service], and the log
// of every call.
#include "sim/firmware/rom_service.h"

#include <optional>
#include <sstream>

#include "firmware_internal.h"

namespace sim {

namespace {

// Simulates a register-based ROM service whose answers come from the machine description. The
// constructor reads the area and the values once; the gate registered at the end of the code then
// passes a caller's registers to the current machine's service. Call and Query both get their
// result from Answer, and only Call adds to the log. One mutex guards the log and the values that
// tests can change while the machine runs.
constexpr uint8_t kRomFunctionMemory = 0x02, kRomFunctionNmi = 0x0D;
constexpr uint8_t kRomUnsupported = 0x86;  // AH of a call the service does not know

// "a:b:c, d:e:f": each item's numbers (decimal or 0x hexadecimal), `count` per item.
std::vector<std::vector<uint64_t>> RomItems(const DescriptionSection& s, const std::string& key,
                                            size_t count, uint64_t max) {
  std::vector<std::vector<uint64_t>> items;
  std::istringstream in(s.Text(key, ""));
  std::string item;
  while (std::getline(in, item, ',')) {
    // Blank items are skipped, so an empty setting or a comma at the end gives no entry and no
    // error.
    if (item.find_first_not_of(" \t") == std::string::npos) continue;
    std::vector<uint64_t> numbers;
    std::istringstream fields(item);
    std::string field;
    while (std::getline(fields, field, ':')) {
      const size_t b = field.find_first_not_of(" \t"), e = field.find_last_not_of(" \t");
      auto n = b == std::string::npos ? std::nullopt : ParseNumber(field.substr(b, e - b + 1));
      // An empty field, as in "1::3", has no number and is refused here too. The line after it
      // reads n, so this relies on DescriptionError not returning.
      if (!n || *n > max)
        DescriptionError("[rom service] " + key + " holds \"" + item + "\", not numbers up to " +
                         std::to_string(max));
      numbers.push_back(*n);
    }
    if (numbers.size() != count)
      DescriptionError("[rom service] " + key + " holds \"" + item + "\", not " +
                       std::to_string(count) + " numbers separated by ':'");
    items.push_back(numbers);
  }
  return items;
}

}  // namespace

// Returns false without touching area when the section is missing, which means a machine without
// the service. An existing section may be empty, as each key has a default.
bool ReadRomServiceArea(const Ini& description, RomServiceArea* area) {
  DescriptionSection s(description, "rom service");
  if (!s.Exists()) return false;
  area->base = s.Number("address", 0xFC000, 0xFFFFFFFFFFFFull);
  area->length = static_cast<uint32_t>(s.Number("length", 0x400, 0x100000));
  area->entry = static_cast<uint32_t>(s.Number("entry", 0x100, 0xFFFFF));
  area->signature = s.Text("signature", "$CRU");
  area->other_record_first = s.Flag("other_record_first", false);
  if (area->signature.size() != 4)
    DescriptionError("[rom service] signature must have 4 characters");
  // The length is tested first because the subtraction is unsigned: a length below the gate size
  // would wrap to a huge limit and let any entry through. The entry needs room for the whole gate,
  // not just its first byte.
  if (area->length < kRomGateSize || area->entry > area->length - kRomGateSize)
    DescriptionError("[rom service] the entry point must lie inside the area");
  return true;
}

RomService::RomService(Machine& machine) {
  present_ = ReadRomServiceArea(machine.Description(), &area_);
  if (!present_) return;
  DescriptionSection s(machine.Description(), "rom service");
  supported_modes_ = static_cast<uint32_t>(s.Number("supported_modes", 0x41, 0xFFFFFFFF));
  configured_mode_ = static_cast<uint32_t>(s.Number("configured_mode", 1, 0xFFFFFFFF));
  setup_mode_ = static_cast<uint32_t>(s.Number("setup_mode", 1, 0xFFFFFFFF));
  subsystem_status_ = static_cast<uint32_t>(s.Number("subsystem_status", 0, 0xFFFFFFFF));
  board_groups_ = static_cast<uint32_t>(s.Number("board_groups", 0, 0xFFFFFFFF));
  nmi_source_ = static_cast<uint8_t>(s.Number("nmi_source", 0x27, 0xFF));
  // RomItems takes one limit for all numbers of an item, and the middle one needs 32 bits, so the
  // two byte-sized ones are tested separately below.
  for (const auto& b : RomItems(s, "boards", 3, 0xFFFFFFFF)) {
    if (b[0] > 0xFF || b[2] > 0xFF)
      DescriptionError("[rom service] boards: board and flags are bytes");
    // A board named twice keeps its last values.
    boards_[static_cast<uint8_t>(b[0])] = {static_cast<uint32_t>(b[1]), static_cast<uint8_t>(b[2])};
  }
  // Board and module share one key, the board in the high byte: board 1, module 2 is stored under
  // 0x0102. Answer and SetModuleStatus must build it the same way.
  for (const auto& m : RomItems(s, "modules", 5, 0xFF))
    modules_[static_cast<uint16_t>(m[0] << 8 | m[1])] = {static_cast<uint8_t>(m[2]),
                                                           static_cast<uint8_t>(m[3]),
                                                           static_cast<uint8_t>(m[4])};
}

// Takes the function from AH and the subfunction from AL. The answer starts as a copy of the
// input, so registers a case does not set come back unchanged. Callers must hold mutex_, because
// the setters change values read here.
RomRegisters RomService::Answer(const RomRegisters& in) {
  RomRegisters out = in;
  const uint8_t function = static_cast<uint8_t>(in.eax >> 8), sub = static_cast<uint8_t>(in.eax);
  const uint8_t bl = static_cast<uint8_t>(in.ebx), bh = static_cast<uint8_t>(in.ebx >> 8);
  // Replaces AH only and sets carry: EAX 0x0205 comes back as 0x8605.
  auto fail = [&out] {
    out.eax = (out.eax & 0xFFFF00FFu) | uint32_t{kRomUnsupported} << 8;
    out.carry = true;
    return out;
  };
  out.carry = false;
  if (function == kRomFunctionMemory) {
    switch (sub) {
      case 1:  // configured mode
        out.eax = configured_mode_;
        return out;
      case 3:  // memory subsystem status
        out.eax = subsystem_status_;
        return out;
      case 4: {  // board status: BL = board -> EAX status, BL flags
        auto it = boards_.find(bl);
        // A board that is not described fails exactly like an unknown function; the caller cannot
        // tell the two apart.
        if (it == boards_.end()) return fail();
        out.eax = it->second.first;
        out.ebx = (in.ebx & 0xFFFFFF00u) | it->second.second;
        return out;
      }
      case 9:  // supported modes in AL
        out.eax = supported_modes_;
        return out;
      case 20:  // redundancy groups: four 8-bit board masks
        out.eax = board_groups_;
        return out;
      case 21:  // mode selected in setup
        out.eax = setup_mode_;
        return out;
      case 22: {  // module status: BL = board, BH = module -> AL, BL, BH
        auto it = modules_.find(static_cast<uint16_t>(bl << 8 | bh));
        if (it == modules_.end()) return fail();
        out.eax = (in.eax & 0xFFFFFF00u) | it->second[0];
        // The upper half of EBX is kept. For the item "1:2:0:5:9", a call with BX 0x0201 finds key
        // 0x0102 and returns AL 0, BL 5 and BH 9, so BX is 0x0905.
        out.ebx = (in.ebx & 0xFFFF0000u) | uint32_t{it->second[2]} << 8 | it->second[1];
        return out;
      }
      default:
        return fail();
    }
  }
  if (function == kRomFunctionNmi && (sub == 1 || sub == 2)) {
    // 1: NMI handling set up; 2: the NMI's source in AL.
    out.eax = (in.eax & 0xFFFF0000u) | (sub == 2 ? nmi_source_ : 0);
    return out;
  }
  return fail();
}

// Answer and log entry happen under one lock, so the log has the calls in the order they were
// answered. Failed calls are logged as well.
RomRegisters RomService::Call(const RomRegisters& in) {
  std::lock_guard<std::mutex> lock(mutex_);
  RomRegisters out = Answer(in);
  calls_.push_back({in, out});
  return out;
}

RomRegisters RomService::Query(const RomRegisters& in) {
  std::lock_guard<std::mutex> lock(mutex_);
  return Answer(in);
}

// Returns a copy made under the lock, so the caller can go through it while further calls arrive.
std::vector<RomServiceCall> RomService::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

void RomService::ClearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

void RomService::SetSubsystemStatus(uint32_t status) {
  std::lock_guard<std::mutex> lock(mutex_);
  subsystem_status_ = status;
}

// Adds the module if the description did not name it, so a call that failed before can succeed
// afterwards.
void RomService::SetModuleStatus(uint8_t board, uint8_t module, uint8_t al, uint8_t bl,
                                 uint8_t bh) {
  std::lock_guard<std::mutex> lock(mutex_);
  modules_[static_cast<uint16_t>(board << 8 | module)] = {al, bl, bh};
}

namespace {

// The gate at every machine's "$CRU" entry leads to that machine's service (the current one: a
// process serves one machine at a time). Without a service the call fails as an unknown function.
const bool kRomServiceGateRegistered = [] {
  // Registration happens during static initialization, before a machine need exist. The function
  // therefore looks up the machine on each call and captures nothing.
  RegisterRomGate(kRomServiceGate, [](RomRegisters& registers) {
    RomService& service = Machine::Current().Get<RomService>();
    if (!service.Present()) {
      registers.eax = (registers.eax & 0xFFFF00FFu) | 0x8600u;
      registers.carry = true;
      return;
    }
    registers = service.Call(registers);
  });
  return true;
}();

}  // namespace

}  // namespace sim
