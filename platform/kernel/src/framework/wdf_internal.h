// The driver framework's objects behind its handles: a common object (parent, children, contexts,
// cleanup), the driver, the device with its PnP and power state, queues, requests, timers and
// work items.
#pragma once
#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "io_internal.h"
#include "wdf.h"

namespace winkernel {

// A recursive lock whose waiters wait as the machine's threads wait (so virtual time runs on while
// a holder sleeps): the synchronisation scope of queues and the serialisation of work items.
class FxLock {
 public:
  void lock();
  void unlock();

 private:
  PVOID owner_ = nullptr;  // guarded by sim::WaitMutex()
  int depth_ = 0;
  int waiting_ = 0;  // threads waiting for it: only they need waking at its release
};

enum class FxType {
  kDriver, kDevice, kQueue, kRequest, kTimer, kWorkItem, kKey, kResList, kWmi, kInterrupt,
  kSpinLock, kWaitLock
};

struct FxObject {
  explicit FxObject(FxType t) : type(t) {}
  virtual ~FxObject() = default;
  FxType type;
  FxObject* parent = nullptr;
  std::vector<FxObject*> children;
  std::vector<std::pair<PCWDF_OBJECT_CONTEXT_TYPE_INFO, std::unique_ptr<char[]>>> contexts;
  PFN_WDF_OBJECT_CONTEXT_CLEANUP cleanup = nullptr;
  PFN_WDF_OBJECT_CONTEXT_DESTROY destroy = nullptr;
  std::atomic<int> references{1};
  bool deleted = false;
};

// Creates an object's contexts and links it under its parent.
void FxInitObject(FxObject* object, const WDF_OBJECT_ATTRIBUTES* attributes,
                  FxObject* default_parent);
// Runs cleanup callbacks (children first) and frees the tree.
void FxDeleteTree(FxObject* object);
FxObject* FxFrom(WDFOBJECT handle);
template <class T>
T* FxAs(void* handle, FxType type, const char* call) {
  auto* o = static_cast<FxObject*>(handle);
  if (!o || o->type != type)
    VerifierStop(0x10D /* WDF_VIOLATION */, std::string(call) + ": invalid handle");
  return static_cast<T*>(o);
}

struct FxDevice;
struct FxQueue;

struct FxDriver : FxObject {
  FxDriver() : FxObject(FxType::kDriver) {}
  PDRIVER_OBJECT wdm = nullptr;
  WDF_DRIVER_CONFIG config{};
  std::u16string registry_path;
  const void* image_base = nullptr;  // where its image is loaded (null: unknown)
};

struct FxResList : FxObject {
  FxResList() : FxObject(FxType::kResList) {}
  std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> descriptors;
};

struct FxInterface {
  GUID type;
  std::vector<uint8_t> image;  // the interface as the driver filled it
};

struct FxDevice : FxObject {
  FxDevice() : FxObject(FxType::kDevice) {}
  FxDriver* driver = nullptr;
  PDEVICE_OBJECT fdo = nullptr;
  PDEVICE_OBJECT pdo = nullptr;
  PDEVICE_OBJECT lower = nullptr;
  WDF_PNPPOWER_EVENT_CALLBACKS pnp{};
  WDF_OBJECT_ATTRIBUTES request_attributes{};
  bool has_request_attributes = false;
  WDF_SYNCHRONIZATION_SCOPE scope = WdfSynchronizationScopeNone;
  bool passive = false;
  FxQueue* default_queue = nullptr;
  std::map<int, FxQueue*> dispatching;  // request type -> queue
  std::vector<std::u16string> links;    // framework links, deleted at removal
  std::vector<FxInterface> interfaces;
  std::vector<std::pair<GUID, std::u16string>> device_interfaces;
  std::atomic<int> static_stop{0};
  bool started = false;
  bool in_d0 = false;
  bool removed = false;
  FxResList raw, translated;
  FxLock serialization;  // automatic serialisation of work items
  std::u16string mof_resource;
};

struct FxRequest;

struct FxQueue : FxObject {
  FxQueue() : FxObject(FxType::kQueue) {}
  FxDevice* device = nullptr;
  WDF_IO_QUEUE_CONFIG config{};
  bool power_managed = true;
  std::deque<FxRequest*> waiting;  // requests the queue holds, in arrival order
  int in_driver = 0;               // delivered to the driver and neither completed nor forwarded
  FxLock callback_lock;  // the queue's synchronisation scope
};

struct FxRequest : FxObject {
  FxRequest() : FxObject(FxType::kRequest) {}
  PIRP irp = nullptr;
  FxQueue* queue = nullptr;   // the queue that holds it or delivered it
  bool in_queue = false;      // held in queue->waiting
  bool delivered = false;     // given to the driver by the queue
  bool completed = false;
  PFN_WDF_REQUEST_CANCEL cancel = nullptr;  // while marked cancelable
  bool cancel_called = false;
  ULONG_PTR information = 0;
};

// The framework's lock over queue state (waiting lists, counters, request ownership).
std::recursive_mutex& FxQueueLock();
// A request enters a queue (dispatched to the driver when the queue is ready).
NTSTATUS FxQueueInsert(FxQueue* queue, FxRequest* request);
// Delivers what waiting requests the queue can take now.
void FxQueueDispatch(FxQueue* queue);
// Cancels every request the queues of a device hold (removal).
void FxPurgeDevice(FxDevice* device, NTSTATUS status);
// Timers and work items of a device stop before it goes.
void FxStopTimer(FxObject* timer);
void FxFlushWorkItem(FxObject* item);
// A device's interrupt objects: connected to the device's interrupt resources (in the order the
// objects were created) and enabled when it enters D0; disabled and disconnected as it leaves.
void FxConnectInterrupts(FxDevice* device);
void FxDisconnectInterrupts(FxDevice* device);

// The framework's dispatch of every major function of a framework driver.
NTSTATUS FxDispatch(PDEVICE_OBJECT device, PIRP irp);
FxDevice* FxDeviceOf(PDEVICE_OBJECT device);

// Registry keys under the machine's registry for a kernel path ("\Registry\Machine\...").
std::string RegistryPathOf(const std::u16string& kernel_path);

// WMI instances registered by framework drivers (queried by the kernel's WMI calls).
NTSTATUS FxQueryWmi(const GUID& guid, std::vector<uint8_t>* data);

}  // namespace winkernel
