// A small machine for the tests of the library's kernel driver stand-in (in a temporary folder
// removed afterwards) and helpers that build request records as the library's client does.
#pragma once
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hwq_driver_request.h"
#include "sim/hw/pci_bus.h"
#include "sim/hw/physmem.h"
#include "sim/machine/clock.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/standins/hwq_driver.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/machine_description.h"

namespace simtest::hwqdrv {

// 16 MB of RAM (DMA pool in its upper half), a host bridge, a NIC with a 128 KB register BAR, an
// I/O BAR and a miniport that drives it, a second NIC without one, and the driver's image file.
MachineDescription TestDescription();

// The four control codes, short.
constexpr uint32_t OS = IOCTL_HWQ_OS_REQUEST;
constexpr uint32_t PCI = IOCTL_HWQ_PCI_REQUEST;
constexpr uint32_t INTR = IOCTL_HWQ_INTERRUPT_REQUEST;
constexpr uint32_t DRV = IOCTL_HWQ_DRIVER_REQUEST;

inline const sim::PciLocation kHostBridge{0, 0, 0, 0};
inline const sim::PciLocation kNic{0, 0, 3, 0};
inline const sim::PciLocation kOtherNic{0, 0, 4, 0};
inline const sim::PciLocation kAbsent{0, 0, 9, 0};

class TestMachine : public MachineFolder {
 public:
  explicit TestMachine(const std::string& tag,
                       const MachineDescription& description = TestDescription())
      : machine_(&Open("hwqdrv-" + tag, description)) {}

  sim::Machine& machine() { return *machine_; }
  sim::HwqDriver& driver() { return machine_->Get<sim::HwqDriver>(); }
  sim::PhysicalMemory& memory() { return machine_->Get<sim::PhysicalMemory>(); }
  sim::PciBus& bus() { return machine_->Get<sim::PciBus>(); }
  sim::Clock& clock() { return machine_->Get<sim::Clock>(); }
  // The host path of the driver's image file, and the driver started from it.
  std::string Image() const { return *sim::MapWindowsPath(*machine_, kImage); }
  uint32_t StartDriver() { return driver().Start(Image()); }
  static constexpr const char* kImage = "C:\\Windows\\System32\\Drivers\\zrtw64e.sys";

 private:
  sim::Machine* machine_ = nullptr;
};

// A request record with its header filled as the client fills it: the operation, the payload
// size field and the input length of the operation, and room after the record so that a test
// sees any byte written past it.
template <class Payload>
struct Request {
  static constexpr size_t kGuard = 64;
  struct Bytes {
    HwqDriverRequestOf<Payload> record;
    uint8_t guard[kGuard];
  } bytes;
  uint32_t code;
  uint32_t input_length;

  Request(uint32_t control_code, uint64_t operation) : code(control_code) {
    std::memset(&bytes, 0xEE, sizeof bytes);  // the client never writes the header's last 4 bytes
    std::memset(&bytes.record.Payload, 0, sizeof(Payload));
    HWQ_REQUEST_SIZE size = HwqRequestSize(control_code, operation);
    bytes.record.Header.Operation = operation;
    bytes.record.Header.PayloadSize = size.PayloadSize;
    input_length = size.InputLength;
  }
  Payload& p() { return bytes.record.Payload; }
  uint32_t Send(sim::HwqDriver& driver) {
    uint32_t returned = 0xFFFFFFFF;
    uint32_t rc = driver.IoControl(code, &bytes.record, input_length, nullptr, 0, &returned);
    last_returned = returned;
    return rc;
  }
  // True while nothing past the record was written.
  bool GuardIntact() const {
    for (uint8_t b : bytes.guard)
      if (b != 0xEE) return false;
    return true;
  }
  uint32_t last_returned = 0;
};

inline HWQ_DEVICE_LOCATION LocationOf(const sim::PciLocation& at) {
  HWQ_DEVICE_LOCATION location{};
  location.PciAddress = HwqMakePciAddress(at.segment, at.bus, at.device, at.function);
  return location;
}

// The driver-mode and direct-mode operations as the library's client sends them.
class Client {
 public:
  explicit Client(sim::HwqDriver& driver) : driver_(driver) {}

