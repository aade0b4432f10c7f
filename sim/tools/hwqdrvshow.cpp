// Shows what the library's kernel driver keeps for the whole machine: whether it is loaded, its
// open handles, the adapters marked in use, the debug switch and the requests received so far.
//   hwqdrvshow            (the machine of SIM_MACHINE, or the default machine)
#include <cstdio>
#include <exception>

#include "hwq_driver_request.h"
#include "sim/hw/pci_bus.h"
#include "sim/machine/machine.h"
#include "sim/standins/hwq_driver.h"

int main() {
  try {
    sim::Machine& machine = sim::Machine::Current();
    sim::HwqDriver& driver = machine.Get<sim::HwqDriver>();
    std::printf("HWQ driver on %s: %s, %u open handle(s), debug switch %s\n", machine.Dir().c_str(),
                driver.Loaded() ? "loaded" : "not loaded", driver.OpenCount(),
                driver.DebugSwitch() ? "on" : "off");
    const struct {
      uint32_t code;
      const char* name;
    } codes[] = {{IOCTL_HWQ_OS_REQUEST, "operating-system"},
                 {IOCTL_HWQ_PCI_REQUEST, "PCI configuration"},
                 {IOCTL_HWQ_INTERRUPT_REQUEST, "interrupt"},
                 {IOCTL_HWQ_DRIVER_REQUEST, "bookkeeping"}};
    for (const auto& c : codes)
      std::printf("  0x%08X %-18s %llu request(s)\n", c.code, c.name,
                  static_cast<unsigned long long>(driver.RequestCount(c.code)));
    int marked = 0;
    for (const auto& at : machine.Get<sim::PciBus>().PresentFunctions())
      if (driver.InUse(at)) {
        std::printf("  adapter %s is marked in use\n", at.ToString().c_str());
        ++marked;
      }
    if (!marked) std::printf("  no adapter is marked in use\n");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hwqdrvshow: %s\n", e.what());
    return 1;
  }
}
