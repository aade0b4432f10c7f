// Object references and kernel handles: file objects live while referenced; ZwCreateFile opens a
// device by name for kernel-mode I/O with events and status blocks; IoGetDeviceObjectPointer.
#include <cstring>

#include "sim/machine/user_objects.h"

#include "io_internal.h"

namespace winkernel {

namespace {

// Turns handles and object pointers into counted kernel objects and runs kernel-mode file I/O on
// them. A handle is a number in a per-kernel table; file requests look it up in StartFileRequest
// and go on to SendIoControl or SendReadWrite, whose completion fills the status block and sets
// the events. Handles of a user process take another path, through the calling thread's
// UserHandleLink, and come back as a marked kernel event whose last dereference releases the
// process's own event. The reference calls tell files from devices by the object's leading type
// word.
struct HandleTable : KernelPart {
  std::mutex mutex;
  // Numbers go up in steps of four and are not reused, so a closed handle does not come to name a
  // later object. The first is 4, which InsertHandle returns as 0xFFFF800000000004.
  uintptr_t next = 4;
  std::map<uintptr_t, std::pair<int, PVOID>> objects;
};

HandleTable& Handles() {
  return Kernel::Current().Part<HandleTable>();
}

// Null makes ReferenceUserHandle fall back to this process's own table. Being per thread, it lets
// threads that serve different processes at the same time reach the right one.
thread_local UserHandleLink* tls_user_handles = nullptr;

// This process's own handle table (the kernel runs in the requesting process).
class OwnProcessObject : public UserObjectReference {
 public:
  explicit OwnProcessObject(uint64_t token) : token_(token) {}
  ~OwnProcessObject() override { sim::ReleaseUserObject(token_); }
  void Signal() override { sim::SignalUserObject(token_); }

