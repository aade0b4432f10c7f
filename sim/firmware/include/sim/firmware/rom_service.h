// The server's system ROM service: a register-interface entry point in a service area of
// physical memory, announced by an OEM SMBIOS structure (type 212) with the signature "$CRU"
// followed by the area's 64-bit physical base, its length and the entry point's offset from the
// base. The area's bytes at the entry point are a ROM call gate (machine/rom_gate.h) of number
// kRomServiceGate: a driver that copies the area and calls the entry reaches RomService::Call of
// its machine through the kernel layer, with the registers it loaded.
//
// The service answers function 2 (memory protection) and function 0x0D (1 and 2, NMI handling);
// every call is logged, so a test proves which calls arrived. Description ([rom service]; the
// section's presence gives the machine a ROM service):
//   address = 0xFC000, length = 0x400, entry = 0x100   the area and the entry point's offset
//   signature = $CRU          what the type-212 structure carries (anything else: no service
//                             can be found although the structure is there)
//   other_record_first = no   yes: a type-212 structure with another signature comes first
//   supported_modes = 0x41    function 2/9: EAX's low byte (bit 0 online spare, bit 5 RAID, bit 6
//                             intrasocket mirroring, bit 7 lockstep)
//   configured_mode = 1, setup_mode = 1   function 2/1 and 2/21: EAX (a mode code)
//   subsystem_status = 0      function 2/3: EAX
//   board_groups = 0          function 2/20: four 8-bit board masks in EAX
//   boards = <board>:<status>:<flags>, ...          function 2/4 (BL = board): EAX, BL
//   modules = <board>:<module>:<al>:<bl>:<bh>, ...  function 2/22 (BL, BH): AL, BL, BH
//   nmi_source = 0x27         function 0x0D/2: AL (0x27 or 0x2A: the controller raised the NMI)
// A function or sub-function the service does not know returns carry set and AH 0x86.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/machine/ini.h"
#include "sim/machine/machine.h"
#include "sim/machine/rom_gate.h"

namespace sim {

// The registers of one call (RomRegisters, as the 32-bit register interface carries them) compare
// field by field.
inline bool operator==(const RomRegisters& a, const RomRegisters& b) {
  return a.eax == b.eax && a.ebx == b.ebx && a.ecx == b.ecx && a.edx == b.edx && a.esi == b.esi &&
         a.edi == b.edi && a.carry == b.carry;
}

// The gate number at the service's entry point ("$CRU").
inline constexpr uint32_t kRomServiceGate = 0x55524324;

struct RomServiceCall {
  RomRegisters in;
  RomRegisters out;
};

// Where the service lies ("$CRU" record fields).
struct RomServiceArea {
  uint64_t base = 0xFC000;
  uint32_t length = 0x400;
  uint32_t entry = 0x100;
  std::string signature = "$CRU";
  bool other_record_first = false;
};

// The SMBIOS structure type that announces the service.
constexpr uint8_t kRomServiceSmbiosType = 212;

class RomService : public MachineComponent {
 public:
  explicit RomService(Machine& machine);

  // False when the machine's description gives it no ROM service.
  bool Present() const { return present_; }
  const RomServiceArea& Area() const { return area_; }

  // One call: the registers loaded before it, the registers it returns. Logged. Thread-safe.
  RomRegisters Call(const RomRegisters& in);
  // What a call would answer, not logged: the memory-data channel's server reads the same state.
  RomRegisters Query(const RomRegisters& in);
  std::vector<RomServiceCall> Calls() const;
  void ClearCalls();

  // What function 2 and 0x0D answer, changed by a test while the machine runs.
  void SetSubsystemStatus(uint32_t status);
  void SetModuleStatus(uint8_t board, uint8_t module, uint8_t al, uint8_t bl, uint8_t bh);

 private:
  RomRegisters Answer(const RomRegisters& in);

  bool present_ = false;
  RomServiceArea area_;
  mutable std::mutex mutex_;
  uint32_t supported_modes_ = 0x41;
  uint32_t configured_mode_ = 1;
  uint32_t setup_mode_ = 1;
  uint32_t subsystem_status_ = 0;
  uint32_t board_groups_ = 0;
  uint8_t nmi_source_ = 0x27;
  std::map<uint8_t, std::pair<uint32_t, uint8_t>> boards_;  // board -> status, flags
  std::map<uint16_t, std::array<uint8_t, 3>> modules_;      // board << 8 | module -> AL, BL, BH
  std::vector<RomServiceCall> calls_;
};

// Reads [rom service] of a description; false when the section is absent. Throws
// std::runtime_error("firmware description: ...") for a malformed one.
bool ReadRomServiceArea(const Ini& description, RomServiceArea* area);

}  // namespace sim
