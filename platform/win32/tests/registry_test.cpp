/*
 * Drives the Win32 registry functions, wide and ANSI, against a simulated machine and checks their
 * status codes, sizes and data. Before each test the fixture opens a machine folder and creates
 * Software\RegTest under HKEY_LOCAL_MACHINE; tests write through that handle and read back through
 * it, through a second handle or from a child process. Data sizes are in bytes and name lengths in
 * characters, or in ANSI bytes for the ANSI forms. One variable often takes the capacity in and
 * the result out, so it has to be set again before reuse. Faults and the account variable are
 * changed by single tests and undone in teardown.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "sim/machine/programs.h"
#include "sim/machine/registry_store.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/programs.h"
#include "winplat/strings.h"

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  // Runs as administrator because creating a key under HKEY_LOCAL_MACHINE is refused to a plain
  // user, as the last test shows.
  void SetUp() override {
    folder_.Open("regapi",
                 simtest::MachineDescription().MachineName("regapi").Account("administrator"));
    // Cleared before the first registry call, so that a fault still set cannot make the key
    // creation below fail.
    sim::ClearFaults();
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("Software\\RegTest"), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key_, nullptr),
              ERROR_SUCCESS);
  }
  // Also runs when SetUp stopped at its assertion, in which case key_ is still null. The account
  // variable belongs to the process, not to the fixture, so without the unset a later test in the
  // same process would start as a plain user.
  void TearDown() override {
    if (key_) RegCloseKey(key_);
    ::unsetenv("SIM_ACCOUNT");
    sim::ClearFaults();
  }

  // Writes four bytes, the size of a DWORD. A failed ASSERT in a helper leaves only the helper;
  // the calling test goes on.
  void SetDword(HKEY key, const WCHAR* name, DWORD value) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
              ERROR_SUCCESS);
  }
  // Stores the terminator as part of the data, as registry strings expect: "abcdef" goes in as (6
  // + 1) * 2 = 14 bytes. The type can be changed for other string kinds such as REG_EXPAND_SZ.
  void SetString(HKEY key, const WCHAR* name, const std::u16string& text, DWORD type = REG_SZ) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))),
              ERROR_SUCCESS);
  }
  // Runs svc_child as a second process of the machine and hands back its result, which the tests
  // compare with that program's exit codes: 0 for success, 3 when the key does not open, 4 or 5
  // for a value that is missing or different.
  int RunChild(const std::string& mode) {
    return simtest::RunProgram(std::string(TEST_PROGRAM_DIR) + "/svc_child", "C:\\regchild.exe",
                               "regchild.exe " + mode);
  }

  simtest::MachineFolder folder_;
  // Full-access handle to Software\RegTest, opened by SetUp and closed by TearDown; tests must not
  // close it themselves.
  HKEY key_ = nullptr;
};

TEST_F(RegistryTest, NamesIgnoreCaseAndEnumerationKeepsTheirSpelling) {
  SetDword(key_, WSTR("MapToUser"), 2);
  HKEY other = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("SOFTWARE\\REGTEST"), 0, KEY_READ, &other),
            ERROR_SUCCESS);
  DWORD value = 0, size = sizeof(value), type = 0;
  EXPECT_EQ(RegQueryValueExW(other, WSTR("maptouser"), nullptr, &type,
                             reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  WCHAR name[32];
  // Going in, the capacity with room for the terminator; coming out, the length without it, hence
  // 9 for "MapToUser".
  DWORD chars = 32;
  ASSERT_EQ(RegEnumValueW(other, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), WSTR("MapToUser"));
  EXPECT_EQ(chars, 9u);
  RegCloseKey(other);
}

TEST_F(RegistryTest, QueriesFollowTheSizeProtocol) {
  SetString(key_, WSTR("Text"), WSTR("abcdef"));
  DWORD type = 0, size = 0;
  // No buffer: the size.
  EXPECT_EQ(RegQueryValueExW(key_, WSTR("Text"), nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 14u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // Too small: ERROR_MORE_DATA with the size needed, type still reported.
  BYTE small[4];
  // The size query left 14 here. Unless it is set back to 4, the call would be told that the small
  // buffer has room enough.
  size = sizeof(small);
  // Zeroed so that the check below proves the failing call wrote the type again.
  type = 0;
  EXPECT_EQ(RegQueryValueExW(key_, WSTR("Text"), nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 14u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // Exactly enough.
  WCHAR exact[7];
  // Seven characters are 14 bytes, the exact size reported, so this tests the boundary at which
  // the call begins to succeed.
  size = sizeof(exact);
  EXPECT_EQ(
      RegQueryValueExW(key_, WSTR("Text"), nullptr, nullptr, reinterpret_cast<BYTE*>(exact), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(exact), WSTR("abcdef"));
  // A buffer without a size is refused; neither buffer nor size just answers the type.
  EXPECT_EQ(RegQueryValueExW(key_, WSTR("Text"), nullptr, nullptr, small, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExW(key_, WSTR("Text"), nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  // Missing values and keys.
  size = sizeof(small);
  EXPECT_EQ(RegQueryValueExW(key_, WSTR("Nope"), nullptr, nullptr, small, &size),
            ERROR_FILE_NOT_FOUND);
  // Starts as a non-null value, so the null seen afterwards must have been written by the failing
  // open.
  HKEY missing = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("Software\\Nope"), 0, KEY_READ, &missing),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
  // A resource list read into a fixed buffer, then again at the size reported.
  std::vector<BYTE> list(1500, 0x5A);
  // 1500 bytes exceed the 1024 offered first. The type is binary, so the ANSI query must report
  // the size unchanged, with no text conversion.
  ASSERT_EQ(RegSetValueExW(key_, WSTR("AllocConfig"), 0, REG_RESOURCE_LIST, list.data(), 1500),
            ERROR_SUCCESS);
  std::vector<BYTE> buffer(1024);
  size = 1024;
  EXPECT_EQ(RegQueryValueExA(key_, "AllocConfig", nullptr, &type, buffer.data(), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 1500u);
  // size now holds 1500 and serves both as the new length of the buffer and as the capacity passed
  // to the second call.
  buffer.resize(size);
  EXPECT_EQ(RegQueryValueExA(key_, "AllocConfig", nullptr, &type, buffer.data(), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(buffer, list);
  EXPECT_EQ(type, static_cast<DWORD>(REG_RESOURCE_LIST));
}

TEST_F(RegistryTest, AnsiQueriesConvertStringsAndCountAnsiBytes) {
  const std::u16string label =
      WSTR("Orvik\u00AE NIC");  // 10 characters, the mark takes two ANSI bytes
  SetString(key_, WSTR("Label"), label);
  // The literal's own closing null adds the empty string that ends a REG_MULTI_SZ, so sizeof
  // covers the whole list.
  const WCHAR multi[] = WSTR("PCI\\CC_0200\0PCI\\CC_02\0");
  ASSERT_EQ(RegSetValueExW(key_, WSTR("CompatibleIDs"), 0, REG_MULTI_SZ,
                           reinterpret_cast<const BYTE*>(multi), sizeof(multi)),
            ERROR_SUCCESS);
  SetDword(key_, WSTR("Number"), 0x01020304);

  DWORD size = 0, type = 0;
  ASSERT_EQ(RegQueryValueExW(key_, WSTR("Label"), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  // Ten characters and a terminator, two bytes each: 11 * 2 = 22.
  EXPECT_EQ(size, 22u);
  ASSERT_EQ(RegQueryValueExA(key_, "Label", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  // Nine one-byte characters, two bytes for the mark and one for the terminator: 9 + 2 + 1 = 12.
  EXPECT_EQ(size, 12u);
  char text[12];
  // One byte short on purpose, and kept in its own variable so that size still holds 12 for the
  // successful call that follows.
  DWORD small = 11;
  EXPECT_EQ(
      RegQueryValueExA(key_, "Label", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &small),
      ERROR_MORE_DATA);
  EXPECT_EQ(small, 12u);
  ASSERT_EQ(RegQueryValueExA(key_, "Label", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::string(text), winplat::ToUtf8(label));

  char ids[64];
  size = sizeof(ids);
  ASSERT_EQ(
      RegQueryValueExA(key_, "CompatibleIDs", nullptr, &type, reinterpret_cast<BYTE*>(ids), &size),
      ERROR_SUCCESS);
  // 11 + 1 for the first string, 9 + 1 for the second and 1 for the closing null make 23 ANSI
  // bytes.
  EXPECT_EQ(size, 23u);
  // Both strings are built with an explicit length, because a plain conversion would stop at the
  // first embedded null.
  EXPECT_EQ(std::string(ids, size), std::string("PCI\\CC_0200\0PCI\\CC_02\0\0", 23));

  DWORD number = 0;
  size = 4;
  ASSERT_EQ(
      RegQueryValueExA(key_, "Number", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size),
      ERROR_SUCCESS);
  // Only string types are converted; a number comes through the ANSI form with its four bytes as
  // they were.
  EXPECT_EQ(number, 0x01020304u);

  // Written through the ANSI form, read through the wide one.
  const char ansi[] = "caf\xC3\xA9";
  // Six bytes go in, since the accented letter takes two and the terminator is counted.
  ASSERT_EQ(RegSetValueExA(key_, "Ansi", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(ansi),
                           sizeof(ansi)),
            ERROR_SUCCESS);
  WCHAR wide[16];
  size = sizeof(wide);
  ASSERT_EQ(
      RegQueryValueExW(key_, WSTR("ansi"), nullptr, &type, reinterpret_cast<BYTE*>(wide), &size),
      ERROR_SUCCESS);
  // Four characters and a terminator are 5 * 2 = 10 bytes: the two ANSI bytes have become one wide
  // character.
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(std::u16string(wide), WSTR("caf\u00E9"));
}

TEST_F(RegistryTest, EnumerationsRunInOrderAndEndWithNoMoreItems) {
  // Created out of order and in mixed case. A comparison by character code would put "Beta" before
  // "alpha", so the expected list shows that sorting ignores case.
  for (const WCHAR* name : {WSTR("Zeta"), WSTR("alpha"), WSTR("Beta")}) {
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key_, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(sub);
  }
  std::vector<std::u16string> keys;
  WCHAR name[64];
  DWORD chars = 64;
  DWORD index = 0;
  for (; RegEnumKeyExW(key_, index, name, &chars, nullptr, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
       ++index) {
    keys.push_back(name);
    // Each success overwrites chars with the length of the name. Without the reset, "Beta" would
    // leave 4, and "Zeta", which needs 5 with its terminator, would no longer fit.
    chars = 64;
  }
  EXPECT_EQ(keys, (std::vector<std::u16string>{WSTR("alpha"), WSTR("Beta"), WSTR("Zeta")}));
  // index is 3 here, the first position past the three keys.
  EXPECT_EQ(RegEnumKeyExW(key_, index, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  chars = 4;  // "alpha" needs 6 with its terminator
  EXPECT_EQ(RegEnumKeyExW(key_, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  char ansi_name[8];
  chars = sizeof(ansi_name);
  FILETIME written = {};
  // Index 2 is the last key in sorted order. The length comes back as 4, without the terminator.
  ASSERT_EQ(RegEnumKeyExA(key_, 2, ansi_name, &chars, nullptr, nullptr, nullptr, &written),
            ERROR_SUCCESS);
  EXPECT_EQ(std::string(ansi_name), "Zeta");
  EXPECT_EQ(chars, 4u);
  EXPECT_NE(written.dwHighDateTime, 0u);

  // Values in creation order; a value whose data does not fit still names itself.
  SetDword(key_, WSTR("Second"), 2);
  // Created after "Second" although it sorts before it, so the final list tells creation order
  // from name order.
  SetString(key_, WSTR("First"), WSTR("a longer text"));
  std::vector<std::string> values;
  char value_name[64];
  BYTE data[8];
  // No bound on the index: the loop ends at ERROR_NO_MORE_ITEMS, and the assertion leaves the test
  // on an unexpected code, so a lasting error cannot make it spin.
  for (index = 0;; ++index) {
    // Declared inside the loop because each call overwrites the capacities with results.
    DWORD name_chars = sizeof(value_name), data_size = sizeof(data), type = 0;
    LONG rc = RegEnumValueA(key_, index, value_name, &name_chars, nullptr, &type, data, &data_size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_TRUE(rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) << rc;
    values.push_back(value_name);
    if (rc == ERROR_MORE_DATA) {
      // "a longer text" has 13 characters and a terminator, 14 ANSI bytes against a buffer of 8.
      // The four-byte number in "Second" fits and never gets here.
      EXPECT_EQ(data_size, 14u);
    }
  }
  EXPECT_EQ(values, (std::vector<std::string>{"Second", "First"}));
}

TEST_F(RegistryTest, AReadOnlyHandleRefusesChanges) {
  // The value and the subkey are made through the full-access handle first, so that the refusals
  // below come from the rights of the handle and not from missing names.
  SetDword(key_, WSTR("Existing"), 1);
  HKEY sub = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(key_, WSTR("Child"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
      ERROR_SUCCESS);
  RegCloseKey(sub);
  HKEY read_only = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\RegTest", 0, KEY_READ, &read_only),
            ERROR_SUCCESS);
  DWORD value = 5;
  EXPECT_EQ(
      RegSetValueExW(read_only, WSTR("New"), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
      ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(read_only, WSTR("Existing")), ERROR_ACCESS_DENIED);
  HKEY created = nullptr;
  // The name does not exist yet, so the call would have to create it, which needs a right that
  // KEY_READ does not include.
  EXPECT_EQ(RegCreateKeyExW(read_only, WSTR("Brand new"), 0, nullptr, 0, KEY_READ, nullptr,
                            &created, nullptr),
            ERROR_ACCESS_DENIED);
  // Opening what exists needs no right on the parent.
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(read_only, WSTR("child"), 0, nullptr, 0, KEY_READ, nullptr, &created,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(created);
  // A handle opened for querying values only cannot enumerate subkeys either.
  HKEY query_only = nullptr;
  // A null subkey name opens the same key again, here with narrower rights than key_ has.
  ASSERT_EQ(RegOpenKeyExW(key_, nullptr, 0, KEY_QUERY_VALUE, &query_only), ERROR_SUCCESS);
  WCHAR name[16];
  DWORD chars = 16;
  EXPECT_EQ(RegEnumKeyExW(query_only, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
            ERROR_ACCESS_DENIED);
  RegCloseKey(query_only);
  RegCloseKey(read_only);
}

TEST_F(RegistryTest, CreationReportsItsDispositionAndKeysWithSubkeysStay) {
  HKEY a = nullptr;
  DWORD disposition = 0;
  // One call creates the whole path, including the missing parents A and B.
  ASSERT_EQ(RegCreateKeyExW(key_, WSTR("A\\B\\C"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  RegCloseKey(a);
  ASSERT_EQ(
      RegCreateKeyExW(key_, WSTR("a\\b"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a, &disposition),
      ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(a);
  // Refused while C still lies below. The next lines delete from the leaf upward, and the repeated
  // call then reports the key as not found.
  EXPECT_EQ(RegDeleteKeyW(key_, WSTR("A\\B")), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(key_, WSTR("A\\B\\C")), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(key_, "a\\b"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(key_, WSTR("A\\B")), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegCreateKeyExA(key_, "T\\U\\V", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(a);
  // Unlike RegDeleteKeyW, this removes T together with U and V below it.
  EXPECT_EQ(RegDeleteTreeW(key_, WSTR("T")), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExW(key_, WSTR("T"), 0, KEY_READ, &a), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(
      RegCreateKeyExW(key_, WSTR("\\Leading"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &a, nullptr),
      ERROR_BAD_PATHNAME);
}

TEST_F(RegistryTest, HandlesAreCheckedAndAKeyDeletedWhileOpenSaysSo) {
  HKEY doomed = nullptr;
  ASSERT_EQ(RegCreateKeyExW(key_, WSTR("Doomed"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &doomed,
                            nullptr),
            ERROR_SUCCESS);
  // Deleting succeeds although doomed is still open; the handle remains but no longer refers to a
  // usable key.
  ASSERT_EQ(RegDeleteKeyW(key_, WSTR("Doomed")), ERROR_SUCCESS);
  DWORD value = 1;
  EXPECT_EQ(RegSetValueExW(doomed, WSTR("x"), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
            ERROR_KEY_DELETED);
  HKEY again = nullptr;
  // A new key under the old name. The stale handle must not attach itself to it, so the query and
  // the creation below still report the deletion.
  ASSERT_EQ(RegCreateKeyExW(key_, WSTR("Doomed"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &again,
                            nullptr),
            ERROR_SUCCESS);
  DWORD count = 0;
  EXPECT_EQ(RegQueryInfoKeyW(doomed, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_KEY_DELETED);
  HKEY sub = nullptr;
  EXPECT_EQ(
      RegCreateKeyExW(doomed, WSTR("Sub"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
      ERROR_KEY_DELETED);
  // A handle to a deleted key still has to be closed, and that works once; the second close finds
  // no such handle.
  EXPECT_EQ(RegCloseKey(doomed), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(doomed), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
  // A made-up handle value must be answered with an error code, not followed as a pointer.
  EXPECT_EQ(RegQueryValueExW(reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x7ff0)), WSTR("x"),
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_INVALID_HANDLE);
  // Closing a predefined root reports success, and the roots stay usable.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  // Neither is a null handle.
  EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(HANDLE(nullptr))), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, QueryInfoCountsInCharactersOrAnsiBytes) {
  HKEY sub = nullptr;
  ASSERT_EQ(RegCreateKeyExW(key_, WSTR("\u00E9l\u00E9ment"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &sub, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(sub);
  SetString(key_, WSTR("Name"), WSTR("\u00E9t\u00E9"));
  SetDword(key_, WSTR("N"), 1);
  DWORD subkeys = 0, max_subkey = 0, values = 0, max_name = 0, max_data = 0;
  FILETIME written = {};
  ASSERT_EQ(RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &subkeys, &max_subkey, nullptr,
                             &values, &max_name, &max_data, nullptr, &written),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 1u);
  // Seven characters, without a terminator; the ANSI form below counts 9, as each of the two
  // accented letters takes two bytes.
  EXPECT_EQ(max_subkey, 7u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(max_name, 4u);
  // The longest data is the string: three characters and a terminator, 4 * 2 = 8 bytes. In ANSI it
  // is 2 + 1 + 2 + 1 = 6, still more than the four bytes of the number.
  EXPECT_EQ(max_data, 8u);
  ASSERT_EQ(RegQueryInfoKeyA(key_, nullptr, nullptr, nullptr, &subkeys, &max_subkey, nullptr,
                             &values, &max_name, &max_data, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(max_subkey, 9u);
  EXPECT_EQ(max_data, 6u);
}

TEST_F(RegistryTest, GetValueTerminatesStringsAndFiltersTypes) {
  const WCHAR unterminated[] = {u'a', u'b', u'c'};
  // Six bytes are just the three letters, so the stored string has no terminator.
  ASSERT_EQ(
      RegSetValueExW(key_, WSTR("Raw"), 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated), 6),
      ERROR_SUCCESS);
  WCHAR buffer[8];
  DWORD size = sizeof(buffer), type = 0;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, WSTR("Software\\RegTest"), WSTR("Raw"), RRF_RT_REG_SZ,
                         &type, buffer, &size),
            ERROR_SUCCESS);
  // The six stored bytes plus the two-byte terminator that RegGetValueW adds. RegQueryValueExW
  // gives no such guarantee, so its callers have to terminate the text themselves.
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(std::u16string(buffer), WSTR("abc"));
  SetDword(key_, WSTR("Number"), 7);
  size = sizeof(buffer);
  // The value exists, but its type is outside the filter, so the error differs from the one for a
  // missing value.
  EXPECT_EQ(RegGetValueW(key_, nullptr, WSTR("Number"), RRF_RT_REG_SZ, nullptr, buffer, &size),
            ERROR_UNSUPPORTED_TYPE);
  DWORD number = 0;
  size = 4;
  EXPECT_EQ(RegGetValueW(key_, nullptr, WSTR("Number"), RRF_RT_DWORD, nullptr, &number, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(number, 7u);
  SetString(key_, WSTR("Path"), WSTR("%SystemRoot%\\System32"), REG_EXPAND_SZ);
  WCHAR path[64];
  size = sizeof(path);
  // Without RRF_NOEXPAND an expandable string passes the REG_SZ filter: its variables are replaced
  // and the type is reported as REG_SZ.
  ASSERT_EQ(RegGetValueW(key_, nullptr, WSTR("Path"), RRF_RT_REG_SZ, &type, path, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::u16string(path).find(WSTR("%")), std::u16string::npos);
}

TEST_F(RegistryTest, TwoProcessesShareTheMachineRegistry) {
  // The child spells the key "SOFTWARE\regtest" and still reaches the key that SetUp created, so
  // its values show up through key_.
  ASSERT_EQ(RunChild("write"), 0);
  char text[64];
  DWORD size = sizeof(text);
  ASSERT_EQ(
      RegQueryValueExA(key_, "FromChild", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
      ERROR_SUCCESS);
  EXPECT_EQ(std::string(text), "written by the child");
  DWORD number = 0;
  size = 4;
  ASSERT_EQ(RegQueryValueExW(key_, WSTR("Number"), nullptr, nullptr,
                             reinterpret_cast<BYTE*>(&number), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(number, 0x1234u);

  // Exit code 4 means that the child opened the key but found no string value there; 3 would mean
  // that the key itself did not open.
  EXPECT_EQ(RunChild("read"), 4);  // not there yet
  SetString(key_, WSTR("FromParent"), WSTR("written by the parent"));
  EXPECT_EQ(RunChild("read"), 0);
}

TEST_F(RegistryTest, FaultInjectionFailsRegistryCalls) {
  // The fault is tied to the exact function name: the wide open fails while the ANSI open of the
  // same key still succeeds.
  sim::FailCall("RegOpenKeyExW", ERROR_ACCESS_DENIED);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("Software\\RegTest"), 0, KEY_READ, &key),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\RegTest", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  sim::ClearFaults();
  // The third argument picks the call that fails. With 2, the first query succeeds, the second
  // fails and the third succeeds again.
  sim::FailCall("RegQueryValueExA", ERROR_REGISTRY_CORRUPT, 2);
  SetDword(key_, WSTR("V"), 1);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key_, "V", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(key_, "V", nullptr, nullptr, nullptr, &size), ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(RegQueryValueExA(key_, "V", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
}

TEST_F(RegistryTest, APlainUserReadsTheMachineHiveButDoesNotChangeIt) {
  ::setenv("SIM_ACCOUNT", "user", 1);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("Software\\RegTest"), 0, KEY_WRITE, &key),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, WSTR("Software\\Mine"), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_ACCESS_DENIED);
  // MAXIMUM_ALLOWED asks for whatever the account may have. The open therefore succeeds with
  // reading rights, and the refusal comes only at the write.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("Software\\RegTest"), 0, MAXIMUM_ALLOWED, &key),
            ERROR_SUCCESS);
  DWORD value = 1;
  EXPECT_EQ(RegSetValueExW(key, WSTR("x"), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
            ERROR_ACCESS_DENIED);
  RegCloseKey(key);
  // A predefined root needs no open call, so the account's rights have to be checked at the write
  // itself.
  EXPECT_EQ(RegSetValueExW(HKEY_LOCAL_MACHINE, WSTR("x"), 0, REG_DWORD,
                           reinterpret_cast<BYTE*>(&value), 4),
            ERROR_ACCESS_DENIED);
  // The same subkey name refused under the machine hive is allowed here, because a user may write
  // to their own hive.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, WSTR("Software\\Mine"), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, WSTR("x"), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace
