// ACPI tables: the root pointer, the root table (RSDT) and, through it, the MCFG table that
// places the PCI Express configuration window and the ASF table. No checksum is verified.
//
// The root table's length decides how many entries are read. A length below the 36-byte
// header, or one far beyond what any firmware lists, makes the table unusable: nothing is read
// from its entries and the search goes on as for a table of the wrong signature.
#include <cstring>

#include "hwq_bus_internal.h"
#include "byte_order.h"

namespace {

constexpr uint64_t kAcpiBiosArea = 0xE0000;
constexpr uint64_t kRootPointerSearch = 0x20000;
constexpr uint32_t kHeaderSize = 36;
// 256 tables: more than any firmware lists.
constexpr uint32_t kMaxRootTableLength = kHeaderSize + 4 * 256;
constexpr uint32_t kMcfgBytes = 52;
constexpr uint32_t kMcfgBaseAt = 44;

struct McfgCache {
  uint32_t Base;
  uint8_t Found;
};
McfgCache g_Mcfg = {0, 0};

// What a walk of the root table looks for, and the lines it prints on the way.
struct TableSearch {
  const char* Signature;
  const char* CountLine;
  const char* EntryLine;
  bool PrintSomeSignature;
  const char* MismatchLine;
  bool MismatchOnZero;
};

const TableSearch kMcfgSearch = {
    "MCFG", "max entries in hex %x\n",        "The physical address of Entry no. %d is 0x%08x\n",
    true,   "ASF signature does not match\n", true};
const TableSearch kAsfSearch = {"ASF!",
                                "max entries 0x%x\n",
                                "The physical address of Entry no. %d is %08x\n",
                                false,
                                "ASF signature doesnt match.\n",
                                false};

// The physical address of the first table of the root table with the search's signature; 0
// when there is none or no usable root table is found.
uint64_t FindTable(uint64_t searchStart, const TableSearch& search) {
  uint8_t header[kHeaderSize];
  uint32_t length = 0;
  uint32_t rootTable = 0;
  bool usable = false;
  for (int attempt = 0; attempt < 2 && !usable; ++attempt) {
    const uint64_t rootPointer = attempt == 0 ? _HwqFindRsdp(searchStart) : HwqFindAcpi20Table();
    if (rootPointer == 0) continue;
    HwqDebugPrint(HWQ_DBG_PCIE, "Rsdp entry found in SMBIOS table, address 0x%x!!\n",
                  static_cast<uint32_t>(rootPointer));
    uint8_t pointer[20];
    if (_HwqReadPhysical(rootPointer, pointer, sizeof(pointer)) != HWQ_SUCCESS) continue;
    rootTable = _HwqReadLe32(pointer + 16);
    HwqDebugPrint(HWQ_DBG_PCIE, "the physical addres for RSD table is 0x%x\n", rootTable);
    if (_HwqReadPhysical(rootTable, header, sizeof(header)) != HWQ_SUCCESS) continue;
    if (memcmp(header, "RSDT", 4) != 0) continue;
    length = _HwqReadLe32(header + 4);
    if (length < kHeaderSize || length > kMaxRootTableLength) {
      HwqDebugPrint(HWQ_DBG_PCIE, "RSDT length %u is not a usable table length\n", length);
      continue;
    }
    usable = true;
  }
  if (!usable) return 0;

  const uint32_t count = (length - kHeaderSize) / 4;
  HwqDebugPrint(HWQ_DBG_PCIE, search.CountLine, count);
  auto* table = static_cast<uint8_t*>(HwqAllocateMemory(length, __FILE__, __LINE__));
  if (table == nullptr) return 0;
  uint64_t found = 0;
  if (_HwqReadPhysical(rootTable, table, length) == HWQ_SUCCESS) {
    for (uint32_t i = 0; i < count && found == 0; ++i) {
      const uint32_t entry = _HwqReadLe32(table + kHeaderSize + 4 * i);
      HwqDebugPrint(HWQ_DBG_PCIE, search.EntryLine, static_cast<int>(i), entry);
      uint8_t signature[4];
      if (_HwqReadPhysical(entry, signature, sizeof(signature)) != HWQ_SUCCESS) continue;
      const bool zero = _HwqReadLe32(signature) == 0;
      if (!zero && search.PrintSomeSignature) HwqDebugPrint(HWQ_DBG_PCIE, "Some signature found\n");
      if (memcmp(signature, search.Signature, 4) == 0) {
        found = entry;
      } else if (!zero || search.MismatchOnZero) {
        HwqDebugPrint(HWQ_DBG_PCIE, "%s", search.MismatchLine);
      }
    }
  }
  HwqFreeMemory(table, __FILE__, __LINE__);
  return found;
}

}  // namespace

