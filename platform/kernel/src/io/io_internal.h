// The I/O manager's records behind driver, device and file objects and requests.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel_internal.h"
#include "sim/machine/identity.h"

namespace winkernel {

struct DriverRecord {
  DRIVER_OBJECT object{};
  DRIVER_EXTENSION extension{};
  std::u16string name;          // "\Driver\<service>"
  std::u16string service;       // the service's name
  std::u16string registry_path;  // "\Registry\Machine\System\CurrentControlSet\Services\<service>"
  std::string image;            // host path of the loaded image (empty: built into the caller)
  void* module = nullptr;       // dlopen handle
  PVOID framework = nullptr;    // the driver framework's record of the driver, when it uses one
  int running_work = 0;         // its work items queued or running (guarded by sim::WaitMutex())
  int dispatching = 0;  // callers' requests inside its dispatch routines (sim::WaitMutex())
  // Device objects that still exist, deleted ones kept by open files included, and whether its
  // service has stopped: the image stays loaded until both let go (guarded by the loader).
  int devices = 0;
  bool unloaded = false;
};

// A device object of the driver came or went for good; the last one of a stopped driver unloads
// its image.
void AddDeviceReference(DriverRecord* driver);
void ReleaseDeviceReference(DriverRecord* driver);

// Who may open a device, and for what: parsed from its SDDL descriptor. Rights are kept as the
// generic ones they amount to (kRightRead | kRightWrite | kRightExecute).
enum : uint8_t { kRightRead = 1, kRightWrite = 2, kRightExecute = 4, kRightAll = 7 };
struct DeviceAccess {
  bool restricted = false;  // false: everyone (no descriptor)
  uint8_t system = 0, administrators = 0, everyone = 0, users = 0;
};
DeviceAccess ParseSddl(const std::u16string& sddl, bool* valid);
// The rights an access mask asks for.
uint8_t RightsNeededFor(uint32_t desired_access);
// Whether the account may open the device with the access mask it asks for.
bool AccessAllows(const DeviceAccess& access, sim::Account account, uint32_t desired_access);

struct DeviceRecord {
  PDEVICE_OBJECT object = nullptr;
  DriverRecord* driver = nullptr;
  std::u16string name;  // native name, empty when unnamed
  Kernel* kernel = nullptr;  // the kernel it belongs to (its name lives in that one's namespace)
  DeviceAccess access;
  bool exclusive = false;
  int opens = 0;         // guarded by sim::WaitMutex(), as is `deleted`
  std::atomic<bool> deleted{false};
  PDEVICE_OBJECT attached_to = nullptr;  // the device below in its stack
  PVOID devnode = nullptr;               // the Plug and Play device node of a stack's PDO
};

struct FileRecord {
  FILE_OBJECT object{};
  std::atomic<int> references{1};
  sim::Account account = sim::Account::kSystem;
  uint32_t process_id = 0;
  std::mutex mutex;
  std::vector<PIRP> pending;  // requests sent on this file and not yet completed
  // While a cancellation walks `pending`, completed requests are freed only after it.
  int cancelling = 0;
  std::vector<PIRP> held;
  bool closed = false;        // cleanup and close were sent
};

// The I/O manager's bookkeeping of one request.
struct IrpRecord {
  bool completed = false;
  bool kernel_owned = true;  // built by the I/O manager for a caller: freed after completion
  PFILE_OBJECT file = nullptr;
  uint32_t thread = 0;  // the thread that made a caller's request (CancelIo cancels its own)
  // Called once the request has completed through every stack location.
  std::function<void(PIRP)> on_complete;
};

DeviceRecord* RecordOf(PDEVICE_OBJECT device);
FileRecord* RecordOf(PFILE_OBJECT file);
IrpRecord* RecordOf(PIRP irp);
DriverRecord* RecordOf(PDRIVER_OBJECT driver);
PDEVICE_OBJECT TopOfStack(PDEVICE_OBJECT device);
// The Plug and Play instance id of the device's stack ("ROOT\SYSTEM\0000"), or "" for none.
std::string DeviceInstanceIdOf(PDEVICE_OBJECT device);
// The device namespace of the calling thread's kernel.
sim::DeviceNamespace& Names();

// Opens a device for a caller: security check, a file object, IRP_MJ_CREATE. NTSTATUS.
NTSTATUS OpenDevice(PDEVICE_OBJECT device, sim::Account account, uint32_t process_id,
                    uint32_t desired_access, const std::u16string& remainder,
                    PFILE_OBJECT* file);
// Cleanup and close of an opened file (its pending requests are cancelled first).
void CloseFile(PFILE_OBJECT file);
// A request on an open file; `done` runs once it completes (also when it completes at once).
// Returns the status of the call (STATUS_PENDING while it runs on).
NTSTATUS SendIoControl(PFILE_OBJECT file, ULONG code, void* in, ULONG in_length, void* out,
                       ULONG out_length, std::function<void(NTSTATUS, ULONG_PTR)> done);
NTSTATUS SendReadWrite(PFILE_OBJECT file, UCHAR major, void* buffer, ULONG length,
                       std::function<void(NTSTATUS, ULONG_PTR)> done);
// Cancels the file's pending requests: those `thread` made, or all (0).
void CancelFileRequests(PFILE_OBJECT file, uint32_t thread = 0);
// Frees a file object whose last reference went.
void ReleaseFile(PFILE_OBJECT file);
// A file on the device has gone: a deleted device's memory goes with its last file.
void DropOpen(PDEVICE_OBJECT device);
// The kernel device behind a name of the machine's device namespace (links followed), or null.
PDEVICE_OBJECT FindDevice(const std::u16string& name, std::u16string* remainder = nullptr);

// The loader: a driver image (host path) loaded and started, answering a Win32 error; a loaded
// driver stopped and unloaded (by image file name); the file names of the loaded images.
uint32_t StartDriverImage(const std::string& host_path);
void StopDriverImage(const std::string& image_file_name);
std::vector<std::string> LoadedDriverImages();
// A control of the kernel that another process of the machine sends
// (sim/machine/kernel_controls.h): its words, each ended by a newline; the answer's data. Forgets
// the PSHED plug-in registration whose callbacks lie in this image (it unloads).
void PshedForgetPluginOf(const std::string& image);
NTSTATUS RunKernelControl(const std::string& text, std::string* data);

// Sends a request and waits for it.
NTSTATUS CallAndWait(PDEVICE_OBJECT device, PIRP irp);

uint32_t Win32ErrorOf(NTSTATUS status);

// An object of a user process that a driver referenced by one of the process's handles (an
// event): set through that process, let go when the reference goes.
class UserObjectReference {
 public:
  virtual ~UserObjectReference() = default;
  virtual void Signal() = 0;
};
// How the kernel reaches the handle table of the process whose request the calling thread serves
// (the kernel host's connection to it); without one, this process's own table.
class UserHandleLink {
 public:
  virtual ~UserHandleLink() = default;
  // An NTSTATUS (sim/machine/user_objects.h), and the reference on success.
  virtual NTSTATUS Reference(uint64_t handle, const std::string& type, uint32_t access,
                             std::unique_ptr<UserObjectReference>* reference) = 0;
};
class UserHandleScope {
 public:
  explicit UserHandleScope(UserHandleLink* link);
  ~UserHandleScope();
  UserHandleScope(const UserHandleScope&) = delete;
  UserHandleScope& operator=(const UserHandleScope&) = delete;

 private:
  UserHandleLink* previous_;
};
// Sets a user event referenced by a driver (an event whose Header.Absolute holds the mark).
constexpr UCHAR kUserEventMark = 0x55;
void SignalUserEvent(PKEVENT event);

// Kernel handles (ZwCreateFile, ZwCreateEvent): objects by handle.
HANDLE InsertHandle(PVOID object, int kind);
PVOID LookupHandle(HANDLE handle, int kind);
enum { kHandleFile = 1, kHandleEvent = 2, kHandleKey = 3, kHandleThread = 4, kHandleSection = 5 };
// Kernel handles have the top bits set.
constexpr uintptr_t kKernelHandleBits = 0xFFFF800000000000ull;

}  // namespace winkernel