  uint32_t Map(uint64_t phys, uint32_t* length, uint64_t* va, bool user) {
    Request<HWQ_OS_MAP_PAYLOAD> r(IOCTL_HWQ_OS_REQUEST,
                                  user ? HWQ_OS_MMAP_ADDRESS_TO_USER : HWQ_OS_MMAP_ADDRESS);
    r.p().Status = 1;
    r.p().PhysicalAddress = phys;
    r.p().Length = *length;
    r.p().ProcessId = user ? static_cast<uint64_t>(::getpid()) : 0;
    r.Send(driver_);
    *va = r.p().VirtualAddress;
    *length = r.p().Length;
    return r.p().Status;
  }
  uint32_t Unmap(uint64_t va, uint64_t phys, uint32_t length, bool user) {
    Request<HWQ_OS_MAP_PAYLOAD> r(IOCTL_HWQ_OS_REQUEST,
                                  user ? HWQ_OS_UNMAP_ADDRESS_FROM_USER : HWQ_OS_UNMAP_ADDRESS);
    r.p().Status = 1;
    r.p().VirtualAddress = va;
    r.p().PhysicalAddress = phys;
    r.p().Length = length;
    r.p().ProcessId = user ? static_cast<uint64_t>(::getpid()) : 0;
    r.Send(driver_);
    return r.p().Status;
  }
  uint32_t Read32(uint64_t va) {
    Request<HWQ_OS_READ_PAYLOAD> r(IOCTL_HWQ_OS_REQUEST, HWQ_OS_READ_REGISTER32);
    r.p().Address = va;
    r.Send(driver_);
    return static_cast<uint32_t>(r.p().Value);
  }
  bool Write32(uint64_t va, uint32_t value) {
    Request<HWQ_OS_WRITE_PAYLOAD> r(IOCTL_HWQ_OS_REQUEST, HWQ_OS_WRITE_REGISTER32);
    r.p().Address = va;
    r.p().Value = value;
    r.Send(driver_);
    return r.p().Result != 0;
  }
  void Delay(uint32_t us) {
    Request<HWQ_OS_DELAY_PAYLOAD> r(IOCTL_HWQ_OS_REQUEST, HWQ_OS_DELAY_MICROSECONDS);
    r.p().Microseconds = us;
    r.Send(driver_);
  }
  uint64_t AllocateDma(uint32_t size, uint32_t alignment, uint64_t* phys, bool user) {
    Request<HWQ_OS_ALLOCATE_DMA_PAYLOAD> r(
        IOCTL_HWQ_OS_REQUEST, user ? HWQ_OS_ALLOCATE_DMA_TO_USER : HWQ_OS_ALLOCATE_DMA);
    r.p().Size = size;
    r.p().Alignment = alignment;
    r.p().ProcessId = user ? static_cast<uint64_t>(::getpid()) : 0;
    r.Send(driver_);
    if (phys) *phys = r.p().PhysicalAddress;
    return r.p().VirtualAddress;
  }
  uint32_t FreeDma(uint64_t va, bool user) {
    Request<HWQ_OS_FREE_DMA_PAYLOAD> r(IOCTL_HWQ_OS_REQUEST,
                                       user ? HWQ_OS_FREE_DMA_FROM_USER : HWQ_OS_FREE_DMA);
    r.p().VirtualAddress = va;
    r.p().ProcessId = user ? static_cast<uint64_t>(::getpid()) : 0;
    return r.Send(driver_);
  }
  // Operations 48-51: first is the fill value (48) or the source.
  uint64_t DmaMemory(uint64_t operation, uint64_t first, uint64_t destination, uint64_t count) {
    Request<HWQ_OS_DMA_MEMORY_PAYLOAD> r(IOCTL_HWQ_OS_REQUEST, operation);
    r.p().SourceOrFill = first;
    r.p().Destination = destination;
    r.p().Count = count;
    r.Send(driver_);
    return r.p().Destination;
  }
  uint32_t ReadConfig(const sim::PciLocation& at, uint32_t index, uint32_t* value) {
    Request<HWQ_PCI_CONFIG32_PAYLOAD> r(IOCTL_HWQ_PCI_REQUEST, HWQ_PCI_READ_CONFIG32);
    r.p().Location = LocationOf(at);
    r.p().DwordIndex = index;
    r.Send(driver_);
    *value = r.p().Value;
    return r.p().Status;
  }
  uint32_t WriteConfig(const sim::PciLocation& at, uint32_t index, uint32_t value) {
    Request<HWQ_PCI_CONFIG32_PAYLOAD> r(IOCTL_HWQ_PCI_REQUEST, HWQ_PCI_WRITE_CONFIG32);
    r.p().Location = LocationOf(at);
    r.p().DwordIndex = index;
    r.p().Value = value;
    r.Send(driver_);
    return r.p().Status;
  }

 private:
  sim::HwqDriver& driver_;
};

}  // namespace simtest::hwqdrv
