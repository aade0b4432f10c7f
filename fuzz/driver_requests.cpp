// The request records that the library's kernel driver stand-in accepts: each input is a
// sequence of requests {control code (1), operation (1), payload size (2), input length (2),
// payload length (2), payload}, sent as the library's client sends them, in a record exactly as
// large as its header says. An 8-byte payload field 0xD0D0D0D0_000000xx stands for the address
// xx bytes into a DMA block the harness holds, 0xAAAAAAAA_000000xx for an address in a RAM
// mapping it holds, and 0xF1F1F1F1_F1F1F1F1 for the process id, so that requests reach past the
// checks on addresses. Blocks and mappings that a request made are given back after the input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_support.h"
#include "hwq_driver_request.h"
#include "sim/testing/hwq_driver_machine.h"

namespace {

using simtest::hwqdrv::Client;

constexpr uint32_t kCodes[] = {IOCTL_HWQ_OS_REQUEST, IOCTL_HWQ_PCI_REQUEST,
                               IOCTL_HWQ_INTERRUPT_REQUEST, IOCTL_HWQ_DRIVER_REQUEST};
constexpr uint32_t kDmaBytes = 0x1000;
constexpr uint32_t kProcessBytes = 0x40000;

struct Harness {
  std::unique_ptr<simtest::hwqdrv::TestMachine> machine;
  uint64_t dma = 0;
  uint64_t mapped = 0;
  uint8_t process[kProcessBytes];  // the process's side of the copies
};

Harness& State() {
  // Destroyed at exit, which removes the machine's folder.
  static const std::unique_ptr<Harness> harness = [] {
    auto h = std::make_unique<Harness>();
    h->machine = std::make_unique<simtest::hwqdrv::TestMachine>("fuzz");
    h->machine->StartDriver();
    h->machine->driver().Open();
    Client client(h->machine->driver());
    uint64_t phys = 0;
    h->dma = client.AllocateDma(kDmaBytes, 0, &phys, false);
    uint32_t length = 0x1000;
    client.Map(0x100000, &length, &h->mapped, false);
    return h;
  }();
  return *harness;
}

void Substitute(uint8_t* payload, size_t size, const Harness& h) {
  for (size_t at = 0; at + 8 <= size; at += 8) {
    uint64_t value;
    std::memcpy(&value, payload + at, 8);
    const uint64_t low = value & 0xFF;
    if ((value & ~uint64_t{0xFF}) == 0xD0D0D0D000000000ull) {
      value = h.dma + low;
    } else if ((value & ~uint64_t{0xFF}) == 0xAAAAAAAA00000000ull) {
      value = h.mapped + low;
    } else if (value == 0xF1F1F1F1F1F1F1F1ull) {
      value = static_cast<uint64_t>(::getpid());
    } else {
      continue;
    }
    std::memcpy(payload + at, &value, 8);
  }
}

struct Made {
  uint64_t operation;
  uint64_t va;
  uint64_t phys;
  uint32_t length;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  State();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = State();
  sim::HwqDriver& driver = h.machine->driver();
  fuzzsupport::Input in(data, size);
  std::vector<Made> made;
  for (int n = 0; n < 16 && !in.Empty(); ++n) {
    const uint32_t code = kCodes[in.U8() % 4];
    const uint64_t operation = in.U8();
    const uint32_t payload_size = in.U16();
    uint32_t input_length = in.U16();
    const uint16_t given = in.U16();
    std::vector<uint8_t> record(sizeof(HWQ_DRIVER_REQUEST) + payload_size);
    HWQ_DRIVER_REQUEST header;
    std::memset(&header, 0xEE, sizeof(header));
    header.Operation = operation;
    header.PayloadSize = payload_size;
    std::memcpy(record.data(), &header, sizeof(header));
    uint8_t* payload = record.data() + sizeof(header);
    in.Bytes(payload, given < payload_size ? given : payload_size);
    Substitute(payload, payload_size, h);

    // The copies between DMA memory and the process name the process's buffer, as the library
    // names its own: the harness's, when the count fits it.
    if (code == IOCTL_HWQ_OS_REQUEST && operation >= HWQ_OS_COPY_FROM_DMA_MEMORY &&
        operation <= HWQ_OS_COPY_TO_DMA_MEMORY && payload_size >= 24) {
      HWQ_OS_DMA_MEMORY_PAYLOAD p;
      std::memcpy(&p, payload, sizeof(p));
      if (p.Count > kProcessBytes) continue;
      const uint64_t mine = reinterpret_cast<uintptr_t>(h.process);
      if (operation == HWQ_OS_COPY_FROM_DMA_MEMORY) p.Destination = mine;
      if (operation == HWQ_OS_COPY_TO_DMA_MEMORY) p.SourceOrFill = mine;
      std::memcpy(payload, &p, sizeof(p));
    }
    if (input_length > record.size()) input_length = static_cast<uint32_t>(record.size());
    uint32_t returned = 0;
    const uint32_t result =
        driver.IoControl(code, record.data(), input_length, nullptr, 0, &returned);
    if (result != 0 || code != IOCTL_HWQ_OS_REQUEST) continue;
    // What the request made, to be given back.
    if ((operation == HWQ_OS_ALLOCATE_DMA || operation == HWQ_OS_ALLOCATE_DMA_TO_USER) &&
        payload_size >= sizeof(HWQ_OS_ALLOCATE_DMA_PAYLOAD)) {
      HWQ_OS_ALLOCATE_DMA_PAYLOAD p;
      std::memcpy(&p, payload, sizeof(p));
      if (p.VirtualAddress != 0) made.push_back({operation, p.VirtualAddress, 0, 0});
    } else if ((operation == HWQ_OS_MMAP_ADDRESS || operation == HWQ_OS_MMAP_ADDRESS_TO_USER) &&
               payload_size >= sizeof(HWQ_OS_MAP_PAYLOAD)) {
      HWQ_OS_MAP_PAYLOAD p;
      std::memcpy(&p, payload, sizeof(p));
      if (p.Status == 0) made.push_back({operation, p.VirtualAddress, p.PhysicalAddress, p.Length});
    }
  }
  Client client(driver);
  for (const Made& m : made) {
    if (m.operation == HWQ_OS_ALLOCATE_DMA || m.operation == HWQ_OS_ALLOCATE_DMA_TO_USER) {
      (void)client.FreeDma(m.va, m.operation == HWQ_OS_ALLOCATE_DMA_TO_USER);
    } else {
      (void)client.Unmap(m.va, m.phys, m.length, m.operation == HWQ_OS_MMAP_ADDRESS_TO_USER);
    }
  }
  return 0;
}
