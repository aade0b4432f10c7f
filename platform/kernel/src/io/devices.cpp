// Device objects and their names: IoCreateDevice (with an SDDL descriptor checked against every
// opener), symbolic links in the machine's device namespace, device stacks.
#include <cstdlib>
#include <cstring>

#include "io_internal.h"
#include "sim/machine/devices.h"
#include "winerror.h"

namespace winkernel {

// Creates, names, stacks and deletes device objects, and carries user opens and I/O to them. Each
// DEVICE_OBJECT is paired with a DeviceRecord, reached through DeviceObjectExtension, that holds
// its access rights, open count and delete mark. A named device is registered in the namespace as
// a KernelNamespaceDevice; opening it goes through OpenDevice and yields a KernelNamespaceFile,
// whose calls become kernel requests. Deleting a device removes its name at once, but its memory
// goes when it is both deleted and without opens, whichever comes last.
DeviceRecord* RecordOf(PDEVICE_OBJECT device) {
  return device ? static_cast<DeviceRecord*>(device->DeviceObjectExtension) : nullptr;
}
// The DRIVER_OBJECT is a member of DriverRecord, so this holds just for driver objects that live
// inside one.
DriverRecord* RecordOf(PDRIVER_OBJECT driver) {
  return driver ? CONTAINING_RECORD(driver, DriverRecord, object) : nullptr;
}

sim::DeviceNamespace& Names() { return Kernel::Current().names(); }

// Gives the device itself when nothing is attached to it, and null for null.
PDEVICE_OBJECT TopOfStack(PDEVICE_OBJECT device) {
  while (device && device->AttachedDevice) device = device->AttachedDevice;
  return device;
}

namespace {

// An entry's rights: two-letter generic and file rights ("GA", "GRGW", "FR") or a number.
bool ParseRights(const std::u16string& text, uint8_t* rights) {
  *rights = 0;
  // A numeric mask is reduced to the same read, write and execute bits an opener's request is:
  // "0x120089" has bits 0x1 and 0x8 set and none of the write or execute bits, so it gives read.
  if (text.rfind(u"0x", 0) == 0 || text.rfind(u"0X", 0) == 0) {
    uint32_t mask = 0;
    for (size_t i = 2; i < text.size(); ++i) {
      char16_t c = text[i];
      int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                  : c >= u'a' && c <= u'f' ? c - u'a' + 10
                  : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                           : -1;
      // Stops at eight digits after the prefix, so the mask cannot overflow 32 bits.
      if (digit < 0 || i >= 10) return false;
      mask = mask << 4 | static_cast<uint32_t>(digit);
    }
    *rights = RightsNeededFor(mask);
    // A bare "0x" is refused.
    return text.size() > 2;
  }
  // Codes are read in pairs, "GRGW" as GR then GW, so an odd length cannot be valid.
  if (text.empty() || text.size() % 2) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    std::u16string r = text.substr(i, 2);
    if (r == u"GA" || r == u"FA") *rights |= kRightAll;
    else if (r == u"GR" || r == u"FR") *rights |= kRightRead;
    else if (r == u"GW" || r == u"FW") *rights |= kRightWrite;
    else if (r == u"GX" || r == u"FX") *rights |= kRightExecute;
    else return false;
  }
  return true;
}

// "(A;;GA;;;SY)" entries after "D:P": the rights each SID is given.
bool ParseAce(const std::u16string& ace, DeviceAccess* access) {
  // fields: type;flags;rights;object;inherit;sid
  std::vector<std::u16string> fields;
  size_t start = 0;
  // Runs one step past the end so the last field, which has no semicolon after it, is stored too:
  // "A;;GA;;;SY" gives six fields, three of them empty.
  for (size_t i = 0; i <= ace.size(); ++i)
    if (i == ace.size() || ace[i] == u';') {
      fields.push_back(ace.substr(start, i - start));
      start = i + 1;
    }
  // Just allow entries are taken; a deny entry makes the whole descriptor invalid. The flags,
  // object and inherit fields are not looked at.
  if (fields.size() != 6 || fields[0] != u"A") return false;
  uint8_t rights = 0;
  if (!ParseRights(fields[2], &rights)) return false;
  const std::u16string& sid = fields[5];
  // Rights add up over several entries for one SID. RC, LS and NS are accepted but grant nothing,
  // as AccessAllows has no account for them.
  if (sid == u"SY") access->system |= rights;
  else if (sid == u"BA") access->administrators |= rights;
  else if (sid == u"WD") access->everyone |= rights;
  else if (sid == u"BU" || sid == u"AU" || sid == u"IU") access->users |= rights;
  else if (sid != u"RC" && sid != u"LS" && sid != u"NS") return false;
  return true;
}

}  // namespace

