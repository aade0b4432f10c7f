// The probe on the library's kernel driver stand-in.
#include "sim/testing/hwq_driver_probe.h"

#include <algorithm>
#include <cstring>

#include "hwq_driver_request.h"

namespace simtest::hwqdrv {

namespace {

// The payload starts right behind the header. Get and Put add this size themselves, so their
// offsets count from the start of the payload struct.
constexpr size_t kHeader = sizeof(HWQ_DRIVER_REQUEST);

// A payload field of the record (the caller's memory: read and written with memcpy).
template <class T>
T Get(const uint8_t* record, size_t offset) {
  // T must have the exact width of the field: reading a 4-byte field as uint64_t would take in the
  // bytes of its neighbour.
  T value;
  std::memcpy(&value, record + kHeader + offset, sizeof value);
  return value;
}

template <class T>
void Put(uint8_t* record, size_t offset, T value) {
  std::memcpy(record + kHeader + offset, &value, sizeof value);
}

// An operation number is matched only together with its control code, because the PCI, interrupt
// and driver codes carry operation numbers of their own.
bool IsOs(uint32_t code, uint64_t operation, std::initializer_list<uint64_t> operations) {
  return code == IOCTL_HWQ_OS_REQUEST &&
         std::find(operations.begin(), operations.end(), operation) != operations.end();
}

}  // namespace

const std::vector<DriverRequest> Probe::Requests() {
  return Copy(requests_);
}

// Empties the request, delay and port write logs only. Counters, configuration writes, mappings,
// DMA blocks and contexts stay, so a test can clear the logs midway and still check for leaks.
void Probe::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
  delays_us_.clear();
  port_writes_.clear();
}

size_t Probe::Count(uint32_t code, uint64_t operation) {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::count_if(requests_.begin(), requests_.end(), [&](const DriverRequest& r) {
    return r.code == code && r.operation == operation;
  });
}

const std::vector<uint32_t> Probe::DelaysUs() {
  return Copy(delays_us_);
}

const std::vector<uint32_t> Probe::DelaysMs() {
  std::vector<uint32_t> ms = Copy(delays_us_);
  // Whole milliseconds, rounded down: 1500 us becomes 1 and 999 us becomes 0.
  for (uint32_t& delay : ms) delay /= 1000;
  return ms;
}

const std::vector<PortWrite> Probe::PortWrites() {
  return Copy(port_writes_);
}
const std::map<uint64_t, uint32_t> Probe::Mappings() {
  return Copy(mappings_);
}
size_t Probe::DmaBlocks() {
  return Copy(dma_).size();
}
size_t Probe::LiveContexts() {
  return Copy(contexts_).size();
}

// An address never marked and one whose mark was taken back both give false.
bool Probe::MarkedInUse(uint32_t pci_address) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = in_use_.find(pci_address);
  return it != in_use_.end() && it->second;
}

const std::vector<ConfigWrite> Probe::ConfigWrites() {
  return Copy(config_writes_);
}
int Probe::ConfigRequests() {
  return Copy(config_requests_);
}
int Probe::PortConfigReads() {
  return Copy(port_config_reads_);
}
uint32_t Probe::LastBoundAddress() {
  return Copy(last_bound_);
}
uint64_t Probe::LastProcessId() {
  return Copy(last_process_id_);
}
uint32_t Probe::OpenHandles() {
  return Copy(open_handles_);
}

