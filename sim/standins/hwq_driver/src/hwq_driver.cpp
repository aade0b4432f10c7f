// The library's kernel driver stand-in: its life as a kernel service, its handles, the checks
// every request passes before an operation sees it, and the test switches.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "hwq_driver_internal.h"
#include "sim/hw/device_models.h"
#include "sim/hw/pci_bus.h"
#include "winerror.h"

namespace sim {

namespace {

constexpr size_t kDebugLogLines = 1000;

size_t CounterIndex(uint32_t code) {
  switch (code) {
    case IOCTL_HWQ_OS_REQUEST:
      return 0;
    case IOCTL_HWQ_PCI_REQUEST:
      return 1;
    case IOCTL_HWQ_INTERRUPT_REQUEST:
      return 2;
    case IOCTL_HWQ_DRIVER_REQUEST:
      return 3;
    default:
      return 4;
  }
}

// The smallest input length any operation is sent with; below it not even the header is read.
constexpr uint32_t kShortestInput = 4;

}  // namespace

HwqDriver::Impl::Impl(Machine& m)
    : machine(m),
      physmem(m.Get<PhysicalMemory>()),
      shared(m),
      self_pid(static_cast<uint32_t>(::getpid())) {}

void HwqDriver::Impl::Log(std::string line) {
  debug_log.push_back(std::move(line));
  while (debug_log.size() > kDebugLogLines) debug_log.pop_front();
}

std::shared_ptr<HwqDriverObserver> HwqDriver::Impl::LockedObserver() {
  std::lock_guard<std::mutex> lock(observer_mutex);
  return observer;
}

HwqDriver::HwqDriver(Machine& machine) : impl_(std::make_unique<Impl>(machine)) {
  impl_->ram = impl_->physmem.RamRanges();
  impl_->claimed = impl_->physmem.ClaimedWindows();
}

HwqDriver::~HwqDriver() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->FreeWindows();
}

uint32_t HwqDriver::Start(const std::string& image_host_path) {
  auto& s = impl_->shared;
  if (s.Load(s.layout().refuse_start)) return ERROR_GEN_FAILURE;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(image_host_path, ec)) return ERROR_FILE_NOT_FOUND;
  // Only the image of this driver's version loads; another fails in its entry, as a driver does.
  auto version = hwqdrv::ImageVersion(image_host_path);
  if (!version || version->first != kHwqDriverVersion[0] || version->second != kHwqDriverVersion[1])
    return ERROR_GEN_FAILURE;
  s.Store(s.layout().loaded, 1);
  return ERROR_SUCCESS;
}

void HwqDriver::Stop() {
  auto& s = impl_->shared;
  s.Store(s.layout().loaded, 0);
}

bool HwqDriver::Loaded() {
  auto& s = impl_->shared;
  return s.Load(s.layout().loaded) != 0;
}

uint32_t HwqDriver::Open(const HwqDriverCaller& caller) {
  if (!Loaded()) return ERROR_FILE_NOT_FOUND;
  uint32_t pid = impl_->ProcessId(caller);
  impl_->shared.AddOpen(static_cast<int32_t>(pid));
  if (auto observer = impl_->Observer()) observer->Opened(pid);
  return ERROR_SUCCESS;
}

void HwqDriver::Close(const HwqDriverCaller& caller) {
  uint32_t pid = impl_->ProcessId(caller);
  impl_->shared.RemoveOpen(static_cast<int32_t>(pid));
  if (auto observer = impl_->Observer()) observer->Closed(pid);
}

