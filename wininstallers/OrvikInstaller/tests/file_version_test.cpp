// File versions: the version resource's words and text, comparisons, relative paths and files
// without a version.
#include "file_version.h"
#include "plugin_fixture.h"

namespace {

using namespace plugintest;

class FileVersionTest : public PackageTest {
 protected:
  // Replaces the base SetUp instead of extending it, because the versions must be part of the
  // description before the machine opens. x.sys gets a different version in C:\pkg and in
  // C:\plugin, so the text that is read back tells which folder a path led to.
  void SetUp() override {
    simtest::MachineDescription d;
    d.Set({{"file C:\\Windows\\System32\\drivers\\ndis.sys", "version", "6.3.9600.16384"},
           {"file C:\\Windows\\System32\\drivers\\ndis.sys", "product_version", "6.3.1.2"},
           {"file C:\\pkg\\x.sys", "version", "1.0.0.1"},
           {"file C:\\plugin\\x.sys", "version", "2.0.0.2"}});
    OpenMachine(d);
  }
  void TearDown() override { SetPluginModule(nullptr); }
};

TEST_F(FileVersionTest, VersionResourceWords) {
  CFileVersion version(u"C:\\Windows\\System32\\drivers\\ndis.sys");
  // Each double word packs two parts of the version, the earlier one in the high half: 6.3 gives
  // 0x00060003. In the low word 9600 is 0x2580 and 16384 is 0x4000, hence 0x25804000.
  EXPECT_EQ(version.GetFileVersionMS(), 0x00060003u);
  EXPECT_EQ(version.GetFileVersionLS(), 0x25804000u);
  EXPECT_EQ(version.GetProductVersionMS(), 0x00060003u);
  EXPECT_EQ(version.GetProductVersionLS(), 0x00010002u);
  EXPECT_EQ(std::u16string(version.GetFileVersionText().c_str()), u"6.3.9600.16384");
  EXPECT_TRUE(version.IsValid());
  EXPECT_EQ(version.GetSize(), fs::file_size(HostPath("C:\\Windows\\System32\\drivers\\ndis.sys")));
}

TEST_F(FileVersionTest, MissingAndUnversionedFiles) {
  CFileVersion missing(u"C:\\nowhere\\none.sys");
  EXPECT_EQ(missing.GetSize(), 0u);
  EXPECT_FALSE(missing.IsValid());
  EXPECT_EQ(std::u16string(missing.GetFileVersionText().c_str()), u"");
  CFileVersion empty_path(u"");
  EXPECT_FALSE(empty_path.IsValid());

  WriteFile("C:\\pkg\\plain.txt", "twelve bytes");
  CFileVersion plain(u"C:\\pkg\\plain.txt");
  // A file without a version resource still reports its size, while its version words stay 0 and
  // its text empty. "twelve bytes" is 12 characters long.
  EXPECT_EQ(plain.GetSize(), 12u);
  EXPECT_TRUE(plain.IsValid());  // by its time
  EXPECT_EQ(plain.GetFileVersionMS(), 0u);
  EXPECT_EQ(std::u16string(plain.GetFileVersionText().c_str()), u"");
}

TEST_F(FileVersionTest, Comparisons) {
  auto v = [](DWORD a, DWORD b, DWORD c, DWORD d) {
    return CFileVersion(0, 0, a << 16 | b, c << 16 | d, 0, 0, nullptr, 0, 0);
  };
  struct Case {
    DWORD left[4], right[4];
    int equal, newer;
  };
  const Case cases[] = {
      {{2, 1, 0, 5}, {2, 0, 9, 9}, 0, 1},     {{2, 1, 0, 5}, {2, 1, 0, 5}, 1, 0},
      {{2, 0, 9, 9}, {2, 1, 0, 5}, 0, 0},     {{2, 1, 0, 6}, {2, 1, 0, 5}, 0, 1},
      {{1, 65535, 0, 0}, {2, 0, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    CFileVersion left = v(c.left[0], c.left[1], c.left[2], c.left[3]);
    CFileVersion right = v(c.right[0], c.right[1], c.right[2], c.right[3]);
    EXPECT_EQ(left.IsEqual(right), c.equal);
    EXPECT_EQ(left.IsNewerThan(right), c.newer);
  }
  // The product version does not count.
  CFileVersion a(1, 1, 0x00020001, 5, 0, 0, nullptr, 0, 0);
  CFileVersion b(9, 9, 0x00020001, 5, 0, 0, nullptr, 0, 0);
  EXPECT_EQ(a.IsEqual(b), 1);
  EXPECT_EQ(std::u16string(a.GetFileVersionText().c_str()), u"2.1.0.5");
}

TEST_F(FileVersionTest, RelativePathsLieBesideThePlugin) {
  // The program's own folder stands in when no plug-in module is set; the current folder never.
  WCHAR program[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
  std::string folder = winplat::ToUtf8(program);
  // The cut drops the last backslash too, which is why the file name below is appended with its
  // own.
  folder = folder.substr(0, folder.rfind('\\'));
  WriteFile(folder + "\\x.sys", "no version");
  CFileVersion beside_program(u"x.sys");
  // Empty text together with the 10 bytes of "no version" shows that the file beside the program
  // was read: the copies in C:\pkg and C:\plugin both carry a version and would have given text.
  EXPECT_EQ(std::u16string(beside_program.GetFileVersionText().c_str()), u"");
  EXPECT_EQ(beside_program.GetSize(), 10u);

  CFileVersion absolute(u"C:\\plugin\\x.sys");
  EXPECT_EQ(std::u16string(absolute.GetFileVersionText().c_str()), u"2.0.0.2");
  EXPECT_EQ(std::u16string(absolute.GetPath().c_str()), u"C:\\plugin\\x.sys");
}

}  // namespace
