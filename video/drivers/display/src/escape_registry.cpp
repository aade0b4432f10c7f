// The escape registry of a device and the three notification escapes registered in it: a user
// tool's event for monitor changes, its removal, and the status the miniport keeps.
#include "escape.h"

#include "v310rkd.h"

namespace {

constexpr ULONG kSetNotifyEscape = 0x504C4E61, kClearNotifyEscape = 0x504C4E62,
                kNotifyStatusEscape = 0x504C4E63;

// The output of 0x504C4E61 and 0x504C4E62: 5 when the request fails, 6 when fewer than 4 bytes
// came back, else the miniport's status.
ULONG NotifyEventRequest(DvPdev* pdev, const DvEscapeCall* call, ULONG code, void* in) {
  if (call->in_size < 8 || call->out_size < 4) return kDvEscapeBadBuffers;
  ULONG status = 0, returned = 0;
  ULONG answer;
  if (!DvRequest(pdev->driver, code, in, 8, &status, 4, &returned))
    answer = 5;
  else
    answer = returned < 4 ? 6 : status;
  DvPut32(call->out, 0, answer);
  return kDvEscapeDone;
}

ULONG SetNotifyEscape(DvPdev* pdev, const DvEscapeCall* call) {
  if (call->code != kSetNotifyEscape) return kDvEscapeNotMine;
  uint8_t handle[8] = {};
  if (call->in_size >= 8) std::memcpy(handle, call->in, 8);
  return NotifyEventRequest(pdev, call, IOCTL_VIDEO_PRIV_SET_NOTIFY_EVENT, handle);
}

ULONG ClearNotifyEscape(DvPdev* pdev, const DvEscapeCall* call) {
  if (call->code != kClearNotifyEscape) return kDvEscapeNotMine;
  uint8_t zero[8] = {};
  return NotifyEventRequest(pdev, call, IOCTL_VIDEO_PRIV_CLEAR_NOTIFY_EVENT, zero);
}

// {status, value byte} when the miniport answers 8 bytes with status 0; else the output stays.
ULONG NotifyStatusEscape(DvPdev* pdev, const DvEscapeCall* call) {
  if (call->code != kNotifyStatusEscape) return kDvEscapeNotMine;
  if (call->in_size < 8 || call->out_size < 8) return kDvEscapeBadBuffers;
  uint8_t answer[8] = {};
  ULONG returned = 0;
  if (DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_GET_NOTIFY_STATUS, nullptr, 0, answer, 8,
                &returned) &&
      returned == 8) {
    ULONG status;
    std::memcpy(&status, answer, 4);
    if (status == 0) {
      DvPut32(call->out, 0, 0);
      DvPut(call->out, 4, answer + 4, 1);
    }
  }
  return kDvEscapeDone;
}

}  // namespace

ULONG DvRegisterEscape(DvPdev* pdev, ULONG code, DvEscapeHandler handler) {
  DvEscapeRegistry& r = pdev->escapes.registry;
  if (r.count >= kDvEscapeRegistrySlots) return kDvEscapeBadBuffers;
  r.entries[r.count].code = code;
  r.entries[r.count].handler = handler;
  ++r.count;
  return kDvEscapeDone;
}

void DvUnregisterEscape(DvPdev* pdev, ULONG code) {
  DvEscapeRegistry& r = pdev->escapes.registry;
  for (ULONG i = 0; i < r.count; ++i)
    if (r.entries[i].code == code && r.entries[i].handler != nullptr) {
      r.entries[i].code = 0;
      r.entries[i].handler = nullptr;
    }
}

DvEscapeHandler DvFindEscape(const DvPdev* pdev, ULONG code) {
  const DvEscapeRegistry& r = pdev->escapes.registry;
  for (ULONG i = 0; i < r.count; ++i)
    if (r.entries[i].handler != nullptr && r.entries[i].code == code) return r.entries[i].handler;
  return nullptr;
}

const DvNotificationService kDvNotificationService = {3,
                                                      {{kSetNotifyEscape, SetNotifyEscape},
                                                       {kClearNotifyEscape, ClearNotifyEscape},
                                                       {kNotifyStatusEscape, NotifyStatusEscape}}};

namespace {

// Adds (or removes) the notification sub-requests through the registry's and the notification
// object's service objects, as any part of the driver reaches them.
void NotificationRequests(DvPdev* pdev, bool add) {
  DvServiceObjects& s = pdev->escapes.services;
  void* registry_object = nullptr;
  void* notification_object = nullptr;
  if (s.registry.get(&s.registry, &registry_object) != 0 ||
      s.notification.get(&s.notification, &notification_object) != 0)
    return;
  auto* registry = static_cast<DvEscapeRegistryService*>(registry_object);
  const auto* notification = static_cast<const DvNotificationService*>(notification_object);
  // A registration that finds the registry full is ignored: the device works without it.
  for (ULONG i = 0; i < notification->count; ++i) {
    if (add)
      registry->add(registry->pdev, notification->requests[i].code,
                    notification->requests[i].handler);
    else
      registry->remove(registry->pdev, notification->requests[i].code);
  }
  s.notification.release(&s.notification);
  s.registry.release(&s.registry);
}

}  // namespace

void DvRegisterDeviceEscapes(DvPdev* pdev) {
  std::memset(&pdev->escapes.registry, 0, sizeof pdev->escapes.registry);
  DvInitServiceObjects(pdev);
  NotificationRequests(pdev, true);
}

void DvUnregisterDeviceEscapes(DvPdev* pdev) {
  if (pdev->escapes.services.registry.get != nullptr) NotificationRequests(pdev, false);
  std::memset(&pdev->escapes.registry, 0, sizeof pdev->escapes.registry);
}