 private:
  uint64_t token_;
};
class OwnProcessHandles : public UserHandleLink {
 public:
  NTSTATUS Reference(uint64_t handle, const std::string& type, uint32_t access,
                     std::unique_ptr<UserObjectReference>* reference) override {
    uint64_t token = 0;
    auto status = static_cast<NTSTATUS>(sim::ReferenceUserObject(handle, type, access, &token));
    if (NT_SUCCESS(status)) *reference = std::make_unique<OwnProcessObject>(token);
    return status;
  }
};

// A user event as a driver holds it: a kernel event (marked) that stands for it, counted by the
// object manager's references.
struct UserEvent {
  KEVENT event{};
  std::atomic<int> references{1};
  std::unique_ptr<UserObjectReference> target;
};
struct UserEvents : KernelPart {
  std::mutex mutex;
  // The records belong to their reference count, not to the map. They must leave it before they
  // are deleted, or FindUserEvent would return a dangling pointer.
  std::map<PKEVENT, UserEvent*> live;
};

// The mark is a cheap filter that spares ordinary objects the lock. Another object could hold the
// same byte by chance, so the map has the final word; null means the object is not a user event of
// this kernel.
UserEvent* FindUserEvent(PVOID object) {
  auto* event = static_cast<PKEVENT>(object);
  if (event->Header.Absolute != kUserEventMark) return nullptr;
  auto& events = Kernel::Current().Part<UserEvents>();
  std::lock_guard<std::mutex> lock(events.mutex);
  auto it = events.live.find(event);
  return it == events.live.end() ? nullptr : it->second;
}

// A user-mode caller's handle, looked up in the requesting process: only events are reached.
NTSTATUS ReferenceUserHandle(HANDLE handle, ACCESS_MASK access, POBJECT_TYPE type, PVOID* object) {
  if (type && type != *ExEventObjectType) {
    // Its objects of other types stay in that process: a valid handle names the wrong type.
    return type == *IoFileObjectType ? STATUS_OBJECT_TYPE_MISMATCH : STATUS_INVALID_HANDLE;
  }
  OwnProcessHandles own;
  UserHandleLink* link = tls_user_handles ? tls_user_handles : &own;
  auto user = std::make_unique<UserEvent>();
  NTSTATUS status = link->Reference(reinterpret_cast<uintptr_t>(handle), "Event", access,
                                    &user->target);
  if (!NT_SUCCESS(status)) return status;
  KeInitializeEvent(&user->event, NotificationEvent, FALSE);
  user->event.Header.Absolute = kUserEventMark;
  auto& events = Kernel::Current().Part<UserEvents>();
  std::lock_guard<std::mutex> lock(events.mutex);
  // Registered while the unique_ptr still owns the record, so that it is freed if the insertion
  // throws. The release that follows passes ownership to the reference count, whose initial 1 is
  // the driver's reference.
  events.live[&user->event] = user.get();
  *object = &user.release()->event;
  return STATUS_SUCCESS;
}

}  // namespace

// Scopes nest: the constructor remembers the link in force and the destructor puts it back, so a
// scope must end on the thread that began it, in reverse order. A null link selects this process's
// own table.
UserHandleScope::UserHandleScope(UserHandleLink* link) : previous_(tls_user_handles) {
  tls_user_handles = link;
}
UserHandleScope::~UserHandleScope() { tls_user_handles = previous_; }

void SignalUserEvent(PKEVENT event) {
  if (UserEvent* user = FindUserEvent(event)) user->target->Signal();
}

// The object manager's references to a user event; its last one lets the process's event go.
bool ReferenceUserEvent(PVOID object, LONG_PTR* count) {
  UserEvent* user = FindUserEvent(object);
  if (!user) return false;
  *count = ++user->references;
  return true;
}
bool DereferenceUserEvent(PVOID object, LONG_PTR* count) {
  UserEvent* user = FindUserEvent(object);
  if (!user) return false;
  *count = --user->references;
  if (*count == 0) {
    auto& events = Kernel::Current().Part<UserEvents>();
    {
      // The record leaves the map first, so that no later lookup finds it. The lock ends before
      // the delete, because destroying the target calls out to the user object's process.
      std::lock_guard<std::mutex> lock(events.mutex);
      events.live.erase(&user->event);
    }
    delete user;
  }
  return true;
}

// Stores the pointer as given, without adding a reference; ZwCreateFile hands over the one its new
// file starts with.
HANDLE InsertHandle(PVOID object, int kind) {
  auto& t = Handles();
  std::lock_guard<std::mutex> lock(t.mutex);
  uintptr_t h = t.next;
  t.next += 4;
  t.objects[h] = {kind, object};
  return reinterpret_cast<HANDLE>(h | kKernelHandleBits);
}

// A kind of 0 accepts an object of any kind. An unknown handle and one of the wrong kind both give
// null. The pointer comes back without a reference, so the handle has to stay open while it is
// used.
PVOID LookupHandle(HANDLE handle, int kind) {
  auto& t = Handles();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle) & ~kKernelHandleBits);
  if (it == t.objects.end() || (kind && it->second.first != kind)) return nullptr;
  return it->second.second;
}

namespace {

// Finding and erasing happen under one lock, so when two threads close the same handle, one gets
// the object and the other gets false.
bool TakeHandle(HANDLE handle, int* kind, PVOID* object) {
  auto& t = Handles();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle) & ~kKernelHandleBits);
  if (it == t.objects.end()) return false;
  *kind = it->second.first;
  *object = it->second.second;
  t.objects.erase(it);
  return true;
}

