// A second process that uses the library's kernel driver stand-in on its parent's machine.
//   hwqdrv_client <ready file> <go file> <PCI address word, hex>
// Opens the driver, marks the adapter at the address in use and writes "<open count> <mark
// answer>" to the ready file; then waits for the go file, checks that the mark still holds,
// clears it and closes the driver. Exit code 0 when every answer was as expected, 1 when not,
// 2 on bad arguments or a machine that cannot be opened, 3 when the driver does not open.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "hwqioctl.h"
#include "sim/hwq_driver.h"
#include "sim/machine.h"

namespace {

// Operations 7 and 8 with the address word; the answer byte.
uint8_t InUseRequest(sim::HwqDriver& driver, uint64_t operation, uint32_t address, uint8_t mark) {
  HwqDriverRequestOf<HWQ_DRIVER_IN_USE_PAYLOAD> r = {};
  r.Header.Operation = operation;
  r.Header.PayloadSize = 272;
  r.Payload.Location.PciAddress = address;
  r.Payload.InUse = mark;
  driver.IoControl(IOCTL_HWQ_DRIVER_REQUEST, &r, 272, nullptr, 0, nullptr);
  return r.Payload.Answer;
}

uint32_t OpenCount(sim::HwqDriver& driver) {
  HwqDriverRequestOf<HWQ_DRIVER_OPEN_COUNT_PAYLOAD> r = {};
  r.Header.Operation = HWQ_DRIVER_OPEN_COUNT;
  r.Header.PayloadSize = 4;
  driver.IoControl(IOCTL_HWQ_DRIVER_REQUEST, &r, 4, nullptr, 0, nullptr);
  return r.Payload.Count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: hwqdrv_client ready-file go-file pci-address\n");
    return 2;
  }
  std::string ready = argv[1], go = argv[2];
  uint32_t address = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 16));
  try {
    sim::HwqDriver& driver = sim::Machine::Current().Get<sim::HwqDriver>();
    if (driver.Open() != 0) return 3;
    uint8_t marked = InUseRequest(driver, HWQ_DRIVER_MARK_IN_USE, address, 1);
    {
      std::ofstream out(ready + ".new");
      out << OpenCount(driver) << ' ' << unsigned(marked) << '\n';
    }
    std::filesystem::rename(ready + ".new", ready);

    for (int i = 0; i < 30000 && !std::filesystem::exists(go); ++i) ::usleep(1000);
    if (!std::filesystem::exists(go)) return 1;
    bool ok = marked == 1 && InUseRequest(driver, HWQ_DRIVER_IS_IN_USE, address, 0) == 1 &&
              InUseRequest(driver, HWQ_DRIVER_MARK_IN_USE, address, 0) == 1;
    driver.Close();
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hwqdrv_client: %s\n", e.what());
    return 2;
  }
}
