// The video port driver's own records: one per miniport driver (its initialisation data) and
// one per adapter (the miniport's device extension, its PCI function, configuration information,
// claimed ranges, mapped windows, interrupt context and DPC), shared by the port's source files.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/hw/pci_bus.h"
#include "video.h"

namespace winvideo {

struct VpDriver {
  PDRIVER_OBJECT object = nullptr;
  VIDEO_HW_INITIALIZATION_DATA init{};
  PVOID hw_context = nullptr;
  std::u16string registry_path;
  std::u16string service;
  ULONG adapters = 0;
};

struct VpDevice {
  VpDriver* driver = nullptr;
  PDEVICE_OBJECT self = nullptr;
  PDEVICE_OBJECT lower = nullptr;
  ULONG number = 0;  // \Device\Video<number>
  std::u16string link;  // \DosDevices\DISPLAY<number + 1>
  bool has_function = false;
  sim::PciLocation function{};
  std::vector<VIDEO_ACCESS_RANGE> resources;  // what the adapter was given, in BAR order
  std::vector<VIDEO_ACCESS_RANGE> claimed;
  VIDEO_PORT_CONFIG_INFO config{};
  bool found = false, initialized = false;
  // Secondary displays (VideoPortCreateSecondaryDisplay) of this adapter, and the primary of one.
  std::vector<VpDevice*> secondaries;
  VpDevice* primary = nullptr;
  // Requests reach HwStartIO one at a time, under the device lock (VideoPortAcquireDeviceLock
  // takes it too, also from within a request).
  std::recursive_mutex request_lock;
  // The interrupt: HwInterrupt is the service routine of an interrupt object on the adapter's
  // line, at device IRQL; VideoPortSynchronizeExecution synchronises through that object, or
  // through interrupt_lock while none is connected.
  PKINTERRUPT interrupt = nullptr;
  std::mutex interrupt_lock;
  std::atomic<ULONG> interrupts_taken{0};
  // Set as the adapter stops: the routine no longer calls HwInterrupt (nor queues its DPC), so
  // that the DPC can end before the interrupt object goes.
  std::atomic<bool> interrupt_stopping{false};
  // The DPC a miniport queues: routine, context and the queued mark change together under
  // dpc_lock, so that a second queueing cannot replace the routine of one still pending.
  KDPC dpc{};
  std::mutex dpc_lock;
  bool dpc_queued = false;
  PMINIPORT_DPC_ROUTINE dpc_routine = nullptr;
  PVOID dpc_context = nullptr;
  // Children the last enumeration found (VideoPortEnumerateChildren, start).
  struct Child {
    ULONG index = 0;
    VIDEO_CHILD_TYPE type = Other;
    ULONG uid = 0;
    std::vector<uint8_t> descriptor;
  };
  std::vector<Child> children;
  ULONG enumerations = 0;
  // Mappings handed out by VideoPortMapMemory and not yet released (tests read it).
  std::atomic<long> caller_mappings{0};
  VIDEO_POWER_STATE power = VideoPowerOn;
  // Bug-check callbacks the miniport registered, by bug-check code.
  struct Bugcheck {
    ULONG code = 0;
    PVIDEO_BUGCHECK_CALLBACK callback = nullptr;
    ULONG size = 0;
  };
  std::vector<Bugcheck> bugchecks;
  // Ports a virtual DOS machine reaches directly (the rest of the emulator entries' ports trap).
  std::vector<VIDEO_ACCESS_RANGE> direct_ports;
  // Ranges listed but not visible: they trap even inside a visible range.
  std::vector<VIDEO_ACCESS_RANGE> trapped_ports;
  // The miniport's device extension (zeroed before HwFindAdapter).
  std::vector<uint8_t> hw_extension;
  PVOID HwExtension() { return hw_extension.data(); }
};

// The adapter whose device extension this is, or null.
VpDevice* FindAdapter(PVOID hw_extension);
// The device level at which a miniport's interrupt routine and synchronised routines run.
constexpr KIRQL kVideoDeviceIrql = 5;
// Gives up the ranges an adapter claimed (it is going).
void ReleaseAccessRanges(VpDevice* device);
// Asks the miniport for its children again (index 0 with the adapter's id, then 1, 2, ...).
void EnumerateChildren(VpDevice* device);
// Power of the adapter (hw_id DISPLAY_ADAPTER_HW_ID) or a child: the miniport's get, then set.
VP_STATUS SetPower(VpDevice* device, ULONG hw_id, VIDEO_POWER_STATE state);
// An interface another component asks of the adapter (IRP_MN_QUERY_INTERFACE).
NTSTATUS QueryMiniportInterface(VpDevice* device, PIO_STACK_LOCATION stack);
// Common buffers and AGP reservations the adapter still holds (it is going).
void ReleaseDmaMemory(VpDevice* device);
// All adapters (for bug checks and the machine's questions).
std::vector<VpDevice*> Adapters();
// The services a miniport looks up by name (ConfigInfo.VideoPortGetProcAddress).
PVOID VpGetProcAddress(PVOID hw_extension, PUCHAR name);

}  // namespace winvideo