// Starts a request on a kernel file handle: completion fills the status block and sets the event.
NTSTATUS StartFileRequest(
    HANDLE FileHandle, HANDLE Event, PIO_STATUS_BLOCK IoStatusBlock,
    const std::function<NTSTATUS(PFILE_OBJECT, std::function<void(NTSTATUS, ULONG_PTR)>)>& send) {
  auto* file = static_cast<PFILE_OBJECT>(LookupHandle(FileHandle, kHandleFile));
  if (!file) return STATUS_INVALID_HANDLE;
  PKEVENT event = nullptr;
  if (Event) {
    event = static_cast<PKEVENT>(LookupHandle(Event, kHandleEvent));
    if (!event) return STATUS_INVALID_HANDLE;
    KeClearEvent(event);
  }
  // Both events are cleared before sending because the driver may complete the request within the
  // call; clearing them afterwards would wipe out that signal and leave a waiter stuck.
  KeClearEvent(&file->Event);
  PKEVENT file_event = &file->Event;
  // The callback keeps plain pointers, so the status block and the event must stay valid until the
  // request completes. The results are written before the events are set, so that a woken thread
  // reads the final values.
  return send(file, [IoStatusBlock, event, file_event](NTSTATUS s, ULONG_PTR n) {
    IoStatusBlock->Status = s;
    IoStatusBlock->Information = n;
    if (event) KeSetEvent(event, IO_NO_INCREMENT, FALSE);
    KeSetEvent(file_event, IO_NO_INCREMENT, FALSE);
  });
}

}  // namespace

}  // namespace winkernel

// Returns the new count. After user events, the type word decides: 5 is a file, counted in its
// FileRecord, and 3 a device, counted in the object itself. Objects of other types are not counted
// and answer a constant 1.
LONG_PTR ObfReferenceObject(PVOID Object) {
  auto* header = static_cast<CSHORT*>(Object);
  if (LONG_PTR count; winkernel::ReferenceUserEvent(Object, &count)) return count;
  if (*header == 5) return ++winkernel::RecordOf(static_cast<PFILE_OBJECT>(Object))->references;
  if (*header == 3)
    return InterlockedIncrement(&static_cast<PDEVICE_OBJECT>(Object)->ReferenceCount);
  return 1;
}

namespace winkernel {
bool DestroyKernelObject(PVOID object);
}

LONG_PTR ObfDereferenceObject(PVOID Object) {
  auto* header = static_cast<CSHORT*>(Object);
  // DestroyKernelObject gets the first say: when it returns true, the object is not looked at
  // again and the reported count is 0.
  if (winkernel::DestroyKernelObject(Object)) return 0;
  if (LONG_PTR count; winkernel::DereferenceUserEvent(Object, &count)) {
    if (count < 0)
      winkernel::VerifierStop(0x18 /* REFERENCE_BY_POINTER */,
                              "ObDereferenceObject: reference count below zero");
    return count;
  }
  if (*header == 5) {
    auto* file = static_cast<PFILE_OBJECT>(Object);
    int left = --winkernel::RecordOf(file)->references;
    if (left < 0)
      winkernel::VerifierStop(0x18 /* REFERENCE_BY_POINTER */,
                              "ObDereferenceObject: reference count below zero");
    if (left == 0) winkernel::ReleaseFile(file);
    return left;
  }
  if (*header == 3)
    return InterlockedDecrement(&static_cast<PDEVICE_OBJECT>(Object)->ReferenceCount);
  return 0;
}

// Access, type and mode are ignored: the call takes its reference without checking them and
// succeeds.
NTSTATUS ObReferenceObjectByPointer(PVOID Object, ACCESS_MASK, POBJECT_TYPE, KPROCESSOR_MODE) {
  ObfReferenceObject(Object);
  return STATUS_SUCCESS;
}

