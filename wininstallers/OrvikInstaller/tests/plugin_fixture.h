// What the installer plug-in's tests share: a machine with a package folder C:\pkg that is the
// current folder, files written at Windows paths, the setup log files, and the package files.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/testing/machine_folder.h"
#include "winplat/strings.h"

namespace plugintest {

namespace fs = std::filesystem;

inline std::string HostPath(const std::string& windows_path) {
  return sim::MapWindowsPath(sim::Machine::Current(), windows_path).value();
}

inline void WriteFile(const std::string& windows_path, const std::string& content) {
  fs::path host = HostPath(windows_path);
  fs::create_directories(host.parent_path());
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string ReadFile(const std::string& windows_path) {
  return ReadHostFile(HostPath(windows_path));
}

inline bool Exists(const std::string& windows_path) {
  return fs::exists(HostPath(windows_path));
}

// The system's drivers folder.
inline const char kDrivers[] = "C:\\Windows\\System32\\drivers\\";

// The state of a service; 0 when there is no such service.
inline DWORD ServiceState(const WCHAR* name = u"nictherm") {
  SERVICE_STATUS status = {};
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenServiceW(scm, name, SERVICE_QUERY_STATUS);
  if (service == nullptr || !QueryServiceStatus(service, &status)) status.dwCurrentState = 0;
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(scm);
  return status.dwCurrentState;
}

// Stops a service a test left running, waiting up to 250 s of simulated time for it to stop, so
// that its program does not outlive the test.
inline void StopServiceIfRunning(const WCHAR* name = u"nictherm") {
  if (ServiceState(name) != SERVICE_RUNNING) return;
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service = OpenServiceW(scm, name, SERVICE_ALL_ACCESS);
  SERVICE_STATUS status;
  if (service && ControlService(service, SERVICE_CONTROL_STOP, &status))
    for (int i = 0; i < 2500 && ServiceState(name) != SERVICE_STOPPED; ++i) Sleep(100);
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(scm);
}

inline std::string LogFolder() {
  return "C:\\ruvizavuv\\log\\";
}

// The names of the files of the log folder.
inline std::vector<std::string> LogFiles() {
  std::vector<std::string> names;
  fs::path folder = HostPath(LogFolder());
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A package definition with the given parts inside "zpk_package".
inline std::string Definition(const std::string& inner, const std::string& filename = "cp001.exe") {
  return "<?xml version=\"1.0\"?>\n<zpk_package version=\"1.0\"><filename>" + filename +
         "</filename>" + inner + "</zpk_package>\n";
}

inline std::string OsList(const std::string& records) {
  return "<prerequisites><supported_operating_systems>" + records +
         "</supported_operating_systems></prerequisites>";
}

// A machine of its own whose current folder is the package folder C:\pkg.
class PackageTest : public ::testing::Test {
 protected:
  void OpenMachine(const simtest::MachineDescription& description) {
    folder_.Open(::testing::UnitTest::GetInstance()->current_test_info()->name(), description);
    fs::create_directories(HostPath("C:\\pkg"));
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\pkg"));
  }
  void SetUp() override { OpenMachine(simtest::MachineDescription()); }

  simtest::MachineFolder folder_;
};

}  // namespace plugintest
