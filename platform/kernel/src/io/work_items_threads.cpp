// Work items of WDM drivers (run at PASSIVE_LEVEL on a system worker thread, the device kept
// referenced until the routine returns) and system threads.
#include <thread>

#include "io_internal.h"

struct _IO_WORKITEM {
  PDEVICE_OBJECT device;
  std::atomic<int> queued{0};
};

PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT DeviceObject) {
  if (winkernel::Injected("IoAllocateWorkItem", nullptr)) return nullptr;
  auto* item = new _IO_WORKITEM;
  item->device = DeviceObject;
  return item;
}

void IoFreeWorkItem(PIO_WORKITEM IoWorkItem) {
  if (IoWorkItem->queued.load())
    winkernel::VerifierStop(0xC4, "IoFreeWorkItem: the work item is still queued");
  delete IoWorkItem;
}

void IoQueueWorkItem(PIO_WORKITEM IoWorkItem, PIO_WORKITEM_ROUTINE WorkerRoutine, WORK_QUEUE_TYPE,
                     PVOID Context) {
  winkernel::RequireIrqlAtMost(DISPATCH_LEVEL, "IoQueueWorkItem");
  if (IoWorkItem->queued.exchange(1))
    winkernel::VerifierStop(0xC4, "IoQueueWorkItem: the work item is queued already");
  ObfReferenceObject(IoWorkItem->device);
  // The driver stays loaded until the routine has returned.
  winkernel::DriverRecord* driver = winkernel::RecordOf(IoWorkItem->device->DriverObject);
  {
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    driver->running_work++;
  }
  winkernel::Kernel::Current().QueueWork([IoWorkItem, WorkerRoutine, Context, driver] {
    PDEVICE_OBJECT device = IoWorkItem->device;
    IoWorkItem->queued.store(0);  // the routine may queue it again or free it
    WorkerRoutine(device, Context);
    ObfDereferenceObject(device);
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    driver->running_work--;
    sim::NotifyWaitersLocked(driver);
  });
}

NTSTATUS PsCreateSystemThread(PHANDLE ThreadHandle, ULONG, POBJECT_ATTRIBUTES, HANDLE, PVOID,
                              PKSTART_ROUTINE StartRoutine, PVOID StartContext) {
  winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "PsCreateSystemThread");
  NTSTATUS injected;
  if (winkernel::Injected("PsCreateSystemThread", &injected)) return injected;
  auto reservation = sim::Clock::ReserveThread();
  winkernel::Kernel* kernel = winkernel::BoundKernel();  // the thread belongs to the same kernel
  std::thread([StartRoutine, StartContext, kernel, r = std::move(reservation)]() mutable {
    sim::Clock::ThreadScope scope(std::move(r));
    winkernel::KernelScope bound(kernel);
    try {
      StartRoutine(StartContext);
    } catch (const sim::ThreadExit&) {
      // PsTerminateSystemThread
    }
  }).detach();
  if (ThreadHandle) *ThreadHandle = winkernel::InsertHandle(nullptr, winkernel::kHandleThread);
  return STATUS_SUCCESS;
}

NTSTATUS PsTerminateSystemThread(NTSTATUS ExitStatus) {
  throw sim::ThreadExit{static_cast<uint32_t>(ExitStatus)};
}
