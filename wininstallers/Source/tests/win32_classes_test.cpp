// The Win32 utility classes: the string, registry keys, device handles and the service manager.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cstr.h"
#include "device_handle.h"
#include "registry_key.h"
#include "service_manager.h"
#include "sim/machine/clock.h"
#include "sim/machine/faults.h"
#include "sim/machine/identity.h"
#include "sim/testing/machine_folder.h"
#include "winplat/strings.h"

namespace fs = std::filesystem;

namespace {

// The size given to GetBuffer counts the terminating zero, so 10 leaves nine of the eleven
// characters. ReleaseBuffer(0) measures the text up to its first zero, while a positive argument
// sets the length outright.
TEST(CStrTest, ScratchBuffer) {
  CStr text(u"hello world");
  WCHAR* buffer = text.GetBuffer(10);
  EXPECT_EQ(std::u16string(buffer), u"hello wor");    // cut to fit, terminated
  // Fills all ten units, 'a' to 'j', the terminator's place too. ReleaseBuffer must then put a
  // zero back into the last unit, which drops the 'j', and must not scan past the buffer's end.
  for (int i = 0; i < 10; ++i) buffer[i] = u'a' + i;  // no terminating zero
  text.ReleaseBuffer(0);
  EXPECT_EQ(text, u"abcdefghi");
  buffer = text.GetBuffer(0);
  buffer[2] = 0;
  text.ReleaseBuffer(0);
  EXPECT_EQ(text, u"ab");
  text.GetBuffer(20);
  text.ReleaseBuffer(1);
  EXPECT_EQ(text, u"a");
}

TEST(CStrTest, CaseAndSearch) {
  CStr id(u"PCI\\VEN_8086&DEV_10FB");
  EXPECT_EQ(id.FindNoCase(u"ven_8086"), 4);
  EXPECT_EQ(id.FindNoCase(u"ven_1234"), -1);
  EXPECT_EQ(id.CompareNoCase(nullptr), 1);
  EXPECT_EQ(id.CompareNoCase(u"pci\\ven_8086&dev_10fb"), 0);
  EXPECT_LT(id.CompareNoCase(u"PCI\\VEN_9"), 0);
  CStr copy(id);
  copy.MakeLower();
  EXPECT_EQ(copy, u"pci\\ven_8086&dev_10fb");
  copy.MakeUpper();
  EXPECT_EQ(copy, u"PCI\\VEN_8086&DEV_10FB");
  EXPECT_EQ(id.Mid(4, 8), u"VEN_8086");
  EXPECT_EQ(id.Mid(40, 2), u"");
  CStr blanks(u" \t padded \r\n");
  blanks.TrimLeft();
  EXPECT_EQ(blanks, u"padded \r\n");
  blanks.TrimRight();
  EXPECT_EQ(blanks, u"padded");
  EXPECT_EQ(CStr(nullptr), u"");
}

class RegistryKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.Set({{"registry HKLM\\Software\\Test\\Protected", "v", "dword:1"},
           {"protected key HKLM\\Software\\Test\\Protected", "why", "a test"}});
    folder_.Open("registry-key", d);
  }
  simtest::MachineFolder folder_;
};

