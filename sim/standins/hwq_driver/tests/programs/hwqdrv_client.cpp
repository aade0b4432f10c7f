// A second process that uses the library's kernel driver on its parent's machine, as the library
// does: "\\.\HWQ" opened with CreateFileA, requests sent with DeviceIoControl.
//   hwqdrv_client <ready file> <go file> <PCI address word, hex>
// Opens the driver, marks the adapter at the address in use and writes "<open count> <mark
// answer>" to the ready file; then waits for the go file, checks that the mark still holds,
// clears it and closes the driver. Exit code 0 when every answer was as expected, 1 when not,
// 2 on bad arguments, 3 when the driver does not open.
#include <unistd.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "hwq_driver_request.h"

namespace {

// Operations 7 and 8 with the address word; the answer byte.
uint8_t InUseRequest(HANDLE driver, uint64_t operation, uint32_t address, uint8_t mark) {
  HwqDriverRequestOf<HWQ_DRIVER_IN_USE_PAYLOAD> r = {};
  r.Header.Operation = operation;
  r.Header.PayloadSize = 272;
  r.Payload.Location.PciAddress = address;
  r.Payload.InUse = mark;
  DWORD returned = 0;
  DeviceIoControl(driver, IOCTL_HWQ_DRIVER_REQUEST, &r, 272, nullptr, 0, &returned, nullptr);
  return r.Payload.Answer;
}

uint32_t OpenCount(HANDLE driver) {
  HwqDriverRequestOf<HWQ_DRIVER_OPEN_COUNT_PAYLOAD> r = {};
  r.Header.Operation = HWQ_DRIVER_OPEN_COUNT;
  r.Header.PayloadSize = 4;
  DWORD returned = 0;
  DeviceIoControl(driver, IOCTL_HWQ_DRIVER_REQUEST, &r, 4, nullptr, 0, &returned, nullptr);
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
  HANDLE driver = CreateFileA("\\\\.\\HWQ", 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_READONLY, nullptr);
  if (driver == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hwqdrv_client: the driver does not open (%u)\n",
                 static_cast<unsigned>(GetLastError()));
    return 3;
  }
  uint8_t marked = InUseRequest(driver, HWQ_DRIVER_MARK_IN_USE, address, 1);
  std::ofstream(ready) << OpenCount(driver) << ' ' << unsigned(marked) << '\n' << std::flush;

  for (int i = 0; i < 30000 && !std::filesystem::exists(go); ++i) ::usleep(1000);
  bool ok = std::filesystem::exists(go) && marked == 1 &&
            InUseRequest(driver, HWQ_DRIVER_IS_IN_USE, address, 0) == 1 &&
            InUseRequest(driver, HWQ_DRIVER_MARK_IN_USE, address, 0) == 1;
  CloseHandle(driver);
  return ok ? 0 : 1;
}
