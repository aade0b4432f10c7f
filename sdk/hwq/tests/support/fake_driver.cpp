// Test-only stand-in of the library's kernel driver (see fake_driver.h).
#include "fake_driver.h"

#include <cstring>
#include <memory>

#include "sim/machine/clock.h"
#include "sim/machine/devices.h"
#include "sim/standins/hwq_driver.h"

namespace hwqtest {
namespace {

// One mebibyte, offsets 0 to 0xFFFFF. Mappings may cover all of it, while DMA blocks start at the
// middle, 0x80000.
constexpr size_t kMemorySize = 1 << 20;
constexpr uint32_t kOk = 0;
constexpr uint32_t kErrorInvalidFunction = 1;

// Views the payload in place, without a copy. What is written through the pointer is the answer
// the caller reads, because IoControl answers in the request's own buffer.
template <typename T>
T* Payload(uint8_t* payload) {
  return reinterpret_cast<T*>(payload);
}

// The bytes an operation of an 8-, 16- and 32-bit triple moves.
uint32_t Width(uint64_t operation, uint64_t eightBit, uint64_t sixteenBit) {
  // Whatever is neither of the two given operations counts as four bytes, so pass only operations
  // of the one triple.
  return operation == eightBit ? 1 : operation == sixteenBit ? 2 : 4;
}

// Looked up on each call and not kept, so that requests follow whichever machine is current.
sim::HwqDriver& StandIn() {
  return sim::Machine::Current().Get<sim::HwqDriver>();
}

class FakeFile : public sim::DeviceFile {
 public:
  FakeFile(uint32_t processId, bool forwarded) : process_id_(processId), forwarded_(forwarded) {
    Driver().Opened();
  }
  uint32_t IoControl(uint32_t code, void* in, uint32_t inLength, void*, uint32_t,
                     uint32_t* returned) override {
    // No output bytes are reported and the output buffer is ignored: the answer lies in the input
    // buffer.
    if (returned != nullptr) *returned = 0;
    return Driver().IoControl(code, in, inLength, process_id_);
  }
  // The handle count drops here and not in a destructor, so a file destroyed without Close still
  // counts as open.
  void Close() override {
    Driver().Closed();
    if (forwarded_) StandIn().Close({process_id_});
  }

 private:
  uint32_t process_id_;
  bool forwarded_;
};

class FakeDevice : public sim::Device {
 public:
  sim::DeviceSecurity Security() const override { return sim::DeviceSecurity::AdministratorsOnly; }
  uint32_t Open(const sim::DeviceOpenRequest& request,
                std::shared_ptr<sim::DeviceFile>* file) override {
    const bool forwarded = Driver().Forward;
    if (forwarded) {
      // Opened only while the machine's driver is loaded, as its own device is.
      if (uint32_t error = StandIn().Open({request.process_id})) return error;
    }
    *file = std::make_shared<FakeFile>(request.process_id, forwarded);
    return kOk;
  }
};

}  // namespace

FakeDriver::FakeDriver() : memory_(kMemorySize, 0) {
  dma_next_ = kMemorySize / 2;
}

// Forward, the open-handle count and the next context number are left alone. Files that are still
// open will count down when they close, and context numbers go on rising across resets.
void FakeDriver::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Filled in place, not reallocated, so process pointers into the memory stay valid.
  std::fill(memory_.begin(), memory_.end(), 0);
  requests_.clear();
  delays_us_.clear();
  delays_ms_.clear();
  ports_.clear();
  port_writes_.clear();
  mappings_.clear();
  dma_.clear();
  dma_next_ = memory_.size() / 2;
  contexts_.clear();
  in_use_.clear();
  last_bound_ = 0;
  last_process_id_ = 0;
  ConfirmInUse = true;
  FailDmaAllocations = false;
  DmaAllocationsLeft = -1;
  OpenCountOverride = -1;
  InterruptStatus = 0;
  InterruptOccurred = true;
  ContextNames.clear();
  PciStatus.reset();
  AdvanceClock = true;
  config_writes_.clear();
  config_requests_ = 0;
  port_config_reads_ = 0;
}

