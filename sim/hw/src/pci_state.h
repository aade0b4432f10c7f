// The machine's PCI state file (state/pci.state): a header with a process-shared lock and the
// configuration-port address latch, then one record per described function with its live
// configuration space and the masks that give its registers their behaviour. Every process of
// the machine maps it shared, so configuration writes are seen machine-wide.
#pragma once
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "pci_image.h"

namespace sim {
class Machine;
}

namespace sim::pci {

constexpr uint32_t kStateVersion = 1;

struct StateHeader {
  char magic[8];  // "SIMPCI\0\0"
  uint32_t version;
  uint32_t function_count;
  uint32_t address_latch;  // what software last wrote to port 0xCF8 (as a dword)
  uint32_t record_size;
  pthread_mutex_t mutex;  // process-shared and robust: a process that dies holding it is survived
  uint8_t reserved[256 - 24 - sizeof(pthread_mutex_t)];
};
static_assert(sizeof(StateHeader) == 256);
static_assert(offsetof(StateHeader, mutex) == 24);

enum BarKindCode : uint8_t { kBarNone = 0, kBarMemory32 = 1, kBarMemory64 = 2, kBarIo = 3 };

struct FunctionRecord {
  uint16_t segment;
  uint8_t bus, device, function;
  uint8_t is_bridge;
  uint8_t has_power_controller;  // a port whose slot's power can be switched
  uint8_t powered;               // that slot's power now
  uint8_t pending;               // a power change waits for the controller
  uint8_t pending_power_on;
  uint8_t flr;  // endpoint with function-level reset
  uint8_t reserved0;
  int32_t slot_owner;  // record of the nearest port above whose slot powers it, or -1
  uint32_t power_delay_us;
  uint16_t pcie_offset;
  uint16_t sriov_offset;
  uint64_t pending_due_us;  // machine time at which the pending power change lands
  uint8_t bar_kind[7];      // BarKindCode; index 6 is the expansion ROM
  uint8_t reserved1;
  uint64_t bar_size[7];
  uint8_t reserved2[32];
  uint8_t config[kConfigSize];
  uint8_t wmask[kConfigSize];
  uint8_t w1c[kConfigSize];
  uint8_t reset[kConfigSize];
};
static_assert(offsetof(FunctionRecord, slot_owner) == 12);
static_assert(offsetof(FunctionRecord, pending_due_us) == 24);
static_assert(offsetof(FunctionRecord, bar_size) == 40);
static_assert(offsetof(FunctionRecord, config) == 128);
static_assert(sizeof(FunctionRecord) == 128 + 4 * kConfigSize);

std::string StatePath(Machine& machine);
std::string LockPath(Machine& machine);

// Writes the state file from a parsed description (replacing the file atomically).
void WriteStateFile(const std::string& path, const Description& description);

// A shared mapping of the state file.
class StateMapping {
 public:
  // Maps the file; false (with the reason) when it is missing or not a state file of this version.
  bool Open(const std::string& path, std::string* error);
  ~StateMapping();

  StateHeader* header() const { return header_; }
  FunctionRecord* records() const { return records_; }
  uint32_t count() const { return header_ ? header_->function_count : 0; }

 private:
  void* base_ = nullptr;
  size_t size_ = 0;
  StateHeader* header_ = nullptr;
  FunctionRecord* records_ = nullptr;
};

// Holds the state's process-shared lock.
class StateLock {
 public:
  explicit StateLock(StateHeader* header);
  ~StateLock();
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

 private:
  pthread_mutex_t* mutex_;
};

}  // namespace sim::pci
