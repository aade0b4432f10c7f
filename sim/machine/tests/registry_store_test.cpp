/*
 * Checks the simulated registry by writing through one path or store object and reading back
 * through another, so name folding, root aliases, ordering and raw data are judged by their
 * effect. Some cases put further stores over the same machine folder, which makes the hive files
 * on disk the state they share. The malformed-file case rewrites a hive file directly between
 * store calls. The last cases seed values from a machine description and look at the error text
 * when one of them cannot be parsed.
 */
#include "sim/machine/registry_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "sim/machine/machine.h"
#include "sim/testing/machine_folder.h"
#include "winerror.h"

namespace {

class RegistryStoreTest : public ::testing::Test {
 protected:
  // The machine is opened here and not in a constructor, because a virtual call made while the
  // base class is being constructed would not reach a derived Description().
  void SetUp() override { machine_ = &folder_.Open("regstore", Description()); }
  virtual simtest::MachineDescription Description() {
    simtest::MachineDescription d;
    d.MachineName("regtest");
    return d;
  }

  sim::RegistryStore& Store() { return machine_->Get<sim::RegistryStore>(); }
  // Binary mode keeps the bytes exact for comparison. A file that cannot be opened reads as an
  // empty string.
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Truncates and rewrites the file under its own path. The temporary stream closes at the end of
  // the statement, so the bytes are written out before a store reads the file next.
  void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  simtest::MachineFolder folder_;
  // Points at the machine that folder_ opened; the fixture does not delete it.
  sim::Machine* machine_ = nullptr;
};

TEST_F(RegistryStoreTest, NamesIgnoreCaseAndKeepTheirSpelling) {
  auto& s = Store();
  bool created = false;
  ASSERT_EQ(s.CreateKey("HKLM\\Software\\Orvik\\SDK", nullptr, &created), 0u);
  EXPECT_TRUE(created);
  // The long root name and other letter case lead to the key made above, so the call succeeds but
  // reports that nothing was created.
  ASSERT_EQ(s.CreateKey("hkey_local_machine\\SOFTWARE\\orvik\\sdk", nullptr, &created), 0u);
  EXPECT_FALSE(created);
  ASSERT_EQ(s.SetDword("HKLM\\software\\ORVIK\\Sdk", "MapToUser", 2), 0u);
  EXPECT_EQ(s.GetDword("HKLM\\Software\\Orvik\\SDK", "maptouser"), 2u);
  EXPECT_EQ(s.Values("HKLM\\Software\\Orvik\\SDK").at(0).name, "MapToUser");
  // The key was also addressed as "sdk" and "Sdk" since, yet it keeps the spelling of its first
  // creation.
  EXPECT_EQ(s.SubkeyNames("HKLM\\Software\\ORVIK"), std::vector<std::string>{"SDK"});
  // Setting an existing value under another spelling keeps the first spelling.
  ASSERT_EQ(s.SetDword("HKLM\\Software\\Orvik\\SDK", "MAPTOUSER", 1), 0u);
  EXPECT_EQ(s.Values("HKLM\\Software\\Orvik\\SDK").at(0).name, "MapToUser");
  // Non-ASCII letters fold as well.
  ASSERT_EQ(s.CreateKey("HKLM\\Software\\\xC3\xA9t\xC3\xA9"), 0u);  // "été"
  // The two spellings differ in the second UTF-8 byte of each accented letter (A9 against 89), so
  // folding only A to Z would miss this key. The hex escape ends before "T" because T is not a hex
  // digit.
  EXPECT_TRUE(s.KeyExists("HKLM\\Software\\\xC3\x89T\xC3\x89"));    // "ÉTÉ"
}

TEST_F(RegistryStoreTest, RootAliasesNameTheirKeys) {
  auto& s = Store();
  // The empty value name stands for the key's default value.
  ASSERT_EQ(s.SetString("HKCR\\.txt", "", "txtfile"), 0u);
  EXPECT_EQ(s.GetString("HKLM\\Software\\Classes\\.txt", ""), "txtfile");
  ASSERT_EQ(s.SetDword("HKCU\\Software\\Test", "x", 7), 0u);
  EXPECT_EQ(s.GetDword("HKEY_USERS\\.DEFAULT\\Software\\Test", "x"), 7u);
  ASSERT_EQ(s.SetDword("\\Registry\\Machine\\System\\Kernel", "y", 8), 0u);
  EXPECT_EQ(s.GetDword("HKLM\\System\\Kernel", "y"), 8u);
  // An unknown root is refused as a bad path, not reported as a missing key.
  EXPECT_EQ(s.CreateKey("HKXX\\Software"), static_cast<uint32_t>(ERROR_BAD_PATHNAME));
}

TEST_F(RegistryStoreTest, SubkeysEnumerateInNameOrderValuesInCreationOrder) {
  auto& s = Store();
  for (const char* name : {"beta", "Alpha", "gamma", "ALPHA2"})
    ASSERT_EQ(s.CreateKey(std::string("HKLM\\E\\") + name), 0u);
  // The order ignores case: "Alpha" is a prefix of "ALPHA2" and so comes first. Plain byte order
  // would put "ALPHA2" first, since 'L' (0x4C) is below 'l' (0x6C).
  EXPECT_EQ(s.SubkeyNames("HKLM\\E"),
            (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "gamma"}));
  for (const char* name : {"z", "a", "m"}) ASSERT_EQ(s.SetDword("HKLM\\E", name, 1), 0u);
  sim::RegValue v;
  std::vector<std::string> names;
  uint32_t index = 0;
  // The loop leaves index at 3, the first position past the three values, which the next check
  // uses.
  for (; s.EnumValue(sim::RegKeyRef{"HKLM\\E"}, index, &v) == 0; ++index) names.push_back(v.name);
  EXPECT_EQ(names, (std::vector<std::string>{"z", "a", "m"}));
  EXPECT_EQ(s.EnumValue(sim::RegKeyRef{"HKLM\\E"}, index, &v),
            static_cast<uint32_t>(ERROR_NO_MORE_ITEMS));
  std::string key_name;
  // Four subkeys occupy indexes 0 to 3, so 4 is the first one past the end.
  EXPECT_EQ(s.EnumKey(sim::RegKeyRef{"HKLM\\E"}, 4, &key_name),
            static_cast<uint32_t>(ERROR_NO_MORE_ITEMS));
}