// Returns a copy taken under the lock, so the caller can walk it while further requests arrive.
std::vector<DriverRequest> FakeDriver::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// Empties the logs alone. Port values, mappings, DMA blocks, contexts and the configuration
// records keep their contents, so a test can call this between steps.
void FakeDriver::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
  delays_us_.clear();
  delays_ms_.clear();
  port_writes_.clear();
}

// Both numbers must match. Requests are recorded before they are answered, so refused and failed
// ones count too.
size_t FakeDriver::Count(uint32_t code, uint64_t operation) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t count = 0;
  for (const DriverRequest& request : requests_) {
    if (request.Code == code && request.Operation == operation) ++count;
  }
  return count;
}

std::map<uint64_t, uint32_t> FakeDriver::Mappings() {
  std::lock_guard<std::mutex> lock(mutex_);
  return mappings_;
}

size_t FakeDriver::DmaBlocks() {
  std::lock_guard<std::mutex> lock(mutex_);
  return dma_.size();
}

size_t FakeDriver::LiveContexts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return contexts_.size();
}

// An address that was never marked and one whose mark was taken back both give false.
bool FakeDriver::MarkedInUse(uint32_t pciAddress) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = in_use_.find(pciAddress);
  return it != in_use_.end() && it->second;
}

// A mapped address of either kind as a pointer into the memory; null outside it.
uint8_t* FakeDriver::Translate(uint64_t address, uint64_t count) {
  // Direct addresses are recognised by the range of the vector's own storage, which is why that
  // storage must not move while mappings are in use.
  const uint64_t direct = reinterpret_cast<uintptr_t>(memory_.data());
  uint64_t physical;
  // The lower bound is tested first, so the unsigned subtraction cannot wrap. For example,
  // kDriverMappedBase + 0x200 gives physical 0x200.
  if (address >= kDriverMappedBase && address - kDriverMappedBase < memory_.size()) {
    physical = address - kDriverMappedBase;
  } else if (address >= direct && address - direct < memory_.size()) {
    physical = address - direct;
  } else {
    return nullptr;
  }
  // Compares against the room left instead of adding, so a huge count cannot overflow. At physical
  // 0xFFFFE two bytes remain: a count of 2 passes, a count of 4 gives null.
  if (count > memory_.size() - physical) return nullptr;
  return memory_.data() + physical;
}

