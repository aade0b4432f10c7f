// Finding the option-card areas: the "$OCS" and "$OCB" anchors in the raw SMBIOS table.
#include <cstdlib>
#include <cstring>

#include "common.h"

#include <windows.h>

namespace nictherm {

namespace {

// Fetches the raw SMBIOS table from Windows and searches it for the two anchors, each followed by
// the 8-byte address of its area. FindOptionCardAreas owns the table buffer and frees it on every
// path.
constexpr DWORD kRawSmbiosProvider = 'R' << 24 | 'S' << 16 | 'M' << 8 | 'B';

uint64_t FindAnchor(const uint8_t* table, size_t size, const char (&anchor)[4]) {
  if (table == nullptr || size < optioncard::kAnchorSize) return 0;
  // The address must fit behind the anchor inside the table.
  for (size_t i = 0; i + optioncard::kAnchorSize <= size; ++i) {
    // The search goes byte by byte, without regard to structure bounds, and the first match wins.
    if (std::memcmp(table + i, anchor, 4) != 0) continue;
    uint64_t address = 0;
    // The lowest byte comes first: 00 10 00 00 and four zero bytes give 0x1000.
    for (int b = 0; b < 8; ++b) address |= static_cast<uint64_t>(table[i + 4 + b]) << (8 * b);
    return address;
  }
  return 0;
}

}  // namespace

void ScanSmbiosForAnchors(const uint8_t* table, size_t size, uint64_t* sensor_address,
                          uint64_t* data_address) {
  *sensor_address = FindAnchor(table, size, optioncard::kSensorAnchor);
  *data_address = FindAnchor(table, size, optioncard::kDataAnchor);
}

bool OptionCardLibrary::FindOptionCardAreas(uint64_t* sensor_address, uint64_t* data_address) {
  if (sensor_address == nullptr || data_address == nullptr) return false;
  *sensor_address = 0;
  *data_address = 0;
  UINT size = GetSystemFirmwareTable(kRawSmbiosProvider, 0, nullptr, 0);
  if (size == 0) {
    error_ = kCommonNoSmbios;
    return false;
  }
  uint8_t* table = static_cast<uint8_t*>(std::malloc(size));
  if (table == nullptr) {
    error_ = kCommonNoSmbios;
    return false;
  }
  UINT read = GetSystemFirmwareTable(kRawSmbiosProvider, 0, table, size);
  // A result above size means the table outgrew the buffer since the first call and was not
  // copied.
  if (read == 0 || read > size) {
    std::free(table);
    error_ = kCommonNoSmbios;
    return false;
  }
  // A missing anchor is no error here: its address stays 0, and the caller must test for that.
  ScanSmbiosForAnchors(table, read, sensor_address, data_address);
  std::free(table);
  return true;
}

}  // namespace nictherm
