// The MOF compiler's COM class and the WMI client's deletions over the repository it fills.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>

#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/services.h"
#include "sim/testing/machine_folder.h"
#include "winplat/strings.h"

namespace fs = std::filesystem;

namespace {

// Checks the MOF compiler's COM object from the outside: what it reports in its status structure,
// what it adds to the recovery list in the registry, and what a WMI client can then find and
// delete. The fixture opens a machine folder, writes one MOF that compiles and one that does not,
// and creates the compiler. Tests compile through Compile, read the registry through RecoveryList
// and reach the repository through Connect. This text names root\wmi, the namespace Connect opens,
// so the client sees what the compiler stored.
const char kMof[] = R"(#pragma namespace("\\\\.\\root\\wmi")
instance of __Win32Provider as $P { Name = "ComTestProvider"; };
instance of __InstanceProviderRegistration { provider = $P; SupportsGet = TRUE; };
class ComTest_Base { [key] string Id; };
class ComTest_Item : ComTest_Base { uint32 Size; };
)";

class MofCompilerComTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Open("mofcom", simtest::MachineDescription());
    Write("C:\\mof\\good.mof", kMof);
    Write("C:\\mof\\bad.mof", "class X { [key] string K; };\ninstance of X { K = 1; };\n");
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_MofCompiler, nullptr, CLSCTX_INPROC_SERVER, IID_IMofCompiler,
                               reinterpret_cast<void**>(&compiler_)),
              S_OK);
  }
  void TearDown() override {
    // The pointer is still null if SetUp stopped early. The release has to come before
    // CoUninitialize, which ends COM on this thread.
    if (compiler_ != nullptr) compiler_->Release();
    CoUninitialize();
  }

  void Write(const std::string& windows, const std::string& text) {
    auto host = sim::MapWindowsPath(sim::Machine::Current(), windows);
    fs::create_directories(fs::path(*host).parent_path());
    // Binary mode writes the bytes unchanged.
    std::ofstream(*host, std::ios::binary) << text;
  }
  HRESULT Compile(const char16_t* file, LONG options, WBEM_COMPILE_STATUS_INFO* info) {
    // CompileFile takes a writable string, so the literal is copied first.
    std::u16string name = file;
    return compiler_->CompileFile(name.data(), nullptr, nullptr, nullptr, nullptr, options, 0, 0,
                                  info);
  }
  // Gives null on failure, with the reason in result; on success the caller owns the pointer and
  // must release it.
  IWbemServices* Connect(HRESULT* result) {
    IWbemLocator* locator = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<void**>(&locator)),
              S_OK);
    IWbemServices* services = nullptr;
    BSTR name_space = SysAllocString(u"root\\wmi");
    *result = locator->ConnectServer(name_space, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                     &services);
    SysFreeString(name_space);
    locator->Release();
    return services;
  }
  // Gives an empty string when the key or value is absent, the type is wrong or the data does not
  // fit.
  std::u16string RecoveryList() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Wbem\\CIMOM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
      return u"";
    WCHAR data[512] = {};
    // Holds back two characters, so at most 510 of the 512 are filled and the buffer still ends in
    // two nulls.
    DWORD bytes = sizeof(data) - 2 * sizeof(WCHAR);
    DWORD type = 0;
    std::u16string list;
    if (RegQueryValueExW(key, u"Autorecover MOFs", nullptr, &type, reinterpret_cast<BYTE*>(data),
                         &bytes) == ERROR_SUCCESS &&
        type == REG_MULTI_SZ)
      list.assign(data, bytes / sizeof(WCHAR));
    RegCloseKey(key);
    return list;
  }

  simtest::MachineFolder folder_;
  IMofCompiler* compiler_ = nullptr;
};

TEST_F(MofCompilerComTest, CompileReportsThePhaseAndLineOfWhatFailed) {
  // Phase 1 covers a bad name or an unreadable file, where no line applies and 0 is reported;
  // phase 2 is the parse.
  struct Case {
    const char16_t* file;
    LONG phase;
    HRESULT why;
    LONG line;
  } cases[] = {
      {u"", 1, WBEM_E_INVALID_PARAMETER, 0},
      {u"C:\\mof\\none.mof", 1, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), 0},
      {u"C:\\nowhere\\none.mof", 1, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), 0},
      {u"C:\\mof\\bad.mof", 2, WBEM_E_FAILED, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(winplat::ToUtf8(c.file));
    WBEM_COMPILE_STATUS_INFO info{};
    // WBEM_S_FALSE is a success code, so a SUCCEEDED test would miss the failure; the real reason
    // is in info.hRes.
    EXPECT_EQ(Compile(c.file, 0, &info), WBEM_S_FALSE);
    EXPECT_EQ(info.lPhaseError, c.phase);
    EXPECT_EQ(info.hRes, c.why);
    EXPECT_EQ(info.FirstLine, c.line);
  }
  EXPECT_EQ(RecoveryList(), u"");
}