TEST_F(RegistryStoreTest, ValueDataIsKeptAsRawBytes) {
  auto& s = Store();
  const std::vector<uint8_t> resource_list = {1, 0, 0, 0, 5, 0, 0, 0, 3, 0,
                                              0, 0, 1, 0, 1, 0, 0, 0, 0, 0};
  // The same 20 bytes go in under every type, even the big-endian dword, whose natural size is 4.
  // The store must neither check the length against the type nor convert the data.
  for (uint32_t type : {sim::kRegNone, sim::kRegBinary, sim::kRegDwordBigEndian, sim::kRegLink,
                        sim::kRegResourceList, sim::kRegFullResourceDescriptor,
                        sim::kRegResourceRequirementsList}) {
    ASSERT_EQ(s.SetValue("HKLM\\Raw", "v" + std::to_string(type), type, resource_list), 0u);
    auto v = s.GetValue("HKLM\\Raw", "v" + std::to_string(type));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, type);
    EXPECT_EQ(v->data, resource_list);
  }
  ASSERT_EQ(s.SetString("HKLM\\Raw", "s", "ab"), 0u);
  // Strings are stored as UTF-16LE with their terminator: "ab" becomes 2 + 2 + 2 = 6 bytes.
  EXPECT_EQ(s.GetValue("HKLM\\Raw", "s")->data, (std::vector<uint8_t>{'a', 0, 'b', 0, 0, 0}));
  ASSERT_EQ(s.SetMultiString("HKLM\\Raw", "m", {"PCI\\CC_0200", "PCI\\CC_02"}), 0u);
  EXPECT_EQ(sim::RegDataToMultiString(s.GetValue("HKLM\\Raw", "m")->data),
            (std::vector<std::string>{"PCI\\CC_0200", "PCI\\CC_02"}));
  // A value without data still exists: GetValue must find it and return zero bytes, not report it
  // as missing.
  ASSERT_EQ(s.SetValue("HKLM\\Raw", "empty", sim::kRegBinary, {}), 0u);
  EXPECT_TRUE(s.GetValue("HKLM\\Raw", "empty")->data.empty());
}

