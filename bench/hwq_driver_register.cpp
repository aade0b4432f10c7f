// What one register access costs in driver mode, below the library: a read-register request
// record sent with DeviceIoControl on "\\.\HWQ" to the machine's stand-in of the library's kernel
// driver, which finds the caller's mapping and reads the machine's memory at the access's size.
// This is the path every register access of the library takes in driver mode (MapToUser 0); the
// library adds only its record building.
//
// References in the same run: the same read as a load from the direct-mode mapping, and
// DeviceIoControl on a device that answers at once (the platform's own share of a request).
#include <benchmark/benchmark.h>

#include <windows.h>

#include <cstdint>
#include <memory>

#include "sim/machine/devices.h"
#include "sim/testing/hwq_driver_machine.h"

namespace {

namespace hd = simtest::hwqdrv;

constexpr uint64_t kPhysical = 0x100000;
constexpr uint32_t kValue = 0x600DF00D;

// The test machine of the driver stand-in with the driver started and its device open.
class Bench {
 public:
  Bench() : machine_("bench-register") {
    machine_.StartDriver();
    machine_.memory().Write(kPhysical + 8, &kValue, 4);
    device_ = CreateFileA("\\\\.\\HWQ", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                          nullptr);
  }
  ~Bench() {
    if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
  }
  bool Ready() const { return device_ != INVALID_HANDLE_VALUE; }

  template <class Payload>
  uint32_t Send(hd::Request<Payload>& r) {
    DWORD returned = 0;
    return DeviceIoControl(device_, r.code, &r.bytes.record, r.input_length, nullptr, 0, &returned,
                           nullptr)
               ? 0
               : GetLastError();
  }
  // Maps a page of RAM; 0 when the driver did not map it.
  uint64_t Map(bool user) {
    hd::Request<HWQ_OS_MAP_PAYLOAD> r(IOCTL_HWQ_OS_REQUEST,
                                      user ? HWQ_OS_MMAP_ADDRESS_TO_USER : HWQ_OS_MMAP_ADDRESS);
    r.p().Status = 1;
    r.p().PhysicalAddress = kPhysical;
    r.p().Length = 0x1000;
    r.p().ProcessId = user ? GetCurrentProcessId() : 0;
    if (Send(r) != 0 || r.p().Status != 0) return 0;
    return r.p().VirtualAddress;
  }

 private:
  hd::TestMachine machine_;
  HANDLE device_ = INVALID_HANDLE_VALUE;
};

void BM_DriverModeRegisterRead(benchmark::State& state) {
  Bench bench;
  const uint64_t va = bench.Ready() ? bench.Map(false) : 0;
  if (va == 0) {
    state.SkipWithError("the driver did not map the page");
    return;
  }
  hd::Request<HWQ_OS_READ_PAYLOAD> read(IOCTL_HWQ_OS_REQUEST, HWQ_OS_READ_REGISTER32);
  read.p().Address = va + 8;
  uint32_t failures = 0;
  for (auto _ : state) {
    failures += bench.Send(read) != 0;
    benchmark::DoNotOptimize(read.p().Value);
  }
  if (failures != 0 || static_cast<uint32_t>(read.p().Value) != kValue)
    state.SkipWithError("the register did not read back");
}
BENCHMARK(BM_DriverModeRegisterRead);

// Reference: the same register read in direct mode, a load from the process's mapping.
void BM_DirectModeRegisterRead(benchmark::State& state) {
  Bench bench;
  const uint64_t va = bench.Ready() ? bench.Map(true) : 0;
  if (va == 0) {
    state.SkipWithError("the driver did not map the page");
    return;
  }
  const volatile uint32_t* reg = reinterpret_cast<const volatile uint32_t*>(va + 8);
  uint32_t value = 0;
  for (auto _ : state) {
    value = *reg;
    benchmark::DoNotOptimize(value);
  }
  if (value != kValue) state.SkipWithError("the register did not read back");
}
BENCHMARK(BM_DirectModeRegisterRead);

// Reference: DeviceIoControl on a device that answers at once.
void BM_DeviceIoControlAlone(benchmark::State& state) {
  Bench bench;
  sim::Devices().Register(
      "BENCHNOP", sim::MakeDevice([](const sim::DeviceOpenRequest&, uint32_t, void*, uint32_t,
                                     void*, uint32_t, uint32_t* returned) {
        if (returned) *returned = 0;
        return 0u;
      }));
  HANDLE nop = CreateFileA("\\\\.\\BENCHNOP", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (nop == INVALID_HANDLE_VALUE) {
    state.SkipWithError("no device");
    return;
  }
  uint8_t record[16] = {};
  for (auto _ : state) {
    DWORD returned = 0;
    benchmark::DoNotOptimize(
        DeviceIoControl(nop, 0x222000, record, sizeof record, nullptr, 0, &returned, nullptr));
  }
  CloseHandle(nop);
}
BENCHMARK(BM_DeviceIoControlAlone);

}  // namespace

BENCHMARK_MAIN();