TEST_F(MofCompilerComTest, ACompiledFileJoinsTheRecoveryListUnlessAskedNotTo) {
  WBEM_COMPILE_STATUS_INFO info{};
  EXPECT_EQ(Compile(u"C:\\mof\\good.mof", WBEM_FLAG_DONT_ADD_TO_LIST, &info), S_OK);
  EXPECT_EQ(info.ObjectNum, 4);
  EXPECT_EQ(RecoveryList(), u"");
  EXPECT_EQ(Compile(u"C:\\mof\\good.mof", 0, nullptr), S_OK);
  EXPECT_EQ(Compile(u"c:\\MOF\\good.mof", 0, nullptr), S_OK);  // once in the list
  // The path has 15 characters and the list ends in two nulls, hence 17. The length is passed
  // because a plain literal would stop at the first null.
  EXPECT_EQ(RecoveryList(), std::u16string(u"C:\\mof\\good.mof\0\0", 17));
}

TEST_F(MofCompilerComTest, DeletionsByRelativePathAndClassThroughTheClient) {
  ASSERT_EQ(Compile(u"C:\\mof\\good.mof", WBEM_FLAG_DONT_ADD_TO_LIST, nullptr), S_OK);
  HRESULT connected = E_FAIL;
  IWbemServices* services = Connect(&connected);
  ASSERT_EQ(connected, S_OK);
  BSTR language = SysAllocString(u"WQL");
  BSTR query = SysAllocString(u"SELECT * FROM __InstanceProviderRegistration");
  IEnumWbemClassObject* results = nullptr;
  ASSERT_EQ(services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY, nullptr, &results), S_OK);
  IWbemClassObject* object = nullptr;
  ULONG returned = 0;
  ASSERT_EQ(results->Next(WBEM_INFINITE, 1, &object, &returned), S_OK);
  VARIANT path;
  VariantInit(&path);
  ASSERT_EQ(object->Get(u"__RELPATH", 0, &path, nullptr, nullptr), S_OK);
  ASSERT_EQ(path.vt, VT_BSTR);
  // The key is itself a path to the provider object, so its inner quotes are escaped.
  EXPECT_EQ(
      winplat::ToUtf8(path.bstrVal),
      "__InstanceProviderRegistration.provider=\"__Win32Provider.Name=\\\"ComTestProvider\\\"\"");
  EXPECT_EQ(services->DeleteInstance(path.bstrVal, 0, nullptr, nullptr), S_OK);
  // The second try fails because the first removed the instance. Both use the string inside path,
  // so it is cleared only afterwards.
  EXPECT_EQ(services->DeleteInstance(path.bstrVal, 0, nullptr, nullptr), WBEM_E_NOT_FOUND);
  VariantClear(&path);
  object->Release();
  results->Release();

  BSTR base = SysAllocString(u"ComTest_Base");
  EXPECT_EQ(services->DeleteClass(base, 0, nullptr, nullptr), S_OK);
  BSTR item = SysAllocString(u"ComTest_Item");
  IWbemClassObject* gone = nullptr;
  // ComTest_Item was never deleted by name; it went with its base class.
  EXPECT_EQ(services->GetObject(item, 0, nullptr, &gone, nullptr), WBEM_E_NOT_FOUND);
  BSTR system = SysAllocString(u"__Win32Provider");
  EXPECT_EQ(services->DeleteClass(system, 0, nullptr, nullptr), WBEM_E_INVALID_OPERATION);
  for (BSTR b : {language, query, base, item, system}) SysFreeString(b);
  services->Release();
}

TEST_F(MofCompilerComTest, AStoppedWmiServiceIsUnreachable) {
  sim::ServiceStatus stopped;
  stopped.state = sim::kServiceStopped;
  sim::Machine::Current().Get<sim::ServiceManager>().ReportStatus("Winmgmt", stopped);
  // Starts as success, so the check below passes only if Connect stores the error.
  HRESULT connected = S_OK;
  EXPECT_EQ(Connect(&connected), nullptr);
  EXPECT_EQ(connected, HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE));
  WBEM_COMPILE_STATUS_INFO info{};
  EXPECT_EQ(Compile(u"C:\\mof\\good.mof", 0, &info), WBEM_S_FALSE);
  // The file itself is good, so the parse succeeds and the failure comes in phase 3, when the
  // service is needed.
  EXPECT_EQ(info.lPhaseError, 3);
  EXPECT_EQ(info.hRes, HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE));
  EXPECT_EQ(RecoveryList(), u"");
}

}  // namespace