TEST_F(RegistryKeyTest, ReadsByType) {
  // The one-argument form looks under HKEY_LOCAL_MACHINE and creates nothing; the key appears with
  // its first write.
  CRegistryKey key(u"Software\\Test\\Values");
  // The longest text that ReadString accepts: 259 characters and a zero make 260 units, or 520
  // bytes. With one character more the read fails.
  std::u16string long_text(259, u'x');
  ASSERT_EQ(key.WriteValue(u"Long", long_text.c_str(), REG_SZ), 1);
  ASSERT_EQ(key.WriteValue(u"TooLong", (long_text + u"y").c_str(), REG_SZ), 1);
  ASSERT_EQ(key.WriteValue(u"Expand", u"%SystemRoot%", REG_EXPAND_SZ), 1);
  ASSERT_EQ(key.WriteDword(u"Number", 7), 1);
  CStr text(u"unchanged");
  EXPECT_EQ(key.ReadString(u"Long", &text), 1);
  EXPECT_EQ(text, long_text);
  text = CStr(u"unchanged");
  EXPECT_EQ(key.ReadString(u"TooLong", &text), 0);
  EXPECT_EQ(key.ReadString(u"Expand", &text), 0);
  EXPECT_EQ(key.ReadString(u"Number", &text), 0);
  // The three refused reads, one for length and two for type, must leave the caller's string as it
  // was.
  EXPECT_EQ(text, u"unchanged");
  DWORD number = 0;
  EXPECT_EQ(key.ReadDword(u"Number", &number), 1);
  EXPECT_EQ(number, 7u);
  EXPECT_EQ(key.ReadDword(u"Long", &number), 0);
  EXPECT_EQ(key.QueryValueSize(u"Long"), 520u);
  BYTE raw[8];
  EXPECT_EQ(key.ReadBinary(u"Number", raw, sizeof(raw)), 0);
  EXPECT_EQ(key.ReadValue(u"Number", raw, sizeof(raw)), 1);
  EXPECT_EQ(key.DeleteValue(u"Number"), 1);
  EXPECT_EQ(key.DeleteValue(u"Number"), 0);
  EXPECT_EQ(key.Exists(), 1);
  EXPECT_EQ(CRegistryKey(u"Software\\Test\\Missing").Exists(), 0);
  EXPECT_EQ(CRegistryKey(u"").Open(), 0);
  // The same path exists on this machine, so the first argument must decide where to look, without
  // falling back to the local key.
  EXPECT_EQ(CRegistryKey(u"far-away", u"Software\\Test\\Values").Exists(), 0);
}

TEST_F(RegistryKeyTest, DeleteTreeRemovesNestedKeys) {
  EXPECT_EQ(CRegistryKey(u"Software\\Test\\Missing").DeleteTree(), 1);
  for (const char16_t* path : {u"Software\\Test\\Tree\\a\\b\\c", u"Software\\Test\\Tree\\a\\d",
                               u"Software\\Test\\Tree\\e"}) {
    ASSERT_EQ(CRegistryKey(path).WriteDword(u"v", 1), 1);
  }
  // RegDeleteKeyW refuses a key that still has subkeys, so the nested keys, up to three levels
  // below Tree, must go before their parents.
  EXPECT_EQ(CRegistryKey(u"Software\\Test\\Tree").DeleteTree(), 1);
  EXPECT_EQ(CRegistryKey(u"Software\\Test\\Tree").Exists(), 0);
  EXPECT_EQ(CRegistryKey(u"Software\\Test").Exists(), 1);
}

TEST_F(RegistryKeyTest, AProtectedKeyIsTakenOverAndDeleted) {
  HKEY raw = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Test", 0, KEY_ALL_ACCESS, &raw), 0);
  // Even a parent opened with KEY_ALL_ACCESS does not let the plain call delete the protected
  // child, so DeleteTree has to gain access before it can succeed below.
  EXPECT_EQ(RegDeleteKeyW(raw, u"Protected"), ERROR_ACCESS_DENIED);
  RegCloseKey(raw);
  EXPECT_EQ(CRegistryKey(u"Software\\Test\\Protected").DeleteTree(), 1);
  EXPECT_EQ(CRegistryKey(u"Software\\Test\\Protected").Exists(), 0);
}

TEST_F(RegistryKeyTest, APlainUserCannotTakeAKeyOver) {
  sim::Identity::SetProcessAccount(sim::Account::kUser);
  EXPECT_EQ(CRegistryKey::GrantFullAccess(HKEY_LOCAL_MACHINE, u"Software\\Test\\Protected"), 0);
  // Back to administrator before the look-up, so that its result tells whether the key survived
  // and not whether a plain user may read it.
  sim::Identity::SetProcessAccount(sim::Account::kAdministrator);
  EXPECT_EQ(CRegistryKey(u"Software\\Test\\Protected").Exists(), 1);
}

