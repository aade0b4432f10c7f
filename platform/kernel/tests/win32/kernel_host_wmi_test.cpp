// A framework driver's WMI data blocks, registered in the machine's kernel host with the MOF
// resource name its image carries, read from user mode through the machine's WMI service: the
// classes as the driver's MOF declares them, a block larger than the first buffer, a class that no
// driver serves, and the classes that go with the driver's stop.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "kernel_service.h"
#include "sim/machine/kernel_controls.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_folder.h"
#include "winplat/resource_file.h"
#include "winplat/resources.h"
#include <windows.h>
#include <wbemcli.h>

namespace {

// A property's value as text: numbers in decimal, booleans as "true"/"false", null as "null".
std::string WmiText(const VARIANT& v) {
  switch (v.vt) {
    case VT_NULL:
      return "null";
    case VT_BOOL:
      return v.boolVal ? "true" : "false";
    case VT_I4:
      return std::to_string(v.lVal);
    case VT_BSTR: {
      std::string text;
      for (const WCHAR* p = v.bstrVal; p && *p; ++p) {
        if (*p < 0x80) {
          text += static_cast<char>(*p);
        } else {
          text += '?';
        }
      }
      return text;
    }
    default:
      return "vt " + std::to_string(v.vt);
  }
}

using WmiObject = std::map<std::string, std::string>;

class KernelHostWmi : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;  // scaled time: the host is another process
    d.MemorySize("16M");
    folder_.Open("kernel-host-wmi", d);
    ASSERT_EQ(kerneltest::InstallHostKernelService("kmdfwmi.sys", "kmdfwmi"), 0u);
    ASSERT_EQ(kerneltest::StartService("kmdfwmi"), 0u);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<LPVOID*>(&locator_)),
              S_OK);
    BSTR path = SysAllocString(u"root\\wmi");
    HRESULT hr =
        locator_->ConnectServer(path, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services_);
    SysFreeString(path);
    ASSERT_EQ(hr, S_OK);
  }
  void TearDown() override {
    if (services_) services_->Release();
    if (locator_) locator_->Release();
    CoUninitialize();
    kerneltest::StopService("kmdfwmi");
  }

  // "SELECT * FROM <class>": the query's result, and each instance's named properties as text
  // (a property the instance lacks reads "missing").
  HRESULT Select(const std::u16string& class_name, const std::vector<std::u16string>& names,
                 std::vector<WmiObject>* objects) {
    objects->clear();
    std::u16string query = u"SELECT * FROM " + class_name;
    BSTR language = SysAllocString(u"WQL");
    BSTR text = SysAllocString(query.c_str());
    IEnumWbemClassObject* found = nullptr;
    HRESULT hr =
        services_->ExecQuery(language, text, WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &found);
    SysFreeString(language);
    SysFreeString(text);
    if (hr != S_OK) return hr;
    for (;;) {
      IWbemClassObject* object = nullptr;
      ULONG count = 0;
      if (found->Next(WBEM_INFINITE, 1, &object, &count) != S_OK || count == 0) break;
      WmiObject values;
      for (const std::u16string& name : names) {
        std::string key;
        for (char16_t c : name) key += static_cast<char>(c);
        VARIANT value;
        VariantInit(&value);
        values[key] = object->Get(name.c_str(), 0, &value, nullptr, nullptr) == S_OK
                          ? WmiText(value)
                          : "missing";
        VariantClear(&value);
      }
      object->Release();
      objects->push_back(std::move(values));
    }
    found->Release();
    return S_OK;
  }

  HRESULT GetClass(const std::u16string& class_name) {
    BSTR path = SysAllocString(class_name.c_str());
    IWbemClassObject* object = nullptr;
    HRESULT hr = services_->GetObject(path, 0, nullptr, &object, nullptr);
    SysFreeString(path);
    if (object) object->Release();
    return hr;
  }

  simtest::MachineFolder folder_;
  IWbemLocator* locator_ = nullptr;
  IWbemServices* services_ = nullptr;
};

