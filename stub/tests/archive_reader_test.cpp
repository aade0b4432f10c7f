/*
 * Tests the archive reader on a simulated machine, with prepared archives as input. Most tests
 * load mixed.zip, patch a copy of its bytes where a fault is wanted, store it under C:\pkg and
 * open it there. Extracted trees are compared with a reference extraction kept beside the
 * archives. The numeric results expected are the values of ZipResult. Faults fall into two groups:
 * those that Open refuses and those that show only when a member is extracted.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "package_builder.h"
#include "sim/testing/machine_folder.h"
#include "zip_file.h"
#include <windows.h>

namespace fs = std::filesystem;
using zpkzip::ZIP_File;
using zpkzip::ZIP_FileEntry;

namespace {

const fs::path kArchives = fs::path(STUB_TEST_DATA) / "archives";

// The stream is a temporary that closes at the end of its statement, so the file is complete
// before a test opens it.
void Store(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Overwrites in place, low byte first: 45 becomes 2D 00. The length stays the same, so the offsets
// recorded in the archive still hold.
void PutU16(std::string& bytes, size_t at, uint16_t v) {
  bytes[at] = static_cast<char>(v & 0xFF);
  bytes[at + 1] = static_cast<char>(v >> 8);
}

void PutU32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The offset of the header with this signature whose name (at name_at) is `name`.
size_t HeaderOf(const std::string& bytes, const char* signature, size_t name_at,
                const std::string& name) {
  // The signature bytes could also turn up inside member data, so a hit counts only when the
  // wanted name stands at its place; otherwise the search goes on one byte further.
  for (size_t at = bytes.find(signature); at != std::string::npos;
       at = bytes.find(signature, at + 1))
    if (bytes.compare(at + name_at, name.size(), name) == 0) return at;
  // Returning 0 lets the caller go on patching at the start of the bytes, but the test is already
  // marked as failed.
  ADD_FAILURE() << "no header for " << name;
  return 0;
}
// The name follows the fixed part of its header, which is 30 bytes long here and 46 in the central
// directory.
size_t LocalOf(const std::string& b, const std::string& name) {
  return HeaderOf(b, "PK\x03\x04", 30, name);
}
size_t CentralOf(const std::string& b, const std::string& name) {
  return HeaderOf(b, "PK\x01\x02", 46, name);
}
// Searched from the back, because the end record comes after all members and the directory.
size_t EndOf(const std::string& b) {
  return b.rfind("PK\x05\x06");
}

// Gives each test a fresh machine folder and its own copy of mixed.zip's bytes. Tests that damage
// the archive do so on a further copy, so every case starts from intact data.
class ArchiveReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_.Open("zip-reader", simtest::MachineDescription()); }

  // Maps a path on the simulated drive C: to the host's file system: "out/one" here is C:\out\one
  // for the reader.
  fs::path Host(const std::string& relative) const {
    return folder_.path() / "fs" / "C" / relative;
  }

  // Puts bytes on the machine as C:\pkg\<name> and opens them.
  int OpenBytes(ZIP_File& zip, const std::string& bytes, const std::string& name = "test.zip") {
    Store(Host("pkg/" + name), bytes);
    // Widens the name character by character, which is right for ASCII names only.
    std::u16string path = u"C:\\pkg\\" + std::u16string(name.begin(), name.end());
    return zip.Open(path.c_str(), true);
  }

  const std::string mixed_ = stubtest::LoadFile(kArchives / "mixed.zip");
  simtest::MachineFolder folder_;
};

// Compares what the reader extracted with unzip's extraction: files, contents, modification
// times and whether the file may be written; every folder unzip made exists.
void ExpectSameTree(const fs::path& reference, const fs::path& ours) {
  size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(reference)) {
    fs::path relative = fs::relative(item.path(), reference);
    fs::path mine = ours / relative;
    SCOPED_TRACE(relative.string());
    if (item.is_directory()) {
      EXPECT_TRUE(fs::is_directory(mine));
      continue;
    }
    ++files;
    ASSERT_TRUE(fs::is_regular_file(mine));
    EXPECT_EQ(stubtest::LoadFile(mine), stubtest::LoadFile(item.path()));
    struct stat a, b;
    ASSERT_EQ(::stat(item.path().c_str(), &a), 0);
    ASSERT_EQ(::stat(mine.c_str(), &b), 0);
    EXPECT_EQ(b.st_mtime, a.st_mtime);
    // Only the owner's write bit is compared; the other permission bits may differ.
    EXPECT_EQ((b.st_mode & S_IWUSR) != 0, (a.st_mode & S_IWUSR) != 0);
  }
  // Keeps the comparison from passing on a missing or nearly empty reference tree.
  EXPECT_GT(files, 5u);
  // The loop above finds files that are missing from our tree; counting ours finds files that
  // should not be there. Extra folders go unnoticed.
  size_t ours_count = 0;
  for (const auto& item : fs::recursive_directory_iterator(ours))
    ours_count += !item.is_directory();
  EXPECT_EQ(ours_count, files);
}

TEST_F(ArchiveReaderTest, ExtractsLikeUnzipWithBothSeparatorsAfterTheDrive) {
  ZIP_File zip;
  ASSERT_EQ(OpenBytes(zip, mixed_), 0);
  EXPECT_EQ(zip.GetCount(), 10);
  EXPECT_FALSE(zip.IsAppended());
  int calls = 0;
  // The lambda captures nothing, so the counter travels through the data pointer. Progress must
  // arrive once per entry, with done running from 1 to 10.
  auto count = [](void* data, const zpkzip::ZipProgress* p) {
    int* n = static_cast<int*>(data);
    EXPECT_EQ(p->done, static_cast<DWORD>(++*n));
    EXPECT_EQ(p->total, 10u);
    return true;
  };
  ASSERT_EQ(zip.ExtractAll(u"C:\\out\\one", count, &calls), 0);
  EXPECT_EQ(calls, 10);
  ExpectSameTree(kArchives / "mixed.unzipped", Host("out/one"));
  ASSERT_EQ(zip.ExtractAll(u"C:/out/two", nullptr, nullptr), 0);
  ExpectSameTree(kArchives / "mixed.unzipped", Host("out/two"));
}

TEST_F(ArchiveReaderTest, AppendedArchiveOpensWithUpTo65535TrailingBytes) {
  const std::string program = stubtest::LoadFile(kArchives / "program.exe");
  ZIP_File zip;
  // 65535 is kMaxTrailingBytes, the longest tail after the end record that still opens; the 65536
  // bytes further down are one too many.
  ASSERT_EQ(OpenBytes(zip, program + std::string(65535, 'S'), "zpkstub.exe"), 0);
  EXPECT_TRUE(zip.IsAppended());
  EXPECT_EQ(zip.GetFirstMemberOffset(), 70000u);
  ASSERT_EQ(zip.ExtractAll(u"C:\\out", nullptr, nullptr), 0);
  ExpectSameTree(kArchives / "mixed.unzipped", Host("out"));
  // The same object is opened again while it holds a good archive. The failed Open must drop that
  // one too, leaving the object closed and without entries.
  EXPECT_EQ(OpenBytes(zip, program + std::string(65536, 'S'), "zpkstub.exe"), -1);
  EXPECT_FALSE(zip.IsOpen());
  EXPECT_EQ(zip.GetCount(), 0);
}

TEST_F(ArchiveReaderTest, FilesThatAreNoArchive) {
  ZIP_File zip;
  // Without an end record the result is ZIP_ERROR, for a long file and an empty one alike, while a
  // missing file gives ZIP_OPEN_ERROR.
  EXPECT_EQ(OpenBytes(zip, std::string(200000, 'M')), -1);
  EXPECT_EQ(OpenBytes(zip, ""), -1);
  EXPECT_EQ(zip.Open(u"C:\\pkg\\missing.zip", true), -9);
  EXPECT_EQ(OpenBytes(zip, stubtest::LoadFile(kArchives / "descriptor.zip")),
            -7);  // sizes in a descriptor
}

// Each case changes one detail of a good archive, and Open must answer ZIP_BAD_FORMAT. The offsets
// are those of the record fields: in a local header 4 is the version needed, 6 the flags, 10 the
// time and 14 the CRC; in the end record 4 and 6 are the disk numbers and 8 the entries on this
// disk.
TEST_F(ArchiveReaderTest, DirectoryFaultsAreRefusedAtOpen) {
  struct Case {
    const char* what;
    void (*damage)(std::string&);
  } cases[] = {
      {"local version needed", [](std::string& b) { PutU16(b, LocalOf(b, "readme.txt") + 4, 45); }},
      {"local flags", [](std::string& b) { PutU16(b, LocalOf(b, "docs/long.txt") + 6, 8); }},
      {"local time", [](std::string& b) { PutU16(b, LocalOf(b, "readme.txt") + 10, 1); }},
      {"local crc", [](std::string& b) { PutU32(b, LocalOf(b, "readme.txt") + 14, 7); }},
      {"local name case", [](std::string& b) { b[LocalOf(b, "readme.txt") + 30] = 'R'; }},
      {"local signature", [](std::string& b) { b[LocalOf(b, "readme.txt") + 2] = 9; }},
      {"central signature", [](std::string& b) { b[CentralOf(b, "readme.txt") + 3] = 9; }},
      {"second disk", [](std::string& b) { PutU16(b, EndOf(b) + 4, 1); }},
      {"directory on another disk", [](std::string& b) { PutU16(b, EndOf(b) + 6, 1); }},
      {"entries differ", [](std::string& b) { PutU16(b, EndOf(b) + 8, 9); }},
      {"data beyond the file",
       [](std::string& b) {
         // The compressed size is at 18 in the local header and at 20 in the central entry. Both
         // get the same value, so the headers still agree and only the size itself can be the
         // reason for refusal.
         PutU32(b, LocalOf(b, "docs/long.txt") + 18, 0xFFFFFF00u);
         PutU32(b, CentralOf(b, "docs/long.txt") + 20, 0xFFFFFF00u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = mixed_;
    c.damage(bytes);
    ZIP_File zip;
    EXPECT_EQ(OpenBytes(zip, bytes), -7);
    EXPECT_EQ(zip.GetCount(), 0);
  }
}

// Patches a field of both headers of a member.
void PatchBoth(std::string& b, const std::string& name, size_t local_at, size_t central_at,
               uint32_t value, int width) {
  // Changing both headers alike keeps them in agreement, so Open accepts the archive and the fault
  // is met only at extraction.
  size_t l = LocalOf(b, name), c = CentralOf(b, name);
  if (width == 2) {
    PutU16(b, l + local_at, static_cast<uint16_t>(value));
    PutU16(b, c + central_at, static_cast<uint16_t>(value));
  } else {
    PutU32(b, l + local_at, value);
    PutU32(b, c + central_at, value);
  }
}

// Open must succeed in every case, and extraction to a file and to memory must then fail with the
// same code. Fields 8 and 10 are the method in the local and central header, 22 and 24 the
// uncompressed size. Method 12 is refused by Read, differing stored sizes by BeginRead, and the
// changed stored byte is noticed by EndRead through the CRC.
TEST_F(ArchiveReaderTest, DataFaultsAreRefusedAtExtraction) {
  struct Case {
    const char* what;
    const char* member;
    void (*damage)(std::string&);
    int expected;
  } cases[] = {
      {"method 12", "docs/long.txt",
       [](std::string& b) { PatchBoth(b, "docs/long.txt", 8, 10, 12, 2); }, -7},
      {"stored byte changed", "readme.txt",
       [](std::string& b) { b[LocalOf(b, "readme.txt") + 30 + 10 + 3] ^= 1; }, -6},
      {"deflate ends before the declared size", "docs/long.txt",
       [](std::string& b) { PatchBoth(b, "docs/long.txt", 22, 24, 200000, 4); }, -2},
      {"stored sizes differ", "readme.txt",
       [](std::string& b) { PatchBoth(b, "readme.txt", 22, 24, 20, 4); }, -7},
      {"deflate data damaged", "docs/long.txt",
       [](std::string& b) {
         // The data start after the 30 header bytes and the 13 characters of the name.
         size_t data = LocalOf(b, "docs/long.txt") + 30 + 13;
         for (int i = 0; i < 64; ++i) b[data + i] = static_cast<char>(0xFF);
       },
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = mixed_;
    c.damage(bytes);
    ZIP_File zip;
    ASSERT_EQ(OpenBytes(zip, bytes), 0);
    std::u16string name(c.member, c.member + strlen(c.member));
    ZIP_FileEntry* entry = zip.FindEntry(name.c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Extract(u"C:\\out\\member", false), c.expected);
    // Sized from the entry's declared size, patched or not: the case that declares 200000 bytes
    // offers room for all of them, so the short result comes from the data and not from the
    // buffer.
    std::string memory(entry->GetUncompressedSize(), '\0');
    EXPECT_EQ(entry->ExtractToMemory(memory.data(), static_cast<DWORD>(memory.size())), c.expected);
  }
}

TEST_F(ArchiveReaderTest, NamesOutsideTheFolderAreRefusedAndNothingIsWritten) {
  // Each name has ten characters like readme.txt, so it fits in place without moving anything.
  // They climb out of the folder, name a drive, start at the root, or climb out after first going
  // down.
  for (const char* bad : {"../eme.txt", "C:/dme.txt", "/eadme.txt", "a/../../x."}) {
    SCOPED_TRACE(bad);
    std::string bytes = mixed_;
    bytes.replace(LocalOf(bytes, "readme.txt") + 30, 10, bad);
    bytes.replace(CentralOf(bytes, "readme.txt") + 46, 10, bad);
    ZIP_File zip;
    ASSERT_EQ(OpenBytes(zip, bytes), 0);
    EXPECT_EQ(zip.ExtractAll(u"C:\\out\\inner", nullptr, nullptr), -8);
    // Extraction without a target path gives the same code, ZIP_BAD_ARGUMENT.
    EXPECT_EQ(zip.GetEntry(0)->Extract(nullptr, false), -8);
    EXPECT_FALSE(fs::exists(Host("eme.txt")));
    EXPECT_FALSE(fs::exists(Host("dme.txt")));
    EXPECT_FALSE(fs::exists(Host("out/x.")));
    EXPECT_FALSE(fs::exists(Host("eadme.txt")));
  }
}

TEST_F(ArchiveReaderTest, EntriesFindIterateAndReadIntoMemory) {
  ZIP_File zip;
  ASSERT_EQ(OpenBytes(zip, mixed_), 0);
  // The lookup ignores case, but needs the whole path: the bare file name below finds nothing.
  ZIP_FileEntry* data = zip.FindEntry(u"DOCS/CP_DATA.XML");
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(data->GetName(), "docs/cp_data.xml");
  EXPECT_EQ(zip.FindEntry(u"cp_data.xml"), nullptr);

  ZIP_FileEntry* text = zip.FindEntry(u"docs/long.txt");
  ASSERT_NE(text, nullptr);
  std::string memory(text->GetUncompressedSize(), '\0');
  ASSERT_EQ(text->ExtractToMemory(memory.data(), static_cast<DWORD>(memory.size())), 0);
  EXPECT_EQ(memory, stubtest::LoadFile(kArchives / "mixed.unzipped/docs/long.txt"));

  uint64_t sum = 0, reference = 0;
  int folders = 0;
  // Next hands out the entries one after the other and ends with null; Rewind puts it back to the
  // first.
  zip.Rewind();
  for (ZIP_FileEntry* e = zip.Next(); e != nullptr; e = zip.Next()) {
    sum += e->GetUncompressedSize();
    folders += e->IsFolder();
  }
  for (const auto& item : fs::recursive_directory_iterator(kArchives / "mixed.unzipped"))
    if (item.is_regular_file()) reference += item.file_size();
  EXPECT_EQ(sum, reference);
  EXPECT_EQ(folders, 4);
  // Ten entries have the indexes 0 to 9, so 10 is the first one past the end.
  EXPECT_EQ(zip.GetEntry(10), nullptr);

  // A folder member cannot go to a file; an existing file is kept when asked.
  EXPECT_EQ(zip.FindEntry(u"docs/")->Extract(u"C:\\out\\docs", false), -8);
  // With the second argument true an existing target is not overwritten: the call fails with
  // ZIP_CREATE_ERROR and the old content stays.
  Store(Host("out/keep.txt"), "mine");
  EXPECT_EQ(zip.FindEntry(u"readme.txt")->Extract(u"C:\\out\\keep.txt", true), -4);
  EXPECT_EQ(stubtest::LoadFile(Host("out/keep.txt")), "mine");
}

TEST_F(ArchiveReaderTest, TemporarySourceIsReadAndDeletedWithTheEntry) {
  ZIP_File zip;
  ASSERT_EQ(OpenBytes(zip, mixed_), 0);
  // The temporary file holds the member's own unpacked bytes, so the entry's size and CRC fit them
  // as well.
  Store(Host("tmp/readme.txt"), stubtest::LoadFile(kArchives / "mixed.unzipped/readme.txt"));
  ZIP_FileEntry* entry = zip.FindEntry(u"readme.txt");
  ASSERT_TRUE(entry->UseTemporarySource(u"C:\\tmp\\readme.txt"));
  ASSERT_EQ(entry->Extract(u"C:\\out\\copy.txt", false), 0);
  EXPECT_EQ(stubtest::LoadFile(Host("out/copy.txt")),
            stubtest::LoadFile(kArchives / "mixed.unzipped/readme.txt"));
  // Closing the archive gives up its entries, and the temporary file has to go with them.
  zip.Close();
  EXPECT_FALSE(fs::exists(Host("tmp/readme.txt")));
}

// The result is 1 when the folders exist afterwards, whether created now or before, and 0 for a
// path without a drive and folder: relative, a network share or the drive alone.
TEST_F(ArchiveReaderTest, DirectoryTreesNeedADrivePath) {
  EXPECT_EQ(zpkzip::CreateDirectoryTree(u"C:\\a\\b\\c"), 1);
  EXPECT_TRUE(fs::is_directory(Host("a/b/c")));
  EXPECT_EQ(zpkzip::CreateDirectoryTree(u"C:/a/b/c/d/"), 1);
  EXPECT_TRUE(fs::is_directory(Host("a/b/c/d")));
  EXPECT_EQ(zpkzip::CreateDirectoryTree(u"C:\\a\\b"), 1);  // exists already
  EXPECT_EQ(zpkzip::CreateDirectoryTree(u"relative\\x"), 0);
  EXPECT_EQ(zpkzip::CreateDirectoryTree(u"\\\\server\\share"), 0);
  EXPECT_EQ(zpkzip::CreateDirectoryTree(u"C:"), 0);
}

}  // namespace
