/*
 * Describes a simulated server with three memory modules and passes ROM calls to its simulated ROM
 * service. The description supplies the SPD bytes, SMBIOS entries and ROM service settings that
 * memory code reads, and MachineRomCall carries registers to the current machine and back.
 */
#include "monitor/testing/memory_server.h"

#include "engine/health_engine_callbacks.h"
#include "sim/firmware/rom_service.h"
#include "sim/machine/machine.h"
#include "sim/testing/mgmt_server_fixture.h"
#include "sim/testing/pci_machine.h"

namespace monitortest {

// Fills 256 bytes that differ by seed, wrapping at 256: with seed 1, byte 2 is 1 + 2 * 3 = 7. Byte
// 16 is then overwritten, so it is the same for every seed.
std::vector<uint8_t> MemoryServerSpd(uint8_t seed) {
  std::vector<uint8_t> b(256);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(seed + i * 3);
  b[16] = 9;  // CAS latency of a DDR3 module
  return b;
}

simtest::MachineDescription MemoryServerDescription(bool channel) {
  simtest::MachineDescription d;
  d.VirtualClock().MemorySize("16M");
  simtest::pci::HostBridge(d);
  simtest::ServerController(d.Pci("00:0b.0").Vendor(0x1234).Device(0x5678).Class(0x0C0700))
      .ControllerLoadReply(0x40)
      .ControllerSpd(
          {{1, 0, MemoryServerSpd(1)}, {1, 1, MemoryServerSpd(2)}, {2, 0, MemoryServerSpd(3)}});
  // Modules 1:0, 1:1 and 2:0 are the ones given SPD data above; keep the lists in step.
  d.Set({{"smbios", "memory_modules", "1:0:4096, 1:1:4096, 2:0:8192"},
         {"smbios", "memory_channel", channel ? "yes" : "no"},
         {"rom service", "configured_mode", "1"},
         {"rom service", "subsystem_status", "0"},
         {"rom service", "board_groups", "0x0201"},
         {"rom service", "boards", "1:0:0, 2:0:0x04"},
         {"rom service", "modules", "1:0:0x09:0:0, 1:1:0x09:0:0, 2:0:0x0B:0:0"}});
  return d;
}

bool MachineRomCall(RomCallRegisters* r) {
  sim::RomRegisters in;
  in.eax = r->eax, in.ebx = r->ebx, in.ecx = r->ecx, in.edx = r->edx, in.esi = r->esi,
  in.edi = r->edi;
  const sim::RomRegisters out = sim::Machine::Current().Get<sim::RomService>().Call(in);
  r->eax = out.eax, r->ebx = out.ebx, r->ecx = out.ecx, r->edx = out.edx, r->esi = out.esi,
  r->edi = out.edi, r->carry = out.carry ? 1 : 0;
  return true;
}

}  // namespace monitortest
