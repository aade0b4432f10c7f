// The video miniport's private requests as a display driver might send them: any code of the
// table, any input and output lengths over one exact-size shared buffer, and buffer-service
// requests whose own buffers have any lengths. Nothing may be read or written outside the
// buffers, and a refused request reports no bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "private_requests.h"

namespace {

// Requests that need no kernel beside them (no allocation, mapping or synchronisation).
const ULONG kCodes[] = {
    IOCTL_VIDEO_PRIV_GET_POINTER_CAPS,
    IOCTL_VIDEO_PRIV_GET_BOARD_TYPE,
    IOCTL_VIDEO_PRIV_SELECT_DEVICE,
    IOCTL_VIDEO_PRIV_GET_DEVICE_COUNT,
    IOCTL_VIDEO_PRIV_CHECK_DEVICE,
    IOCTL_VIDEO_PRIV_GET_HAL_STATE,
    IOCTL_VIDEO_PRIV_GET_KERNEL_POINTERS,
    IOCTL_VIDEO_PRIV_GET_INTERLOCKED_FUNCTIONS,
    IOCTL_VIDEO_PRIV_GET_HEAD_INFO,
    IOCTL_VIDEO_PRIV_GET_HAL_FLAG_29,
    IOCTL_VIDEO_PRIV_GET_HAL_FLAG_40,
    IOCTL_VIDEO_PRIV_GET_DEVICE_MAP,
    IOCTL_VIDEO_PRIV_GET_PCI_IDENTITY,
    IOCTL_VIDEO_PRIV_GET_SETTING_2,
    IOCTL_VIDEO_PRIV_GET_SETTINGS,
    IOCTL_VIDEO_PRIV_GET_EDID_PRESENT,
    IOCTL_VIDEO_PRIV_SET_SURFACE_ACTIVE,
    IOCTL_VIDEO_PRIV_SET_HAL_VALUE,
    IOCTL_VIDEO_PRIV_GET_SELECTION,
    IOCTL_VIDEO_PRIV_SET_MODE_TIMING,
    IOCTL_VIDEO_PRIV_GET_EDID,
    IOCTL_VIDEO_PRIV_CALL_RECORD_CALLBACK,
    IOCTL_VIDEO_PRIV_BUFFER_SERVICE,
    IOCTL_VIDEO_PRIV_READ_IMAGE,
    IOCTL_VIDEO_PRIV_SET_OUTPUT_SWITCH,
    IOCTL_VIDEO_PRIV_SET_HAL_PAIR,
    IOCTL_VIDEO_PRIV_SET_OUTPUT_VALUE,
    IOCTL_VIDEO_PRIV_SET_GLOBAL_FLAG,
    IOCTL_VIDEO_PRIV_SET_OUTPUT_ROUTING,
    IOCTL_VIDEO_PRIV_GET_POWER_CAPS,
    IOCTL_VIDEO_PRIV_SET_CAPTURE_VALUE,
    IOCTL_VIDEO_PRIV_SET_TV_BRIGHTNESS,
    IOCTL_VIDEO_PRIV_SET_TV_OPTION_1,
    IOCTL_VIDEO_PRIV_GET_TV_STATUS,
    IOCTL_VIDEO_PRIV_GET_TV_PARAMS,
    IOCTL_VIDEO_PRIV_APPLY_TV_SETTINGS,
    IOCTL_VIDEO_PRIV_SET_TV_POWER,
};
const uint64_t kSubCommands[] = {1, 4, 5, 11, 12, 14, 15, 2, 99};

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint32_t Take(unsigned bytes) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes && at < size; ++i) v |= uint32_t{data[at++]} << (8 * i);
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static VIDEO_PRIV_DEVICE_EXTENSION extension;
  static VIDEO_PRIV_SHARED_BLOCK block;
  std::memset(&extension, 0, sizeof extension);
  std::memset(&block, 0, sizeof block);
  extension.Hal = &extension.HalStorage;
  extension.Found = extension.Initialised = TRUE;
  extension.SharedBlock = &block;
  Reader r{data, size};
  const ULONG code = kCodes[r.Take(1) % (sizeof kCodes / sizeof kCodes[0])];
  const ULONG in_length = r.Take(2) % 3000, out_length = r.Take(2) % 3000;
  // The buffer service's own input and output, each of its stated length exactly.
  const uint64_t sub = kSubCommands[r.Take(1) % (sizeof kSubCommands / sizeof kSubCommands[0])];
  std::vector<uint8_t> service_in(r.Take(1) % 64), service_out(r.Take(1) % 64);
  for (auto& b : service_in) b = static_cast<uint8_t>(r.Take(1));
  if (service_in.size() >= 4 && (r.Take(1) & 1)) {
    const uint32_t signature = 0xBADABE01;
    std::memcpy(service_in.data(), &signature, 4);
  }
  // The system buffer: the larger of the two lengths, exactly.
  std::vector<uint8_t> system(in_length > out_length ? in_length : out_length);
  for (auto& b : system) b = static_cast<uint8_t>(r.Take(1));
  if (code == IOCTL_VIDEO_PRIV_BUFFER_SERVICE && system.size() >= 40) {
    const uint64_t request[5] = {sub, reinterpret_cast<uintptr_t>(service_in.data()),
                                 service_in.size(), reinterpret_cast<uintptr_t>(service_out.data()),
                                 service_out.size()};
    std::memcpy(system.data(), request, sizeof request);
  }
  STATUS_BLOCK status{};
  VIDEO_REQUEST_PACKET packet{};
  packet.IoControlCode = code;
  packet.StatusBlock = &status;
  packet.InputBuffer = system.empty() ? nullptr : system.data();
  packet.InputBufferLength = in_length;
  packet.OutputBuffer = system.empty() ? nullptr : system.data();
  packet.OutputBufferLength = out_length;
  BOOLEAN handled = FALSE;
  const VP_STATUS result = DispatchPrivateRequest(&extension, &packet, &handled);
  status.Status = result;
  if (handled && result != NO_ERROR && status.Information != 0) __builtin_trap();
  if (handled && status.Information > out_length) __builtin_trap();
  return 0;
}
