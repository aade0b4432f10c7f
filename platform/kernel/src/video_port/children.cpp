// The video port's questions to a miniport beyond its requests: its child devices (monitors,
// other children, the adapter itself), the power of the adapter and of each child, the
// interfaces other kernel components ask of it, and the bug-check callbacks whose data goes
// into the dump of a bug check (0xEA: a thread stuck in the display driver), after which the
// display returns to text mode.
#include <algorithm>
#include <cstring>

#include "kernel_internal.h"
#include "videoport_internal.h"
#include "winplat/video_port_sim.h"

namespace winvideo {

namespace {

constexpr ULONG kVcDescriptorSize = 256;  // room the port gives a child's descriptor (an EDID fits)
constexpr ULONG kVcMaximumChildren = 64;  // an enumeration that never ends stops here
constexpr NTSTATUS kVcNotSupported = static_cast<NTSTATUS>(0xC00000BBL);

// One question: the child at `index` (0: the adapter, asked by its id).
bool VcAskChild(VpDevice* d, ULONG index, VpDevice::Child* child, VP_STATUS* answer) {
  VIDEO_CHILD_ENUM_INFO info{};
  info.Size = sizeof info;
  info.ChildDescriptorSize = kVcDescriptorSize;
  info.ChildIndex = index;
  info.ACPIHwId = index == 0 ? DISPLAY_ADAPTER_HW_ID : 0;
  std::vector<uint8_t> descriptor(kVcDescriptorSize, 0);
  VIDEO_CHILD_TYPE type = Other;
  ULONG uid = 0, unused = 0;
  *answer = d->driver->init.HwGetVideoChildDescriptor(d->HwExtension(), &info, &type,
                                                      descriptor.data(), &uid, &unused);
  if (*answer != ERROR_MORE_DATA) return false;
  child->index = index;
  child->type = type;
  child->uid = uid;
  child->descriptor = std::move(descriptor);
  return true;
}

}  // namespace

void EnumerateChildren(VpDevice* d) {
  if (d->driver->init.HwGetVideoChildDescriptor == nullptr || !d->initialized) return;
  std::vector<VpDevice::Child> found;
  std::lock_guard<std::recursive_mutex> lock(d->request_lock);
  VpDevice::Child child;
  VP_STATUS answer;
  if (VcAskChild(d, 0, &child, &answer)) found.push_back(child);
  // Indices from 1 until the miniport says there are no more; an invalid index is skipped.
  for (ULONG index = 1; index <= kVcMaximumChildren; ++index) {
    if (VcAskChild(d, index, &child, &answer)) {
      found.push_back(child);
      continue;
    }
    if (answer != ERROR_INVALID_NAME) break;
  }
  d->children = std::move(found);
  ++d->enumerations;
}

VP_STATUS SetPower(VpDevice* d, ULONG hw_id, VIDEO_POWER_STATE state) {
  const VIDEO_HW_INITIALIZATION_DATA& init = d->driver->init;
  if (init.HwSetPowerState == nullptr) return NO_ERROR;
  std::lock_guard<std::recursive_mutex> lock(d->request_lock);
  VIDEO_POWER_MANAGEMENT power{sizeof(VIDEO_POWER_MANAGEMENT), 0, static_cast<ULONG>(state)};
  // The port asks whether the state can be taken before it sets it.
  if (init.HwGetPowerState != nullptr) {
    const VP_STATUS can = init.HwGetPowerState(d->HwExtension(), hw_id, &power);
    if (can != NO_ERROR) return can;
  }
  power = {sizeof(VIDEO_POWER_MANAGEMENT), 0, static_cast<ULONG>(state)};
  const VP_STATUS answer = init.HwSetPowerState(d->HwExtension(), hw_id, &power);
  if (answer == NO_ERROR && hw_id == DISPLAY_ADAPTER_HW_ID) d->power = state;
  return answer;
}

NTSTATUS QueryMiniportInterface(VpDevice* d, PIO_STACK_LOCATION s) {
  if (d->driver->init.HwQueryInterface == nullptr || !d->initialized) return kVcNotSupported;
  if (s->Parameters.QueryInterface.InterfaceType == nullptr ||
      s->Parameters.QueryInterface.Interface == nullptr)
    return STATUS_INVALID_PARAMETER;
  QUERY_INTERFACE query{};
  query.InterfaceType = s->Parameters.QueryInterface.InterfaceType;
  query.Size = s->Parameters.QueryInterface.Size;
  query.Version = s->Parameters.QueryInterface.Version;
  query.Interface = s->Parameters.QueryInterface.Interface;
  query.InterfaceSpecificData = s->Parameters.QueryInterface.InterfaceSpecificData;
  std::lock_guard<std::recursive_mutex> lock(d->request_lock);
  return d->driver->init.HwQueryInterface(d->HwExtension(), &query) == NO_ERROR ? STATUS_SUCCESS
                                                                                : kVcNotSupported;
}

}  // namespace winvideo