// A user-mode caller's handle (AccessMode UserMode) is one of the requesting process's: an event
// it opened, referenced with its type and the handle's access checked. A kernel handle is only
// for kernel-mode callers; a handle of another type than the one asked for is refused.
NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess,
                                   POBJECT_TYPE ObjectType, KPROCESSOR_MODE AccessMode,
                                   PVOID* Object, PVOID) {
  NTSTATUS injected;
  if (winkernel::Injected("ObReferenceObjectByHandle", &injected)) return injected;
  const auto value = reinterpret_cast<uintptr_t>(Handle);
  // The whole mask has to be set: 0xFFFF800000000004 is a kernel handle, a process's handle 4 is
  // not.
  const bool kernel_handle =
      (value & winkernel::kKernelHandleBits) == winkernel::kKernelHandleBits;
  if (AccessMode != KernelMode) {
    if (kernel_handle) return STATUS_INVALID_HANDLE;
    return winkernel::ReferenceUserHandle(Handle, DesiredAccess, ObjectType, Object);
  }
  if (!kernel_handle) return STATUS_INVALID_HANDLE;
  PVOID object = winkernel::LookupHandle(Handle, 0);
  if (!object) return STATUS_INVALID_HANDLE;
  if (ObjectType) {
    // The handle is known to exist by now, so a failed second lookup means a wrong type. No stored
    // kind is -1, so types other than file and event end as a mismatch.
    int kind = ObjectType == *IoFileObjectType    ? winkernel::kHandleFile
               : ObjectType == *ExEventObjectType ? winkernel::kHandleEvent
                                                  : -1;
    if (!winkernel::LookupHandle(Handle, kind)) return STATUS_OBJECT_TYPE_MISMATCH;
  }
  ObfReferenceObject(object);
  *Object = object;
  return STATUS_SUCCESS;
}

// Removing the entry before touching the object makes a second close fail instead of destroying it
// twice. A file is sent cleanup and close and loses the handle's reference, yet lives on while a
// driver holds another; events and keys are deleted outright. For other kinds just the table entry
// goes.
NTSTATUS ZwClose(HANDLE Handle) {
  int kind = 0;
  PVOID object = nullptr;
  if (!winkernel::TakeHandle(Handle, &kind, &object)) return STATUS_INVALID_HANDLE;
  if (kind == winkernel::kHandleFile) winkernel::CloseFile(static_cast<PFILE_OBJECT>(object));
  else if (kind == winkernel::kHandleEvent) delete static_cast<PKEVENT>(object);
  else if (kind == winkernel::kHandleKey) delete static_cast<std::string*>(object);
  return STATUS_SUCCESS;
}

// Opens the device as the system account and gives the caller the file's initial reference;
// dropping the last one with ObDereferenceObject closes the file. The returned device is the top
// of the stack and gets no reference of its own.
NTSTATUS IoGetDeviceObjectPointer(PUNICODE_STRING ObjectName, ACCESS_MASK DesiredAccess,
                                  PFILE_OBJECT* FileObject,
                                  PDEVICE_OBJECT* DeviceObject) {
  winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "IoGetDeviceObjectPointer");
  NTSTATUS injected;
  if (winkernel::Injected("IoGetDeviceObjectPointer", &injected)) return injected;
  std::u16string remainder;
  PDEVICE_OBJECT device = winkernel::FindDevice(winkernel::ToU16(ObjectName), &remainder);
  if (!device) return STATUS_OBJECT_NAME_NOT_FOUND;
  PFILE_OBJECT file = nullptr;
  NTSTATUS status =
      winkernel::OpenDevice(device, sim::Account::kSystem, 0, DesiredAccess, remainder, &file);
  if (!NT_SUCCESS(status)) return status;
  *FileObject = file;
  *DeviceObject = winkernel::TopOfStack(device);
  return STATUS_SUCCESS;
}

NTSTATUS ZwCreateFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess,
                      POBJECT_ATTRIBUTES ObjectAttributes,
                      PIO_STATUS_BLOCK IoStatusBlock, PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG,
                      PVOID, ULONG) {
  winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "ZwCreateFile");
  NTSTATUS injected;
  if (winkernel::Injected("ZwCreateFile", &injected)) return injected;
  std::u16string remainder;
  PDEVICE_OBJECT device =
      winkernel::FindDevice(winkernel::ToU16(ObjectAttributes->ObjectName), &remainder);
  if (!device) return STATUS_OBJECT_NAME_NOT_FOUND;
  PFILE_OBJECT file = nullptr;
  NTSTATUS status =
      winkernel::OpenDevice(device, sim::Account::kSystem, 0, DesiredAccess, remainder, &file);
  if (IoStatusBlock) {
    IoStatusBlock->Status = status;
    IoStatusBlock->Information = NT_SUCCESS(status) ? 1 /* FILE_OPENED */ : 0;
  }
  if (!NT_SUCCESS(status)) return status;
  *FileHandle = winkernel::InsertHandle(file, winkernel::kHandleFile);
  return STATUS_SUCCESS;
}

