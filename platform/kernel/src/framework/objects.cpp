// Framework objects: contexts, parents and children, references, deletion with cleanup callbacks.
#include <algorithm>
#include <cstring>

#include "wdf_internal.h"

namespace winkernel {

// Ownership goes by CurrentThreadIdentity, and the holder may enter again: each entry raises
// depth_ and needs its own unlock. All the state is guarded by sim::WaitMutex(), on which other
// threads wait until owner_ is clear.
void FxLock::lock() {
  PVOID self = CurrentThreadIdentity();
  std::unique_lock<std::mutex> lock(sim::WaitMutex());
  if (owner_ && owner_ != self) {
    // Counted so that unlock can skip the notification when nobody waits.
    waiting_++;
    while (owner_ && owner_ != self) sim::WaitForChange(lock, sim::kNoDeadline, this);
    waiting_--;
  }
  owner_ = self;
  depth_++;
}

void FxLock::unlock() {
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  // Only the outermost unlock frees the lock: after two entries depth_ is 2, the first unlock
  // leaves 1 and the owner stays. The owner is not compared here, so the caller has to be the
  // holder.
  if (--depth_ == 0) {
    owner_ = nullptr;
    if (waiting_ > 0) sim::NotifyWaitersLocked(this);
  }
}

FxObject* FxFrom(WDFOBJECT handle) { return reinterpret_cast<FxObject*>(handle); }

// Links a new object into the tree that FxDeleteTree walks. A ParentObject in the attributes takes
// the place of the default parent; with neither, no parent's deletion reaches the object.
void FxInitObject(FxObject* object, const WDF_OBJECT_ATTRIBUTES* attributes,
                  FxObject* default_parent) {
  FxObject* parent = default_parent;
  if (attributes) {
    object->cleanup = attributes->EvtCleanupCallback;
    object->destroy = attributes->EvtDestroyCallback;
    if (attributes->ParentObject) parent = FxFrom(attributes->ParentObject);
    if (attributes->ContextTypeInfo) {
      size_t size = attributes->ContextSizeOverride ? attributes->ContextSizeOverride
                                                    : attributes->ContextTypeInfo->ContextSize;
      // The trailing () zero-fills the context, so drivers see zeroed fields before they set them.
      // The object owns the memory.
      std::unique_ptr<char[]> memory(new char[size ? size : 1]());
      object->contexts.emplace_back(attributes->ContextTypeInfo, std::move(memory));
    }
  }
  object->parent = parent;
  if (parent) {
    std::lock_guard<std::recursive_mutex> lock(FxQueueLock());
    parent->children.push_back(object);
  }
}

// Deletes children before their parent, last added first, so a child's callbacks still find the
// parent whole.
void FxDeleteTree(FxObject* object) {
  std::vector<FxObject*> children;
  {
    // The list is detached under the lock and walked without it, so callbacks run unlocked and a
    // child's removal of itself below cannot disturb the walk.
    std::lock_guard<std::recursive_mutex> lock(FxQueueLock());
    children = object->children;
    object->children.clear();
  }
  for (auto it = children.rbegin(); it != children.rend(); ++it) FxDeleteTree(*it);
  // Timers and work items are dealt with before the cleanup callback, while the object's contexts
  // still exist.
  if (object->type == FxType::kTimer) FxStopTimer(object);
  if (object->type == FxType::kWorkItem) FxFlushWorkItem(object);
  if (object->cleanup) object->cleanup(reinterpret_cast<WDFOBJECT>(object));
  if (object->destroy) object->destroy(reinterpret_cast<WDFOBJECT>(object));
  if (object->parent) {
    std::lock_guard<std::recursive_mutex> lock(FxQueueLock());
    auto& siblings = object->parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), object), siblings.end());
  }
  object->deleted = true;
  // Gives up one reference. If others are held, the memory stays, marked deleted, until
  // WdfObjectDereferenceActual drops the last. Devices and drivers are not freed here.
  if (object->type != FxType::kDevice && object->type != FxType::kDriver) {
    if (--object->references == 0) delete object;
  }
}

}  // namespace winkernel

using winkernel::FxFrom;

// A context matches by type record or by name, since separately compiled sources can each hold
// their own record of one type. Returns null when the object has no such context.
PVOID WdfObjectGetTypedContextWorker(WDFOBJECT Handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO TypeInfo) {
  winkernel::FxObject* o = FxFrom(Handle);
  if (!o) winkernel::VerifierStop(0x10D, "WdfObjectGetTypedContext: null handle");
  for (auto& [info, memory] : o->contexts)
    if (info == TypeInfo || (info->ContextName && TypeInfo->ContextName &&
                             std::strcmp(info->ContextName, TypeInfo->ContextName) == 0))
      return memory.get();
  return nullptr;
}

NTSTATUS WdfObjectAllocateContext(WDFOBJECT Handle, PWDF_OBJECT_ATTRIBUTES ContextAttributes,
                                  PVOID* Context) {
  NTSTATUS injected;
  if (winkernel::Injected("WdfObjectAllocateContext", &injected)) return injected;
  winkernel::FxObject* o = FxFrom(Handle);
  if (!ContextAttributes || !ContextAttributes->ContextTypeInfo) return STATUS_INVALID_PARAMETER;
  // An object holds one context per type, as the lookup could return only the first of two.
  if (WdfObjectGetTypedContextWorker(Handle, ContextAttributes->ContextTypeInfo))
    return STATUS_OBJECT_NAME_COLLISION;
  size_t size = ContextAttributes->ContextSizeOverride
                    ? ContextAttributes->ContextSizeOverride
                    : ContextAttributes->ContextTypeInfo->ContextSize;
  std::unique_ptr<char[]> memory(new char[size ? size : 1]());
  *Context = memory.get();
  o->contexts.emplace_back(ContextAttributes->ContextTypeInfo, std::move(memory));
  return STATUS_SUCCESS;
}

void WdfObjectReferenceActual(WDFOBJECT Handle, PVOID, LONG, PCHAR) {
  FxFrom(Handle)->references++;
}

void WdfObjectDereferenceActual(WDFOBJECT Handle, PVOID, LONG, PCHAR) {
  winkernel::FxObject* o = FxFrom(Handle);
  int left = --o->references;
  if (left < 0) winkernel::VerifierStop(0x10D, "WdfObjectDereference: reference count below zero");
  if (left == 0) delete o;
}

void(WdfObjectDelete)(WDFOBJECT Object) {
  winkernel::FxObject* o = FxFrom(Object);
  // Requests end through WdfRequestComplete; devices and queues are not the driver's to delete
  // either.
  if (o->type == winkernel::FxType::kRequest || o->type == winkernel::FxType::kDevice ||
      o->type == winkernel::FxType::kQueue)
    winkernel::VerifierStop(0x10D, "WdfObjectDelete: the framework deletes this object itself");
  winkernel::FxDeleteTree(o);
}