TEST_F(KernelHostWmi, TheVersionBlockReadsAsItsMofClassDescribesIt) {
  std::vector<WmiObject> found;
  ASSERT_EQ(Select(u"KmdfWmi_Version",
                   {u"InstanceName", u"Active", u"Major", u"Minor", u"Build", u"Revision",
                    u"VersionText", u"FileName", u"Description", u"Undeclared"},
                   &found),
            S_OK);
  ASSERT_EQ(found.size(), 1u);
  const WmiObject& v = found[0];
  EXPECT_EQ(v.at("InstanceName"), "ROOT\\KMDFWMI\\0000_0");
  EXPECT_EQ(v.at("Active"), "true");
  EXPECT_EQ(v.at("Major"), "3");
  EXPECT_EQ(v.at("Minor"), "9");
  EXPECT_EQ(v.at("Build"), "0");
  EXPECT_EQ(v.at("Revision"), "0");
  // Each string's length field reads 512: the text ends at its first zero.
  EXPECT_EQ(v.at("VersionText"), "3.9.0.0");
  EXPECT_EQ(v.at("FileName"), "kmdfwmi.sys");
  EXPECT_EQ(v.at("Description"), "Framework test driver with WMI blocks");
  EXPECT_EQ(v.at("Undeclared"), "missing");  // the class's properties and no others

  // The block as the driver wrote it: 1560 bytes, each string's length field 512.
  std::vector<sim::kernel_control::WmiBlockInfo> blocks;
  ASSERT_EQ(sim::kernel_control::ListWmiBlocks(sim::Machine::Current(), &blocks), 0u);
  ASSERT_FALSE(blocks.empty());
  ASSERT_EQ(blocks[0].guid, "6217AB43-9B82-4174-8F56-B49002FD796B");
  std::string raw;
  uint32_t needed = 0;
  ASSERT_EQ(sim::kernel_control::QueryWmiBlock(sim::Machine::Current(), blocks[0].id, 1560, &raw,
                                               &needed),
            0u);
  ASSERT_EQ(raw.size(), 1560u);
  for (size_t at : {16, 530, 1044})
    EXPECT_EQ(static_cast<uint8_t>(raw[at]) | static_cast<uint8_t>(raw[at + 1]) << 8, 512) << at;

  // The instance by its key, as a client names it.
  BSTR path = SysAllocString(u"KmdfWmi_Version.InstanceName=\"ROOT\\\\KMDFWMI\\\\0000_0\"");
  IWbemClassObject* object = nullptr;
  EXPECT_EQ(services_->GetObject(path, 0, nullptr, &object, nullptr), S_OK);
  SysFreeString(path);
  if (object) object->Release();
}

// The journal's driver registered a minimum buffer of 8 bytes and needs 6016: it is asked again
// with what it needs, and the block's items land at their natural alignment, in WmiDataId order
// (not the order the MOF lists them).
TEST_F(KernelHostWmi, ABlockLargerThanTheBufferIsAskedForAgain) {
  std::vector<WmiObject> found;
  ASSERT_EQ(Select(u"KmdfWmi_Journal", {u"Entries", u"Text", u"Offset", u"Total"}, &found), S_OK);
  ASSERT_EQ(found.size(), 1u);
  const WmiObject& j = found[0];
  EXPECT_EQ(j.at("Entries"), "7");
  std::string text;
  for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 26);
  EXPECT_EQ(j.at("Text"), text);
  EXPECT_EQ(j.at("Offset"), "-5");
  EXPECT_EQ(j.at("Total"), std::to_string(0x0123456789ABCDEFull));

  // The kernel host itself answers a short buffer with the size the block needs.
  std::vector<sim::kernel_control::WmiBlockInfo> blocks;
  ASSERT_EQ(sim::kernel_control::ListWmiBlocks(sim::Machine::Current(), &blocks), 0u);
  const sim::kernel_control::WmiBlockInfo* journal = nullptr;
  for (const auto& b : blocks)
    if (b.guid == "0C1D2E3F-4A5B-4C6D-8E9F-A0B1C2D3E4F5") journal = &b;
  ASSERT_NE(journal, nullptr);
  EXPECT_EQ(journal->mof_resource, "MOFRESOURCE");
  std::string data;
  uint32_t needed = 0;
  EXPECT_EQ(sim::kernel_control::QueryWmiBlock(sim::Machine::Current(), journal->id, 4096, &data,
                                               &needed),
            0xC0000023u);  // STATUS_BUFFER_TOO_SMALL
  EXPECT_EQ(needed, 6016u);
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(sim::kernel_control::QueryWmiBlock(sim::Machine::Current(), journal->id, 6016, &data,
                                               &needed),
            0u);
  EXPECT_EQ(data.size(), 6016u);
}

TEST_F(KernelHostWmi, AClassNoDriverServesIsNotFound) {
  std::vector<WmiObject> found;
  EXPECT_EQ(Select(u"KmdfWmi_Missing", {}, &found), static_cast<HRESULT>(WBEM_E_INVALID_CLASS));
  EXPECT_EQ(GetClass(u"KmdfWmi_Missing"), static_cast<HRESULT>(WBEM_E_NOT_FOUND));
  EXPECT_EQ(GetClass(u"KmdfWmi_Version"), S_OK);
}

