// GetSystemFirmwareTable: the firmware tables as the operating system hands them out, read from the
// simulated server's memory where its firmware placed them.
#include <cstring>
#include <exception>
#include <vector>

#include "core/platform_internal.h"
#include "sim/firmware/tables.h"
#include "sim/hw/physmem.h"
#include "sim/machine/machine.h"

namespace {

constexpr DWORD kProviderRsmb = 0x52534D42;  // 'RSMB'
constexpr DWORD kProviderAcpi = 0x41435049;  // 'ACPI'
constexpr DWORD kProviderFirm = 0x4649524D;  // 'FIRM'

// The table's bytes; false with the error to report.
bool FetchTable(DWORD provider, DWORD table_id, std::vector<uint8_t>* data, DWORD* error) {
  sim::Machine& machine = sim::Machine::Current();
  *error = ERROR_NOT_FOUND;
  switch (provider) {
    case kProviderRsmb:
      return sim::ReadRawSmbios(machine, data);
    case kProviderAcpi: {
      // The table ID is the signature with its first character in the low byte.
      char signature[4];
      for (int i = 0; i < 4; ++i) signature[i] = static_cast<char>(table_id >> (8 * i));
      return sim::ReadAcpiTable(machine, signature, data);
    }
    case kProviderFirm:
      if (table_id != 0xC0000 && table_id != 0xE0000) return false;
      data->resize(0x20000);
      return machine.Get<sim::PhysicalMemory>().Read(table_id, data->data(), data->size());
    default:
      *error = ERROR_INVALID_PARAMETER;
      return false;
  }
}

}  // namespace

UINT GetSystemFirmwareTable(DWORD provider, DWORD table_id, PVOID buffer, DWORD buffer_size) {
  WINPLAT_FAULT_POINT("GetSystemFirmwareTable", 0);
  std::vector<uint8_t> data;
  DWORD error = ERROR_NOT_FOUND;
  try {
    if (!FetchTable(provider, table_id, &data, &error)) {
      SetLastError(error);
      return 0;
    }
  } catch (const std::exception&) {
    SetLastError(ERROR_GEN_FAILURE);
    return 0;
  }
  UINT size = static_cast<UINT>(data.size());
  // Too small a buffer (or none): nothing is copied and the answer is the size needed.
  if (!buffer || buffer_size < size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, data.data(), size);
  return size;
}