TEST_F(RegistryStoreTest, KeysWithSubkeysAreNotDeletedButTreesAre) {
  auto& s = Store();
  ASSERT_EQ(s.CreateKey("HKLM\\T\\A\\B"), 0u);
  // A still has the subkey B, so it can only go after B has been deleted.
  EXPECT_EQ(s.DeleteKey("HKLM\\T\\A"), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(s.DeleteKey("HKLM\\T\\A\\B"), 0u);
  EXPECT_EQ(s.DeleteKey("HKLM\\T\\A"), 0u);
  EXPECT_EQ(s.DeleteKey("HKLM\\T\\A"), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  ASSERT_EQ(s.CreateKey("HKLM\\T\\X\\Y\\Z"), 0u);
  EXPECT_EQ(s.DeleteTree("HKLM\\T\\X"), 0u);
  EXPECT_FALSE(s.KeyExists("HKLM\\T\\X\\Y"));
  // A root key itself cannot be removed, even by the call that deletes whole trees.
  EXPECT_EQ(s.DeleteTree("HKLM"), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
}

// A RegKeyRef stands for one particular key and not for its path. Once that key is deleted the
// reference stays dead, although a key of the same name is created later and opens by path.
TEST_F(RegistryStoreTest, AReferenceToADeletedKeyNeverReachesItsSuccessor) {
  auto& s = Store();
  sim::RegKeyRef ref;
  ASSERT_EQ(s.CreateKey("HKLM\\Gone", &ref), 0u);
  ASSERT_EQ(s.DeleteKey("HKLM\\Gone"), 0u);
  EXPECT_EQ(s.SetValue(ref, "x", sim::kRegDword, "\1\0\0\0", 4),
            static_cast<uint32_t>(ERROR_KEY_DELETED));
  ASSERT_EQ(s.CreateKey("HKLM\\gone"), 0u);
  sim::RegKeyInfo info;
  EXPECT_EQ(s.QueryKeyInfo(ref, &info), static_cast<uint32_t>(ERROR_KEY_DELETED));
  EXPECT_EQ(s.OpenKey("HKLM\\GONE"), 0u);
}

// A second store over the same machine folder stands for another process: it sees every change at
// once, including quick rewrites of the same size.
TEST_F(RegistryStoreTest, AnotherProcessNeverReadsAStaleHive) {
  sim::RegistryStore other(*machine_);
  auto& s = Store();
  // The stores take turns, each writing its own value into the same key. A store that saved from
  // an old copy of the hive would put back the other's previous number, and the next read would
  // show it.
  for (uint32_t i = 0; i < 50; ++i) {
    ASSERT_EQ(s.SetDword("HKLM\\Shared", "n", i), 0u);
    ASSERT_EQ(other.GetDword("HKLM\\Shared", "n"), i);
    ASSERT_EQ(other.SetDword("HKLM\\Shared", "m", i), 0u);
    ASSERT_EQ(s.GetDword("HKLM\\Shared", "m"), i);
  }
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothing) {
  sim::RegistryStore a(*machine_), b(*machine_);
  // Each writer creates 40 keys under its own prefix, so the two never touch the same key. A save
  // based on an outdated hive would drop keys of the other writer and leave fewer than 2 * 40 =
  // 80.
  auto writer = [](sim::RegistryStore* store, const std::string& prefix) {
    for (int i = 0; i < 40; ++i)
      store->SetDword("HKLM\\Race\\" + prefix + std::to_string(i), "v", i);
  };
  std::thread ta(writer, &a, "a"), tb(writer, &b, "b");
  ta.join();
  tb.join();
  EXPECT_EQ(Store().SubkeyNames("HKLM\\Race").size(), 80u);
}

TEST_F(RegistryStoreTest, ABatchWritesEveryChange) {
  // The batch is built without a store; its changes reach the registry only through Apply.
  sim::RegistryBatch batch;
  for (int i = 0; i < 500; ++i) {
    std::string key =
        "HKLM\\System\\CurrentControlSet\\Enum\\PCI\\DEV_" + std::to_string(i) + "\\3&1";
    batch.SetString(key, "LocationInformation",
                    "PCI bus 3, device " + std::to_string(i % 32) + ", function 0");
    batch.SetMultiString(key, "CompatibleIDs", {"PCI\\CC_020000"});
  }
  // This change belongs to the users hive while the others belong to the machine hive, so one
  // Apply has to cover both.
  batch.SetDword("HKU\\.DEFAULT\\Software\\Batch", "x", 1);
  // Deleting a tree that does not exist must not make the whole batch fail.
  batch.DeleteTree("HKLM\\NotThere");
  ASSERT_EQ(Store().Apply(batch), 0u);
  EXPECT_EQ(Store().SubkeyNames("HKLM\\System\\CurrentControlSet\\Enum\\PCI").size(), 500u);
  // Device 33 was given the number 33 % 32 = 1.
  EXPECT_EQ(Store().GetString("HKLM\\System\\CurrentControlSet\\Enum\\PCI\\DEV_33\\3&1",
                              "LocationInformation"),
            "PCI bus 3, device 1, function 0");
  EXPECT_EQ(Store().GetDword("HKCU\\Software\\Batch", "x"), 1u);
}

// Every truncation and every single-byte change of a hive file is either read as a valid hive or
// reported as malformed; the file is never overwritten while it is malformed.
TEST_F(RegistryStoreTest, MalformedHiveFilesAreReportedNotTrusted) {
  // The users hive: every cut and every flipped byte of the file is tried, and this hive holds
  // little more than the test's own keys (the machine hive holds the whole first registry).
  auto& s = Store();
  ASSERT_EQ(s.SetString("HKU\\.DEFAULT\\Software\\Fuzz", "Name", "value"), 0u);
  ASSERT_EQ(s.SetDword("HKU\\.DEFAULT\\Software\\Fuzz\\Sub", "n", 5), 0u);
  const std::string file = s.HiveFile("HKU");
  const std::string good = ReadFile(file);
  // Cut 0 leaves an empty file, which also counts as malformed and not as a new hive. The full
  // length is left out because that is the good file.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    WriteFile(file, good.substr(0, cut));
    // A new store for each cut starts without anything remembered from an earlier state of the
    // file.
    sim::RegistryStore reader(*machine_);
    ASSERT_EQ(reader.OpenKey("HKU\\.DEFAULT\\Software"),
              static_cast<uint32_t>(ERROR_REGISTRY_CORRUPT))
        << cut;
    EXPECT_NE(reader.LastError().find("malformed"), std::string::npos);
    // A write is refused too, since saving would replace the damaged bytes; the comparison below
    // proves the file is unchanged.
    EXPECT_EQ(reader.SetDword("HKU\\.DEFAULT\\Software", "x", 1),
              static_cast<uint32_t>(ERROR_REGISTRY_CORRUPT));
    ASSERT_EQ(ReadFile(file), good.substr(0, cut));
  }
  for (size_t at = 0; at < good.size(); ++at) {
    std::string bad = good;
    // XOR with a nonzero constant changes every byte value, for example 0x00 to 0xA5, so no round
    // tests the good file by accident.
    bad[at] = static_cast<char>(bad[at] ^ 0xA5);
    WriteFile(file, bad);
    sim::RegistryStore reader(*machine_);
    uint32_t rc = reader.OpenKey("HKU\\.DEFAULT\\Software");
    // The result depends on what the byte belongs to: a change in value data can still open, one
    // in a key name can make the path unknown, and one in the structure is corrupt.
    EXPECT_TRUE(rc == 0 || rc == ERROR_REGISTRY_CORRUPT || rc == ERROR_FILE_NOT_FOUND) << at;
  }
  WriteFile(file, good);
  // This store has existed through all the rewrites and must read the restored contents again.
  EXPECT_EQ(s.GetDword("HKU\\.DEFAULT\\Software\\Fuzz\\Sub", "n"), 5u);
  // A file rewritten in place (same inode) is noticed as well.
  WriteFile(file, "garbage");
  EXPECT_EQ(s.OpenKey("HKU\\.DEFAULT\\Software"), static_cast<uint32_t>(ERROR_REGISTRY_CORRUPT));
}

class DescribedRegistryTest : public RegistryStoreTest {
  simtest::MachineDescription Description() override {
    simtest::MachineDescription d;
    // The section name carries the key path after "registry "; each entry is a value name and its
    // data as "type:data". "|" separates the strings of a multi_sz, and "@" names the default
    // value.
    d.Section("registry HKLM\\Software\\Orvik\\SDK")
        .Set("MapToUser", "dword:2")
        .Set("DebugPrint", "dword:0x4000")
        .Set("Label", "sz:Orvik SDK")
        .Set("Path", "expand_sz:%SystemRoot%\\x")
        .Set("Ids", "multi_sz:PCI\\CC_0200|PCI\\CC_02")
        .Set("Blob", "hex:01,02,ff")
        .Set("Big", "qword:0x100000000")
        .Set("@", "sz:default");
    return d;
  }
};

TEST_F(DescribedRegistryTest, TheMachineDescriptionSeedsValues) {
  auto& s = Store();
  const std::string key = "HKLM\\Software\\Orvik\\SDK";
  EXPECT_EQ(s.GetDword(key, "MapToUser"), 2u);
  EXPECT_EQ(s.GetDword(key, "DebugPrint"), 0x4000u);
  EXPECT_EQ(s.GetString(key, "Label"), "Orvik SDK");
  EXPECT_EQ(s.GetValue(key, "Path")->type, sim::kRegExpandSz);
  EXPECT_EQ(sim::RegDataToMultiString(s.GetValue(key, "Ids")->data),
            (std::vector<std::string>{"PCI\\CC_0200", "PCI\\CC_02"}));
  EXPECT_EQ(s.GetValue(key, "Blob")->data, (std::vector<uint8_t>{1, 2, 0xFF}));
  // 0x100000000 is 2^32, so a parser that kept only 32 bits would yield 0 here.
  EXPECT_EQ(s.GetValue(key, "Big")->data, sim::RegQwordData(0x100000000ull));
  EXPECT_EQ(s.GetString(key, ""), "default");
  // The description does not mention this key: described values are added to the registry a
  // machine starts with and do not replace it.
  EXPECT_TRUE(s.KeyExists("HKLM\\System\\CurrentControlSet\\Services"));
}

// Uses no fixture because opening the machine is what has to fail. The message must name both the
// section and the value, so that the faulty entry can be found in the description.
TEST(DescribedRegistry, AMalformedDescribedValueNamesItsSection) {
  const std::string error = simtest::OpeningError(
      "regstore-bad",
      simtest::MachineDescription().Set({{"registry HKLM\\Software\\X", "v", "dword:zz"}}));
  EXPECT_NE(error.find("[registry HKLM\\Software\\X] value 'v'"), std::string::npos) << error;
}

}  // namespace
