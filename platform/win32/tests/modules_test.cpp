/*
 * Exercises version information, string tables, module names, program start and library loading
 * against a simulated Windows machine kept in a host folder. A test typically puts a file into the
 * machine through sim functions, then reads it back through the Windows calls and compares values
 * and error codes. Version queries go in steps: ask for the size, fill a block, then query
 * pointers into that block. The open machine, injected faults and SIM_IMAGE_PATH outlast a single
 * call, so the fixture and the tests put them back.
 */
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "sim/machine/faults.h"
#include "sim/machine/fileinfo.h"
#include "sim/machine/machine.h"
#include "sim/machine/programs.h"
#include "sim/testing/machine_folder.h"
#include "winplat/strings.h"
#include <windows.h>
#include <winplat/resources.h>

namespace fs = std::filesystem;

// This test program's own string table.
WINPLAT_STRING_TABLE(modules_test_strings,
                     {101, u"Orvik\u00AE Ethernet Thermal Sensor Monitor Service"}, {7, u"seven"},
                     {65535, u"last"});

namespace {

// Same text as string 101 in the table above. The registered sign is one UTF-16 unit, so size() is
// the character count LoadStringW should return.
const std::u16string kService = u"Orvik\u00AE Ethernet Thermal Sensor Monitor Service";

// Gives each test a machine of its own folder with no faults pending. Faults are cleared before
// and after a test, because some tests end with one still set.
class ModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Open("modules-test", simtest::MachineDescription().MachineName("modbox"));
    sim::ClearFaults();
    ::unsetenv("SIM_IMAGE_PATH");
  }
  void TearDown() override { sim::ClearFaults(); }

  // Maps a machine path to its place on the host: drive C is the folder "C" under "fs", so
  // "C/report.txt" is the host file behind C:\report.txt.
  fs::path Host(const std::string& relative) const { return folder_.path() / "fs" / relative; }

  static std::string Versioned() { return std::string(TEST_PROGRAM_DIR) + "/files_versioned"; }

  // The version block of a file, or empty.
  static std::vector<unsigned char> VersionBlock(const char16_t* path) {
    // Starts at a nonzero value so that the check below proves the call writes 0, even when it
    // finds no version information.
    DWORD handle = 99;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    EXPECT_EQ(handle, 0u);
    if (size == 0) return {};
    std::vector<unsigned char> block(size);
    EXPECT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));
    return block;
  }

  simtest::MachineFolder folder_;
};