// Logs a request as it came in, whatever its outcome. State that depends on success, such as
// mappings and contexts, is left to Answered.
void Probe::Received(uint32_t code, const uint8_t* record, uint32_t in_length, uint32_t) {
  HWQ_DRIVER_REQUEST header;
  std::memcpy(&header, record, sizeof header);
  const uint64_t op = header.Operation;
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back({code, op, header.PayloadSize, in_length});
  if (IsOs(code, op, {HWQ_OS_DELAY_MICROSECONDS}))
    delays_us_.push_back(Get<uint32_t>(record, offsetof(HWQ_OS_DELAY_PAYLOAD, Microseconds)));
  // The log keeps the low 32 bits of the value. For the header count, the mask tests the enable
  // bit 31 and register bits 2 to 7: 0x80001800 selects register 0 and counts, while 0x80001804
  // selects the next dword and does not.
  if (IsOs(code, op, {HWQ_OS_WRITE_PORT8, HWQ_OS_WRITE_PORT16, HWQ_OS_WRITE_PORT32})) {
    uint64_t port = Get<uint64_t>(record, offsetof(HWQ_OS_WRITE_PAYLOAD, Address));
    uint64_t value = Get<uint64_t>(record, offsetof(HWQ_OS_WRITE_PAYLOAD, Value));
    port_writes_.push_back({port, static_cast<uint32_t>(value)});
    // A configuration address of dword 0 starts a header read.
    if (op == HWQ_OS_WRITE_PORT32 && port == 0xCF8 && (value & 0x800000FCu) == 0x80000000u)
      ++port_config_reads_;
  }
  // Mapping and DMA requests share one field, so it holds the process id of whichever came last.
  if (IsOs(code, op, {HWQ_OS_MMAP_ADDRESS_TO_USER}))
    last_process_id_ = Get<uint64_t>(record, offsetof(HWQ_OS_MAP_PAYLOAD, ProcessId));
  if (IsOs(code, op, {HWQ_OS_ALLOCATE_DMA_TO_USER}))
    last_process_id_ = Get<uint64_t>(record, offsetof(HWQ_OS_ALLOCATE_DMA_PAYLOAD, ProcessId));
  // Counts reads and writes alike, including those that Answer then fails with pci_status;
  // config_writes_ leaves the latter out.
  if (code == IOCTL_HWQ_PCI_REQUEST &&
      (op == HWQ_PCI_READ_CONFIG32 || op == HWQ_PCI_WRITE_CONFIG32))
    ++config_requests_;
}

