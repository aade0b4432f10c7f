// VerInstallFileW: version rules, the force flag, destinations that cannot be replaced, the
// temporary copy and the old copy in another folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sim/machine/fileinfo.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/services.h"
#include "sim/testing/machine_folder.h"
#include "winplat/strings.h"

namespace fs = std::filesystem;

namespace {

// The bits as Windows numbers them.
constexpr DWORD kForce = 0x0001, kDontDeleteOld = 0x0002;
// Answers are combinations of these bits, and the tests compare the whole value, so an extra bit
// fails as well as a missing one.
constexpr DWORD kTempFile = 0x1, kSrcOld = 0x4, kDiffLang = 0x8, kDiffCodePage = 0x10,
                kDiffType = 0x20, kWriteProt = 0x40, kFileInUse = 0x80, kSharing = 0x400,
                kCannotCreate = 0x800, kCannotReadSrc = 0x10000, kBuffTooSmall = 0x40000;

// Sets up source and destination files on a simulated machine, calls VerInstallFileW and checks
// three things: the returned bits, the destination's content or version, and the names left in the
// folder. Paths are written in Windows form and turned into host paths by Host, so the standard
// file functions can prepare and inspect the same files that the call works on.
class VersionInstallTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Open("verinstall", simtest::MachineDescription()); }
  // The driver is registered by name outside the fixture, so it is removed here, also after tests
  // that did not register it.
  void TearDown() override { sim::UnregisterKernelDriver("vidrv.sys"); }

  // The mapping is dereferenced without a check, so the path must be one that the current machine
  // can map.
  std::string Host(const std::string& windows_path) {
    return *sim::MapWindowsPath(sim::Machine::Current(), windows_path);
  }
  // Creates the parent folders first and replaces the whole content of an existing file. Binary
  // mode keeps the bytes as given.
  void Put(const std::string& windows_path, const std::string& content) {
    fs::create_directories(fs::path(Host(windows_path)).parent_path());
    std::ofstream(Host(windows_path), std::ios::binary) << content;
  }
  // The defaults are the same for source and destination, so a test case differs just in the
  // values it names.
  void PutVersioned(const std::string& windows_path, sim::FileVersion version,
                    uint16_t language = 0x0409, uint32_t type = 3, uint16_t codepage = 1200) {
    sim::VersionDescription d;
    d.file_version = version;
    d.language = language;
    d.file_type = type;
    d.codepage = codepage;
    sim::CreateVersionedFile(windows_path, d);
  }
  // A file that cannot be opened gives an empty string, the same as an empty file.
  std::string Content(const std::string& windows_path) {
    std::ifstream in(Host(windows_path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The names of the files of a folder.
  std::vector<std::string> Names(const std::string& windows_folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Host(windows_folder)))
      names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order; sorting makes the lists comparable.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The buffer and its length are both input and output, so they are reset before each call. The
  // question mark makes sure that an empty name afterwards was written by the call and is not left
  // from before. The folder cur is where the existing file is looked for; the destination stays
  // C:\dst.
  DWORD Install(DWORD flags, const char16_t* cur = u"C:\\dst") {
    temp_[0] = u'?';
    temp_length_ = 256;
    return VerInstallFileW(flags, u"f.sys", u"f.sys", u"C:\\src", u"C:\\dst", cur, temp_,
                           &temp_length_);
  }
  std::optional<sim::FileVersion> InstalledVersion() {
    return sim::ReadFileVersion("C:\\dst\\f.sys");
  }

  simtest::MachineFolder folder_;
  WCHAR temp_[256];
  UINT temp_length_ = 256;
};

TEST_F(VersionInstallTest, VersionRulesDecideWithoutTheForceFlag) {
  struct Case {
    const char* name;
    sim::FileVersion source, target;
    uint16_t source_language;
    uint32_t source_type;
    uint16_t source_codepage;
    DWORD answer;
  } cases[] = {
      {"newer", {2, 0, 0, 1}, {2, 0, 0, 0}, 0x0409, 3, 1200, 0},
      {"same", {2, 0, 0, 0}, {2, 0, 0, 0}, 0x0409, 3, 1200, 0},
      {"older build", {2, 0, 0, 9}, {2, 0, 1, 0}, 0x0409, 3, 1200, kSrcOld | kTempFile},
      {"older major", {1, 9, 9, 9}, {2, 0, 0, 0}, 0x0409, 3, 1200, kSrcOld | kTempFile},
      {"language", {2, 0, 0, 0}, {2, 0, 0, 0}, 0x0411, 3, 1200, kDiffLang | kTempFile},
      {"code page", {2, 0, 0, 0}, {2, 0, 0, 0}, 0x0409, 3, 932, kDiffCodePage | kTempFile},
      {"type", {2, 0, 0, 0}, {2, 0, 0, 0}, 0x0409, 1, 1200, kDiffType | kTempFile},
      {"older, other type",
       {1, 0, 0, 0},
       {2, 0, 0, 0},
       0x0409,
       2,
       1200,
       kSrcOld | kDiffType | kTempFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's result, so the counts of names below start from an empty folder.
    fs::remove_all(Host("C:\\dst"));
    PutVersioned("C:\\src\\f.sys", c.source, c.source_language, c.source_type, c.source_codepage);
    PutVersioned("C:\\dst\\f.sys", c.target);
    EXPECT_EQ(Install(0), c.answer);
    if (c.answer == 0) {
      EXPECT_EQ(InstalledVersion(), c.source);
      EXPECT_EQ(temp_[0], 0);
      EXPECT_EQ(Names("C:\\dst"), std::vector<std::string>{"f.sys"});
    } else {
      // The destination is untouched; the new file waits under the temporary name.
      EXPECT_EQ(InstalledVersion(), c.target);
      std::string temp = winplat::ToUtf8(temp_);
      // The returned length counts the terminating null. Comparing it with the UTF-8 size works as
      // long as the temporary name is plain ASCII.
      EXPECT_EQ(temp_length_, temp.size() + 1);
      EXPECT_EQ(Content("C:\\dst\\" + temp), Content("C:\\src\\f.sys"));
      // The old destination and the temporary copy. The copy is deleted next, so that the forced
      // call starts with a single file in the folder.
      EXPECT_EQ(Names("C:\\dst").size(), 2u);
      // Forced, the same file is installed and no temporary file is left.
      EXPECT_TRUE(DeleteFileW((u"C:\\dst\\" + std::u16string(temp_)).c_str()));
      // The force flag overrides the version, language, type and code page differences that
      // stopped the first call.
      EXPECT_EQ(Install(kForce), 0u);
      EXPECT_EQ(InstalledVersion(), c.source);
      EXPECT_EQ(Names("C:\\dst"), std::vector<std::string>{"f.sys"});
    }
  }
}

TEST_F(VersionInstallTest, FilesWithoutVersionsAndNewFiles) {
  // Nothing there yet.
  Put("C:\\src\\f.sys", "plain");
  // The destination folder has to exist, since the call does not create it.
  fs::create_directories(Host("C:\\dst"));
  EXPECT_EQ(Install(0), 0u);
  EXPECT_EQ(Content("C:\\dst\\f.sys"), "plain");
  // Without version information on either side there is nothing to compare.
  PutVersioned("C:\\src\\f.sys", {1, 0, 0, 0});
  // The destination is still the plain file here, and two lines further down it is the source that
  // has no version. Either way the install goes ahead without the force flag.
  EXPECT_EQ(Install(0), 0u);
  EXPECT_EQ(InstalledVersion(), (sim::FileVersion{1, 0, 0, 0}));
  Put("C:\\src\\f.sys", "plain again");
  EXPECT_EQ(Install(0), 0u);
  EXPECT_EQ(Content("C:\\dst\\f.sys"), "plain again");
  EXPECT_EQ(Names("C:\\dst"), std::vector<std::string>{"f.sys"});
}

TEST_F(VersionInstallTest, DestinationsThatCannotBeReplaced) {
  Put("C:\\src\\f.sys", "new");
  Put("C:\\dst\\f.sys", "old");
  ASSERT_TRUE(SetFileAttributesW(u"C:\\dst\\f.sys", FILE_ATTRIBUTE_READONLY));
  // Force overrides version rules but not the read-only attribute; the new file is left under the
  // temporary name.
  EXPECT_EQ(Install(kForce), kWriteProt | kTempFile);
  EXPECT_EQ(Content("C:\\dst\\f.sys"), "old");
  ASSERT_TRUE(DeleteFileW((u"C:\\dst\\" + std::u16string(temp_)).c_str()));
  // Removes the first obstacle, so the next answer can come from the open handle alone.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\dst\\f.sys", FILE_ATTRIBUTE_NORMAL));

  // Open without delete sharing.
  HANDLE open = CreateFileW(u"C:\\dst\\f.sys", GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  // The handle shares reading but not deletion, so the destination cannot be replaced while it is
  // open.
  EXPECT_EQ(Install(kForce), kSharing | kTempFile);
  CloseHandle(open);
  ASSERT_TRUE(DeleteFileW((u"C:\\dst\\" + std::u16string(temp_)).c_str()));

  // A running driver's image: in use even when forced; renamed aside, the name is free.
  sim::RegisterKernelDriver("vidrv.sys", {[](const std::string&) { return 0u; }, [] {}});
  Put("C:\\Windows\\System32\\drivers\\vidrv.sys", "running");
  Put("C:\\src\\vidrv.sys", "replacement");
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE service =
      CreateServiceW(scm, u"ViDrv", u"ViDrv", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"System32\\drivers\\vidrv.sys",
                     nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  // Starting the service is what puts the image in use; its path, relative to the Windows folder,
  // names the file written above.
  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  UINT length = 256;
  const char16_t* drivers = u"C:\\Windows\\System32\\drivers";
  EXPECT_EQ(VerInstallFileW(kForce, u"vidrv.sys", u"vidrv.sys", u"C:\\src", drivers, drivers, temp_,
                            &length),
            kFileInUse | kTempFile);
  EXPECT_EQ(Content("C:\\Windows\\System32\\drivers\\vidrv.sys"), "running");
  ASSERT_TRUE(DeleteFileW((std::u16string(drivers) + u"\\" + temp_).c_str()));
  // The running image may be renamed though not replaced. The service keeps running, but nothing
  // has the target name any more, so the same call now returns 0.
  ASSERT_TRUE(MoveFileW(u"C:\\Windows\\System32\\drivers\\vidrv.sys",
                        u"C:\\Windows\\System32\\drivers\\vidrv.old"));
  // The previous call may have changed the length, so the full buffer size is given again.
  length = 256;
  EXPECT_EQ(VerInstallFileW(kForce, u"vidrv.sys", u"vidrv.sys", u"C:\\src", drivers, drivers, temp_,
                            &length),
            0u);
  EXPECT_EQ(Content("C:\\Windows\\System32\\drivers\\vidrv.sys"), "replacement");
  SERVICE_STATUS status;
  // Stops the driver before TearDown unregisters it.
  ControlService(service, SERVICE_CONTROL_STOP, &status);
  CloseServiceHandle(service);
  CloseServiceHandle(scm);
}

TEST_F(VersionInstallTest, MissingFilesSmallBuffersAndTheOldCopyElsewhere) {
  fs::create_directories(Host("C:\\dst"));
  // Without a source the call gives up before it creates anything, so the folder stays empty.
  EXPECT_EQ(Install(0), kCannotReadSrc);
  EXPECT_TRUE(Names("C:\\dst").empty());
  Put("C:\\src\\f.sys", "new");
  UINT length = 256;
  EXPECT_EQ(VerInstallFileW(0, u"f.sys", u"f.sys", u"C:\\src", u"C:\\nowhere", u"", temp_, &length),
            kCannotCreate);
  EXPECT_FALSE(fs::exists(Host("C:\\nowhere")));

  // A buffer too small for the temporary name: told the size, and nothing left behind.
  PutVersioned("C:\\src\\f.sys", {1, 0, 0, 0});
  PutVersioned("C:\\dst\\f.sys", {2, 0, 0, 0});
  length = 4;
  // The version difference is still reported, but kTempFile is absent because the temporary copy
  // was removed again: its name could not be handed back in 4 characters.
  EXPECT_EQ(
      VerInstallFileW(0, u"f.sys", u"f.sys", u"C:\\src", u"C:\\dst", u"C:\\dst", temp_, &length),
      kSrcOld | kBuffTooSmall);
  EXPECT_GT(length, 4u);
  EXPECT_EQ(Names("C:\\dst"), std::vector<std::string>{"f.sys"});

  // The existing file lives in another folder: it is compared, then removed unless kept.
  fs::remove_all(Host("C:\\dst\\f.sys"));
  PutVersioned("C:\\old\\f.sys", {2, 0, 0, 0});
  EXPECT_EQ(Install(0, u"C:\\old"), kSrcOld | kTempFile);
  ASSERT_TRUE(DeleteFileW((u"C:\\dst\\" + std::u16string(temp_)).c_str()));
  // The new file goes to C:\dst, and the flag keeps the old copy for the next call, which leaves
  // the flag out and so deletes it.
  EXPECT_EQ(Install(kForce | kDontDeleteOld, u"C:\\old"), 0u);
  EXPECT_TRUE(fs::exists(Host("C:\\old\\f.sys")));
  EXPECT_EQ(Install(kForce, u"C:\\old"), 0u);
  EXPECT_FALSE(fs::exists(Host("C:\\old\\f.sys")));
  EXPECT_EQ(InstalledVersion(), (sim::FileVersion{1, 0, 0, 0}));
}

}  // namespace
