// The miniport interface: opening the LAN interface, the device name the miniport reports, the
// standard queries and the NIC maker's private request. A handle is opened and closed for every
// request; nothing is sent while the service is paused.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include "wide_literal.h"

#include "miniport.h"

#include <windows.h>

namespace nictherm {

using namespace miniport_wire;

namespace {

constexpr WCHAR kDevicePrefix[] = WSTR("\\\\.\\");
// Counts the prefix without its closing zero.
constexpr DWORD kDevicePrefixChars = 4;

// An empty path fails here without reaching the system, which is how an object with no usable path
// refuses its requests.
HANDLE OpenPath(const WCHAR* path) {
  if (path == nullptr || path[0] == 0) return INVALID_HANDLE_VALUE;
  return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

// Copies a path of at most `kMiniportPathChars - 1` characters; longer ones are cut there.
void CopyPath(WCHAR (&target)[kMiniportPathChars], const WCHAR* source) {
  DWORD i = 0;
  for (; source != nullptr && source[i] != 0 && i < kMiniportPathChars - 1; ++i)
    target[i] = source[i];
  target[i] = 0;
}

}  // namespace

// The name is appended to the device prefix, so separators or ".." could lead to some other path.
// Control characters are refused too, while a single dot is allowed. The unsigned cast keeps bytes
// from 0x80 up from counting as negative and so as control characters.
bool IsPlainDeviceName(const char* name, size_t length) {
  if (name == nullptr || length == 0) return false;
  for (size_t i = 0; i < length; ++i) {
    char c = name[i];
    if (c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
    if (c == '.' && i + 1 < length && name[i + 1] == '.') return false;
  }
  return true;
}

// Leaves the object usable in steps. If the interface cannot be opened, both paths stay empty and
// every query fails; if only the device name is missing or refused, the standard queries work and
// PrivateRequest fails. The paths are set only here, so a new try needs a new object.
MiniportInterface::MiniportInterface(const WCHAR* interface_path, const ServiceEvents* events)
    : events_(events) {
  std::memset(interface_path_, 0, sizeof(interface_path_));
  std::memset(device_path_, 0, sizeof(device_path_));
  HANDLE h = OpenPath(interface_path);
  if (h == INVALID_HANDLE_VALUE) return;
  CopyPath(interface_path_, interface_path);

  // The miniport's own device: "\\.\" and the name it reports. The name must end inside the
  // answer and be a plain device name; otherwise the card has no device.
  char name[kDeviceNameSize + 1];
  // The buffer is one byte longer than the answer may be, so the text ends in a zero even when the
  // answer fills it.
  std::memset(name, 0, sizeof(name));
  uint32_t oid = kOidOrvikDeviceName;
  DWORD returned = 0;
  if (DeviceIoControl(h, kIoctlNdisQueryGlobalStats, &oid, sizeof(oid), name, kDeviceNameSize,
                      &returned, nullptr)) {
    size_t answer = returned < kDeviceNameSize ? returned : kDeviceNameSize;
    size_t length = strnlen(name, answer);
    if (IsPlainDeviceName(name, length) && length + kDevicePrefixChars < kMiniportPathChars) {
      std::memcpy(device_path_, kDevicePrefix, kDevicePrefixChars * sizeof(WCHAR));
      // At most 260 - 4 - 1 = 255 characters are converted, which leaves the last place for the
      // zero set below. The length passed excludes a terminator, so the call adds none itself.
      int n = MultiByteToWideChar(CP_ACP, 0, name, static_cast<int>(length),
                                  device_path_ + kDevicePrefixChars,
                                  static_cast<int>(kMiniportPathChars - kDevicePrefixChars - 1));
      if (n <= 0) {
        std::memset(device_path_, 0, sizeof(device_path_));
      } else {
        device_path_[kDevicePrefixChars + n] = 0;
      }
    }
  }
  CloseHandle(h);
}

// An error of 0 together with a false result means that the request was never sent: the gate was
// closed, the code was one of the maker's, or the path was empty or could not be opened.
bool MiniportInterface::QueryOid(uint32_t oid, const char* oid_name, void* out, uint32_t size,
                                 DWORD* bytes_returned, DWORD* error, bool quiet) {
  if (bytes_returned) *bytes_returned = 0;
  if (error) *error = 0;
  bool sent = false;
  DWORD last = 0;
  bool ok = false;
  if (RunGateOpen() && oid < kFirstPrivateOid && interface_path_[0] != 0) {
    HANDLE h = OpenPath(interface_path_);
    if (h != INVALID_HANDLE_VALUE) {
      sent = true;
      DWORD returned = 0;
      ok = DeviceIoControl(h, kIoctlNdisQueryGlobalStats, &oid, sizeof(oid), out, size, &returned,
                           nullptr) != FALSE;
      // Read before CloseHandle, which may change the last error.
      last = ok ? 0 : GetLastError();
      CloseHandle(h);
      if (bytes_returned) *bytes_returned = returned;
    }
  }
  if (ok) return true;
  if (error) *error = sent ? last : 0;
  if (!quiet) printf("Unable to query %s, returned error 0x%X\n", oid_name, sent ? last : 0u);
  return false;
}

bool MiniportInterface::QueryStatistics(NdisStatistics* statistics) {
  if (statistics == nullptr) return false;
  return QueryOid(kOidGenStatistics, "OID_GEN_STATISTICS", statistics, sizeof(*statistics));
}

bool MiniportInterface::QueryLinkState(NdisLinkState* state) {
  if (state == nullptr) return false;
  if (!QueryOid(kOidGenLinkState, "OID_GEN_LINK_STATE", state, sizeof(*state))) return false;
  // Brings bits per second to the unit that the older driver model reports, so callers treat both
  // alike: 10000000000 becomes 100000000.
  state->xmit_link_speed /= 100;
  return true;
}

bool MiniportInterface::QueryPermanentAddress(uint8_t (&address)[kAddressBufferSize]) {
  return QueryOid(kOid8023PermanentAddress, "OID_802_3_PERMANENT_ADDRESS", address,
                  kAddressBufferSize);
}

bool MiniportInterface::QueryCurrentAddress(uint8_t (&address)[kAddressBufferSize]) {
  return QueryOid(kOid8023CurrentAddress, "OID_802_3_CURRENT_ADDRESS", address, kAddressBufferSize);
}

bool MiniportInterface::QueryMaximumTotalSize(uint32_t* size) {
  return size != nullptr &&
         QueryOid(kOidGenMaximumTotalSize, "OID_GEN_MAXIMUM_TOTAL_SIZE", size, sizeof(*size));
}

bool MiniportInterface::QueryPacketFilter(uint32_t* filter) {
  return filter != nullptr && QueryOid(kOidGenCurrentPacketFilter, "OID_GEN_CURRENT_PACKET_FILTER",
                                       filter, sizeof(*filter));
}

bool MiniportInterface::QueryReceiveOk(uint64_t* frames) {
  return frames != nullptr && QueryOid(kOidGenRcvOk, "OID_GEN_RCV_OK", frames, sizeof(*frames));
}

bool MiniportInterface::QueryTransmitOk(uint64_t* frames) {
  return frames != nullptr && QueryOid(kOidGenXmitOk, "OID_GEN_XMIT_OK", frames, sizeof(*frames));
}

// Sends a header followed by the caller's buffer in one heap block, and the answer comes back in
// the same block. The buffer is therefore input and output. While paused the call returns before
// it touches the buffer or the outs.
bool MiniportInterface::PrivateRequest(uint32_t query_code, void* buffer, uint32_t size,
                                       uint32_t* bytes_returned, uint32_t* length_reported,
                                       uint32_t* error_code) {
  if (!RunGateOpen()) return false;
  uint32_t returned_local = 0, reported_local = 0, error_local = 0;
  // Outs the caller left null are pointed at locals, so the code below can write them without
  // further tests.
  if (bytes_returned == nullptr) bytes_returned = &returned_local;
  if (length_reported == nullptr) length_reported = &reported_local;
  if (error_code == nullptr) error_code = &error_local;
  *error_code = 0;
  *length_reported = 0;
  *bytes_returned = 0;
  if (buffer == nullptr && size != 0) return false;

  // The size is checked before the header is added, since a sum past 32 bits would wrap to a small
  // block; such a size ends as kQueryNoMemory.
  uint8_t* request =
      size <= UINT32_MAX - kPrivateHeaderSize
          ? static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) + kPrivateHeaderSize))
          : nullptr;
  if (request == nullptr) {
    *error_code = kQueryNoMemory;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  HANDLE h = OpenPath(device_path_);
  // error_code stays 0 here, which tells this case from a status reported by the miniport.
  if (h == INVALID_HANDLE_VALUE) {
    std::free(request);
    return false;
  }
  PrivateRequestHeader header{query_code, 0, 0};
  std::memcpy(request, &header, sizeof(header));
  if (size != 0) std::memcpy(request + kPrivateHeaderSize, buffer, size);
  DWORD total = size + kPrivateHeaderSize;
  DWORD returned = 0;
  BOOL ok =
      DeviceIoControl(h, kIoctlPrivateRequest, request, total, request, total, &returned, nullptr);
  std::memcpy(&header, request, sizeof(header));

  bool result = false;
  if (header.status != kStatusSuccess) {
    *error_code = header.status == kStatusNotSupported ? kQueryNotSupported : kQueryFailed;
    *length_reported = header.length;
  }
  if (ok) {
    // The answer is bounded by the caller's buffer, whatever length the miniport reports.
    uint32_t copy = header.length < size ? header.length : size;
    if (copy != 0) std::memcpy(buffer, request + kPrivateHeaderSize, copy);
    *bytes_returned = copy;
    result = header.status == kStatusSuccess;
  }
  CloseHandle(h);
  std::free(request);
  return result;
}

bool MiniportInterface::QueryThermalData(HWQ_THERMAL_DATA* thermal) {
  // The structure crosses the driver boundary as raw bytes, so a change to its size must stop the
  // build.
  static_assert(sizeof(HWQ_THERMAL_DATA) == kThermalDataSize);
  return thermal != nullptr && PrivateRequest(kOidOrvikThermalSensorData, thermal, kThermalDataSize,
                                              nullptr, nullptr, nullptr);
}

// Major version 5 takes the older driver model, and so does a version that cannot be read. The
// object comes from new and belongs to the caller; the virtual destructor lets it be deleted
// through the base pointer.
MiniportInterface* CreateMiniportInterface(const WCHAR* interface_path,
                                           const ServiceEvents* events) {
  OSVERSIONINFOW version;
  std::memset(&version, 0, sizeof(version));
  version.dwOSVersionInfoSize = sizeof(version);
  if (!GetVersionExW(&version) || version.dwMajorVersion == 5)
    return new (std::nothrow) MiniportInterfaceNDIS51(interface_path, events);
  return new (std::nothrow) MiniportInterface(interface_path, events);
}

}  // namespace nictherm
