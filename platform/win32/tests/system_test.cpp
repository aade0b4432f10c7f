// Version, processor and memory information from the machine's description.
#include <gtest/gtest.h>
#include <unistd.h>

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_folder.h"

namespace {

class System : public ::testing::Test {
 protected:
  void TearDown() override { sim::ClearFaults(); }
  void UseMachine(const std::string& ini) { folder_.Open("system-test", ini); }

  simtest::MachineFolder folder_;
};

// How the NIC library classifies the operating system (its code and whether it is supported), as a
// caller of GetVersionExA and GetSystemInfo would.
int Classify(const OSVERSIONINFOA& v, WORD architecture) {
  if (v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return 6;
  if (v.dwPlatformId != VER_PLATFORM_WIN32_NT) return 0;
  if (v.dwMajorVersion > 5 || (v.dwMajorVersion == 5 && v.dwMinorVersion >= 1)) {
    if (architecture == PROCESSOR_ARCHITECTURE_IA64) return 11;
    if (architecture == PROCESSOR_ARCHITECTURE_AMD64 || architecture == PROCESSOR_ARCHITECTURE_IA32_ON_WIN64) return 12;
    return 10;
  }
  if (v.dwMajorVersion == 4) return 8;
  return 9;
}

TEST_F(System, VersionProfilesOfTheDescription) {
  struct Case {
    const char* profile;
    DWORD major, minor, build, platform;
    WORD architecture;
    DWORD page_size;
    int code;
  };
  const Case cases[] = {
      {"", 6, 3, 9600, 2, 9, 4096, 12},  // the default: Windows Server on x86-64
      {"major = 5\nminor = 2\nbuild = 3790\nplatform = 2\narchitecture = 6\n", 5, 2, 3790, 2, 6, 8192, 11},
      {"major = 5\nminor = 1\nbuild = 2600\nplatform = 2\narchitecture = 0\n", 5, 1, 2600, 2, 0, 4096, 10},
      {"major = 5\nminor = 0\nbuild = 2195\nplatform = 2\narchitecture = 0\n", 5, 0, 2195, 2, 0, 4096, 9},
      {"major = 4\nminor = 0\nbuild = 1381\nplatform = 2\narchitecture = 0\n", 4, 0, 1381, 2, 0, 4096, 8},
      {"major = 4\nminor = 10\nbuild = 2222\nplatform = 1\narchitecture = 0\n", 4, 10, 2222, 1, 0, 4096, 6},
      {"major = 3\nminor = 51\nplatform = 0\n", 3, 51, 9600, 0, 9, 4096, 0},
      {"major = 10\nminor = 0\nbuild = 17763\nplatform = 2\narchitecture = 10\n", 10, 0, 17763, 2, 10, 4096, 12},
  };
  for (const auto& c : cases) {
    UseMachine("[os]\n" + std::string(c.profile));
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionExA(&v)) << c.profile;
    EXPECT_EQ(v.dwMajorVersion, c.major) << c.profile;
    EXPECT_EQ(v.dwMinorVersion, c.minor) << c.profile;
    EXPECT_EQ(v.dwBuildNumber, c.build) << c.profile;
    EXPECT_EQ(v.dwPlatformId, c.platform) << c.profile;
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    EXPECT_EQ(si.wProcessorArchitecture, c.architecture) << c.profile;
    EXPECT_EQ(si.dwPageSize, c.page_size) << c.profile;
    EXPECT_EQ(Classify(v, si.wProcessorArchitecture), c.code) << c.profile;
  }
}

TEST_F(System, VersionRecordSizesAndExtendedFields) {
  UseMachine("[os]\nmajor = 5\nminor = 2\nbuild = 3790\nplatform = 2\ncsd = Service Pack 2\nsp_major = 2\n"
             "suite = 0x110\nproduct_type = 3\n");
  OSVERSIONINFOEXA ex{};
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
  EXPECT_STREQ(ex.szCSDVersion, "Service Pack 2");
  EXPECT_EQ(ex.wServicePackMajor, 2);
  EXPECT_EQ(ex.wServicePackMinor, 0);
  EXPECT_EQ(ex.wSuiteMask, 0x110);
  EXPECT_EQ(ex.wProductType, VER_NT_SERVER);

  OSVERSIONINFOW w{};
  w.dwOSVersionInfoSize = sizeof w;
  ASSERT_TRUE(GetVersionExW(&w));
  EXPECT_EQ(std::u16string(w.szCSDVersion), u"Service Pack 2");
  EXPECT_EQ(w.dwBuildNumber, 3790u);

  for (DWORD size : {0u, 147u, 150u, static_cast<DWORD>(sizeof(OSVERSIONINFOW))}) {
    OSVERSIONINFOEXW big{};  // large enough for any of the sizes tried
    big.dwOSVersionInfoSize = size;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&big))) << size;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << size;
  }
  EXPECT_EQ(GetVersion(), 5u | (2u << 8) | (3790u << 16));

  sim::FailCall("GetVersionExA", ERROR_ACCESS_DENIED);
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = sizeof v;
  EXPECT_FALSE(GetVersionExA(&v));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(System, ProcessorsAndThirtyTwoBitProcessesOnSixtyFourBitWindows) {
  UseMachine("[os]\narchitecture = 9\nwow64 = 1\n[processor]\ncount = 6\nlevel = 6\nrevision = 0x3f02\n");
  SYSTEM_INFO as_seen, native;
  GetSystemInfo(&as_seen);
  GetNativeSystemInfo(&native);
  EXPECT_EQ(as_seen.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
  EXPECT_EQ(native.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_EQ(native.dwProcessorType, static_cast<DWORD>(PROCESSOR_AMD_X8664));
  EXPECT_EQ(native.dwNumberOfProcessors, 6u);
  EXPECT_EQ(native.dwActiveProcessorMask, 0x3Fu);
  EXPECT_EQ(native.wProcessorRevision, 0x3f02);
  EXPECT_EQ(native.dwAllocationGranularity, 65536u);
  BOOL wow64 = FALSE;
  EXPECT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  EXPECT_TRUE(wow64);
  DWORD_PTR process_mask = 0, system_mask = 0;
  EXPECT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask));
  EXPECT_EQ(process_mask, 0x3Fu);
  EXPECT_EQ(system_mask, 0x3Fu);
  EXPECT_FALSE(GetProcessAffinityMask(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7ff8)), &process_mask,
                                      &system_mask));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  UseMachine("");
  EXPECT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  EXPECT_FALSE(wow64);
}

