/*
 * Drives CreateFileW, DeviceIoControl and the handle calls against dummy devices registered in the
 * current machine's namespace. A DummyDevice hands out a new DummyFile for each opening, and the
 * file answers control codes and counts its close in the device, where the test can read it. The
 * fixture opens a machine run by an administrator, clears the faults and registers ECHO before
 * each test. SIM_ACCOUNT belongs to the process, so it is unset on both sides of a test. Opening a
 * second machine replaces the current namespace, and devices registered earlier are then no longer
 * found.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

#include "sim/machine/devices.h"
#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_folder.h"
#include <windows.h>
#include <winioctl.h>

namespace fs = std::filesystem;

namespace {

// CTL_CODE packs device type, access, function and method as type << 16 | access << 14 | function
// << 2 | method. Here 0x80000000 | 0x2000 gives 0x80002000.
constexpr DWORD kEcho = CTL_CODE(0x8000, 0x800, METHOD_BUFFERED, FILE_ANY_ACCESS);
constexpr DWORD kInPlace = CTL_CODE(0x8000, 0x801, METHOD_NEITHER, FILE_ANY_ACCESS);
// The access bits make this 0x8000A008. They are part of the code itself, so the caller's handle
// can be checked before the device is asked.
constexpr DWORD kNeedsWrite = CTL_CODE(0x8000, 0x802, METHOD_BUFFERED, FILE_WRITE_ACCESS);
constexpr DWORD kPartial = CTL_CODE(0x8000, 0x803, METHOD_BUFFERED, FILE_ANY_ACCESS);

static_assert(kEcho == 0x80002000);
// Method 3 fills the low two bits: 0x801 << 2 is 0x2004, and with 3 it is 0x2007.
static_assert(CTL_CODE(0x8086, 0x801, METHOD_NEITHER, FILE_ANY_ACCESS) == 0x80862007);
static_assert(CTL_CODE(FILE_DEVICE_PHYSICAL_NETCARD, 0, METHOD_OUT_DIRECT, FILE_ANY_ACCESS) ==
              0x00170002);

// A dummy device: echoes, answers in place, reports more data, counts its closes.
class DummyFile : public sim::DeviceFile {
 public:
  // The counter belongs to the DummyDevice, so the device has to outlive the files it opened.
  explicit DummyFile(std::atomic<int>* closes) : closes_(closes) {}
  // Returns a Win32 error code, with ERROR_SUCCESS for success. The byte count is zeroed first, so
  // a failing branch reports no bytes unless it sets a count itself.
  uint32_t IoControl(uint32_t code, void* in, uint32_t in_length, void* out, uint32_t out_length,
                     uint32_t* returned) override {
    *returned = 0;
    switch (code) {
      case kEcho:
      case kNeedsWrite:
        // Checked before the copy: with 4 bytes in and room for 2, nothing is written.
        if (out_length < in_length) return ERROR_INSUFFICIENT_BUFFER;
        std::memcpy(out, in, in_length);
        *returned = in_length;
        return ERROR_SUCCESS;
      case kInPlace:
        // The branch reads and writes a 32-bit value in the input buffer, so it needs four bytes
        // there.
        if (in_length < 4) return ERROR_INVALID_PARAMETER;
        *static_cast<uint32_t*>(in) += 1;
        return ERROR_SUCCESS;
      case kPartial:
        // Fills the whole output and still returns an error, so a test can see that data and count
        // survive a failure.
        std::memset(out, 0xAB, out_length);
        *returned = out_length;
        return ERROR_MORE_DATA;
      default:
        return ERROR_INVALID_FUNCTION;
    }
  }
  // Accepts any length without looking at the data.
  uint32_t Write(const void*, uint32_t length, uint32_t* done) override {
    *done = length;
    return ERROR_SUCCESS;
  }
  void Close() override { ++*closes_; }

 private:
  std::atomic<int>* closes_;
};

// A device whose security and willingness to open are chosen by the test. It keeps the close count
// and the last name remainder after its files are gone.
class DummyDevice : public sim::Device {
 public:
  DummyDevice(sim::DeviceSecurity security, bool running)
      : security_(security), running_(running) {}
  sim::DeviceSecurity Security() const override { return security_; }
  uint32_t Open(const sim::DeviceOpenRequest& request,
                std::shared_ptr<sim::DeviceFile>* file) override {
    if (!running_) return ERROR_FILE_NOT_FOUND;  // its service is stopped
    // The rest of the opened name after the device's own part, kept for the test to compare.
    last_remainder = request.remainder;
    *file = std::make_shared<DummyFile>(&closes);
    return ERROR_SUCCESS;
  }
  std::atomic<int> closes{0};
  std::u16string last_remainder;

 private:
  sim::DeviceSecurity security_;
  bool running_;
};

class DevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An administrator by default, so that just the tests about accounts meet a refusal.
    folder_.Open("devices-test", simtest::MachineDescription().Account("administrator"));
    sim::ClearFaults();
    ::unsetenv("SIM_ACCOUNT");
    echo_ = std::make_shared<DummyDevice>(sim::DeviceSecurity::Everyone, true);
    // The fixture keeps its own pointer, so a test can read closes and last_remainder afterwards.
    sim::Devices().Register("ECHO", echo_);
  }
  void TearDown() override {
    ::unsetenv("SIM_ACCOUNT");
    sim::ClearFaults();
  }

  // Asks for read and write unless told otherwise. The caller closes the handle.
  static HANDLE Open(const char16_t* name, DWORD access = GENERIC_READ | GENERIC_WRITE) {
    return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                       nullptr);
  }

  simtest::MachineFolder folder_;
  std::shared_ptr<DummyDevice> echo_;
};

TEST_F(DevicesTest, DeviceIoControlReachesTheDevice) {
  HANDLE h = Open(u"\\\\.\\ECHO");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char in[] = "ping";
  char out[16] = {};
  DWORD returned = 0;
  // Sends the four letters without the terminating zero, hence four bytes back.
  ASSERT_TRUE(DeviceIoControl(h, kEcho, in, 4, out, sizeof(out), &returned, nullptr));
  EXPECT_EQ(returned, 4u);
  EXPECT_EQ(std::string(out, 4), "ping");

  // METHOD_NEITHER: the answer comes back in the caller's input record; no output buffer.
  uint32_t record = 41;
  // 41 goes in and 42 comes back through the same record, which works just if the device gets the
  // caller's own buffer.
  ASSERT_TRUE(
      DeviceIoControl(h, kInPlace, &record, sizeof(record), nullptr, 0, &returned, nullptr));
  EXPECT_EQ(record, 42u);

  // The device's own errors reach the caller, with the bytes it returned.
  EXPECT_FALSE(DeviceIoControl(h, kEcho, in, 4, out, 2, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(DeviceIoControl(h, kPartial, nullptr, 0, out, 8, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(returned, 8u);
  // A code unknown to DummyFile ends in its default branch, and that error comes through
  // unchanged.
  EXPECT_FALSE(DeviceIoControl(h, 0x12345678, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));

  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, "abc", 3, &written, nullptr));
  EXPECT_EQ(written, 3u);
  char buffer[4];
  EXPECT_FALSE(ReadFile(h, buffer, 4, &written, nullptr));  // this device has no read
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  CloseHandle(h);
}

TEST_F(DevicesTest, BadHandlesAreRefused) {
  // Starts at 7 so that the zero expected below proves the call wrote it even for a bad handle.
  DWORD returned = 7;
  char buffer[4];
  EXPECT_FALSE(DeviceIoControl(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7ff0)), kEcho,
                               buffer, 4, buffer, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(returned, 0u);
  EXPECT_FALSE(
      DeviceIoControl(INVALID_HANDLE_VALUE, kEcho, buffer, 4, buffer, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  HANDLE h = Open(u"\\\\.\\echo");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // The handle was good a moment ago; closing it must make it as invalid as a made-up value.
  EXPECT_FALSE(DeviceIoControl(h, kEcho, buffer, 4, buffer, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // A file is not a device.
  HANDLE file = CreateFileW(u"C:\\f.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The handle itself is valid, so the error is about the function and not about the handle.
  EXPECT_FALSE(DeviceIoControl(file, kEcho, buffer, 4, buffer, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  CloseHandle(file);
}

TEST_F(DevicesTest, NamesResolveWithoutRegardToCaseOrPrefix) {
  // Five spellings of one device: different prefixes, with or without Global, any case, and
  // forward slashes.
  for (const char16_t* name : {u"\\\\.\\ECHO", u"\\\\.\\Global\\echo", u"\\\\?\\GLOBAL\\Echo",
                               u"\\??\\ECHO", u"//./echo"}) {
    HANDLE h = Open(name);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  HANDLE h = Open(u"\\\\.\\ECHO\\Sub\\Part");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The device matches on the first part of the name and gets the rest, in upper case and with its
  // leading backslash.
  EXPECT_EQ(echo_->last_remainder, u"\\SUB\\PART");
  CloseHandle(h);
  EXPECT_EQ(Open(u"\\\\.\\NOSUCH"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // A native device name is reached through its links.
  sim::Devices().Register("\\Device\\ekoncore",
                          std::make_shared<DummyDevice>(sim::DeviceSecurity::Everyone, true));
  // The two links use different directory spellings, and both names can then be opened through the
  // usual prefix.
  sim::Devices().CreateLink("\\??\\EKONCORE", "\\Device\\ekoncore");
  sim::Devices().CreateLink("\\DosDevices\\ZpkHlth", "\\Device\\ekoncore");
  for (const char16_t* name : {u"\\\\.\\EKONCORE", u"\\\\.\\zpkhlth"}) {
    h = Open(name);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
  }
  // Names match as a whole: EKONCORE does not answer for ekoncore2.
  EXPECT_EQ(Open(u"\\\\.\\ekoncore2"), INVALID_HANDLE_VALUE);
  // A miniport's device, named by its GUID.
  sim::Devices().Register("{4D36E972-E325-11CE-BFC1-08002BE10318}",
                          std::make_shared<DummyDevice>(sim::DeviceSecurity::Everyone, true));
  h = Open(u"\\\\.\\{4d36e972-e325-11ce-bfc1-08002be10318}");
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST_F(DevicesTest, AdministratorDevicesRefusePlainUsers) {
  sim::Devices().Register(
      "HWQTEST", std::make_shared<DummyDevice>(sim::DeviceSecurity::AdministratorsOnly, true));
  // Even asking for no access goes through the security check, which the refusal of the same call
  // below shows.
  HANDLE h = Open(u"\\\\.\\HWQTEST", 0);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);

  ::setenv("SIM_ACCOUNT", "user", 1);
  EXPECT_EQ(Open(u"\\\\.\\HWQTEST", 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  h = Open(u"\\\\.\\ECHO");  // open to everyone
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  ::setenv("SIM_ACCOUNT", "system", 1);
  // The system account passes the check for administrators as well.
  h = Open(u"\\\\.\\HWQTEST", 0);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  ::unsetenv("SIM_ACCOUNT");

  // Without SIM_ACCOUNT the machine's description says who runs.
  fs::path other = folder_.dir() + "-user";
  sim::Machine::CreateWithDescription(other.string(),
                                      simtest::MachineDescription().Account("user").Text());
  sim::Machine::Open(other.string());
  EXPECT_EQ(sim::Identity::Current(), sim::Account::kUser);
  // Registered again because the new machine has its own namespace. Without this the opening would
  // fail as not found instead of as denied.
  sim::Devices().Register(
      "HWQTEST", std::make_shared<DummyDevice>(sim::DeviceSecurity::AdministratorsOnly, true));
  EXPECT_EQ(Open(u"\\\\.\\HWQTEST", 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  fs::remove_all(other);
}

TEST_F(DevicesTest, DevicesMayRefuseToOpen) {
  sim::Devices().Register("STOPPED",
                          std::make_shared<DummyDevice>(sim::DeviceSecurity::Everyone, false));
  // The device exists and is open to everyone, so this error is the one its own Open returned.
  EXPECT_EQ(Open(u"\\\\.\\STOPPED"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // An unregistered name fails with the same error as one that was never registered.
  sim::Devices().Unregister("ECHO");
  EXPECT_EQ(Open(u"\\\\.\\ECHO"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(DevicesTest, ControlCodesAskForTheHandlesAccess) {
  char in[4] = {1, 2, 3, 4}, out[4];
  DWORD returned;
  HANDLE reader = Open(u"\\\\.\\ECHO", GENERIC_READ);
  // DummyFile would echo this code gladly, so the refusal comes from comparing the code's access
  // bits with the handle before the device is reached.
  EXPECT_FALSE(DeviceIoControl(reader, kNeedsWrite, in, 4, out, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(DeviceIoControl(reader, kEcho, in, 4, out, 4, &returned, nullptr));
  CloseHandle(reader);
  HANDLE writer = Open(u"\\\\.\\ECHO", GENERIC_WRITE);
  // The same code passes with write access alone.
  EXPECT_TRUE(DeviceIoControl(writer, kNeedsWrite, in, 4, out, 4, &returned, nullptr));
  CloseHandle(writer);
}

TEST_F(DevicesTest, TheInstanceClosesWithItsLastHandle) {
  HANDLE h = Open(u"\\\\.\\ECHO");
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(nullptr, h, nullptr, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  CloseHandle(h);
  // The duplicate still refers to the same opened file, so the first CloseHandle must not close
  // it.
  EXPECT_EQ(echo_->closes.load(), 0);
  CloseHandle(copy);
  EXPECT_EQ(echo_->closes.load(), 1);
}

TEST_F(DevicesTest, FactoriesFillEveryMachinesNamespace) {
  // Static, with no capture in the lambda, so that a later run of the factory still finds the
  // counter once this test has ended.
  static std::atomic<int> built{0};
  sim::RegisterDeviceFactory("devices-test", [](sim::DeviceNamespace& ns) {
    ++built;
    // MakeDevice turns one function into a device. It gets the opening request along with each
    // code.
    ns.Register(
        "FACTORYDEV",
        sim::MakeDevice([](const sim::DeviceOpenRequest& opener, uint32_t code, void*, uint32_t,
                           void* out, uint32_t out_length, uint32_t* returned) -> uint32_t {
          if (out_length < 4) return ERROR_INSUFFICIENT_BUFFER;
          // Answers the code and whether the opener may write.
          uint32_t answer = code ^ ((opener.desired_access & FILE_WRITE_DATA) ? 1u : 0u);
          std::memcpy(out, &answer, 4);
          *returned = 4;
          return ERROR_SUCCESS;
        }));
  });
  // The namespace of the open machine got it at once.
  EXPECT_EQ(built.load(), 1);
  HANDLE h = Open(u"\\\\.\\FactoryDev");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  uint32_t answer = 0;
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(h, 0x100, nullptr, 0, &answer, 4, &returned, nullptr));
  // Open asked for write access, so the lowest bit is flipped: 0x100 ^ 1 is 0x101.
  EXPECT_EQ(answer, 0x101u);
  CloseHandle(h);

  // A new machine's namespace runs it again.
  fs::path other = folder_.dir() + "-second";
  sim::Machine::CreateWithDescription(other.string(), "");
  sim::Machine::Open(other.string());
  EXPECT_TRUE(sim::Devices().Exists("\\\\.\\FACTORYDEV"));
  EXPECT_EQ(built.load(), 2);
  // ECHO was registered on the first machine directly and not through a factory, so the new
  // namespace lacks it.
  EXPECT_FALSE(sim::Devices().Exists("ECHO"));
  fs::remove_all(other);
}

TEST_F(DevicesTest, FaultInjectionReachesDeviceIoControl) {
  HANDLE h = Open(u"\\\\.\\ECHO");
  // The count of 1 uses the fault up in one call, so the second identical call reaches the device.
  sim::FailCall("DeviceIoControl", ERROR_GEN_FAILURE, 1);
  char in[4] = {}, out[4];
  DWORD returned;
  EXPECT_FALSE(DeviceIoControl(h, kEcho, in, 4, out, 4, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_TRUE(DeviceIoControl(h, kEcho, in, 4, out, 4, &returned, nullptr));
  CloseHandle(h);
}

}  // namespace