uint32_t HwqDriver::IoControl(uint32_t code, void* in, uint32_t in_length, void* /*out*/,
                              uint32_t /*out_length*/, uint32_t* returned,
                              const HwqDriverCaller& caller) {
  if (returned) *returned = 0;
  auto& s = impl_->shared;
  const size_t counter = CounterIndex(code);
  s.CountRequest(counter);
  if (counter == 4) return ERROR_INVALID_FUNCTION;
  if (!in) return ERROR_INVALID_PARAMETER;
  if (in_length < kShortestInput) return ERROR_INSUFFICIENT_BUFFER;

  hwqdrv::Record r;
  r.bytes = static_cast<uint8_t*>(in);
  HWQ_DRIVER_REQUEST header;
  std::memcpy(&header, in, sizeof header);
  r.operation = header.Operation;
  r.payload_size = header.PayloadSize;
  const uint32_t pid = impl_->ProcessId(caller);
  std::shared_ptr<HwqDriverObserver> observer = impl_->Observer();
  if (observer) observer->Received(code, r.bytes, in_length, pid);

  HWQ_REQUEST_SIZE need = HwqRequestSize(code, r.operation);
  if (need.PayloadSize == 0) return ERROR_INVALID_FUNCTION;
  if (code == IOCTL_HWQ_PCI_REQUEST && r.operation == HWQ_PCI_LIST_LOCATIONS) {
    // The list's room follows from its count, which lies inside the smallest list record.
    if (in_length < need.InputLength || r.payload_size < need.PayloadSize)
      return ERROR_INSUFFICIENT_BUFFER;
    need = HwqPciListRequestSize(r.Get<uint16_t>(offsetof(HWQ_PCI_LIST_HEADER, Count)));
  }
  if (in_length < need.InputLength || r.payload_size < need.PayloadSize)
    return ERROR_INSUFFICIENT_BUFFER;

  // A mapping may name the ECAM window before anything in this process has touched PCI (which is
  // what registers the window otherwise), so the window joins the process's physical memory
  // first. Outside the request lock: it may construct the machine's PCI components. The device
  // models behind the functions' BARs are the machine's: they attached when it opened.
  if (code == IOCTL_HWQ_PCI_REQUEST ||
      (code == IOCTL_HWQ_OS_REQUEST &&
       (r.operation == HWQ_OS_MMAP_ADDRESS || r.operation == HWQ_OS_MMAP_ADDRESS_TO_USER)))
    std::call_once(impl_->ecam_once, [this] { AttachPciEcamWindow(impl_->machine); });

  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (s.Load(s.layout().debug_switch)) {
    char line[96];
    std::snprintf(line, sizeof line, "HWQ: request 0x%08X operation %llu from process %u", code,
                  static_cast<unsigned long long>(r.operation), pid);
    impl_->Log(line);
  }
  uint32_t result = ERROR_INVALID_FUNCTION;
  if (!observer || !observer->Answer(code, r.bytes, pid, &result)) {
    switch (code) {
      case IOCTL_HWQ_OS_REQUEST:
        result = impl_->OsRequest(r, pid);
        break;
      case IOCTL_HWQ_PCI_REQUEST:
        result = impl_->PciRequest(r);
        break;
      case IOCTL_HWQ_INTERRUPT_REQUEST:
        result = impl_->InterruptRequest(r);
        break;
      case IOCTL_HWQ_DRIVER_REQUEST:
        result = impl_->DriverRequest(r, pid);
        break;
    }
  }
  // Every request lets the models bring the direct-mode windows up to date.
  if (!impl_->file_windows.empty() || impl_->window_mappings != 0) impl_->SyncAllWindows();
  if (observer) observer->Answered(code, r.bytes, pid, result);
  return result;
}

void HwqDriver::SetObserver(std::shared_ptr<HwqDriverObserver> observer) {
  std::lock_guard<std::mutex> lock(impl_->observer_mutex);
  impl_->observer = std::move(observer);
  impl_->observed.store(impl_->observer != nullptr, std::memory_order_release);
}

void HwqDriver::SyncWindows() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->SyncAllWindows();
}

uint32_t HwqDriver::OpenCount() {
  return impl_->shared.OpenCount();
}

bool HwqDriver::InUse(const PciLocation& at) {
  return impl_->shared.Marked(hwqdrv::LocationKey(at));
}

void HwqDriver::SetGrantLimit(uint32_t max_length) {
  impl_->shared.Store(impl_->shared.layout().grant_limit, max_length);
}

void HwqDriver::FailPciRequests(int32_t count) {
  std::atomic_ref<int32_t>(impl_->shared.layout().pci_failures).store(count < 0 ? -1 : count);
}

void HwqDriver::RaiseInterrupt(const PciLocation& at) {
  impl_->shared.RaiseInterrupt(hwqdrv::LocationKey(at));
}

void HwqDriver::RefuseStart(bool refuse) {
  impl_->shared.Store(impl_->shared.layout().refuse_start, refuse ? 1 : 0);
}

uint64_t HwqDriver::RequestCount(uint32_t code) {
  return std::atomic_ref<uint64_t>(impl_->shared.layout().requests[CounterIndex(code)]).load();
}

void HwqDriver::ResetRequestCounts() {
  for (auto& counter : impl_->shared.layout().requests) std::atomic_ref<uint64_t>(counter).store(0);
}

bool HwqDriver::DebugSwitch() {
  return impl_->shared.Load(impl_->shared.layout().debug_switch) != 0;
}

std::vector<std::string> HwqDriver::DebugLog() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return {impl_->debug_log.begin(), impl_->debug_log.end()};
}

}  // namespace sim
