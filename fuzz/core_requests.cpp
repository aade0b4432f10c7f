// The requests the core driver checks itself, sent through "\\.\EKONCORE" as a client or the
// monitor sends them: each input is a sequence of records {code index (1), input length (2),
// output length (2), input bytes}. The codes are those the driver answers without the monitor
// (a management-log request keeps the read class, which the driver answers itself) and the
// monitor's completion, whose packet the driver checks against its forwarded requests.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core_test_machine.h"
#include "fuzz_support.h"
#include "sim/testing/machine_folder.h"
#include <windows.h>

namespace {

constexpr uint32_t kCodes[] = {0x222EE0, 0x222EE8, 0x222EEC, 0x222EF4, 0x222EF8, 0x72154,
                               0x720FE,  0x72102,  0x72210,  0x72214,  0x7220C,  0x72218,
                               0x7224C,  0x72250,  0x72254,  0x72258,  0x72260,  0x72264,
                               0x72270,  0x72274,  0x720DC};
constexpr size_t kMaxLength = 5000;

struct Harness {
  simtest::MachineFolder folder;
  HANDLE device = INVALID_HANDLE_VALUE;
};

Harness& State() {
  static const std::unique_ptr<Harness> harness = [] {
    auto h = std::make_unique<Harness>();
    h->folder.Open("fuzz-core", coretest::CoreServerDescription());
    fuzzsupport::Check(coretest::StartDrivers() == 0);
    h->device = CreateFileW(u"\\\\.\\EKONCORE", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    fuzzsupport::Check(h->device != INVALID_HANDLE_VALUE);
    return h;
  }();
  return *harness;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = State();
  size_t at = 0;
  while (at + 5 <= size) {
    const uint32_t code = kCodes[data[at] % (sizeof(kCodes) / sizeof(kCodes[0]))];
    size_t in_length = (data[at + 1] | data[at + 2] << 8) % kMaxLength;
    const size_t out_length = (data[at + 3] | data[at + 4] << 8) % kMaxLength;
    at += 5;
    std::vector<uint8_t> in(data + at, data + at + std::min(in_length, size - at));
    at += in.size();
    // The driver answers the read class itself; the others wait for the monitor.
    if (code == 0x7220C && in.size() >= 2) {
      in[0] = 0x01;
      in[1] = 0xE8;
    }
    std::vector<uint8_t> out(out_length, 0xEE);
    DWORD returned = 0;
    DeviceIoControl(h.device, code, in.empty() ? nullptr : in.data(),
                    static_cast<DWORD>(in.size()), out.empty() ? nullptr : out.data(),
                    static_cast<DWORD>(out.size()), &returned, nullptr);
    fuzzsupport::Check(returned <= out.size());
  }
  return 0;
}