// Folds an access mask into the three rights used here. GENERIC_ALL (0x10000000) is in each of the
// three tests, so it needs them all; 0xC0000000 needs read and write. ParseRights uses it for
// numeric entries and AccessAllows for requests, so both sides are folded alike.
uint8_t RightsNeededFor(uint32_t desired_access) {
  uint8_t needed = 0;
  // FILE_READ_ATTRIBUTES, READ_CONTROL and SYNCHRONIZE come with every right.
  if (desired_access & (0x80000000u | 0x10000000u | 0x1 | 0x8))
    needed |= kRightRead;  // GENERIC_READ, GENERIC_ALL, FILE_READ_DATA, FILE_READ_EA
  if (desired_access & (0x40000000u | 0x10000000u | 0x2 | 0x4 | 0x10 | 0x100 | 0x10000 |
                        0x40000 | 0x80000))
    needed |= kRightWrite;  // GENERIC_WRITE, file writes, DELETE, WRITE_DAC, WRITE_OWNER
  if (desired_access & (0x20000000u | 0x10000000u | 0x20))
    needed |= kRightExecute;  // GENERIC_EXECUTE, GENERIC_ALL, FILE_EXECUTE
  return needed;
}

// The result is restricted even when parsing fails, and may hold the entries read so far, so
// callers must check valid. "D:P" with no entries is valid and lets nobody open the device.
DeviceAccess ParseSddl(const std::u16string& sddl, bool* valid) {
  DeviceAccess access;
  access.restricted = true;
  *valid = false;
  if (sddl.rfind(u"D:P", 0) != 0) return access;
  size_t i = 3;
  while (i < sddl.size()) {
    if (sddl[i] != u'(') return access;
    size_t close = sddl.find(u')', i);
    if (close == std::u16string::npos) return access;
    if (!ParseAce(sddl.substr(i + 1, close - i - 1), &access)) return access;
    // The next entry must start right here; a space or any other character between entries makes
    // the descriptor invalid.
    i = close + 1;
  }
  *valid = true;
  return access;
}

bool AccessAllows(const DeviceAccess& access, sim::Account account, uint32_t desired_access) {
  if (!access.restricted) return true;
  // The rights of every group the account is a member of.
  uint8_t granted = access.everyone;
  // An administrator also gets the users' rights, while a filtered administrator gets no more than
  // a user. The system account does not get the administrators' or users' rights.
  switch (account) {
    case sim::Account::kSystem:
      granted |= access.system;
      break;
    case sim::Account::kAdministrator:
      granted |= access.administrators | access.users;
      break;
    case sim::Account::kUser:
    case sim::Account::kFilteredAdministrator:
      granted |= access.users;
      break;
  }
  const uint8_t needed = RightsNeededFor(desired_access);
  // An account with no rights is refused even when its request needs none. With
  // "D:P(A;;GA;;;SY)(A;;GR;;;BU)", a user asking for GENERIC_READ passes, but GENERIC_READ with
  // GENERIC_WRITE leaves write ungranted and fails.
  return granted != 0 && (needed & ~granted) == 0;
}

// A device of the kernel as the machine's device namespace sees it.
class KernelNamespaceDevice : public sim::Device {
 public:
  explicit KernelNamespaceDevice(PDEVICE_OBJECT device) : device_(device) {}
  uint32_t Open(const sim::DeviceOpenRequest& request,
                std::shared_ptr<sim::DeviceFile>* file) override;
  PDEVICE_OBJECT device() const { return device_; }