// Records the request under the lock, then either answers it here or hands it on with the lock
// released and notes the outcome afterwards. A null buffer is turned away before anything is
// recorded.
uint32_t FakeDriver::IoControl(uint32_t code, void* in, uint32_t inLength, uint32_t processId) {
  if (in == nullptr) return 87;  // ERROR_INVALID_PARAMETER
  auto* header = static_cast<HWQ_DRIVER_REQUEST*>(in);
  auto* payload = static_cast<uint8_t*>(in) + sizeof(HWQ_DRIVER_REQUEST);
  const uint64_t operation = header->Operation;
  bool forward;
  bool advance = false;
  uint32_t delay = 0;
  {
    // The mutex is not recursive. Os, Bookkeeping, AnswerHere and Note do not lock it themselves
    // and rely on being called with it held.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back({code, operation, header->PayloadSize, inLength});
    if (code == IOCTL_HWQ_OS_REQUEST && operation == HWQ_OS_DELAY_MICROSECONDS) {
      delay = Payload<HWQ_OS_DELAY_PAYLOAD>(payload)->Microseconds;
      delays_us_.push_back(delay);
      // Whole milliseconds, rounded down: 1500 becomes 1 and 999 becomes 0. Both lists get an
      // entry for each delay, so equal indexes mean the same request.
      delays_ms_.push_back(delay / 1000);
      advance = AdvanceClock && !Forward;
    }
    if (code == IOCTL_HWQ_OS_REQUEST &&
        (operation == HWQ_OS_WRITE_PORT8 || operation == HWQ_OS_WRITE_PORT16 ||
         operation == HWQ_OS_WRITE_PORT32)) {
      // Logged ahead of the Forward decision, so both modes fill the list. The low 32 bits are
      // kept whatever the width of the write.
      const auto* p = Payload<HWQ_OS_WRITE_PAYLOAD>(payload);
      port_writes_.push_back({p->Address, static_cast<uint32_t>(p->Value)});
    }
    if (code == IOCTL_HWQ_PCI_REQUEST &&
        (operation == HWQ_PCI_READ_CONFIG32 || operation == HWQ_PCI_WRITE_CONFIG32)) {
      ++config_requests_;
    }
    // AnswerHere has side effects, such as using up a permitted allocation, and the short circuit
    // keeps it from running unless Forward is set. When it returns true, the payload goes back as
    // it stands.
    forward = Forward && !AnswerHere(code, operation, payload);
    if (!Forward) {
      switch (code) {
        case IOCTL_HWQ_OS_REQUEST:
          if (operation != HWQ_OS_DELAY_MICROSECONDS) Os(operation, payload, processId);
          break;
        case IOCTL_HWQ_DRIVER_REQUEST:
          Bookkeeping(operation, payload);
          break;
        case IOCTL_HWQ_INTERRUPT_REQUEST: {
          auto* p = Payload<HWQ_INTERRUPT_PAYLOAD>(payload);
          if (operation == HWQ_INTERRUPT_OCCURRED) {
            p->Answer = InterruptOccurred ? 1 : 0;
          } else {
            p->Status = InterruptStatus;
          }
          break;
        }
        case IOCTL_HWQ_PCI_REQUEST: {
          // Without a preset status the cycles fail, as there is no PCI hardware behind this mode.
          const uint32_t status = PciStatus.value_or(HWQ_IO_DRIVER_CALL_FAILED);
          if (operation == HWQ_PCI_LIST_LOCATIONS) {
            // Locations numbered 1, 2, ... as many as asked for.
            auto* list = Payload<HWQ_PCI_LIST_HEADER>(payload);
            auto* locations = reinterpret_cast<HWQ_DEVICE_LOCATION*>(payload + sizeof(*list));
            for (uint16_t i = 0; i < list->Count; ++i) {
              // Cleared first, so every field other than the address and the marker reads as zero.
              memset(&locations[i], 0, sizeof(locations[i]));
              locations[i].PciAddress = i + 1u;
              locations[i].Marker = HWQ_DEVICE_MARKER;
            }
            list->Status = status;
          } else if (operation == HWQ_PCI_READ_BYTES) {
            auto* p = Payload<HWQ_PCI_READ_BYTES_PAYLOAD>(payload);
            // Each byte holds its own offset, so a test can tell which offset a value came from.
            // The pattern is written even when the status reports a failure.
            for (int i = 0; i < 256; ++i) p->Bytes[i] = static_cast<uint8_t>(i);
            p->Status = status;
          } else if (operation == HWQ_PCI_READ_CONFIG32 || operation == HWQ_PCI_WRITE_CONFIG32) {
            auto* p = Payload<HWQ_PCI_CONFIG32_PAYLOAD>(payload);
            p->Status = status;
            // A failed read leaves Value as the caller set it. A write gets a status and changes
            // nothing in this mode.
            if (operation == HWQ_PCI_READ_CONFIG32 && status == 0) p->Value = 0x12345678;
          }
          break;
        }
        default:
          // Reached only when not forwarding; the request has already been recorded.
          return kErrorInvalidFunction;
      }
    }
  }
  // Success here means the request was delivered. An operation that fails reports it in its
  // payload.
  uint32_t result = kOk;
  if (forward) {
    uint32_t returned = 0;
    // Called without the lock, which is taken again for Note. Note has to run afterwards because
    // it reads addresses and statuses from the answer.
    result = StandIn().IoControl(code, in, inLength, nullptr, 0, &returned, {processId});
    std::lock_guard<std::mutex> lock(mutex_);
    Note(code, operation, payload);
  }
  // A delay advances the machine clock outside the driver's lock, as the real one polls.
  if (advance) sim::Clock::Current().AdvanceMicroseconds(delay);
  return result;
}