extern "C" {

void _HwqResetMcfgBaseCache(void) {
  g_Mcfg = {0, 0};
}

uint64_t _HwqFindRsdp(uint64_t SearchStart) {
  // In direct access the whole range is searched in place when it maps; otherwise each slot is
  // mapped for itself, so that a hole in the range hides only its own slots.
  if (HwqIsDirectAccessMode()) {
    HwqPhysicalMapping range(SearchStart, kRootPointerSearch);
    if (const uint8_t* bytes = range.Bytes()) {
      for (uint32_t at = 0; at < kRootPointerSearch; at += 16)
        if (bytes[at] == 'R' && memcmp(bytes + at, "RSD PTR ", 8) == 0) return SearchStart + at;
      return 0;
    }
  }
  for (uint64_t at = SearchStart; at < SearchStart + kRootPointerSearch; at += 16) {
    char signature[8];
    if (_HwqReadPhysical(at, signature, sizeof(signature)) != HWQ_SUCCESS) continue;
    if (memcmp(signature, "RSD PTR ", 8) == 0) return at;
  }
  return 0;
}

uint32_t _HwqFindMcfgBaseAddress(uint64_t SearchStart) {
  const uint64_t mcfg = FindTable(SearchStart, kMcfgSearch);
  if (mcfg == 0) return 0;
  uint8_t table[kMcfgBytes];
  if (_HwqReadPhysical(mcfg, table, sizeof(table)) != HWQ_SUCCESS) return 0;
  return _HwqReadLe32(table + kMcfgBaseAt);
}

uint64_t _HwqFindAsfTable(uint32_t* Length, uint64_t SearchStart) {
  const uint64_t asf = FindTable(SearchStart, kAsfSearch);
  if (asf != 0 && Length != nullptr) {
    uint8_t header[8];
    if (_HwqReadPhysical(asf, header, sizeof(header)) == HWQ_SUCCESS)
      *Length = _HwqReadLe32(header + 4);
  }
  return asf;
}

HWQ_STATUS HwqGetPciExpressConfigAddress(HWQ_DEVICE_LOCATION Location, uint32_t* Address) {
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  if (g_Mcfg.Found) {
    HwqDebugPrint(HWQ_DBG_PCIE, "Mcfg ACPI table Base Address was already found = %X\n",
                  g_Mcfg.Base);
  } else {
    const uint32_t base = _HwqFindMcfgBaseAddress(kAcpiBiosArea);
    if (base == 0) {
      HwqDebugPrint(HWQ_DBG_PCIE, "Mcfg ACPI table not found\n");
      return HWQ_ACPI_TABLE_NOT_FOUND;
    }
    HwqDebugPrint(HWQ_DBG_PCIE, "Mcfg ACPI table Base Address = %X\n", base);
    g_Mcfg = {base, 1};
  }
  const uint32_t at = Location.PciAddress;
  *Address = g_Mcfg.Base | HwqLocationBus(at) << 20 | HwqLocationDevice(at) << 15 |
             HwqLocationFunction(at) << 12;
  HwqDebugPrint(HWQ_DBG_PCIE, "PCI-E Base Address for current adapter = %X\n", *Address);
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqIsMcfgTablePresent(void) {
  if (_HwqFindRsdp(kAcpiBiosArea) == 0) return HWQ_RSDP_TABLE_NOT_FOUND;
  if (_HwqFindMcfgBaseAddress(kAcpiBiosArea) != 0) return HWQ_SUCCESS;
  HwqDebugPrint(HWQ_DBG_PCIE, "Mcfg table not found\n");
  return HWQ_ACPI_TABLE_NOT_FOUND;
}

HWQ_STATUS HwqIsAsfTablePresent(void) {
  if (_HwqFindRsdp(kAcpiBiosArea) == 0) return HWQ_RSDP_TABLE_NOT_FOUND;
  return _HwqFindAsfTable(nullptr, kAcpiBiosArea) != 0 ? HWQ_SUCCESS : HWQ_ACPI_TABLE_NOT_FOUND;
}

}  // extern "C"