// A block that ends before its class's items gives no instance; a block whose driver's MOF has no
// class for it gives no class, though the kernel lists it.
TEST_F(KernelHostWmi, ABlockShorterThanItsClassGivesNoInstance) {
  std::vector<WmiObject> found;
  EXPECT_EQ(Select(u"KmdfWmi_Short", {u"First"}, &found), S_OK);
  EXPECT_TRUE(found.empty());
  std::vector<sim::kernel_control::WmiBlockInfo> blocks;
  ASSERT_EQ(sim::kernel_control::ListWmiBlocks(sim::Machine::Current(), &blocks), 0u);
  EXPECT_EQ(blocks.size(), 4u);
}

// Queries from another thread while the driver stops and starts again find a block whole or find
// it gone, and the host lives on.
TEST_F(KernelHostWmi, QueriesDuringTheDriversStopsFindTheBlockOrNothing) {
  std::atomic<bool> done{false};
  std::set<uint32_t> statuses;
  std::thread querier([&] {
    while (!done) {
      std::vector<sim::kernel_control::WmiBlockInfo> blocks;
      sim::kernel_control::ListWmiBlocks(sim::Machine::Current(), &blocks);
      for (const auto& b : blocks) {
        std::string data;
        uint32_t needed = 0;
        statuses.insert(sim::kernel_control::QueryWmiBlock(sim::Machine::Current(), b.id, 8192,
                                                           &data, &needed));
      }
    }
  });
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(kerneltest::StopService("kmdfwmi"), 0u);
    EXPECT_EQ(kerneltest::StartService("kmdfwmi"), 0u);
  }
  done = true;
  querier.join();
  for (uint32_t status : statuses)
    EXPECT_TRUE(status == 0 || status == 0xC0000295u) << std::hex << status;
  std::vector<sim::kernel_control::WmiBlockInfo> blocks;
  EXPECT_EQ(sim::kernel_control::ListWmiBlocks(sim::Machine::Current(), &blocks), 0u);
  EXPECT_EQ(blocks.size(), 4u);
}

TEST_F(KernelHostWmi, TheClassesGoWithTheDriversStopAndComeBackWithItsStart) {
  std::vector<WmiObject> found;
  ASSERT_EQ(Select(u"KmdfWmi_Version", {}, &found), S_OK);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(kerneltest::StopService("kmdfwmi"), 0u);
  EXPECT_EQ(GetClass(u"KmdfWmi_Version"), static_cast<HRESULT>(WBEM_E_NOT_FOUND));
  EXPECT_EQ(Select(u"KmdfWmi_Journal", {}, &found), static_cast<HRESULT>(WBEM_E_INVALID_CLASS));
  std::vector<sim::kernel_control::WmiBlockInfo> blocks;
  EXPECT_EQ(sim::kernel_control::ListWmiBlocks(sim::Machine::Current(), &blocks), 0u);
  EXPECT_TRUE(blocks.empty());

  ASSERT_EQ(kerneltest::StartService("kmdfwmi"), 0u);
  ASSERT_EQ(Select(u"KmdfWmi_Version", {u"Major"}, &found), S_OK);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].at("Major"), "3");
}

// The record a driver's image carries its MOF in: type, name and bytes come back whole; a payload
// cut anywhere before its data's end is refused.
TEST(NamedDataResource, ReadsBackWholeAndRefusesACutPayload) {
  static constexpr char kText[] = "class A {};";
  constexpr size_t size =
      winplat::resources::NamedDataRecordSize(u"MOFDATA", u"MOFRESOURCE", kText);
  constexpr auto blob =
      winplat::resources::MakeNamedDataRecord<size>(u"MOFDATA", u"MOFRESOURCE", kText);
  std::vector<winplat::ResourceRecord> records;
  winplat::ParseResourceRecords(blob.bytes, size, &records);
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(records[0].kind, 5u);
  std::u16string type, name;
  std::vector<unsigned char> data;
  ASSERT_TRUE(winplat::ParseNamedData(records[0].payload, &type, &name, &data));
  EXPECT_EQ(type, u"MOFDATA");
  EXPECT_EQ(name, u"MOFRESOURCE");
  EXPECT_EQ(std::string(data.begin(), data.end()), "class A {};");
  for (size_t cut = 0; cut < records[0].payload.size(); ++cut) {
    std::vector<unsigned char> payload(records[0].payload.begin(),
                                       records[0].payload.begin() + static_cast<long>(cut));
    EXPECT_FALSE(winplat::ParseNamedData(payload, &type, &name, &data)) << cut;
  }
}

}  // namespace