// True keeps the request here with its payload as it is now; false sends it on. Used only while
// forwarding.
bool FakeDriver::AnswerHere(uint32_t code, uint64_t operation, uint8_t* payload) {
  if (code == IOCTL_HWQ_PCI_REQUEST &&
      (operation == HWQ_PCI_READ_CONFIG32 || operation == HWQ_PCI_WRITE_CONFIG32)) {
    auto* p = Payload<HWQ_PCI_CONFIG32_PAYLOAD>(payload);
    // A preset status of 0 means the same as none: the cycle goes on to the hardware.
    if (PciStatus.has_value() && *PciStatus != 0) {
      p->Status = *PciStatus;
      return true;
    }
    if (operation == HWQ_PCI_WRITE_CONFIG32) {
      // Refused writes have returned above, so the list holds only those passed on.
      config_writes_.push_back({p->Location.PciAddress, p->DwordIndex, p->Value});
    }
    return false;
  }
  if (code == IOCTL_HWQ_OS_REQUEST) {
    if (operation == HWQ_OS_WRITE_PORT32) {
      // The mask keeps the enable bit and the register bits, ignoring bus, device and function.
      // 0x80001800 masks to 0x80000000 and counts; 0x80001804 leaves 0x80000004 and does not.
      auto* p = Payload<HWQ_OS_WRITE_PAYLOAD>(payload);
      // A configuration address of dword 0 starts a header read.
      if (p->Address == 0xCF8 && (p->Value & 0x800000FCu) == 0x80000000u) ++port_config_reads_;
    }
    if (operation == HWQ_OS_ALLOCATE_DMA || operation == HWQ_OS_ALLOCATE_DMA_TO_USER) {
      // With a count of 2, two allocations go on and the third stops here. A negative count sets
      // no limit. The count drops before FailDmaAllocations is tested, so an allocation refused by
      // that switch uses up one too.
      if (DmaAllocationsLeft == 0) return true;
      if (DmaAllocationsLeft > 0) --DmaAllocationsLeft;
      if (FailDmaAllocations) return true;  // the presets: no memory
    }
    return false;
  }
  if (code == IOCTL_HWQ_DRIVER_REQUEST && operation == HWQ_DRIVER_MARK_IN_USE && !ConfirmInUse) {
    return true;  // the preset answer byte 0: not done
  }
  if (code == IOCTL_HWQ_DRIVER_REQUEST && operation == HWQ_DRIVER_OPEN_COUNT &&
      OpenCountOverride >= 0) {
    *reinterpret_cast<uint32_t*>(payload) = static_cast<uint32_t>(OpenCountOverride);
    return true;
  }
  return false;
}

void FakeDriver::Note(uint32_t code, uint64_t operation, uint8_t* payload) {
  if (code == IOCTL_HWQ_OS_REQUEST) {
    switch (operation) {
      case HWQ_OS_MMAP_ADDRESS:
      case HWQ_OS_MMAP_ADDRESS_TO_USER: {
        auto* p = Payload<HWQ_OS_MAP_PAYLOAD>(payload);
        if (p->Status == 0) mappings_[p->VirtualAddress] = p->Length;
        break;
      }
      case HWQ_OS_UNMAP_ADDRESS:
      case HWQ_OS_UNMAP_ADDRESS_FROM_USER: {
        auto* p = Payload<HWQ_OS_MAP_PAYLOAD>(payload);
        if (p->Status == 0) mappings_.erase(p->VirtualAddress);
        break;
      }
      case HWQ_OS_ALLOCATE_DMA:
      case HWQ_OS_ALLOCATE_DMA_TO_USER: {
        auto* p = Payload<HWQ_OS_ALLOCATE_DMA_PAYLOAD>(payload);
        // A zero address means no memory was given. The key is the address handed out, the one a
        // free request names.
        if (p->VirtualAddress != 0) dma_[p->VirtualAddress] = p->Size;
        break;
      }
      case HWQ_OS_FREE_DMA:
      case HWQ_OS_FREE_DMA_FROM_USER:
        dma_.erase(Payload<HWQ_OS_FREE_DMA_PAYLOAD>(payload)->VirtualAddress);
        break;
      default:
        break;
    }
    return;
  }
  if (code == IOCTL_HWQ_DRIVER_REQUEST) {
    switch (operation) {
      case HWQ_DRIVER_CREATE_CONTEXT: {
        const uint64_t context = *reinterpret_cast<uint64_t*>(payload);
        if (context != 0) contexts_[context] = 0;
        break;
      }
      case HWQ_DRIVER_FREE_CONTEXT:
        contexts_.erase(*reinterpret_cast<uint64_t*>(payload));
        break;
      // Only the last address is kept here; the context's own entry stays 0, since names are not
      // answered from ContextNames while forwarding.
      case HWQ_DRIVER_BIND_CONTEXT:
        last_bound_ = Payload<HWQ_DRIVER_CONTEXT_PAYLOAD>(payload)->PciAddress;
        break;
      case HWQ_DRIVER_MARK_IN_USE: {
        auto* p = Payload<HWQ_DRIVER_IN_USE_PAYLOAD>(payload);
        if (p->Answer != 0) in_use_[p->Location.PciAddress] = p->InUse != 0;
        break;
      }
      default:
        break;
    }
  }
}