 private:
  // Not owned and not counted as an open; IoDeleteDevice unregisters the name before the memory
  // can go.
  PDEVICE_OBJECT device_;
};

namespace {

class KernelNamespaceFile : public sim::DeviceFile {
 public:
  // The calls a user makes on the file reach the kernel of its device.
  KernelNamespaceFile(PFILE_OBJECT file, Kernel* kernel) : file_(file), kernel_(kernel) {}
  ~KernelNamespaceFile() override { Close(); }

  uint32_t IoControl(uint32_t code, void* in, uint32_t in_length, void* out, uint32_t out_length,
                     uint32_t* returned) override {
    // Binds the device's kernel to the call, since kernel code finds its state through
    // Kernel::Current().
    KernelScope bound(kernel_);
    return Wait(
        [&](auto done) { return SendIoControl(file_, code, in, in_length, out, out_length, done); },
        returned);
  }
  uint32_t IoControlOverlapped(uint32_t code, void* in, uint32_t in_length, void* out,
                               uint32_t out_length, uint32_t* returned, sim::IoDone done) override {
    KernelScope bound(kernel_);
    *returned = 0;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    NTSTATUS status = SendIoControl(file_, code, in, in_length, out, out_length,
                                    [done, finished](NTSTATUS s, ULONG_PTR n) {
                                      // Lets the first end alone reach the caller's done.
                                      if (finished->exchange(true)) return;
                                      done(Win32ErrorOf(s), static_cast<uint32_t>(n));
                                    });
    return status == STATUS_PENDING ? ERROR_IO_PENDING : Win32ErrorOf(status);
  }
  uint32_t Read(void* buffer, uint32_t length, uint32_t* done) override {
    KernelScope bound(kernel_);
    return Wait([&](auto d) { return SendReadWrite(file_, IRP_MJ_READ, buffer, length, d); }, done);
  }
  uint32_t Write(const void* buffer, uint32_t length, uint32_t* done) override {
    KernelScope bound(kernel_);
    return Wait(
        [&](auto d) {
          // Reads and writes share one sender that takes a non-const buffer; the major code gives
          // the direction.
          return SendReadWrite(file_, IRP_MJ_WRITE, const_cast<void*>(buffer), length, d);
        },
        done);
  }
  // Overlapped reads and writes pend as device control does (the caller's buffer lives until the
  // end).
  uint32_t ReadOverlapped(void* buffer, uint32_t length, uint32_t* done,
                          sim::IoDone on_end) override {
    KernelScope bound(kernel_);
    return Start([&](auto d) { return SendReadWrite(file_, IRP_MJ_READ, buffer, length, d); }, done,
                 on_end);
  }
  uint32_t WriteOverlapped(const void* buffer, uint32_t length, uint32_t* done,
                           sim::IoDone on_end) override {
    KernelScope bound(kernel_);
    return Start(
        [&](auto d) {
          return SendReadWrite(file_, IRP_MJ_WRITE, const_cast<void*>(buffer), length, d);
        },
        done, on_end);
  }
  // CancelIo: the requests the calling thread made.
  void CancelPending() override {
    KernelScope bound(kernel_);
    CancelFileRequests(file_, RequestingThreadId());
  }
  void Close() override {
    KernelScope bound(kernel_);
    if (file_) CloseFile(file_);
    // Makes a second Close, such as the destructor's after an explicit one, do nothing.
    file_ = nullptr;
  }

