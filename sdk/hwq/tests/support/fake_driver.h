// Test-only: a small stand-in of the library's kernel driver ("\\.\HWQ") on the test's machine,
// in one of two ways. On its own it answers the request protocol of hwq_driver_request.h over a
// block of fake physical memory kept in this process. In front of the machine's stand-in of the
// driver (Forward) it hands every request on to it, so that ports, configuration cycles,
// memory and DMA reach the simulated hardware. Either way it records what the library sends and
// can answer some requests itself (failed configuration cycles, refused in-use marks, no DMA
// memory), so that tests see and steer what the library does.
//
// Physical memory: Memory() bytes from physical address 0. A direct-mode mapping (operation 57)
// hands out a process pointer into it; a driver-mode mapping (25) an address that only this
// driver understands (kDriverMappedBase + physical address). Either grants at most what lies
// between the physical address and the end of the memory. DMA memory comes from the upper half.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hwq_driver_request.h"

namespace sim {
class DeviceNamespace;
}

namespace hwqtest {

inline constexpr uint64_t kDriverMappedBase = 0x5A0000000000ull;

// A configuration dword the driver wrote for the library.
struct ConfigWrite {
  uint32_t PciAddress;
  uint32_t DwordIndex;
  uint32_t Value;
};

// A port write (of any width) the library asked of the driver.
struct PortWrite {
  uint64_t Port;
  uint32_t Value;
};

struct DriverRequest {
  uint32_t Code;
  uint64_t Operation;
  uint32_t PayloadSize;
  uint32_t InputLength;
};

class FakeDriver {
 public:
  FakeDriver();
  // Forgets requests, mappings, DMA blocks, ports, contexts and in-use marks; switches back to
  // the default answers. The memory keeps its size and is zeroed.
  void Reset();

  std::vector<uint8_t>& Memory() { return memory_; }
  uint8_t* DirectPointer(uint64_t physical) { return memory_.data() + physical; }

  // What the library sent, in order.
  std::vector<DriverRequest> Requests();
  void ClearRequests();
  size_t Count(uint32_t code, uint64_t operation);
  std::vector<uint32_t>& DelaysUs() { return delays_us_; }
  std::vector<uint32_t>& DelaysMs() { return delays_ms_; }
  std::map<uint64_t, uint32_t>& Ports() { return ports_; }
  // Every port write, forwarded or answered here, in order.
  std::vector<PortWrite>& PortWrites() { return port_writes_; }
  // Mappings alive now: mapped address -> granted length.
  std::map<uint64_t, uint32_t> Mappings();
  size_t DmaBlocks();
  size_t LiveContexts();
  bool MarkedInUse(uint32_t pciAddress);
  std::vector<ConfigWrite>& ConfigWrites() { return config_writes_; }
  int ConfigRequests() const { return config_requests_; }
  int PortConfigReads() const { return port_config_reads_; }
  uint32_t LastBoundAddress() const { return last_bound_; }
  uint64_t LastProcessId() const { return last_process_id_; }
  uint32_t OpenHandles() const { return open_handles_; }

  // Hands the requests on to the machine's stand-in of the driver.
  bool Forward = false;

  // Answers.
  bool ConfirmInUse = true;         // operation 7's answer byte
  bool FailDmaAllocations = false;  // operations 38 and 55 answer no memory
  int32_t DmaAllocationsLeft = -1;  // when not negative: DMA allocations served before they fail
  int32_t OpenCountOverride = -1;   // operation 6: the open handles unless set
  uint32_t InterruptStatus = 0;     // operations 1 and 3 of the interrupt requests
  bool InterruptOccurred = true;
  std::map<uint32_t, std::string> ContextNames;  // operation 2's name by bound PCI address word
  // PCI operations 4 and 5 answer this status; none: served (forwarded), or on its own
  // HWQ_IO_DRIVER_CALL_FAILED.
  std::optional<uint32_t> PciStatus;
  bool AdvanceClock = true;  // delays advance the machine clock

  // The device's bookkeeping, called by its open instances.
  uint32_t IoControl(uint32_t code, void* in, uint32_t inLength, uint32_t processId);
  void Opened() { ++open_handles_; }
  void Closed() { --open_handles_; }

 private:
  uint8_t* Translate(uint64_t address, uint64_t count);
  void Os(uint64_t operation, uint8_t* payload, uint32_t processId);
  void Bookkeeping(uint64_t operation, uint8_t* payload);
  // Forwarding: what is answered here before, and what is noted from the answer after.
  bool AnswerHere(uint32_t code, uint64_t operation, uint8_t* payload);
  void Note(uint32_t code, uint64_t operation, uint8_t* payload);

  std::mutex mutex_;
  std::vector<uint8_t> memory_;
  std::vector<DriverRequest> requests_;
  std::vector<uint32_t> delays_us_;
  std::vector<uint32_t> delays_ms_;
  std::map<uint64_t, uint32_t> ports_;
  std::vector<PortWrite> port_writes_;
  std::map<uint64_t, uint32_t> mappings_;
  std::map<uint64_t, uint32_t> dma_;  // physical address -> size
  uint64_t dma_next_ = 0;
  std::map<uint64_t, uint32_t> contexts_;  // context -> bound PCI address word
  uint64_t next_context_ = 0x1000;
  std::map<uint32_t, bool> in_use_;
  uint32_t last_bound_ = 0;
  uint64_t last_process_id_ = 0;
  uint32_t open_handles_ = 0;
  std::vector<ConfigWrite> config_writes_;
  int config_requests_ = 0;
  int port_config_reads_ = 0;
};

FakeDriver& Driver();
// Registers the stand-in as "HWQ" in a machine's device namespace (before the machine's own
// stand-in, whose device it then fronts when Forward is set).
void RegisterFakeDriver(sim::DeviceNamespace& devices);

}  // namespace hwqtest