// Answers over the fake memory and port map. Operations not listed leave the payload untouched,
// and IoControl still returns success for them.
void FakeDriver::Os(uint64_t operation, uint8_t* payload, uint32_t processId) {
  switch (operation) {
    case HWQ_OS_READ_PORT8:
    case HWQ_OS_READ_PORT16:
    case HWQ_OS_READ_PORT32: {
      auto* p = Payload<HWQ_OS_READ_PAYLOAD>(payload);
      const uint32_t width = Width(operation, HWQ_OS_READ_PORT8, HWQ_OS_READ_PORT16);
      // Width 1 gives 0xFF and width 2 gives 0xFFFF. Width 4 is treated apart because shifting a
      // 32-bit value by 32 is undefined.
      const uint32_t mask = width == 4 ? 0xFFFFFFFF : (1u << (8 * width)) - 1;
      auto it = ports_.find(p->Address);
      // A port nobody wrote reads as all ones, cut to the width: 0xFF for a byte.
      p->Value = (it != ports_.end() ? it->second : 0xFFFFFFFF) & mask;
      break;
    }
    case HWQ_OS_WRITE_PORT8:
    case HWQ_OS_WRITE_PORT16:
    case HWQ_OS_WRITE_PORT32: {
      auto* p = Payload<HWQ_OS_WRITE_PAYLOAD>(payload);
      // Ports are keyed by exact address. After a 32-bit write to 0xCF8, a byte read of 0xCF9
      // finds no entry and gives 0xFF.
      ports_[p->Address] = static_cast<uint32_t>(p->Value);
      p->Result = 1;
      break;
    }
    case HWQ_OS_READ_REGISTER8:
    case HWQ_OS_READ_REGISTER16:
    case HWQ_OS_READ_REGISTER32: {
      auto* p = Payload<HWQ_OS_READ_PAYLOAD>(payload);
      const uint32_t width = Width(operation, HWQ_OS_READ_REGISTER8, HWQ_OS_READ_REGISTER16);
      if (uint8_t* at = Translate(p->Address, width)) {
        // Cleared first, so a narrow read leaves no stray upper bytes. An address outside the
        // memory leaves the payload's Value unchanged.
        uint64_t value = 0;
        memcpy(&value, at, width);
        p->Value = value;
      }
      break;
    }
    case HWQ_OS_WRITE_REGISTER8:
    case HWQ_OS_WRITE_REGISTER16:
    case HWQ_OS_WRITE_REGISTER32: {
      auto* p = Payload<HWQ_OS_WRITE_PAYLOAD>(payload);
      const uint32_t width = Width(operation, HWQ_OS_WRITE_REGISTER8, HWQ_OS_WRITE_REGISTER16);
      if (uint8_t* at = Translate(p->Address, width)) {
        memcpy(at, &p->Value, width);
        // Set only when the bytes were stored; otherwise Result keeps what the caller put there.
        p->Result = 1;
      }
      break;
    }
    case HWQ_OS_MMAP_ADDRESS:
    case HWQ_OS_MMAP_ADDRESS_TO_USER: {
      auto* p = Payload<HWQ_OS_MAP_PAYLOAD>(payload);
      // Noted before the checks, so the process is recorded even when the mapping is refused.
      if (operation == HWQ_OS_MMAP_ADDRESS_TO_USER) last_process_id_ = p->ProcessId;
      if (p->PhysicalAddress >= memory_.size() || p->Length == 0) {
        p->Status = HWQ_MMAP_FAILED;
        break;
      }
      const uint64_t room = memory_.size() - p->PhysicalAddress;
      // Mapping 0x2000 bytes at 0xFF000 leaves room for 0x1000, so the length becomes 0x1000. The
      // caller must unmap with this granted length.
      if (p->Length > room) p->Length = static_cast<uint32_t>(room);  // granted length
      p->VirtualAddress = operation == HWQ_OS_MMAP_ADDRESS
                              ? kDriverMappedBase + p->PhysicalAddress
                              : reinterpret_cast<uintptr_t>(memory_.data() + p->PhysicalAddress);
      mappings_[p->VirtualAddress] = p->Length;
      p->Status = 0;
      break;
    }
    case HWQ_OS_UNMAP_ADDRESS:
    case HWQ_OS_UNMAP_ADDRESS_FROM_USER: {
      auto* p = Payload<HWQ_OS_MAP_PAYLOAD>(payload);
      auto it = mappings_.find(p->VirtualAddress);
      // Both address and length must match the live mapping; on a mismatch it stays in place.
      if (it == mappings_.end() || it->second != p->Length) {
        p->Status = HWQ_MMAP_ADDRESS_NOT_MAPPED;
      } else {
        mappings_.erase(it);
        p->Status = 0;
      }
      break;
    }
    case HWQ_OS_ALLOCATE_DMA:
    case HWQ_OS_ALLOCATE_DMA_TO_USER: {
      auto* p = Payload<HWQ_OS_ALLOCATE_DMA_PAYLOAD>(payload);
      if (operation == HWQ_OS_ALLOCATE_DMA_TO_USER) last_process_id_ = p->ProcessId;
      // Zero means no alignment and must become 1, as the next step divides by it.
      const uint64_t alignment = p->Alignment == 0 ? 1 : p->Alignment;
      // Rounds up to the alignment: from 0x80010 with 0x1000 the block starts at 0x81000.
      const uint64_t start = (dma_next_ + alignment - 1) / alignment * alignment;
      // A refusal leaves both addresses as the caller preset them and does not move the next free
      // position.
      if (FailDmaAllocations || p->Size == 0 || start + p->Size > memory_.size()) break;
      // The position only moves forward. Freeing a block does not give its space back; Reset does.
      dma_next_ = start + p->Size;
      dma_[start] = p->Size;
      p->PhysicalAddress = 0x100000000ull + start;  // bus addresses above 4 GB
      p->VirtualAddress = operation == HWQ_OS_ALLOCATE_DMA
                              ? kDriverMappedBase + start
                              : reinterpret_cast<uintptr_t>(memory_.data() + start);
      break;
    }
    case HWQ_OS_FREE_DMA:
    case HWQ_OS_FREE_DMA_FROM_USER: {
      auto* p = Payload<HWQ_OS_FREE_DMA_PAYLOAD>(payload);
      // Either kind of address is turned back into the block's offset, the key used at allocation.
      // An address inside a block but not at its start removes nothing.
      if (uint8_t* at = Translate(p->VirtualAddress, 1)) dma_.erase(at - memory_.data());
      break;
    }
    case HWQ_OS_GET_PHYSICAL_ADDRESS:
    case HWQ_OS_GET_PHYSICAL_ADDRESS_FROM_USER: {
      auto* p = Payload<HWQ_OS_PHYSICAL_ADDRESS_PAYLOAD>(payload);
      if (uint8_t* at = Translate(p->VirtualAddress, 1)) {
        const uint64_t physical = at - memory_.data();
        // Matches the bus addresses given at allocation: offset 0x81010 gives 0x100081010, while
        // 0x200 in the lower half stays 0x200.
        p->PhysicalAddress = physical >= memory_.size() / 2 ? 0x100000000ull + physical : physical;
      }
      break;
    }
    case HWQ_OS_SET_DMA_MEMORY: {
      auto* p = Payload<HWQ_OS_DMA_MEMORY_PAYLOAD>(payload);
      // The whole range must fit; otherwise not one byte is set.
      if (uint8_t* at = Translate(p->Destination, p->Count)) {
        memset(at, static_cast<int>(p->SourceOrFill), p->Count);
      }
      break;
    }
    case HWQ_OS_COPY_FROM_DMA_MEMORY:
    case HWQ_OS_COPY_TO_DMA_MEMORY:
    case HWQ_OS_COPY_BETWEEN_DMA_MEMORY: {
      auto* p = Payload<HWQ_OS_DMA_MEMORY_PAYLOAD>(payload);
      // Process addresses are the caller's own memory; mapped ones are translated.
      uint8_t* source = operation == HWQ_OS_COPY_TO_DMA_MEMORY
                            ? reinterpret_cast<uint8_t*>(p->SourceOrFill)
                            : Translate(p->SourceOrFill, p->Count);
      uint8_t* destination = operation == HWQ_OS_COPY_FROM_DMA_MEMORY
                                 ? reinterpret_cast<uint8_t*>(p->Destination)
                                 : Translate(p->Destination, p->Count);
      // The ranges may overlap, hence memmove. If either side is null, nothing is copied.
      if (source != nullptr && destination != nullptr) memmove(destination, source, p->Count);
      break;
    }
    case HWQ_OS_DEBUG_PRINT:
      Payload<HWQ_OS_DEBUG_PRINT_PAYLOAD>(payload)->Status = 0;
      break;
    default:
      break;
  }
  (void)processId;
}

