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

using Lines = std::vector<std::pair<std::string, std::string>>;

// No machine is opened in SetUp, because each test needs a description of its own. A test must
// call UseMachine before it asks for system information, and may call it again to move on to
// another machine.
class System : public ::testing::Test {
 protected:
  void TearDown() override { sim::ClearFaults(); }
  void UseMachine(const simtest::MachineDescription& d) { folder_.Open("system-test", d); }
  // A machine whose section `name` has these lines.
  void UseMachine(const std::string& name, const Lines& lines) {
    simtest::MachineDescription d;
    // Taken by reference, so that the lines land in the description that is opened below. With no
    // lines the defaults apply, which the first row of each table checks.
    auto& section = d.Section(name);
    for (const auto& [key, value] : lines) section.Set(key, value);
    UseMachine(d);
  }

  simtest::MachineFolder folder_;
};

// How the NIC library classifies the operating system (its code and whether it is supported), as a
// caller of GetVersionExA and GetSystemInfo would.
int Classify(const OSVERSIONINFOA& v, WORD architecture) {
  // The platform is tested before the version. Version 4.10 on platform 1 gives 6 here; by its
  // major number alone it would be taken for the 8 of version 4.0.
  if (v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return 6;
  if (v.dwPlatformId != VER_PLATFORM_WIN32_NT) return 0;
  // From 5.1 upwards only the processor decides: 5.2 on architecture 6 gives 11, 10.0 on
  // architecture 10 gives 12 and 5.1 on architecture 0 gives 10. Version 5.0 falls through to 9.
  if (v.dwMajorVersion > 5 || (v.dwMajorVersion == 5 && v.dwMinorVersion >= 1)) {
    if (architecture == PROCESSOR_ARCHITECTURE_IA64) return 11;
    if (architecture == PROCESSOR_ARCHITECTURE_AMD64 ||
        architecture == PROCESSOR_ARCHITECTURE_IA32_ON_WIN64)
      return 12;
    return 10;
  }
  if (v.dwMajorVersion == 4) return 8;
  return 9;
}

TEST_F(System, VersionProfilesOfTheDescription) {
  // One row holds the lines written to the description as text and the numbers that the API and
  // Classify must then report.
  struct Case {
    Lines profile;  // of [os]
    DWORD major, minor, build, platform;
    WORD architecture;
    DWORD page_size;
    int code;
  };
  // Keys left out of a row take their defaults: the 3.51 row names no build or architecture and
  // expects 9600 and 9. The page size follows the architecture, 8192 for 6 and 4096 for the others
  // listed.
  const Case cases[] = {
      {{}, 6, 3, 9600, 2, 9, 4096, 12},  // the default: Windows Server on x86-64
      {{{"major", "5"},
        {"minor", "2"},
        {"build", "3790"},
        {"platform", "2"},
        {"architecture", "6"}},
       5,
       2,
       3790,
       2,
       6,
       8192,
       11},
      {{{"major", "5"},
        {"minor", "1"},
        {"build", "2600"},
        {"platform", "2"},
        {"architecture", "0"}},
       5,
       1,
       2600,
       2,
       0,
       4096,
       10},
      {{{"major", "5"},
        {"minor", "0"},
        {"build", "2195"},
        {"platform", "2"},
        {"architecture", "0"}},
       5,
       0,
       2195,
       2,
       0,
       4096,
       9},
      {{{"major", "4"},
        {"minor", "0"},
        {"build", "1381"},
        {"platform", "2"},
        {"architecture", "0"}},
       4,
       0,
       1381,
       2,
       0,
       4096,
       8},
      {{{"major", "4"},
        {"minor", "10"},
        {"build", "2222"},
        {"platform", "1"},
        {"architecture", "0"}},
       4,
       10,
       2222,
       1,
       0,
       4096,
       6},
      {{{"major", "3"}, {"minor", "51"}, {"platform", "0"}}, 3, 51, 9600, 0, 9, 4096, 0},
      {{{"major", "10"},
        {"minor", "0"},
        {"build", "17763"},
        {"platform", "2"},
        {"architecture", "10"}},
       10,
       0,
       17763,
       2,
       10,
       4096,
       12},
  };
  for (const auto& c : cases) {
    UseMachine("os", c.profile);
    // Names the failing row by its version, 603 for 6.3 or 410 for 4.10.
    SCOPED_TRACE(c.major * 100 + c.minor);
    OSVERSIONINFOA v{};
    // The call recognizes the record by this size, so it must be set beforehand.
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_TRUE(GetVersionExA(&v));
    EXPECT_EQ(v.dwMajorVersion, c.major);
    EXPECT_EQ(v.dwMinorVersion, c.minor);
    EXPECT_EQ(v.dwBuildNumber, c.build);
    EXPECT_EQ(v.dwPlatformId, c.platform);
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    EXPECT_EQ(si.wProcessorArchitecture, c.architecture);
    EXPECT_EQ(si.dwPageSize, c.page_size);
    EXPECT_EQ(Classify(v, si.wProcessorArchitecture), c.code);
  }
}

TEST_F(System, VersionRecordSizesAndExtendedFields) {
  simtest::MachineDescription d;
  // Values can be given as numbers or as text; the suite mask is text in hexadecimal and must be
  // read back as 0x110. No minor service pack number is given, so 0 is expected for it.
  d.Section("os")
      .Set("major", 5)
      .Set("minor", 2)
      .Set("build", 3790)
      .Set("platform", 2)
      .Set("csd", "Service Pack 2")
      .Set("sp_major", 2)
      .Set("suite", "0x110")
      .Set("product_type", 3);
  UseMachine(d);
  OSVERSIONINFOEXA ex{};
  // This size asks for the extended record, whose service pack, suite and product fields are then
  // filled in as well.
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

  // The narrow call takes 148 bytes for the plain record and 156 for the extended one. Zero, one
  // byte short, a size in between and the size of the wide record must all be refused.
  for (DWORD size : {0u, 147u, 150u, static_cast<DWORD>(sizeof(OSVERSIONINFOW))}) {
    OSVERSIONINFOEXW big{};  // large enough for any of the sizes tried
    big.dwOSVersionInfoSize = size;
    SetLastError(0);
    EXPECT_FALSE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&big))) << size;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << size;
  }
  // Major version in the low byte, minor in the next, build in the high word: 5.2.3790 is
  // 0x0ECE0205.
  EXPECT_EQ(GetVersion(), 5u | (2u << 8) | (3790u << 16));

  sim::FailCall("GetVersionExA", ERROR_ACCESS_DENIED);
  OSVERSIONINFOA v{};
  // The size is a valid one, so the failure and its error code can only come from the planted
  // fault.
  v.dwOSVersionInfoSize = sizeof v;
  EXPECT_FALSE(GetVersionExA(&v));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(System, ProcessorsAndThirtyTwoBitProcessesOnSixtyFourBitWindows) {
  simtest::MachineDescription d;
  // With wow64 set, the process counts as a 32-bit one on 64-bit Windows: GetSystemInfo reports
  // the x86 processor, and GetNativeSystemInfo the real one.
  d.Section("os").Set("architecture", 9).Set("wow64", 1);
  d.Section("processor").Set("count", 6).Set("level", 6).Set("revision", "0x3f02");
  UseMachine(d);
  SYSTEM_INFO as_seen, native;
  GetSystemInfo(&as_seen);
  GetNativeSystemInfo(&native);
  EXPECT_EQ(as_seen.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
  EXPECT_EQ(native.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_EQ(native.dwProcessorType, static_cast<DWORD>(PROCESSOR_AMD_X8664));
  EXPECT_EQ(native.dwNumberOfProcessors, 6u);
  // One bit for each processor: six give (1 << 6) - 1 = 0x3F, the same as both affinity masks
  // below.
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
  // This handle value was not obtained from any call here and must be rejected.
  EXPECT_FALSE(GetProcessAffinityMask(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7ff8)),
                                      &process_mask, &system_mask));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // The default machine replaces the first. wow64 is still TRUE from before, so reading FALSE
  // shows that the call wrote it.
  UseMachine(simtest::MachineDescription());
  EXPECT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  EXPECT_FALSE(wow64);
}

