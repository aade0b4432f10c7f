// A test's probe on the library's kernel driver stand-in (sim/standins/hwq_driver.h) in this
// process: it records what the library sends and can answer some requests itself, so that a test
// sees and steers what the library does while ports, configuration cycles, memory and DMA reach
// the simulated hardware.
//
//   auto probe = simtest::hwqdrv::AttachProbe(machine);   // in place of any probe before
//   ... run the library ...
//   EXPECT_EQ(probe->Count(IOCTL_HWQ_OS_REQUEST, HWQ_OS_DELAY_MICROSECONDS), 3u);
//   probe->confirm_in_use = false;                         // the next in-use mark is refused
//
// Answers the probe gives in place of the driver (the record is left as the probe leaves it;
// the request itself succeeds):
//   confirm_in_use = false        operation 7 (mark in use) keeps its preset answer byte: not done
//   fail_dma_allocations          operations 38 and 55 keep their presets: no memory
//   dma_allocations_left >= 0     that many DMA allocations are served, the next ones fail
//   open_count_override >= 0      operation 6 answers that count
//   interrupt_status              interrupt operations 1 and 3 answer that status
//   interrupt_occurred            interrupt operation 2 answers that byte
//   context_names                 operation 2 answers the name given for the context's bound PCI
//                                 address word (copied as the driver holds it, without room for a
//                                 terminator when it fills the field)
//   pci_status (not 0)            PCI operations 4 and 5 answer that status
//   advance_clock = false         delays (operation 36) do not move the machine clock
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/machine/machine.h"
#include "sim/standins/hwq_driver.h"

namespace simtest::hwqdrv {

struct DriverRequest {
  uint32_t code;
  uint64_t operation;
  uint32_t payload_size;  // the header's field
  uint32_t input_length;
};

// A port write (of any width) the library asked of the driver.
struct PortWrite {
  uint64_t port;
  uint32_t value;
};

// A configuration dword the driver wrote for the library (PCI operation 5).
struct ConfigWrite {
  uint32_t pci_address;
  uint32_t dword_index;
  uint32_t value;
};

class Probe : public sim::HwqDriverObserver {
 public:
  // --- What the library sent and what it holds -------------------------------------------------
  // The lists are copies (const, so that a test forgets them with ClearRequests, not on a copy).
  const std::vector<DriverRequest> Requests();
  // Forgets the requests, delays and port writes (not what is alive: mappings, blocks, contexts).
  void ClearRequests();
  size_t Count(uint32_t code, uint64_t operation);
  const std::vector<uint32_t> DelaysUs();
  const std::vector<uint32_t> DelaysMs();  // the same delays in whole milliseconds
  const std::vector<PortWrite> PortWrites();
  // Mappings alive now: mapped address -> granted length.
  const std::map<uint64_t, uint32_t> Mappings();
  size_t DmaBlocks();
  size_t LiveContexts();
  // Whether the last in-use mark the driver confirmed for the PCI address word set it.
  bool MarkedInUse(uint32_t pci_address);
  const std::vector<ConfigWrite> ConfigWrites();
  // PCI operations 4 and 5 sent.
  int ConfigRequests();
  // Header reads through the configuration ports: dword 0 addressed at 0xCF8.
  int PortConfigReads();
  uint32_t LastBoundAddress();
  // The process id of the last direct-mode mapping or DMA allocation.
  uint64_t LastProcessId();
  // Handles open on the device now.
  uint32_t OpenHandles();

  // --- Answers (set them before the requests they steer) ----------------------------------------
  bool confirm_in_use = true;
  bool fail_dma_allocations = false;
  int32_t dma_allocations_left = -1;
  int32_t open_count_override = -1;
  std::optional<uint32_t> interrupt_status;
  std::optional<bool> interrupt_occurred;
  std::map<uint32_t, std::string> context_names;
  std::optional<uint32_t> pci_status;
  bool advance_clock = true;

  // HwqDriverObserver.
  void Received(uint32_t code, const uint8_t* record, uint32_t in_length,
                uint32_t process_id) override;
  bool Answer(uint32_t code, uint8_t* record, uint32_t process_id, uint32_t* result) override;
  void Answered(uint32_t code, const uint8_t* record, uint32_t process_id,
                uint32_t result) override;
  void Opened(uint32_t process_id) override;
  void Closed(uint32_t process_id) override;

 private:
  // A copy of a field, taken under the lock.
  template <class T>
  T Copy(const T& field) {
    std::lock_guard<std::mutex> lock(mutex_);
    return field;
  }

  std::mutex mutex_;
  std::vector<DriverRequest> requests_;
  std::vector<uint32_t> delays_us_;
  std::vector<PortWrite> port_writes_;
  std::map<uint64_t, uint32_t> mappings_;
  std::map<uint64_t, uint32_t> dma_;       // virtual address -> size
  std::map<uint64_t, uint32_t> contexts_;  // context -> bound PCI address word
  std::map<uint32_t, bool> in_use_;
  std::vector<ConfigWrite> config_writes_;
  bool answered_here_ = false;  // the request between Answer and Answered
  int config_requests_ = 0;
  int port_config_reads_ = 0;
  uint32_t last_bound_ = 0;
  uint64_t last_process_id_ = 0;
  uint32_t open_handles_ = 0;
};

// Installs a new probe on the machine's driver stand-in in this process, in place of any before.
std::shared_ptr<Probe> AttachProbe(sim::Machine& machine);
// Removes it.
void DetachProbe(sim::Machine& machine);

}  // namespace simtest::hwqdrv
