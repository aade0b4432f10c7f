// The SMBIOS structure walk over tables cut short, without their string ends or with bad lengths.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/smbios_walk.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds one structure as it lies in the table: a formatted area of length bytes, zero after the
// header, then each string with its zero and a closing zero. length must be at least 4, because
// the header is written by index into a buffer of that size.
Bytes Structure(uint8_t type, uint8_t length, uint16_t handle, const std::vector<std::string>& s) {
  Bytes b(length, 0);
  b[0] = type;
  b[1] = length;
  b[2] = static_cast<uint8_t>(handle);
  b[3] = static_cast<uint8_t>(handle >> 8);
  for (const std::string& t : s) {
    b.insert(b.end(), t.begin(), t.end());
    b.push_back(0);
  }
  // A string's own zero is the first of the two that end the set, so a structure without strings
  // needs an extra one. {"Maker", "1.0"} after 0x18 bytes gives 24 + 6 + 4 + 1 = 35 bytes, and an
  // empty list after 4 bytes gives 6.
  if (s.empty()) b.push_back(0);
  b.push_back(0);
  return b;
}

// Follows the walk until it returns null and collects the type byte of each structure it reached,
// so a test sees both the order and where the walk stopped.
std::vector<int> Types(const Bytes& t) {
  const SmbiosTable table = {t.data(), static_cast<DWORD>(t.size())};
  std::vector<int> types;
  for (const BYTE* s = SmbiosFirst(table); s; s = SmbiosNext(table, s)) types.push_back(s[0]);
  return types;
}

TEST(SmbiosWalk, StructuresAndTheirStrings) {
  Bytes t = Structure(0, 0x18, 0x0000, {"Maker", "1.0"});
  const Bytes second = Structure(17, 0x1B, 0x1100, {});
  t.insert(t.end(), second.begin(), second.end());
  const Bytes end = Structure(127, 4, 0xFFFF, {});
  t.insert(t.end(), end.begin(), end.end());
  EXPECT_EQ(Types(t), (std::vector<int>{0, 17, 127}));
  const SmbiosTable table = {t.data(), static_cast<DWORD>(t.size())};
  const BYTE* first = SmbiosFirst(table);
  EXPECT_STREQ(SmbiosString(table, first, 0), "");
  EXPECT_STREQ(SmbiosString(table, first, 1), "Maker");
  EXPECT_STREQ(SmbiosString(table, first, 2), "1.0");
  EXPECT_STREQ(SmbiosString(table, first, 3), "") << "past the last string";
  EXPECT_STREQ(SmbiosString(table, SmbiosNext(table, first), 1), "") << "a structure without";
}

TEST(SmbiosWalk, BadTablesEndTheWalk) {
  const Bytes good = Structure(1, 8, 1, {"A"});
  struct Case {
    const char* name;
    Bytes table;
    std::vector<int> types;
  };
  Bytes noEnd = good;
  noEnd.insert(noEnd.end(), {2, 8, 2, 0, 0, 0, 0, 0, 'x'});  // strings never end
  Bytes shortLength = good;
  shortLength.insert(shortLength.end(), {3, 3, 3, 0, 0, 0});  // a length byte below 4
  Bytes pastEnd = good;
  pastEnd.insert(pastEnd.end(), {4, 40, 4, 0, 0, 0});  // a formatted area past the table
  Bytes truncated = good;
  truncated.insert(truncated.end(), {5, 8});  // a header cut short
  const Case cases[] = {
      {"no double zero", noEnd, {1, 2}},
      {"length below 4", shortLength, {1}},
      {"past the end", pastEnd, {1}},
      {"truncated", truncated, {1}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Types(c.table), c.types);
  }
  // A string that runs to the table's end is no string.
  const SmbiosTable table = {noEnd.data(), static_cast<DWORD>(noEnd.size())};
  // The type 2 structure, at offset 11 after the 8 + 2 + 1 bytes of the good one. Its formatted
  // area fits, so the walk still returns it, but its 'x' has no zero before the table ends.
  const BYTE* last = SmbiosNext(table, SmbiosFirst(table));
  ASSERT_NE(last, nullptr);
  EXPECT_STREQ(SmbiosString(table, last, 1), "");
}

}  // namespace