TEST_F(ModulesTest, VersionOfABuiltProgramReadsBack) {
  sim::InstallFile(Versioned(), "C:\\Program Files\\Orvik\\Versioned.exe");
  // The path differs in case from the one installed, so the lookup must ignore case.
  auto block = VersionBlock(u"c:\\program files\\orvik\\VERSIONED.EXE");
  ASSERT_FALSE(block.empty());

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The query returns a pointer into the block rather than a copy, so the result must not be used
  // after the block is gone.
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwStrucVersion, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionMS, (2u << 16) | 7u);
  EXPECT_EQ(fixed->dwFileVersionLS, (1u << 16) | 42u);
  EXPECT_EQ(fixed->dwProductVersionMS, (2u << 16) | 7u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));

  DWORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation",
                             reinterpret_cast<LPVOID*>(&translation), &length));
  EXPECT_EQ(length, 4u);
  // The low word is the language, 0x0409, and the high word the code page, 0x04B0. The string
  // paths below write the same pair language first, as 040904B0.
  EXPECT_EQ(*translation, 0x04B00409u);

  WCHAR* text = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\FileVersion",
                             reinterpret_cast<LPVOID*>(&text), &length));
  EXPECT_EQ(std::u16string(text), u"2.7.1.42");
  EXPECT_EQ(length, 9u);  // characters with the terminating zero
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\stringfileinfo\\040904b0\\companyname",
                             reinterpret_cast<LPVOID*>(&text), &length));
  EXPECT_EQ(std::u16string(text), u"Orvik");
  // Two ways to miss: a name absent from an existing language block, then a language block that
  // does not exist.
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\LegalCopyright",
                              reinterpret_cast<LPVOID*>(&text), &length));
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040704B0\\FileVersion",
                              reinterpret_cast<LPVOID*>(&text), &length));

  // The narrow calls hand out narrow copies kept in the caller's block.
  DWORD size = GetFileVersionInfoSizeA("C:\\Program Files\\Orvik\\Versioned.exe", nullptr);
  std::vector<char> narrow_block(size);
  ASSERT_TRUE(
      GetFileVersionInfoA("C:\\Program Files\\Orvik\\Versioned.exe", 0, size, narrow_block.data()));
  char* narrow = nullptr;
  ASSERT_TRUE(VerQueryValueA(narrow_block.data(), "\\StringFileInfo\\040904B0\\ProductName",
                             reinterpret_cast<LPVOID*>(&narrow), &length));
  EXPECT_STREQ(narrow, "Orvik platform tests");
  // A pointer inside the block needs no release of its own and lives as long as the block.
  EXPECT_GE(narrow, narrow_block.data());
  EXPECT_LT(narrow, narrow_block.data() + narrow_block.size());

  // A copy keeps the version information.
  ASSERT_TRUE(CopyFileW(u"C:\\Program Files\\Orvik\\Versioned.exe", u"C:\\copy.exe", FALSE));
  auto copy = VersionBlock(u"C:\\copy.exe");
  // Points fixed at the copy's block, so the check below reads the copy and not the original.
  ASSERT_TRUE(VerQueryValueW(copy.data(), u"\\", reinterpret_cast<LPVOID*>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionLS, (1u << 16) | 42u);
}

TEST_F(ModulesTest, MachineMadeDriverFilesCarryTheirVersion) {
  sim::VersionDescription description;
  description.file_version = {1, 3, 1, 0};
  description.strings = {{"CompanyName", "Orvik"}};
  sim::CreateVersionedFile("C:\\Windows\\System32\\Drivers\\zrtw64e.sys", description);
  EXPECT_EQ(sim::ReadFileVersion("C:\\WINDOWS\\system32\\drivers\\ZRTW64E.SYS"),
            (sim::FileVersion{1, 3, 1, 0}));

  // As the library's driver check reads it.
  char path[MAX_PATH];
  // The system directory comes back without a trailing backslash, so the next line adds one.
  GetSystemDirectoryA(path, MAX_PATH);
  std::string driver = std::string(path) + "\\Drivers\\zrtw64e.sys";
  DWORD size = GetFileVersionInfoSizeA(driver.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(driver.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length));
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), 1);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), 3);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), 1);
  // The description sets neither a file type nor the FileVersion and OriginalFilename strings.
  // They are expected to be filled in from the .sys file's name and its version numbers.
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DRV));
  char* text = nullptr;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\FileVersion",
                             reinterpret_cast<LPVOID*>(&text), &length));
  EXPECT_STREQ(text, "1.3.1.0");
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\OriginalFilename",
                             reinterpret_cast<LPVOID*>(&text), &length));
  EXPECT_STREQ(text, "zrtw64e.sys");
}