 private:
  template <class Send>
  uint32_t Wait(Send send, uint32_t* returned) {
    struct Result {
      bool done = false;
      NTSTATUS status = 0;
      ULONG_PTR information = 0;
    };
    // Shared by the waiter and the callback, so it lives until the later of the two lets go.
    auto result = std::make_shared<Result>();
    // The status returned by send is not looked at, so the sender must call this for every
    // request, including one that fails at once.
    send([result](NTSTATUS s, ULONG_PTR n) {
      std::lock_guard<std::mutex> lock(sim::WaitMutex());
      result->status = s;
      result->information = n;
      result->done = true;
      sim::NotifyWaitersLocked(result.get());
    });
    // Taken after send, because the callback may run inside send on this thread and locks the same
    // non-recursive mutex.
    std::unique_lock<std::mutex> lock(sim::WaitMutex());
    while (!result->done) sim::WaitForChange(lock, sim::kNoDeadline, result.get());
    *returned = static_cast<uint32_t>(result->information);
    return Win32ErrorOf(result->status);
  }
  // A request that may pend: ERROR_IO_PENDING and `on_end` later, or its answer now.
  template <class Send>
  uint32_t Start(Send send, uint32_t* returned, sim::IoDone on_end) {
    struct Early {
      bool pended = false;  // the sender has answered STATUS_PENDING; later ends go to on_end
      bool done = false;
      NTSTATUS status = 0;
      ULONG_PTR information = 0;
    };
    // On the heap because the callback may run long after Start has returned.
    auto early = std::make_shared<Early>();
    auto mutex = std::make_shared<std::mutex>();
    NTSTATUS status = send([early, mutex, on_end](NTSTATUS s, ULONG_PTR n) {
      {
        std::lock_guard<std::mutex> lock(*mutex);
        // An end that comes before Start has settled its answer is just recorded, and Start
        // returns it directly without calling on_end.
        if (!early->pended) {
          early->done = true;
          early->status = s;
          early->information = n;
          return;
        }
      }
      on_end(Win32ErrorOf(s), static_cast<uint32_t>(n));
    });
    // Decides the race with the callback. If send answers STATUS_PENDING but the request ends with
    // 16 bytes before this lock, the caller gets 16 and the final status now; if it ends later,
    // pended is set and on_end gets them. Either way the result is reported once.
    std::lock_guard<std::mutex> lock(*mutex);
    if (early->done || status != STATUS_PENDING) {
      *returned = static_cast<uint32_t>(early->done ? early->information : 0);
      return Win32ErrorOf(early->done ? early->status : status);
    }
    early->pended = true;
    *returned = 0;
    return ERROR_IO_PENDING;
  }
  PFILE_OBJECT file_;
  Kernel* kernel_;
};

}  // namespace

uint32_t KernelNamespaceDevice::Open(const sim::DeviceOpenRequest& request,
                                     std::shared_ptr<sim::DeviceFile>* file) {
  Kernel* kernel = RecordOf(device_)->kernel;
  KernelScope bound(kernel);
  PFILE_OBJECT object = nullptr;
  NTSTATUS status = OpenDevice(device_, request.account, request.process_id,
                               request.desired_access, request.remainder, &object);
  // On failure *file is left untouched.
  if (!NT_SUCCESS(status)) return Win32ErrorOf(status);
  *file = std::make_shared<KernelNamespaceFile>(object, kernel);
  return ERROR_SUCCESS;
}

namespace {

void FreeDeviceObject(PDEVICE_OBJECT device) {
  DeviceRecord* record = RecordOf(device);
  // Read before the record is deleted, as it is needed once the device is gone.
  DriverRecord* driver = record->driver;
  std::free(device->DeviceExtension);
  delete record;
  std::free(device);
  // Must come last: dropping the last device of a stopped driver unloads its image and deletes its
  // record.
  if (driver) ReleaseDeviceReference(driver);
}

}  // namespace

void DropOpen(PDEVICE_OBJECT device) {
  DeviceRecord* record = RecordOf(device);
  bool last;
  {
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    // The count and the delete mark are tested under the mutex IoDeleteDevice uses, so exactly one
    // side frees the device. With two files open on a deleted device, the first close leaves 1 and
    // the second reaches 0 and frees it.
    last = --record->opens == 0 && record->deleted;
  }
  // Done outside the lock, since freeing may go on to unload the driver image.
  if (last) FreeDeviceObject(device);
}

// Gives null when the name does not resolve or belongs to a device that is not the kernel's. No
// reference is taken on the result.
PDEVICE_OBJECT FindDevice(const std::u16string& name, std::u16string* remainder) {
  auto device =
      std::dynamic_pointer_cast<KernelNamespaceDevice>(winkernel::Names().Resolve(name, remainder));
  return device ? device->device() : nullptr;
}

