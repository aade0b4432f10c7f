// SMBIOS structure walk, bounded by the table.
#include "smbios_walk.h"

namespace {

// Steps through packed SMBIOS structures and finds their numbered strings. Whole is the gate for
// the three public functions: it proves that the header and the formatted area fit before the
// length byte is used for moving on.
const BYTE* End(const SmbiosTable& t) {
  return t.start + t.length;
}

bool Whole(const SmbiosTable& t, const BYTE* s) {
  if (!t.start || s < t.start || End(t) - s < 4) return false;
  return s[1] >= 4 && s[1] <= End(t) - s;
}

}  // namespace

const BYTE* SmbiosFirst(const SmbiosTable& table) {
  return Whole(table, table.start) ? table.start : nullptr;
}

const BYTE* SmbiosNext(const SmbiosTable& table, const BYTE* structure) {
  if (!Whole(table, structure)) return nullptr;
  const BYTE* end = End(table);
  // The search starts right after the formatted area, where a structure without strings already
  // has its two zero bytes.
  for (const BYTE* p = structure + structure[1]; end - p >= 2; ++p) {
    if (p[0] == 0 && p[1] == 0) {
      const BYTE* next = p + 2;
      return Whole(table, next) ? next : nullptr;
    }
  }
  return nullptr;
}

const char* SmbiosString(const SmbiosTable& table, const BYTE* structure, WORD number) {
  if (number == 0 || !Whole(table, structure)) return "";
  const BYTE* end = End(table);
  const BYTE* p = structure + structure[1];
  for (WORD n = 1; p < end; ++n) {
    const BYTE* text = p;
    while (p < end && *p) ++p;
    if (p == end) return "";   // not terminated inside the table
    if (p == text) return "";  // the empty string ends the set
    if (n == number) return reinterpret_cast<const char*>(text);
    ++p;
  }
  return "";
}
