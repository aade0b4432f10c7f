// The package stub's SMBIOS walk over the raw table that WMI hands it (a buffer of the table's
// size and one zero byte more, as the stub reads it): the search for a structure of a type, and
// the TPM record's fields read from the structure found.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "install_flow.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the type searched for; the rest is the table.
  const BYTE wanted = data[0];
  const DWORD table_size = static_cast<DWORD>(size - 1);
  std::vector<BYTE> table(table_size + 1, 0);
  if (table_size != 0) memcpy(table.data(), data + 1, table_size);
  for (BYTE type : {wanted, static_cast<BYTE>(224), static_cast<BYTE>(0)}) {
    const BYTE* structure = FindSmbiosStructure(table.data(), table_size, type);
    if (structure == nullptr) continue;
    if (structure < table.data() || structure + 4 > table.data() + table_size) __builtin_trap();
    const TpmRecord record = ReadTpmRecord(structure);
    if (record.tpm_status > 1 || record.option_rom > 1 || record.tpm_type > 2 || record.tcm > 1)
      __builtin_trap();
  }
  (void)FindSmbiosStructure(nullptr, table_size, wanted);
  return 0;
}