namespace {

// Common body of both create calls. A null sddl leaves the record's default access in place; a
// given one must parse or creation fails.
NTSTATUS CreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize,
                      PUNICODE_STRING DeviceName, DEVICE_TYPE DeviceType,
                      ULONG DeviceCharacteristics, BOOLEAN Exclusive, const std::u16string* sddl,
                      PDEVICE_OBJECT* DeviceObject) {
  RequireIrqlAtMost(PASSIVE_LEVEL, "IoCreateDevice");
  NTSTATUS injected;
  if (Injected("IoCreateDevice", &injected)) return injected;
  *DeviceObject = nullptr;
  // Owned by the unique_ptr so the refusals below free it; nothing else is allocated until they
  // have passed.
  auto record = std::make_unique<DeviceRecord>();
  if (sddl) {
    bool valid = false;
    record->access = ParseSddl(*sddl, &valid);
    if (!valid) return STATUS_INVALID_PARAMETER;
  }
  std::u16string name = ToU16(DeviceName);
  // An unnamed device skips these checks and is never registered, so it cannot be found by name.
  if (!name.empty()) {
    if (name.rfind(u"\\Device\\", 0) != 0) return STATUS_OBJECT_NAME_INVALID;
    if (winkernel::Names().Resolve(name)) return STATUS_OBJECT_NAME_COLLISION;
  }
  // The extension starts zeroed; a size of 0 leaves DeviceExtension null.
  void* extension = DeviceExtensionSize ? std::calloc(1, DeviceExtensionSize) : nullptr;
  auto* device = static_cast<PDEVICE_OBJECT>(std::calloc(1, sizeof(DEVICE_OBJECT)));
  device->Type = 3;
  device->Size = sizeof(DEVICE_OBJECT);
  device->ReferenceCount = 0;
  device->DriverObject = DriverObject;
  device->DeviceExtension = extension;
  device->DeviceType = DeviceType;
  device->Characteristics = DeviceCharacteristics;
  device->Flags = DO_DEVICE_INITIALIZING | (Exclusive ? DO_EXCLUSIVE : 0);
  device->StackSize = 1;
  record->object = device;
  record->driver = RecordOf(DriverObject);
  // Keeps the driver's image loaded until FreeDeviceObject gives this reference back.
  if (record->driver) AddDeviceReference(record->driver);
  record->name = name;
  record->kernel = &Kernel::Current();
  record->exclusive = Exclusive;
  // Ownership passes to the device object, and RecordOf works on it from here on.
  device->DeviceObjectExtension = record.release();
  // New devices go to the front, so the driver's list runs from newest to oldest.
  device->NextDevice = DriverObject->DeviceObject;
  DriverObject->DeviceObject = device;
  // Comes after the record and the list are complete, as opens can arrive through the name from
  // now on.
  if (!name.empty()) Names().Register(name, std::make_shared<KernelNamespaceDevice>(device));
  *DeviceObject = device;
  return STATUS_SUCCESS;
}

}  // namespace

}  // namespace winkernel

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize,
                        PUNICODE_STRING DeviceName, DEVICE_TYPE DeviceType,
                        ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                        PDEVICE_OBJECT* DeviceObject) {
  return winkernel::CreateDevice(DriverObject, DeviceExtensionSize, DeviceName, DeviceType,
                                 DeviceCharacteristics, Exclusive, nullptr, DeviceObject);
}

NTSTATUS IoCreateDeviceSecure(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize,
                              PUNICODE_STRING DeviceName, DEVICE_TYPE DeviceType,
                              ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                              PCUNICODE_STRING DefaultSDDLString, const GUID*,
                              PDEVICE_OBJECT* DeviceObject) {
  std::u16string sddl = winkernel::ToU16(DefaultSDDLString);
  // The descriptor is always passed here, so text that ParseSddl rejects gives
  // STATUS_INVALID_PARAMETER. The GUID argument is not used.
  return winkernel::CreateDevice(DriverObject, DeviceExtensionSize, DeviceName, DeviceType,
                                 DeviceCharacteristics, Exclusive, &sddl, DeviceObject);
}