NTSTATUS ZwDeviceIoControlFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE, PVOID,
                               PIO_STATUS_BLOCK IoStatusBlock, ULONG IoControlCode,
                               PVOID InputBuffer, ULONG InputBufferLength, PVOID OutputBuffer,
                               ULONG OutputBufferLength) {
  NTSTATUS injected;
  if (winkernel::Injected("ZwDeviceIoControlFile", &injected)) return injected;
  // Capturing by reference works because StartFileRequest calls the lambda before it returns; what
  // may run later is `done`, which holds its own copies.
  return winkernel::StartFileRequest(
      FileHandle, Event, IoStatusBlock, [&](PFILE_OBJECT file, auto done) {
        return winkernel::SendIoControl(file, IoControlCode, InputBuffer, InputBufferLength,
                                        OutputBuffer, OutputBufferLength, done);
      });
}

NTSTATUS ZwReadFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE, PVOID,
                    PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length, PLARGE_INTEGER,
                    PULONG) {
  NTSTATUS injected;
  if (winkernel::Injected("ZwReadFile", &injected)) return injected;
  return winkernel::StartFileRequest(
      FileHandle, Event, IoStatusBlock, [&](PFILE_OBJECT file, auto done) {
        return winkernel::SendReadWrite(file, IRP_MJ_READ, Buffer, Length, done);
      });
}

NTSTATUS ZwWriteFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE, PVOID,
                     PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length, PLARGE_INTEGER,
                     PULONG) {
  NTSTATUS injected;
  if (winkernel::Injected("ZwWriteFile", &injected)) return injected;
  return winkernel::StartFileRequest(
      FileHandle, Event, IoStatusBlock, [&](PFILE_OBJECT file, auto done) {
        return winkernel::SendReadWrite(file, IRP_MJ_WRITE, Buffer, Length, done);
      });
}

NTSTATUS ZwCreateEvent(PHANDLE EventHandle, ACCESS_MASK, POBJECT_ATTRIBUTES, EVENT_TYPE EventType,
                       BOOLEAN InitialState) {
  NTSTATUS injected;
  if (winkernel::Injected("ZwCreateEvent", &injected)) return injected;
  auto* event = new KEVENT;
  KeInitializeEvent(event, EventType, InitialState);
  *EventHandle = winkernel::InsertHandle(event, winkernel::kHandleEvent);
  return STATUS_SUCCESS;
}

NTSTATUS ZwClearEvent(HANDLE EventHandle) {
  auto* event = static_cast<PKEVENT>(winkernel::LookupHandle(EventHandle, winkernel::kHandleEvent));
  if (!event) return STATUS_INVALID_HANDLE;
  KeClearEvent(event);
  return STATUS_SUCCESS;
}

NTSTATUS ZwWaitForSingleObject(HANDLE Handle, BOOLEAN, PLARGE_INTEGER Timeout) {
  PVOID object = winkernel::LookupHandle(Handle, 0);
  if (!object) return STATUS_INVALID_HANDLE;
  // A file handle is waited on through the event inside the file object, which StartFileRequest
  // clears and its completion sets.
  if (*static_cast<CSHORT*>(object) == 5) object = &static_cast<PFILE_OBJECT>(object)->Event;
  return KeWaitForSingleObject(object, Executive, KernelMode, FALSE, Timeout);
}

NTSTATUS IoCancelFileIo(PFILE_OBJECT FileObject) {
  winkernel::CancelFileRequests(FileObject);
  return STATUS_SUCCESS;
}
