// PciBus internals shared by its source files (access engine, ports, ECAM window).
#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "pci_state.h"
#include "sim/hw/ioports.h"
#include "sim/hw/pci_bus.h"
#include "sim/hw/pci_description.h"
#include "sim/hw/physmem.h"

namespace sim::pci {

class EcamWindow : public MmioHandler {
 public:
  explicit EcamWindow(PciBus::Impl& impl) : impl_(impl) {}
  uint64_t Read(uint64_t offset, unsigned size) override;
  void Write(uint64_t offset, unsigned size, uint64_t value) override;
  // The spaces of described functions: the rest of the window reads all ones and drops writes.
  std::vector<std::pair<uint64_t, uint64_t>> LiveParts(uint64_t offset, uint64_t length) override;

 private:
  PciBus::Impl& impl_;
};

// Port 0xCF8 as a dword: enable (bit 31), bus, device, function, register (bits 2-7).
class AddressPort : public IoPortHandler {
 public:
  explicit AddressPort(PciBus::Impl& impl) : impl_(impl) {}
  uint32_t Read(uint16_t offset, unsigned size) override;
  void Write(uint16_t offset, unsigned size, uint32_t value) override;

 private:
  PciBus::Impl& impl_;
};

// Ports 0xCFC-0xCFF: the addressed dword, byte lanes by port.
class DataPort : public IoPortHandler {
 public:
  explicit DataPort(PciBus::Impl& impl) : impl_(impl) {}
  uint32_t Read(uint16_t offset, unsigned size) override;
  void Write(uint16_t offset, unsigned size, uint32_t value) override;

 private:
  PciBus::Impl& impl_;
};

}  // namespace sim::pci

namespace sim {

struct PciBus::Impl {
  explicit Impl(Machine& m);

  Machine& machine;
  pci::Description description;
  pci::StateMapping state;
  std::map<PciLocation, int> index;  // described function -> record

  std::mutex clock_mutex;
  std::function<uint64_t()> now_us;

  pci::EcamWindow ecam;
  pci::AddressPort address_port;
  pci::DataPort data_port;

  std::mutex io_mutex;
  std::map<std::pair<int, unsigned>, IoPortHandler*> io_handlers;  // (record, BAR) -> handler

  struct ConfigClaim {
    uint16_t offset, length;
    PciConfigHandler* handler;
  };
  std::mutex config_mutex;
  std::map<int, std::vector<ConfigClaim>> config_handlers;  // record -> claims
  // The handler of a naturally aligned dword inside a claim, or null.
  PciConfigHandler* ConfigHandler(int i, unsigned offset, unsigned size);

  std::once_flag attach_once;

  pci::FunctionRecord& Record(int i) { return state.records()[i]; }
  int IndexOf(const PciLocation& at) const {
    auto it = index.find(at);
    return it == index.end() ? -1 : it->second;
  }
  uint64_t Now();

  // One configuration access (the three ways in end here); takes the state lock.
  uint32_t ReadAt(const PciLocation& at, unsigned offset, unsigned size);
  void WriteAt(const PciLocation& at, unsigned offset, unsigned size, uint32_t value);

  // Under the state lock:
  void ServicePending(uint64_t now);
  bool Present(int i);
  uint32_t Read(int i, unsigned offset, unsigned size);
  void Write(int i, unsigned offset, unsigned size, uint32_t value, uint64_t now);
  void CompletePowerChange(int port);
  void SlotControlWritten(int port, unsigned offset, unsigned size, uint32_t value, uint64_t now);
  uint64_t BarAddress(int i, unsigned bar);
};

}  // namespace sim
