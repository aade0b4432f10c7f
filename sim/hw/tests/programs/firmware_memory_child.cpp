// A second process of a test machine: touches physical memory and the DMA pool, so that tests can
// see that the machine's processes share them.
//   firmware_memory_child write ADDRESS VALUE     writes a 64-bit value
//   firmware_memory_child read ADDRESS VALUE      exit 0 when the 64-bit value there equals VALUE
//   firmware_memory_child dma FILE                allocates 0x1000 bytes aligned to 0x1000 from the
//                                                 DMA pool, writes the address into FILE, fills it
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "sim/hw/physmem.h"
#include "sim/machine/machine.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  try {
    sim::PhysicalMemory& memory = sim::Machine::Current().Get<sim::PhysicalMemory>();
    if (std::strcmp(argv[1], "dma") == 0) {
      uint64_t address = memory.AllocateDma(0x1000, 0x1000);
      if (!address) return 4;
      std::memset(memory.RamPointer(address, 0x1000), 0xA5, 0x1000);
      FILE* f = std::fopen(argv[2], "w");
      if (!f) return 5;
      std::fprintf(f, "%llx\n", static_cast<unsigned long long>(address));
      std::fclose(f);
      return 0;
    }
    if (argc < 4) return 2;
    uint64_t address = std::strtoull(argv[2], nullptr, 0);
    uint64_t value = std::strtoull(argv[3], nullptr, 0);
    if (std::strcmp(argv[1], "write") == 0) return memory.WriteValue(address, 8, value) ? 0 : 3;
    uint64_t read = 0;
    if (std::strcmp(argv[1], "read") == 0)
      return memory.ReadValue(address, 8, &read) && read == value ? 0 : 3;
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "firmware_memory_child: %s\n", e.what());
    return 1;
  }
}