// Returns true when the probe settles the request itself and false when it leaves it alone. The
// test's knobs decide which. A true without a Put leaves the payload exactly as the caller sent
// it, which is how a refusal without a status looks.
bool Probe::Answer(uint32_t code, uint8_t* record, uint32_t, uint32_t* result) {
  HWQ_DRIVER_REQUEST header;
  std::memcpy(&header, record, sizeof header);
  const uint64_t op = header.Operation;
  std::lock_guard<std::mutex> lock(mutex_);
  // Set up front so that each early return true leaves it set; the fall-through at the end clears
  // it. Answered reads it to tell a faked reply from a real one.
  answered_here_ = true;
  *result = 0;  // ERROR_SUCCESS: the request went through; its payload tells the rest
  if (IsOs(code, op, {HWQ_OS_DELAY_MICROSECONDS}) && !advance_clock) return true;
  if (IsOs(code, op, {HWQ_OS_ALLOCATE_DMA, HWQ_OS_ALLOCATE_DMA_TO_USER})) {
    // A negative dma_allocations_left means no limit. With 2, two allocations get past this check
    // and the third is refused at 0. The count goes down even when fail_dma_allocations then
    // refuses the request.
    if (dma_allocations_left == 0) return true;
    if (dma_allocations_left > 0) --dma_allocations_left;
    if (fail_dma_allocations) return true;
  }
  // A pci_status of 0 is treated like an unset one: the request is not answered here.
  if (code == IOCTL_HWQ_PCI_REQUEST &&
      (op == HWQ_PCI_READ_CONFIG32 || op == HWQ_PCI_WRITE_CONFIG32) && pci_status &&
      *pci_status != 0) {
    Put<uint32_t>(record, offsetof(HWQ_PCI_CONFIG32_PAYLOAD, Status), *pci_status);
    return true;
  }
  // interrupt_occurred steers the one query operation, and interrupt_status every other operation
  // under this code. Each works without the other being set.
  if (code == IOCTL_HWQ_INTERRUPT_REQUEST) {
    if (op == HWQ_INTERRUPT_OCCURRED && interrupt_occurred) {
      Put<uint8_t>(record, offsetof(HWQ_INTERRUPT_PAYLOAD, Answer), *interrupt_occurred ? 1 : 0);
      return true;
    }
    if (op != HWQ_INTERRUPT_OCCURRED && interrupt_status) {
      Put<uint32_t>(record, offsetof(HWQ_INTERRUPT_PAYLOAD, Status), *interrupt_status);
      return true;
    }
  }
  if (code == IOCTL_HWQ_DRIVER_REQUEST) {
    // The request succeeds but its Answer field is not written, so the caller sees no
    // confirmation.
    if (op == HWQ_DRIVER_MARK_IN_USE && !confirm_in_use) return true;
    // A negative override means none, so 0 is a count that a test can force.
    if (op == HWQ_DRIVER_OPEN_COUNT && open_count_override >= 0) {
      Put<uint32_t>(record, offsetof(HWQ_DRIVER_OPEN_COUNT_PAYLOAD, Count),
                    static_cast<uint32_t>(open_count_override));
      return true;
    }
    if (op == HWQ_DRIVER_CONTEXT_NAME) {
      // Two lookups: the context handle gives the PCI address it was bound to, and that address
      // gives the name. If either is missing, the request is not answered here.
      auto bound =
          contexts_.find(Get<uint64_t>(record, offsetof(HWQ_DRIVER_CONTEXT_PAYLOAD, Context)));
      auto name =
          bound == contexts_.end() ? context_names.end() : context_names.find(bound->second);
      if (name != context_names.end()) {
        uint8_t* text = record + kHeader + offsetof(HWQ_DRIVER_CONTEXT_PAYLOAD, DeviceName);
        // Zeroed first so that nothing of the caller's old bytes remains behind a short name; a
        // longer name is cut to the field.
        std::memset(text, 0, HWQ_DEVICE_NAME_BYTES);
        std::memcpy(text, name->second.data(),
                    std::min<size_t>(name->second.size(), HWQ_DEVICE_NAME_BYTES));
        return true;
      }
    }
  }
  answered_here_ = false;
  return false;
}