void IoDeleteDevice(PDEVICE_OBJECT DeviceObject) {
  auto* record = winkernel::RecordOf(DeviceObject);
  // A null device stops here as well.
  if (!record || record->deleted)
    winkernel::VerifierStop(0xC4, "IoDeleteDevice: device deleted twice");
  // The name goes first, so no new open finds the device by it; it is removed from the kernel that
  // created it, not the current one.
  if (!record->name.empty()) record->kernel->names().Unregister(winkernel::ToUtf8(record->name));
  // Walks the links rather than the devices, so the head needs no special case. Deleting B from C,
  // B, A stops at C's NextDevice and sets it to A.
  PDEVICE_OBJECT* link = &DeviceObject->DriverObject->DeviceObject;
  while (*link && *link != DeviceObject) link = &(*link)->NextDevice;
  if (*link) *link = DeviceObject->NextDevice;
  // The memory stays while files are open on it; the last close frees it.
  bool unused;
  {
    // Marking and counting in one step pairs with DropOpen: with files open, the last close does
    // the freeing instead.
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    record->deleted = true;
    unused = record->opens == 0;
  }
  if (unused) winkernel::FreeDeviceObject(DeviceObject);
}

NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING SymbolicLinkName, PUNICODE_STRING DeviceName) {
  NTSTATUS injected;
  if (winkernel::Injected("IoCreateSymbolicLink", &injected)) return injected;
  std::string link = winkernel::ToUtf8(SymbolicLinkName), target = winkernel::ToUtf8(DeviceName);
  if (link.empty() || target.empty()) return STATUS_OBJECT_NAME_INVALID;
  // The link's own name must be free; the target is not looked up here.
  if (winkernel::Names().Exists(link)) return STATUS_OBJECT_NAME_COLLISION;
  winkernel::Names().CreateLink(link, target);
  return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING SymbolicLinkName) {
  std::string link = winkernel::ToUtf8(SymbolicLinkName);
  // Deleting a link that is not there is an error to the caller, not a no-op.
  if (!winkernel::Names().Exists(link)) return STATUS_OBJECT_NAME_NOT_FOUND;
  winkernel::Names().DeleteLink(link);
  return STATUS_SUCCESS;
}

// Attaches above the current top of the stack, not directly to TargetDevice, and returns the
// device it landed on, the one to pass to IoDetachDevice. TargetDevice must not be null.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice,
                                           PDEVICE_OBJECT TargetDevice) {
  PDEVICE_OBJECT top = winkernel::TopOfStack(TargetDevice);
  top->AttachedDevice = SourceDevice;
  // One more than the device below: a bottom device has 1, the first one attached 2, the next 3.
  SourceDevice->StackSize = static_cast<CCHAR>(top->StackSize + 1);
  auto* record = winkernel::RecordOf(SourceDevice);
  record->attached_to = top;
  // The whole stack shares the device node of the device it was built on.
  record->devnode = winkernel::RecordOf(TargetDevice)->devnode;
  return top;
}

// Takes the lower device, not the one being removed, and clears the link on both sides; with
// nothing attached it changes nothing.
void IoDetachDevice(PDEVICE_OBJECT TargetDevice) {
  if (TargetDevice->AttachedDevice)
    winkernel::RecordOf(TargetDevice->AttachedDevice)->attached_to = nullptr;
  TargetDevice->AttachedDevice = nullptr;
}

// The caller owns the reference on the returned device and must drop it.
PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT DeviceObject) {
  PDEVICE_OBJECT top = winkernel::TopOfStack(DeviceObject);
  ObfReferenceObject(top);
  return top;
}

// Gives the top of the stack over the opened device, so attached filters come first; unlike the
// call above it takes no reference.
PDEVICE_OBJECT IoGetRelatedDeviceObject(PFILE_OBJECT FileObject) {
  return winkernel::TopOfStack(FileObject->DeviceObject);
}