TEST_F(ModulesTest, TheMachinesDescriptionListsVersionedFiles) {
  // A second machine beside the fixture's. Opening it switches the process over, so the fixture's
  // machine has to be opened again before the test ends.
  fs::path described = folder_.dir() + "-described";
  simtest::MachineDescription d;
  // The section name carries the file's path. The "version" key gives the numbers, while
  // CompanyName becomes a string in the version block.
  d.Section("file C:\\Windows\\System32\\drivers\\zrtw64e.sys")
      .Set("version", "1.3.9.9")
      .Set("CompanyName", "Orvik");
  sim::Machine::CreateWithDescription(described.string(), d.Text());
  sim::Machine::Open(described.string());
  EXPECT_EQ(sim::ReadFileVersion("C:\\Windows\\System32\\drivers\\zrtw64e.sys"),
            (sim::FileVersion{1, 3, 9, 9}));
  DWORD size = GetFileVersionInfoSizeW(u"C:\\Windows\\System32\\drivers\\zrtw64e.sys", nullptr);
  std::vector<unsigned char> block(size);
  ASSERT_TRUE(
      GetFileVersionInfoW(u"C:\\Windows\\System32\\drivers\\zrtw64e.sys", 0, size, block.data()));
  WCHAR* text = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\CompanyName",
                             reinterpret_cast<LPVOID*>(&text), &length));
  EXPECT_EQ(std::u16string(text), u"Orvik");
  fs::remove_all(described);

  // Missing parts count as 0. Refused are a part that is not a number, a fifth part, and a part
  // over 16 bits, such as 70000 against the limit of 65535.
  EXPECT_EQ(sim::ParseFileVersion("1.3"), (sim::FileVersion{1, 3, 0, 0}));
  EXPECT_FALSE(sim::ParseFileVersion("1.3.x"));
  EXPECT_FALSE(sim::ParseFileVersion("1.2.3.4.5"));
  EXPECT_FALSE(sim::ParseFileVersion("70000"));
  fs::path bad = folder_.dir() + "-bad";
  // Writing the description does not check the version text; "one" is rejected when the machine is
  // opened.
  sim::Machine::CreateWithDescription(
      bad.string(),
      simtest::MachineDescription().Set({{"file C:\\x.sys", "version", "one"}}).Text());
  EXPECT_THROW(sim::Machine::Open(bad.string()), std::runtime_error);
  fs::remove_all(bad);
  // The described machine's folder has been deleted by now, so the process goes back to the
  // fixture's machine.
  sim::Machine::Open(folder_.dir());
}