// Updates the probe's picture of live resources from the finished record, so that it follows what
// was really granted rather than what was asked for.
void Probe::Answered(uint32_t code, const uint8_t* record, uint32_t, uint32_t result) {
  HWQ_DRIVER_REQUEST header;
  std::memcpy(&header, record, sizeof header);
  const uint64_t op = header.Operation;
  std::lock_guard<std::mutex> lock(mutex_);
  const bool here = answered_here_;
  // Cleared before the result check, or a failed request would leave the flag set for a later one.
  answered_here_ = false;
  if (result != 0) return;
  if (IsOs(code, op, {HWQ_OS_MMAP_ADDRESS, HWQ_OS_MMAP_ADDRESS_TO_USER})) {
    // The result only says that the request went through; the mapping itself may still have
    // failed, which the payload's Status tells.
    if (Get<uint32_t>(record, offsetof(HWQ_OS_MAP_PAYLOAD, Status)) == 0)
      mappings_[Get<uint64_t>(record, offsetof(HWQ_OS_MAP_PAYLOAD, VirtualAddress))] =
          Get<uint32_t>(record, offsetof(HWQ_OS_MAP_PAYLOAD, Length));
  } else if (IsOs(code, op, {HWQ_OS_UNMAP_ADDRESS, HWQ_OS_UNMAP_ADDRESS_FROM_USER})) {
    if (Get<uint32_t>(record, offsetof(HWQ_OS_MAP_PAYLOAD, Status)) == 0)
      mappings_.erase(Get<uint64_t>(record, offsetof(HWQ_OS_MAP_PAYLOAD, VirtualAddress)));
  } else if (IsOs(code, op, {HWQ_OS_ALLOCATE_DMA, HWQ_OS_ALLOCATE_DMA_TO_USER})) {
    uint64_t va = Get<uint64_t>(record, offsetof(HWQ_OS_ALLOCATE_DMA_PAYLOAD, VirtualAddress));
    // A refusal by the probe leaves VirtualAddress as the caller sent it, so a nonzero value
    // proves an allocation only if the probe did not answer.
    if (!here && va != 0)
      dma_[va] = Get<uint32_t>(record, offsetof(HWQ_OS_ALLOCATE_DMA_PAYLOAD, Size));
  } else if (IsOs(code, op, {HWQ_OS_FREE_DMA, HWQ_OS_FREE_DMA_FROM_USER})) {
    dma_.erase(Get<uint64_t>(record, offsetof(HWQ_OS_FREE_DMA_PAYLOAD, VirtualAddress)));
  } else if (code == IOCTL_HWQ_PCI_REQUEST && op == HWQ_PCI_WRITE_CONFIG32 && !here) {
    config_writes_.push_back({Get<uint32_t>(record, offsetof(HWQ_PCI_CONFIG32_PAYLOAD, Location)),
                              Get<uint32_t>(record, offsetof(HWQ_PCI_CONFIG32_PAYLOAD, DwordIndex)),
                              Get<uint32_t>(record, offsetof(HWQ_PCI_CONFIG32_PAYLOAD, Value))});
  } else if (code == IOCTL_HWQ_DRIVER_REQUEST) {
    constexpr size_t kContext = offsetof(HWQ_DRIVER_CONTEXT_PAYLOAD, Context);
    switch (op) {
      case HWQ_DRIVER_CREATE_CONTEXT:
        // A new context is stored with address 0 until a bind request fills it in. A zero handle
        // means that none was created.
        if (uint64_t context = Get<uint64_t>(record, kContext)) contexts_[context] = 0;
        break;
      case HWQ_DRIVER_FREE_CONTEXT:
        contexts_.erase(Get<uint64_t>(record, kContext));
        break;
      case HWQ_DRIVER_BIND_CONTEXT: {
        // Recorded even when the context is unknown; the map entry changes only for a context
        // whose creation was seen.
        last_bound_ = Get<uint32_t>(record, offsetof(HWQ_DRIVER_CONTEXT_PAYLOAD, PciAddress));
        auto it = contexts_.find(Get<uint64_t>(record, kContext));
        if (it != contexts_.end()) it->second = last_bound_;
        break;
      }
      case HWQ_DRIVER_MARK_IN_USE:
        // Only a confirmed request changes the mark. InUse may be 0, which records the address as
        // free again.
        if (Get<uint8_t>(record, offsetof(HWQ_DRIVER_IN_USE_PAYLOAD, Answer)) != 0)
          in_use_[Get<uint32_t>(record, offsetof(HWQ_DRIVER_IN_USE_PAYLOAD, Location))] =
              Get<uint8_t>(record, offsetof(HWQ_DRIVER_IN_USE_PAYLOAD, InUse)) != 0;
        break;
      default:
        break;
    }
  }
}

void Probe::Opened(uint32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++open_handles_;
}

void Probe::Closed(uint32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The counter is unsigned: a close without a matching open would otherwise wrap it from 0 to
  // 4294967295.
  if (open_handles_ > 0) --open_handles_;
}

// The observer and the caller share ownership, so the test can still read the probe's logs after
// DetachProbe.
std::shared_ptr<Probe> AttachProbe(sim::Machine& machine) {
  auto probe = std::make_shared<Probe>();
  machine.Get<sim::HwqDriver>().SetObserver(probe);
  return probe;
}

void DetachProbe(sim::Machine& machine) {
  machine.Get<sim::HwqDriver>().SetObserver(nullptr);
}

}  // namespace simtest::hwqdrv