void FakeDriver::Bookkeeping(uint64_t operation, uint8_t* payload) {
  switch (operation) {
    case HWQ_DRIVER_CREATE_CONTEXT:
      // A new context starts unbound, with address 0. Numbers begin at 0x1000 and rise, so a freed
      // number is not given out again.
      contexts_[next_context_] = 0;
      *reinterpret_cast<uint64_t*>(payload) = next_context_++;
      break;
    case HWQ_DRIVER_FREE_CONTEXT:
      contexts_.erase(*reinterpret_cast<uint64_t*>(payload));
      break;
    case HWQ_DRIVER_BIND_CONTEXT: {
      auto* p = Payload<HWQ_DRIVER_CONTEXT_PAYLOAD>(payload);
      last_bound_ = p->PciAddress;
      // Binding an unknown context does not create it, though its address is still remembered as
      // the last one bound.
      if (contexts_.count(p->Context)) contexts_[p->Context] = p->PciAddress;
      break;
    }
    case HWQ_DRIVER_CONTEXT_NAME: {
      auto* p = Payload<HWQ_DRIVER_CONTEXT_PAYLOAD>(payload);
      auto bound = contexts_.find(p->Context);
      // Cleared first, so an unknown context or one without a name gives an empty name.
      memset(p->DeviceName, 0, sizeof(p->DeviceName));
      if (bound != contexts_.end()) {
        auto name = ContextNames.find(bound->second);
        if (name != ContextNames.end()) {
          // Copied as the driver holds it, without room for a terminator when it is long.
          memcpy(p->DeviceName, name->second.data(),
                 std::min(name->second.size(), sizeof(p->DeviceName)));
        }
      }
      break;
    }
    case HWQ_DRIVER_OPEN_COUNT:
      *reinterpret_cast<uint32_t*>(payload) =
          OpenCountOverride >= 0 ? static_cast<uint32_t>(OpenCountOverride) : open_handles_;
      break;
    case HWQ_DRIVER_MARK_IN_USE: {
      auto* p = Payload<HWQ_DRIVER_IN_USE_PAYLOAD>(payload);
      // When refused, neither the mark nor the answer byte changes.
      if (ConfirmInUse) {
        in_use_[p->Location.PciAddress] = p->InUse != 0;
        p->Answer = 1;
      }
      break;
    }
    case HWQ_DRIVER_IS_IN_USE: {
      auto* p = Payload<HWQ_DRIVER_IN_USE_PAYLOAD>(payload);
      auto it = in_use_.find(p->Location.PciAddress);
      p->Answer = it != in_use_.end() && it->second ? 1 : 0;
      break;
    }
    default:
      break;
  }
}

// One object for the whole process, shared by every machine's device, so its records carry over to
// the next machine until Reset.
FakeDriver& Driver() {
  static FakeDriver* driver = new FakeDriver;  // lives as long as any device instance
  return *driver;
}

void RegisterFakeDriver(sim::DeviceNamespace& devices) {
  devices.Register("HWQ", std::make_shared<FakeDevice>());
}

}  // namespace hwqtest