TEST_F(ModulesTest, FilesWithoutVersionInformation) {
  // An ofstream does not create missing folders, so the drive folder has to exist first.
  fs::create_directories(Host("C"));
  std::ofstream(Host("C/plain.txt")) << "no version here";
  // A damaged record (its checksum does not match) counts as none.
  sim::VersionDescription description;
  description.file_version = {1, 3, 0, 0};
  std::string host = sim::CreateVersionedFile("C:\\damaged.sys", description);
  {
    // Opening for both reading and writing keeps the content, so one byte is replaced in place, 20
    // bytes before the end. The inner scope closes the stream, which flushes the change before the
    // file is read.
    std::fstream f(host, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(-20, std::ios::end);
    f.put('\x55');
  }
  for (const char16_t* name : {u"C:\\plain.txt", u"C:\\damaged.sys"}) {
    EXPECT_EQ(GetFileVersionInfoSizeW(name, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  }
  // A missing file reports a different error from a file that exists but has no version
  // information.
  EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\missing.sys", nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  char block[64];
  EXPECT_FALSE(GetFileVersionInfoA("C:\\missing.sys", 0, sizeof(block), block));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(sim::ReadFileVersion("C:\\plain.txt"));

  // The fault is chosen by the call's name. The file created next has a valid version, so the
  // failure can come only from the fault.
  sim::FailCall("GetFileVersionInfoSizeW", ERROR_ACCESS_DENIED);
  sim::CreateVersionedFile("C:\\good.sys", description);
  EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\good.sys", nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(ModulesTest, LoadStringReadsTheDeclaredStringTable) {
  HMODULE self = GetModuleHandleW(nullptr);
  ASSERT_NE(self, nullptr);
  WCHAR buffer[128];
  int n = LoadStringW(self, 101, buffer, 128);
  EXPECT_EQ(n, static_cast<int>(kService.size()));
  EXPECT_EQ(std::u16string(buffer), kService);
  // A null module means the running program, so it reads the same table as self.
  EXPECT_EQ(LoadStringW(nullptr, 7, buffer, 128), 5);
  EXPECT_EQ(std::u16string(buffer), u"seven");
  EXPECT_EQ(LoadStringW(nullptr, 65535, buffer, 128), 4);

  // Cut to the buffer, terminated.
  EXPECT_EQ(LoadStringW(self, 101, buffer, 6), 5);
  EXPECT_EQ(std::u16string(buffer), u"Orvik");
  // A buffer size of 0 hands out a read-only pointer to the text.
  const WCHAR* text = nullptr;
  EXPECT_EQ(LoadStringW(self, 101, reinterpret_cast<LPWSTR>(&text), 0),
            static_cast<int>(kService.size()));
  // The length is passed explicitly, since a Windows string resource need not end in a zero.
  EXPECT_EQ(std::u16string(text, kService.size()), kService);

  EXPECT_EQ(LoadStringW(self, 102, buffer, 128), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  // The buffer still held "Orvik" from the cut load, so a failed load must have emptied it.
  EXPECT_EQ(buffer[0], 0);

  // The narrow call converts to the ANSI code page: "\xAE" is the registered sign.
  char narrow[128];
  // The count equals the UTF-16 length because the registered sign takes one byte in the ANSI code
  // page; in UTF-8 it would take two.
  EXPECT_EQ(LoadStringA(self, 101, narrow, 128), static_cast<int>(kService.size()));
  EXPECT_EQ(std::string(narrow, 6), "Orvik\xAE");
}

TEST_F(ModulesTest, ModuleFileNameOfThisProgramAndItsTruncation) {
  WCHAR buffer[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  std::u16string name(buffer, n);
  // This program was started by the host and not from the machine's files, so it gets a path under
  // C:\HostPrograms.
  EXPECT_EQ(name, u"C:\\HostPrograms\\" TEST_PROGRAM_NAME ".exe");
  // The u"" prefix turns the joined narrow macro text into one UTF-16 literal.
  EXPECT_EQ(GetModuleHandleW(u"" TEST_PROGRAM_NAME ".exe"), GetModuleHandleW(nullptr));
  std::u16string upper = u"" TEST_PROGRAM_NAME ".EXE";
  for (auto& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  EXPECT_EQ(GetModuleHandleW(upper.c_str()), GetModuleHandleW(nullptr));

  SetLastError(0);
  WCHAR small[6];
  // On truncation the result is the buffer size, 6, and not the 5 characters stored before the
  // terminating zero. The last error tells this apart from a name that fits.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 6), 6u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(small), u"C:\\Ho");
  char narrow[MAX_PATH];
  EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, MAX_PATH), n);
  EXPECT_STREQ(narrow, "C:\\HostPrograms\\" TEST_PROGRAM_NAME ".exe");

  ::setenv("SIM_IMAGE_PATH", "C:\\Windows\\System32\\nictherm.exe", 1);
  // The name was already asked for above, so a changed answer shows that the variable is read
  // again and no earlier result is reused.
  n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  EXPECT_EQ(std::u16string(buffer, n), u"C:\\Windows\\System32\\nictherm.exe");
  ::unsetenv("SIM_IMAGE_PATH");
  EXPECT_EQ(GetModuleHandleW(u"nosuch.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// Reads the "name=value" lines the started program writes. The split is at the first '=', so a
// value may itself contain one. Repeated names, such as "arg", collect in file order; lines
// without '=' are skipped, and an unreadable file gives an empty map.
std::map<std::string, std::vector<std::string>> ReadReport(const fs::path& path) {
  std::map<std::string, std::vector<std::string>> report;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) report[line.substr(0, eq)].push_back(line.substr(eq + 1));
  }
  return report;
}

// Blocks until the child ends and reaps it. Returns the exit code, or -1 if a signal ended the
// child, which no exit code can equal.
int Wait(pid_t pid) {
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ModulesTest, AProgramStartedByTheMachineKnowsItsPathStringsAndArguments) {
  sim::ProgramStart start;
  // The host path is the file to execute; the Windows path is the name the program should see as
  // its own.
  start.host_path = sim::InstallFile(Versioned(), "C:\\Program Files\\Orvik\\Versioned.exe");
  start.windows_path = "C:\\Program Files\\Orvik\\Versioned.exe";
  // The last argument reaches the program as a\\\"b. Before a quote, two backslashes make one and
  // the third escapes the quote, leaving a\"b. The quoted "two words" stays one argument, so argc
  // is 6 with the program name.
  start.command_line =
      "\"C:\\Program Files\\Orvik\\Versioned.exe\" C:\\report.txt /exit 7 \"two words\" a\\\\\\\"b";
  // Given as a host folder, yet the program must report it as a Windows path.
  start.current_directory = Host("C/Program Files/Orvik").string();
  pid_t pid = sim::StartProgram(start);
  ASSERT_GT(pid, 0);
  // The 7 comes from "/exit 7" on the command line. Waiting first also ensures the report is
  // complete before it is read.
  EXPECT_EQ(Wait(pid), 7);

  auto report = ReadReport(Host("C/report.txt"));
  ASSERT_EQ(report["module"].size(), 1u);
  EXPECT_EQ(report["module"][0], "C:\\Program Files\\Orvik\\Versioned.exe");
  EXPECT_EQ(report["string101"][0], winplat::ToUtf8(kService));
  EXPECT_EQ(report["argc"][0], "6");
  EXPECT_EQ(report["arg"],
            (std::vector<std::string>{"C:\\Program Files\\Orvik\\Versioned.exe", "C:\\report.txt",
                                      "/exit", "7", "two words", "a\\\"b"}));
  EXPECT_EQ(report["cwd"][0], "C:\\Program Files\\Orvik");
}

TEST_F(ModulesTest, LibrariesLoadFromTheMachinesFileSystem) {
  // A shared library of the host (zlib) stands in for a module copied into the machine.
  void* probe = ::dlopen("libz.so.1", RTLD_LAZY);
  if (!probe) GTEST_SKIP() << "no zlib shared library on this host";
  link_map* map = nullptr;
  ASSERT_EQ(::dlinfo(probe, RTLD_DI_LINKMAP, &map), 0);
  // Copies the path the loader resolved before dlclose, because the link_map belongs to the open
  // handle.
  std::string zlib = map->l_name;
  ::dlclose(probe);
  sim::InstallFile(zlib, "C:\\Windows\\System32\\zlib1.dll");

  HMODULE module = LoadLibraryW(u"C:\\Windows\\System32\\ZLIB1.DLL");
  ASSERT_NE(module, nullptr);
  auto version = reinterpret_cast<const char* (*)()>(GetProcAddress(module, "zlibVersion"));
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
  EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  // A name without an extension finds the .dll. This call adds no reference, so it does not affect
  // the FreeLibrary count below.
  EXPECT_EQ(GetModuleHandleW(u"zlib1"), module);
  WCHAR name[MAX_PATH];
  DWORD n = GetModuleFileNameW(module, name, MAX_PATH);
  // The name keeps the spelling used to load the module, not that of the installed file.
  EXPECT_EQ(std::u16string(name, n), u"C:\\Windows\\System32\\ZLIB1.DLL");

  // A bare name is searched for; loading again counts a reference.
  EXPECT_EQ(LoadLibraryA("zlib1.dll"), module);
  // Two loads allow two releases. The third finds the module gone and its handle invalid.
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  EXPECT_EQ(LoadLibraryW(u"missing.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  std::ofstream(Host("C/Windows/System32/text.dll")) << "not a library";
  EXPECT_EQ(LoadLibraryW(u"text.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  // The library is still installed and would load, so the failure comes from the fault. TearDown
  // clears it.
  sim::FailCall("LoadLibraryW", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(LoadLibraryW(u"zlib1.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

TEST_F(ModulesTest, StringsOfAProgramFileLoadedAsData) {
  sim::InstallFile(Versioned(), "C:\\Program Files\\Orvik\\Versioned.exe");
  HMODULE data =
      LoadLibraryExW(u"C:\\Program Files\\Orvik\\Versioned.exe", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr);
  WCHAR buffer[64];
  // String 102 is absent from this program's own table, so finding it proves the text comes from
  // the loaded file.
  EXPECT_EQ(LoadStringW(data, 102, buffer, 64), 13);
  EXPECT_EQ(std::u16string(buffer), u"Second string");
  EXPECT_TRUE(FreeLibrary(data));
}

}  // namespace
