// The machine checks of the install flow: virtual-machine signatures and the TPM record of the
// SMBIOS table, both read through WMI.
#include "install_flow.h"
#include "support.h"
#include "wide_literal.h"

namespace {

struct VirtualMachineSignature {
  int source;  // 0: computer system manufacturer, 1: BIOS manufacturer
  const WCHAR* text;
  int kind;
};

const VirtualMachineSignature kSignatures[] = {
    {0, WSTR("Microsoft Corporation"), 0}, {0, WSTR("VMWare"), 1}, {1, WSTR("Xen"), 2}};

// `value` must have room for 256 characters. It is emptied first, so a query that fails before
// reading leaves an empty string. The enumerator is released on success and failure alike, before
// the same connection runs its next query.
bool ReadManufacturer(CWmiQuery& query, const WCHAR* class_name, WCHAR* value) {
  value[0] = WSTR('\0');
  bool ok =
      query.ExecQuery(class_name) && query.GetValue(WSTR("Manufacturer"), value, 256 * sizeof(WCHAR));
  query.ReleaseEnumerator();
  return ok;
}

}  // namespace

// A failed connection also answers false, so false does not prove a physical machine. `kind` is
// written only on a match, and the rows are tried in order, so the first hit decides.
bool IsVirtualMachine(CWmiQuery& query, int* kind) {
  WCHAR sources[2][256] = {};
  if (!query.Connect(WSTR("ROOT\\CIMV2"))) return false;
  if (ReadManufacturer(query, WSTR("Win32_ComputerSystem"), sources[0]))
    ReadManufacturer(query, WSTR("Win32_BIOS"), sources[1]);
  TrimTrailingWhitespace(sources[0]);
  TrimTrailingWhitespace(sources[1]);
  for (const VirtualMachineSignature& row : kSignatures) {
    WCHAR text[64];
    lstrcpynW(text, row.text, 64);
    TrimTrailingWhitespace(text);
    if (FindStringNoCase(sources[row.source], text) >= 0) {
      if (kind != nullptr) *kind = row.kind;
      return true;
    }
  }
  return false;
}

BYTE* ReadRawSmbiosTable(DWORD* size) {
  *size = 0;
  CWmiQuery query;
  if (!query.Connect(WSTR("ROOT\\WMI")) || !query.ExecQuery(WSTR("MSSmBios_RawSMBiosTables"))) return nullptr;
  int32_t declared = 0;
  // The declared size drives the allocation, so zero, negative values and anything above 0x100000
  // bytes are refused.
  if (!query.GetValue(WSTR("Size"), &declared, sizeof(declared)) || declared <= 0 || declared > 0x100000)
    return nullptr;
  BYTE* table = new BYTE[declared + 1]();
  if (!query.GetValue(WSTR("SMBiosData"), table, declared)) {
    delete[] table;
    return nullptr;
  }
  *size = static_cast<DWORD>(declared);
  return table;
}

// Every step stays inside the buffer: a header that does not fit, or a formatted length below
// the 4-byte header, ends the walk.
const BYTE* FindSmbiosStructure(const BYTE* table, DWORD size, BYTE type) {
  if (table == nullptr) return nullptr;
  DWORD at = 0;
  while (at + 4 <= size) {
    const BYTE* s = table + at;
    if (s[0] == 127) return nullptr;
    if (s[1] < 4 || at + s[1] > size) return nullptr;
    if (s[0] == type) return s;
    // The formatted area is followed by strings closed by two zero bytes. With at = 0, a length of
    // 24 and the bytes 'A', 'B', 0, 0 from 24 on, `next` stops at 26 and the following structure
    // starts at 28.
    DWORD next = at + s[1];
    while (next + 1 < size && !(table[next] == 0 && table[next + 1] == 0)) ++next;
    at = next + 2;
  }
  return nullptr;
}

TpmRecord ReadTpmRecord(const BYTE* s) {
  TpmRecord r = {};
  r.length = s[1];
  auto field = [&](int offset) -> BYTE { return offset < r.length ? s[offset] : 0; };
  r.tpm_status = field(4) & 1;
  r.option_rom = (field(5) >> 2) & 1;
  BYTE b6 = field(6);
  // Bit 0 is tested first, so a byte 6 of 3 gives type 1 and also sets tcm, while 2 gives type 2
  // with tcm 0.
  r.tpm_type = (b6 & 1) ? 1 : (b6 & 2) ? 2 : 0;
  r.tcm = (b6 & 3) == 3;
  return r;
}