TEST_F(System, MemoryStatusFromTheDescription) {
  struct Case {
    Lines memory;  // of [memory]
    DWORDLONG total, available;
  };
  // Without an "available" line three quarters of the total are free, 6G of 8G. "size" changes the
  // RAM itself, and "reported_size" takes the place of that figure in the answer. Sizes may carry
  // a unit, with or without a blank or a B, or be hexadecimal.
  const Case cases[] = {
      {{}, 16ull << 20, 12ull << 20},  // the simulated RAM
      {{{"size", "8M"}}, 8ull << 20, 6ull << 20},
      {{{"reported_size", "8G"}}, 8ull << 30, 6ull << 30},
      {{{"reported_size", "2048 MB"}, {"available", "512M"}}, 2ull << 30, 512ull << 20},
      {{{"reported_size", "0x40000000"}}, 1ull << 30, 768ull << 20},
      {{{"reported_size", "lots"}},
       16ull << 20,
       12ull << 20},  // not a size: the RAM, with a warning
  };
  for (const auto& c : cases) {
    UseMachine("memory", c.memory);
    // The empty row has no last line to name, and back() on an empty vector is undefined.
    SCOPED_TRACE(c.memory.empty() ? "" : c.memory.back().second);
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(status.ullTotalPhys, c.total);
    EXPECT_EQ(status.ullAvailPhys, c.available);
    // The share in use as a whole percentage, rounded down: 25 for the default 12M free of 16M, 75
    // for 512M free of 2G.
    EXPECT_EQ(status.dwMemoryLoad, static_cast<DWORD>((c.total - c.available) * 100 / c.total));
    EXPECT_GE(status.ullTotalPageFile, status.ullTotalPhys);
  }
  MEMORYSTATUSEX wrong{};
  // One byte short of the record's size, which the call checks before it answers.
  wrong.dwLength = sizeof wrong - 1;
  EXPECT_FALSE(GlobalMemoryStatusEx(&wrong));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
