// File operations deferred to the next start, the simulated restart that carries them out, and
// the image files that running services keep in use.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sim/machine/identity.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/programs.h"
#include "sim/machine/restart.h"
#include "sim/machine/services.h"
#include "sim/testing/machine_folder.h"

namespace fs = std::filesystem;

namespace {

// The helpers set up and inspect files on the host directly, so they keep working on files that
// the Win32 calls refuse to touch while a service holds them.
class DeferredMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Open("deferred", simtest::MachineDescription().MachineName("restartbox"));
  }
  // The driver registration and the account variable are cleared here so that neither carries over
  // into the next test.
  void TearDown() override {
    sim::UnregisterKernelDriver("inuse.sys");
    ::unsetenv("SIM_ACCOUNT");
  }

  // Takes only paths that map to a host file, since the result is dereferenced without a check.
  std::string Host(const std::string& windows_path) {
    return *sim::MapWindowsPath(sim::Machine::Current(), windows_path);
  }
  // Creates the parent directories as needed and replaces any earlier content.
  void Put(const std::string& windows_path, const std::string& content) {
    fs::create_directories(fs::path(Host(windows_path)).parent_path());
    std::ofstream(Host(windows_path), std::ios::binary) << content;
  }
  // A missing file reads as an empty string, so use Exists where absence matters.
  std::string Content(const std::string& windows_path) {
    std::ifstream in(Host(windows_path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& windows_path) { return fs::exists(Host(windows_path)); }

  simtest::MachineFolder folder_;
};

TEST_F(DeferredMoveTest, OperationsWaitForTheRestartAndRunInOrder) {
  Put("C:\\data\\new.bin", "new");
  Put("C:\\data\\target.bin", "old");
  Put("C:\\data\\obsolete.bin", "x");
  Put("C:\\data\\keep.bin", "keep");
  Put("C:\\data\\other.bin", "other");
  // Queues four operations in a fixed order: a replacing move, a deletion, a move whose target
  // exists, and a deletion of a missing file. The first two are meant to succeed and the last two
  // to fail.
  ASSERT_TRUE(MoveFileExW(u"C:\\data\\new.bin", u"C:\\data\\target.bin",
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT));
  // With the delay flag, a null target means deletion.
  ASSERT_TRUE(MoveFileExW(u"C:\\data\\obsolete.bin", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  // Without permission to replace, an existing target stops the move.
  ASSERT_TRUE(
      MoveFileExW(u"C:\\data\\other.bin", u"C:\\data\\keep.bin", MOVEFILE_DELAY_UNTIL_REBOOT));
  // The missing source is accepted now; it counts as a failure only when the restart tries it.
  ASSERT_TRUE(MoveFileExW(u"C:\\data\\missing.bin", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  // Copying cannot be combined with a delayed move. The refused call adds nothing, so four
  // operations stay pending below.
  EXPECT_FALSE(MoveFileExW(u"C:\\data\\keep.bin", u"C:\\x.bin",
                           MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // Nothing happens before the restart.
  EXPECT_EQ(Content("C:\\data\\target.bin"), "old");
  EXPECT_TRUE(Exists("C:\\data\\obsolete.bin"));
  std::ifstream list(folder_.path() / "state" / "pending-file-renames.txt");
  std::string first;
  std::getline(list, first);
  // One line per operation, source and target parted by '|'. The '!' before the target stands for
  // permission to replace it.
  EXPECT_EQ(first, "C:\\data\\new.bin|!C:\\data\\target.bin");
  ASSERT_EQ(sim::PendingFileOperations(sim::Machine::Current()).size(), 4u);

  // A failed operation does not stop the ones after it: the blocked third move is followed by an
  // attempt at the fourth. Failures are reported in queue order.
  sim::RestartResult result = sim::RestartMachine(sim::Machine::Current());
  EXPECT_EQ(result.applied.size(), 2u);
  ASSERT_EQ(result.failed.size(), 2u);
  EXPECT_EQ(result.failed[0].to, "C:\\data\\keep.bin");
  EXPECT_EQ(result.failed[1].from, "C:\\data\\missing.bin");
  EXPECT_EQ(Content("C:\\data\\target.bin"), "new");
  EXPECT_FALSE(Exists("C:\\data\\new.bin"));
  EXPECT_FALSE(Exists("C:\\data\\obsolete.bin"));
  EXPECT_EQ(Content("C:\\data\\keep.bin"), "keep");
  // The restart empties the whole list, failed operations included, so they are not tried again at
  // the next one.
  EXPECT_TRUE(sim::PendingFileOperations(sim::Machine::Current()).empty());
  EXPECT_TRUE(sim::RestartMachine(sim::Machine::Current()).applied.empty());
}

TEST_F(DeferredMoveTest, OnlyAdministratorsMayDeferAMove) {
  Put("C:\\data\\a.bin", "a");
  sim::Identity::SetProcessAccount(sim::Account::kUser);
  // The account is checked when the move is queued, not at the restart; the same call succeeds
  // below once the process runs as the system account.
  EXPECT_FALSE(MoveFileExW(u"C:\\data\\a.bin", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  sim::Identity::SetProcessAccount(sim::Account::kSystem);
  EXPECT_TRUE(MoveFileExW(u"C:\\data\\a.bin", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
}

TEST_F(DeferredMoveTest, ARunningDriversImageIsRenamedButNotReplacedOrDeleted) {
  int stops = 0;
  // Registers a driver made of two callbacks: the first reports success with 0, the second counts
  // how often the driver is stopped.
  sim::RegisterKernelDriver("inuse.sys", {[](const std::string&) { return 0u; }, [&] { ++stops; }});
  const std::string image = "C:\\Windows\\System32\\drivers\\inuse.sys";
  // The different contents show later which of the two images sits under the driver's name.
  Put(image, "v1");
  Put("C:\\drv\\inuse.sys", "v2");
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service =
      CreateServiceW(scm, u"InUse", u"In use", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"System32\\drivers\\inuse.sys",
                     nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();

  const char16_t* path = u"C:\\Windows\\System32\\drivers\\inuse.sys";
  // The error depends on the call: deleting the image or replacing it by a move gives access
  // denied, while copying over it or opening it for writing gives a sharing violation.
  EXPECT_FALSE(DeleteFileW(path));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(CopyFileW(u"C:\\drv\\inuse.sys", path, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(MoveFileExW(u"C:\\drv\\inuse.sys", path, MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Reading stays possible while the driver runs, as long as the open asks for no write access.
  HANDLE reader =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  EXPECT_EQ(Content(image), "v1");

  // Moved aside, the old image stays in use; a new file takes its name.
  ASSERT_TRUE(MoveFileW(path, u"C:\\Windows\\System32\\drivers\\inuse.old"));
  // Being in use follows the file and not its name, so the renamed image is as protected as
  // before.
  EXPECT_FALSE(DeleteFileW(u"C:\\Windows\\System32\\drivers\\inuse.old"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The name is free after the rename, so the copy creates a new file that the running driver does
  // not hold.
  ASSERT_TRUE(CopyFileW(u"C:\\drv\\inuse.sys", path, FALSE));
  ASSERT_TRUE(MoveFileExW(u"C:\\Windows\\System32\\drivers\\inuse.old", nullptr,
                          MOVEFILE_DELAY_UNTIL_REBOOT));
  // A service marked for deletion while it runs goes at the restart.
  ASSERT_TRUE(DeleteService(service));
  CloseServiceHandle(service);
  CloseServiceHandle(scm);

  // The restart has three things to do here: stop the driver, carry out the queued deletion of the
  // old image, and drop the service marked for deletion. The deletion can only succeed once the
  // driver no longer holds the file.
  sim::RestartMachine(sim::Machine::Current());
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(Exists("C:\\Windows\\System32\\drivers\\inuse.old"));
  EXPECT_EQ(Content(image), "v2");
  sim::ServiceConfig config;
  EXPECT_EQ(sim::Machine::Current().Get<sim::ServiceManager>().GetConfig("InUse", &config),
            static_cast<uint32_t>(ERROR_SERVICE_DOES_NOT_EXIST));
  // No service uses the new image, so it can be deleted at once.
  EXPECT_TRUE(DeleteFileW(path));
}

TEST_F(DeferredMoveTest, ARestartEndsAServiceProgram) {
  const std::string program = "C:\\Program Files\\Test Service\\testsvc.exe";
  // Installs a real test program, so the service runs as a process of its own, unlike the callback
  // driver above.
  sim::InstallFile(std::string(TEST_PROGRAM_DIR) + "/svc_test_service", program);
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  // The image path is quoted because it contains spaces; the quotes mark where the program's path
  // ends.
  SC_HANDLE service =
      CreateServiceW(scm, u"TestSvc", u"Test Service", SERVICE_ALL_ACCESS,
                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                     u"\"C:\\Program Files\\Test Service\\testsvc.exe\"", nullptr, nullptr, nullptr,
                     nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  const char16_t* path = u"C:\\Program Files\\Test Service\\testsvc.exe";
  // The running process holds its image just as a driver does.
  EXPECT_FALSE(DeleteFileW(path));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  sim::RestartMachine(sim::Machine::Current());
  SERVICE_STATUS status = {};
  // The handle opened before the restart still works after it. The service is started on demand
  // only, so it stays stopped.
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  // Deletion succeeds only because the restart ended the process that held the file.
  EXPECT_TRUE(DeleteFileW(path)) << GetLastError();
  CloseServiceHandle(service);
  CloseServiceHandle(scm);
}

}  // namespace