TEST(DeviceHandleTest, MissingDevice) {
  simtest::MachineFolder folder("device-handle", simtest::MachineDescription());
  CDeviceHandle device;
  EXPECT_EQ(device.Open(u"\\\\.\\NoSuchDevice"), 0);
  EXPECT_EQ(device.IsValid(), 0);
  EXPECT_EQ(device.Control(0x222000, nullptr, 0, nullptr, 0), 0);
  device.Close();
}

class ServiceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lock tests compare elapsed milliseconds for equality, which needs the virtual clock.
    folder_.Open("service-manager", simtest::MachineDescription().VirtualClock());
  }
  // The database lock as another, living process holds it (process 1 never ends).
  void HoldByAnotherProcess() {
    fs::create_directories(folder_.path() / "state" / "services");
    std::ofstream(folder_.path() / "state" / "services" / "database.lock") << "1 0 .\\Other\n";
  }
  simtest::MachineFolder folder_;

 public:
  // Public because the releaser thread's lambda calls it through a ServiceManagerTest pointer, and
  // a derived test class cannot reach protected members of its base that way.
  void ReleaseOther() { fs::remove_all(folder_.path() / "state" / "services" / "database.lock"); }
};

TEST_F(ServiceManagerTest, LockAndUnlock) {
  CServiceManager manager(nullptr);
  EXPECT_EQ(manager.Lock(), 0);  // not open
  ASSERT_EQ(manager.Open(), 1);
  ASSERT_EQ(manager.Lock(), 1);
  // The wait returns 1 for still locked and 0 for free, the opposite sense of the manager's own
  // calls, where 1 is success.
  EXPECT_EQ(WaitForServiceDatabaseUnlock(), 1) << "locked by this process";
  EXPECT_EQ(manager.Unlock(), 1);
  EXPECT_EQ(manager.Unlock(), 0);
  EXPECT_EQ(WaitForServiceDatabaseUnlock(), 0);
}

TEST_F(ServiceManagerTest, LockObtainedOnTheLastRetry) {
  HoldByAnotherProcess();
  // The other process lets go after 59.5 seconds: the 61st attempt, at 60 s, gets the lock.
  HANDLE releaser = CreateThread(
      nullptr, 0,
      [](LPVOID self) -> DWORD {
        // Halfway between the attempts at 59 s and 60 s, so neither coincides with the release.
        Sleep(59500);
        static_cast<ServiceManagerTest*>(self)->ReleaseOther();
        return 0;
      },
      this, 0, nullptr);
  CServiceManager manager(nullptr);
  ASSERT_EQ(manager.Open(), 1);
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(manager.Lock(), 1);
  EXPECT_EQ(GetTickCount64() - start, 60000u);
  // The thread uses this fixture object, so it must end before the test returns and the object is
  // destroyed.
  WaitForSingleObject(releaser, INFINITE);
  CloseHandle(releaser);
}

TEST_F(ServiceManagerTest, LockHeldThroughoutFails) {
  HoldByAnotherProcess();
  CServiceManager manager(nullptr);
  ASSERT_EQ(manager.Open(), 1);
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(manager.Lock(), 0);
  EXPECT_EQ(manager.GetLastErrorCode(), static_cast<DWORD>(ERROR_SERVICE_DATABASE_LOCKED));
  // 61 attempts have 60 one-second waits between them: the last failure returns at once, after the
  // same 60 s as a lock won on the last try.
  EXPECT_EQ(GetTickCount64() - start, 60000u);
  // Waiting for the unlock gives up after 100 checks 5 seconds apart.
  start = GetTickCount64();
  EXPECT_EQ(WaitForServiceDatabaseUnlock(), 1);
  EXPECT_EQ(GetTickCount64() - start, 500000u);
}

TEST_F(ServiceManagerTest, OtherLockErrorsStopAtOnce) {
  CServiceManager manager(nullptr);
  ASSERT_EQ(manager.Open(), 1);
  sim::FailCall("LockServiceDatabase", ERROR_ACCESS_DENIED);
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(manager.Lock(), 0);
  // An unmoved clock shows that there was no wait for a retry.
  EXPECT_EQ(GetTickCount64(), start);
  sim::ClearFaults();
}

}  // namespace