using winvideo::VpDevice;

extern "C" VP_STATUS VideoPortEnumerateChildren(PVOID HwDeviceExtension, PVOID) {
  VpDevice* d = winvideo::FindAdapter(HwDeviceExtension);
  if (d == nullptr) return ERROR_INVALID_PARAMETER;
  if (winkernel::Injected("VideoPortEnumerateChildren", nullptr)) return ERROR_INVALID_PARAMETER;
  winvideo::EnumerateChildren(d);
  return NO_ERROR;
}

extern "C" VP_STATUS VideoPortRegisterBugcheckCallback(PVOID HwDeviceExtension, ULONG BugcheckCode,
                                                       PVIDEO_BUGCHECK_CALLBACK Callback,
                                                       ULONG BugcheckDataSize) {
  VpDevice* d = winvideo::FindAdapter(HwDeviceExtension);
  if (d == nullptr || Callback == nullptr) return ERROR_INVALID_PARAMETER;
  if (winkernel::Injected("VideoPortRegisterBugcheckCallback", nullptr))
    return ERROR_INVALID_PARAMETER;
  // The port collects a dump for its own bug check only (0xEA); the data must fit a page less the
  // dump record's header.
  if (BugcheckCode != 0xEA || BugcheckDataSize == 0 || BugcheckDataSize > 4096 - 64)
    return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> lock(d->request_lock);
  for (auto& b : d->bugchecks)
    if (b.code == BugcheckCode) {
      b.callback = Callback;
      b.size = BugcheckDataSize;
      return NO_ERROR;
    }
  d->bugchecks.push_back({BugcheckCode, Callback, BugcheckDataSize});
  return NO_ERROR;
}

namespace winkernel {

std::vector<VideoChildInfo> VideoChildren(ULONG number) {
  std::vector<VideoChildInfo> out;
  for (VpDevice* d : winvideo::Adapters()) {
    if (d->number != number) continue;
    std::lock_guard<std::recursive_mutex> lock(d->request_lock);
    for (const auto& c : d->children) out.push_back({c.index, c.type, c.uid, c.descriptor});
  }
  return out;
}

long VideoCallerMappings(ULONG number) {
  for (VpDevice* d : winvideo::Adapters())
    if (d->number == number) return d->caller_mappings;
  return 0;
}

ULONG VideoChildEnumerations(ULONG number) {
  for (VpDevice* d : winvideo::Adapters())
    if (d->number == number) {
      std::lock_guard<std::recursive_mutex> lock(d->request_lock);
      return d->enumerations;
    }
  return 0;
}

VP_STATUS SetVideoPower(ULONG number, ULONG hw_id, VIDEO_POWER_STATE state) {
  for (VpDevice* d : winvideo::Adapters())
    if (d->number == number && d->initialized) return winvideo::SetPower(d, hw_id, state);
  return ERROR_DEV_NOT_EXIST;
}

std::vector<VideoBugcheckData> RaiseVideoBugcheck(ULONG code) {
  std::vector<VideoBugcheckData> dumps;
  for (VpDevice* d : winvideo::Adapters()) {
    // At a bug check nothing else runs: no lock is taken, as the system would not.
    for (const auto& b : d->bugchecks) {
      if (b.code != code) continue;
      VideoBugcheckData data;
      data.adapter = d->number;
      data.bytes.assign(b.size, 0);
      IrqlScope irql(HIGH_LEVEL);
      b.callback(d->HwExtension(), code, data.bytes.data(), b.size);
      dumps.push_back(std::move(data));
    }
  }
  // The screen shows the stop in text mode: each adapter's HwResetHw, or, where the miniport
  // declines (FALSE), the BIOS's mode 3.
  for (VpDevice* d : winvideo::Adapters()) {
    if (!d->initialized || d->primary != nullptr) continue;
    const PVIDEO_HW_RESET_HW reset = d->driver->init.HwResetHw;
    if (reset != nullptr && reset(d->HwExtension(), 80, 50)) continue;
    VIDEO_X86_BIOS_ARGUMENTS bios{};
    bios.Eax = 0x0003;
    VideoPortInt10(d->HwExtension(), &bios);
  }
  return dumps;
}

}  // namespace winkernel