TEST_F(System, MemoryStatusFromTheDescription) {
  struct Case {
    const char* memory;
    DWORDLONG total, available;
  };
  const Case cases[] = {
      {"", 16ull << 20, 12ull << 20},  // the simulated RAM
      {"size = 8M\n", 8ull << 20, 6ull << 20},
      {"reported_size = 8G\n", 8ull << 30, 6ull << 30},
      {"reported_size = 2048 MB\navailable = 512M\n", 2ull << 30, 512ull << 20},
      {"reported_size = 0x40000000\n", 1ull << 30, 768ull << 20},
      {"reported_size = lots\n", 16ull << 20, 12ull << 20},  // not a size: the RAM, with a warning
  };
  for (const auto& c : cases) {
    UseMachine("[memory]\n" + std::string(c.memory));
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    ASSERT_TRUE(GlobalMemoryStatusEx(&status)) << c.memory;
    EXPECT_EQ(status.ullTotalPhys, c.total) << c.memory;
    EXPECT_EQ(status.ullAvailPhys, c.available) << c.memory;
    EXPECT_EQ(status.dwMemoryLoad, static_cast<DWORD>((c.total - c.available) * 100 / c.total)) << c.memory;
    EXPECT_GE(status.ullTotalPageFile, status.ullTotalPhys) << c.memory;
  }
  MEMORYSTATUSEX wrong{};
  wrong.dwLength = sizeof wrong - 1;
  EXPECT_FALSE(GlobalMemoryStatusEx(&wrong));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
