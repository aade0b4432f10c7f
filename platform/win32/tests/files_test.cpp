/*
 * Checks the Win32 file calls against a simulated machine whose drives are folders on the host. A
 * test usually prepares files through the host, acts through the Windows calls, and then compares
 * handles, last errors and the files found on the host. The fixture opens the machine and clears
 * injected faults before and after each test, as those belong to the whole process. Where an error
 * code is checked it is read straight after the call, before another call can replace it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_folder.h"
#include "winplat/strings.h"
#include <windows.h>

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Open("files-test", simtest::MachineDescription().MachineName("filebox"));
    // Faults injected by another test would otherwise still be waiting for their call.
    sim::ClearFaults();
  }
  void TearDown() override { sim::ClearFaults(); }

  // The drive letter is the first folder below fs, so C:\case\f.txt is written "C/case/f.txt"
  // here.
  fs::path Host(const std::string& relative) const { return folder_.path() / "fs" / relative; }

  // Writes a file of the machine with content, through the host (setup only).
  void Put(const std::string& relative, const std::string& content) {
    // Tests may name files in folders that do not exist yet.
    fs::create_directories(Host(relative).parent_path());
    std::ofstream(Host(relative), std::ios::binary) << content;
  }

  // A missing file also reads as empty, so tests check existence apart where it matters.
  std::string Content(const std::string& relative) {
    std::ifstream in(Host(relative), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  // Reads from the handle's current position in pieces of up to 256 bytes. A read of zero bytes
  // marks the end; a failed read ends the loop too, with what was gathered until then.
  static std::string ReadAll(HANDLE h) {
    std::string out;
    char buffer[256];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof(buffer), &n, nullptr) && n > 0) out.append(buffer, n);
    return out;
  }

  // A short write counts as a failure. ASSERT leaves just this helper, so the calling test goes on
  // after it.
  static void Write(HANDLE h, const std::string& text) {
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
    ASSERT_EQ(n, text.size());
  }

  simtest::MachineFolder folder_;
};

// One row of the table below: what is there before the call, and what must hold after it.
struct DispositionCase {
  DWORD disposition;
  bool exists;
  bool opens;
  // Checked after successful opens as well: CREATE_ALWAYS and OPEN_ALWAYS return a valid handle
  // for an existing file and still set ERROR_ALREADY_EXISTS.
  DWORD error;
  const char* content_after;  // null: the file does not exist afterwards
};

TEST_F(FilesTest, CreationDispositionsFollowWindows) {
  // Five dispositions, each with the file missing and present, make ten rows.
  const DispositionCase cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "disposition " << c.disposition << (c.exists ? " existing" : " missing"));
    // The folder starts empty for each row, so the result of one cannot help or hinder the next.
    fs::remove_all(Host("C/case"));
    fs::create_directories(Host("C/case"));
    if (c.exists) Put("C/case/f.txt", "old");
    // An arbitrary value, so that ERROR_SUCCESS below proves the call set the error itself and did
    // not just leave it.
    SetLastError(12345);
    HANDLE h = CreateFileW(u"C:\\case\\f.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    // Read before CloseHandle, which could change the last error.
    EXPECT_EQ(GetLastError(), c.error);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // "old" means the content survived, an empty string that the file was created or cut to
    // nothing.
    if (c.content_after)
      EXPECT_EQ(Content("C/case/f.txt"), c.content_after);
    else
      EXPECT_FALSE(fs::exists(Host("C/case/f.txt")));
  }
}

TEST_F(FilesTest, BadNamesAndMissingFoldersGiveTheirErrors) {
  // Three kinds of failure: a folder, drive or share that is not there, characters not allowed in
  // a name, and dispositions outside the valid range of 1 to 5.
  struct Case {
    const char16_t* name;
    DWORD disposition;
    DWORD error;
  } cases[] = {
      {u"C:\\nowhere\\f.txt", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {u"C:\\nowhere\\f.txt", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {u"Q:\\f.txt", CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {u"\\\\server\\share\\f.txt", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {u"C:\\a<b.txt", CREATE_ALWAYS, ERROR_INVALID_NAME},
      {u"C:\\*.txt", OPEN_EXISTING, ERROR_INVALID_NAME},
      {u"", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {u"C:\\f.txt", 0, ERROR_INVALID_PARAMETER},
      {u"C:\\f.txt", 6, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(winplat::ToUtf8(c.name));
    EXPECT_EQ(CreateFileW(c.name, GENERIC_READ, 0, nullptr, c.disposition, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

// Name lengths count UTF-16 units, as Windows counts them: up to 255 per name, whatever their
// UTF-8 length on the host (a CJK character is one unit and three bytes).
TEST_F(FilesTest, NameLengthsCountUtf16Units) {
  const std::u16string cjk = u"\u4E2D";
  // Outside the basic plane, so UTF-16 needs a surrogate pair for this one character.
  const std::u16string pair = u"\U0001F600";  // two units
  // Counts repetitions of the text, not units: repeating the pair 127 times gives 254 units.
  auto repeat = [](const std::u16string& text, size_t n) {
    std::u16string out;
    for (size_t i = 0; i < n; ++i) out += text;
    return out;
  };
  struct Case {
    const char* label;
    std::u16string name;
    bool fits;
  };
  // The rows sit on both sides of the limit. 86 CJK characters are just 86 units but 86 * 3 = 258
  // bytes, more than the 255 many host file systems allow for a name. 1 + 127 * 2 = 255 units
  // still fits, 128 * 2 = 256 does not.
  const Case cases[] = {
      {"86 CJK characters (258 bytes)", repeat(cjk, 86), true},
      {"255 CJK characters", repeat(cjk, 255), true},
      {"256 CJK characters", repeat(cjk, 256), false},
      {"255 ASCII letters", repeat(u"x", 255), true},
      {"256 ASCII letters", repeat(u"x", 256), false},
      {"a letter and 127 surrogate pairs (255 units)", u"y" + repeat(pair, 127), true},
      {"128 surrogate pairs (256 units)", repeat(pair, 128), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Even the longest name gives 3 + 256 = 259 units and a terminator, which is the 260 of
    // MAX_PATH. A refusal is therefore about the name and not about the path.
    const std::u16string path = u"C:\\" + c.name;  // within MAX_PATH
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (!c.fits) {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
      continue;
    }
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    Write(h, "long");
    CloseHandle(h);
    // Listed under its own name, opened by it, and gone when deleted.
    WIN32_FIND_DATAW found;
    // Swapping the first unit for ? sends the search through wildcard matching. The names that
    // reach this line begin with a one-unit character, so no surrogate pair is split; that is why
    // the row with 127 pairs starts with a letter.
    const std::u16string pattern = u"C:\\?" + c.name.substr(1);
    HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(found.cFileName), c.name);
    // The pattern fits this one file, as the files of earlier rows have been deleted.
    EXPECT_FALSE(FindNextFileW(find, &found));
    FindClose(find);
    h = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadAll(h), "long");
    CloseHandle(h);
    EXPECT_TRUE(DeleteFileW(path.c_str()));
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  }

  // A long folder name and a file in it; letter case does not matter; a move renames.
  ASSERT_TRUE(CreateDirectoryW(u"C:\\long", nullptr));
  // Spelled Long although the folder was made as long, so the lookup must ignore case above the
  // new name too. The new name has 92 units but 2 + 90 * 3 = 272 bytes in UTF-8.
  const std::u16string folder = u"C:\\Long\\Ab" + repeat(cjk, 90);
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
  // The whole path has 100 + 1 + 104 = 205 units and stays within MAX_PATH.
  const std::u16string file = folder + u"\\" + repeat(cjk, 100) + u".txt";
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(h);
  // Only the ASCII letters change; the CJK characters have no case.
  const std::u16string other_case =
      u"C:\\LONG\\aB" + repeat(cjk, 90) + u"\\" + repeat(cjk, 100) + u".TXT";
  EXPECT_NE(GetFileAttributesW(other_case.c_str()), INVALID_FILE_ATTRIBUTES);
  const std::u16string moved = folder + u"\\" + repeat(cjk, 120);
  EXPECT_TRUE(MoveFileW(file.c_str(), moved.c_str())) << GetLastError();
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + u"\\*").c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  std::set<std::u16string> names;
  // The first call has already filled found, so the name is taken before the next one is asked
  // for.
  do names.insert(found.cFileName);
  while (FindNextFileW(find, &found));
  FindClose(find);
  // The old name must be gone and the new one listed in full, at 120 * 3 = 360 bytes in UTF-8.
  EXPECT_EQ(names, (std::set<std::u16string>{u".", u"..", repeat(cjk, 120)}));
  find = FindFirstFileW(u"C:\\long\\a*", &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // The search ignores case but reports the spelling used at creation.
  EXPECT_EQ(std::u16string(found.cFileName), u"Ab" + repeat(cjk, 90));
  FindClose(find);
}

TEST_F(FilesTest, NamesThatDifferInCaseFindTheSameFile) {
  HANDLE h =
      CreateFileW(u"C:\\Data\\Report.TXT", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_EQ(h, INVALID_HANDLE_VALUE);  // the folder does not exist yet
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Data", nullptr));
  h = CreateFileW(u"C:\\Data\\Report.TXT", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Write(h, "thermal");
  CloseHandle(h);

  // Uses the narrow call and another spelling of both folder and file, and must reach the same
  // content.
  h = CreateFileA("c:\\DATA\\report.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                  nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadAll(h), "thermal");
  CloseHandle(h);
  // CREATE_NEW must see the existing file although the case differs; otherwise two files would
  // stand side by side on a host that tells case apart.
  EXPECT_EQ(CreateFileW(u"C:\\data\\REPORT.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(CreateDirectoryW(u"C:\\DATA", nullptr), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

  // The file keeps the spelling it was created with.
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(u"c:\\data\\report.txt", &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(found.cFileName), u"Report.TXT");
  FindClose(find);
  // The spelling is kept on the host as well, not just in what the search reports.
  EXPECT_TRUE(fs::exists(Host("C/Data/Report.TXT")));
}

TEST_F(FilesTest, AccessRightsAreHonoured) {
  Put("C/f.txt", "content");
  HANDLE reader = CreateFileW(u"C:\\f.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // Starts at a value other than zero, so the check below proves that the failed write reset it.
  DWORD n = 99;
  EXPECT_FALSE(WriteFile(reader, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(SetEndOfFile(reader));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(reader);

  HANDLE writer =
      CreateFileW(u"C:\\f.txt", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  char buffer[4];
  EXPECT_FALSE(ReadFile(writer, buffer, sizeof(buffer), &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(writer);

  // Cutting a file to nothing is a write, so TRUNCATE_EXISTING without write access is a wrong
  // argument and not a denied access.
  EXPECT_EQ(CreateFileW(u"C:\\f.txt", GENERIC_READ, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // A read-only file opens for reading only, and cannot be deleted or replaced.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\f.txt", FILE_ATTRIBUTE_READONLY));
  // Also shows that setting the attribute took effect, since the refusals below depend on it.
  EXPECT_TRUE(GetFileAttributesW(u"C:\\f.txt") & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(CreateFileW(u"C:\\f.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE h = CreateFileW(u"C:\\f.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_FALSE(DeleteFileW(u"C:\\f.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  Put("C/g.txt", "g");
  // The FALSE allows overwriting, so the refusal comes from the read-only attribute of the target.
  EXPECT_FALSE(CopyFileW(u"C:\\g.txt", u"C:\\f.txt", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The attribute has to be cleared first, as it is what blocked the deletion above.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\f.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileW(u"C:\\f.txt"));
}

TEST_F(FilesTest, ReadWriteSeekAndSize) {
  HANDLE h = CreateFileW(u"C:\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Write(h, "0123456789");
  // A value other than zero, to show that the high part is written even when it is 0.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 10u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  char buffer[16] = {};
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(h, buffer, 3, &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "456");
  // Two before the end of ten bytes is position 8.
  EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_END), 8u);
  // Asks for 16 bytes with two left, so the read succeeds with a short count.
  ASSERT_TRUE(ReadFile(h, buffer, sizeof(buffer), &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "89");
  // At the end a read succeeds with nothing.
  ASSERT_TRUE(ReadFile(h, buffer, sizeof(buffer), &n, nullptr));
  EXPECT_EQ(n, 0u);
  // 10 - 11 = -1 lies before the start and is refused.
  EXPECT_EQ(SetFilePointer(h, -11, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));

  LARGE_INTEGER position;
  position.QuadPart = 5;
  LARGE_INTEGER now;
  ASSERT_TRUE(SetFilePointerEx(h, position, &now, FILE_BEGIN));
  EXPECT_EQ(now.QuadPart, 5);
  // Cuts the file at the current position, which leaves "01234".
  ASSERT_TRUE(SetEndOfFile(h));
  LARGE_INTEGER size;
  ASSERT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 5);

  // Positions beyond 4 GiB travel in the high part.
  LONG move_high = 1;
  // The position is 1 * 4 GiB + 16. The return value carries the low half and move_high the upper
  // one.
  EXPECT_EQ(SetFilePointer(h, 16, &move_high, FILE_BEGIN), 16u);
  EXPECT_EQ(move_high, 1);
  // With a high part, 0xFFFFFFFF can be a valid low half, so callers need the last error to tell
  // success from failure.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));

  // Transfers with an OVERLAPPED happen at its offset.
  OVERLAPPED at{};
  at.u.s.Offset = 1;
  // The file pointer still stands beyond 4 GiB. "AB" must replace the "12" at offset 1 and not
  // land up there.
  ASSERT_TRUE(WriteFile(h, "AB", 2, &n, &at));
  at.u.s.Offset = 0;
  ASSERT_TRUE(ReadFile(h, buffer, 5, &n, &at));
  EXPECT_EQ(std::string(buffer, n), "0AB34");
  at.u.s.Offset = 100;
  // Past the end a read with an OVERLAPPED fails with ERROR_HANDLE_EOF, while the plain read above
  // succeeded with zero bytes.
  EXPECT_FALSE(ReadFile(h, buffer, 5, &n, &at));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HANDLE_EOF));
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_EQ(GetFileType(h), static_cast<DWORD>(FILE_TYPE_DISK));
  CloseHandle(h);

  // A closed handle must be refused and not treated as a file at its end.
  EXPECT_FALSE(ReadFile(h, buffer, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FilesTest, AppendOnlyAccessWritesAtTheEnd) {
  Put("C/log.txt", "first\n");
  // FILE_APPEND_DATA without FILE_WRITE_DATA lets the handle do nothing but add to the end.
  HANDLE h = CreateFileW(u"C:\\log.txt", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Moving to the start must make no difference: the text still goes after "first".
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  Write(h, "second\n");
  CloseHandle(h);
  EXPECT_EQ(Content("C/log.txt"), "first\nsecond\n");
}

// Sharing is checked in both directions: the access a new handle asks for must be shared by the
// open ones, and their access must be shared by the new one.
TEST_F(FilesTest, SharingConflictsAreRefused) {
  HANDLE first = CreateFileW(u"C:\\shared.txt", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  // Works because the writer shares reading and this reader shares writing. With FILE_SHARE_READ
  // alone it would conflict with the open writer.
  HANDLE reader = CreateFileW(u"C:\\shared.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  // The second writer is refused because the first shares only reading. The changed case shows
  // that sharing is tracked by file and not by spelling.
  EXPECT_EQ(CreateFileW(u"C:\\SHARED.TXT", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // A reader that does not share reading with others conflicts with the open reader.
  EXPECT_EQ(CreateFileW(u"C:\\shared.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // A refused CREATE_ALWAYS leaves the content alone.
  EXPECT_EQ(CreateFileW(u"C:\\shared.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  // Neither open handle shares deletion, so the file cannot be deleted yet.
  EXPECT_FALSE(DeleteFileW(u"C:\\shared.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(reader);
  CloseHandle(first);
  // Once both handles are closed, nothing stands in the way any more.
  EXPECT_TRUE(DeleteFileW(u"C:\\shared.txt"));
}

TEST_F(FilesTest, DeleteOnCloseRemovesTheFile) {
  HANDLE h = CreateFileW(u"C:\\scratch.tmp", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The file is there for as long as the handle is open.
  EXPECT_TRUE(fs::exists(Host("C/scratch.tmp")));
  CloseHandle(h);
  EXPECT_FALSE(fs::exists(Host("C/scratch.tmp")));
}

TEST_F(FilesTest, FindMatchesWildcardsWithoutRegardToCase) {
  // The names cover a change of case, one without an extension and one with two dots, since these
  // are where wildcard rules differ.
  for (const char* name : {"a.txt", "b.TXT", "c.log", "readme", "ab.txt.bak"})
    Put(std::string("C/dir/") + name, "x");
  fs::create_directories(Host("C/dir/sub"));
  // Gathers the names that match a pattern. The order of a listing does not matter, so a set is
  // used. A search that finds nothing gives an empty set, and one that ends must end with
  // ERROR_NO_MORE_FILES.
  auto list = [](const char16_t* pattern) {
    std::set<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.insert(winplat::ToUtf8(data.cFileName));
    while (FindNextFileW(find, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    FindClose(find);
    return names;
  };
  using Names = std::set<std::string>;
  EXPECT_EQ(list(u"C:\\dir\\*.txt"), (Names{"a.txt", "b.TXT"}));
  EXPECT_EQ(list(u"C:\\DIR\\?.LOG"), (Names{"c.log"}));
  // *.* also takes names without a dot, such as readme and sub.
  EXPECT_EQ(list(u"C:\\dir\\*.*"),
            (Names{".", "..", "a.txt", "b.TXT", "c.log", "readme", "ab.txt.bak", "sub"}));
  EXPECT_EQ(list(u"C:\\dir\\*."),
            (Names{".", "..", "readme", "sub"}));  // names without an extension
  // a* takes the rest of the name whole, dots included, so ab.txt.bak matches.
  EXPECT_EQ(list(u"C:\\dir\\a*"), (Names{"a.txt", "ab.txt.bak"}));
  EXPECT_EQ(list(u"C:\\*"), (Names{"Windows", "dir"}));  // a drive's root has no "." and ".."

  WIN32_FIND_DATAW data;
  EXPECT_EQ(FindFirstFileW(u"C:\\dir\\*.exe", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileW(u"C:\\nowhere\\*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // Without a wildcard the search finds the folder itself and does not list what is in it.
  HANDLE one = FindFirstFileW(u"C:\\dir\\SUB", &data);
  ASSERT_NE(one, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_TRUE(FindClose(one));
  // The first close ended the search, so the handle is no longer valid.
  EXPECT_FALSE(FindClose(one));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  WIN32_FIND_DATAA narrow;
  HANDLE h = FindFirstFileA("C:\\dir\\c.*", &narrow);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(narrow.cFileName, "c.log");
  // Put wrote the single character "x".
  EXPECT_EQ(narrow.nFileSizeLow, 1u);
  FindClose(h);
}

TEST_F(FilesTest, FoldersAreCreatedAndRemoved) {
  // Only the last part of a path is created; a missing parent is an error.
  EXPECT_FALSE(CreateDirectoryW(u"C:\\a\\b", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  ASSERT_TRUE(CreateDirectoryA("C:\\a", nullptr));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\a\\b", nullptr));
  // The exact value is compared, so a folder must carry no other attribute.
  EXPECT_EQ(GetFileAttributesW(u"C:\\A\\B"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  Put("C/a/b/f.txt", "x");
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\a\\b"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  // The path exists but is a file, which gives ERROR_DIRECTORY and not a missing-file error.
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\a\\b\\f.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  // A folder opens as a handle only with FILE_FLAG_BACKUP_SEMANTICS; without it access is denied,
  // as the next two opens show.
  EXPECT_EQ(CreateFileW(u"C:\\a\\b", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  HANDLE folder = CreateFileW(u"C:\\a\\b", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  EXPECT_NE(folder, INVALID_HANDLE_VALUE);
  CloseHandle(folder);
  // DeleteFile refuses folders even for a caller who could remove them.
  EXPECT_FALSE(DeleteFileW(u"C:\\a\\b"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(DeleteFileW(u"C:\\a\\b\\f.txt"));
  EXPECT_FALSE(DeleteFileW(u"C:\\a\\b\\f.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\a\\b"));
  EXPECT_FALSE(RemoveDirectoryW(u"C:\\a\\b"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(u"C:\\a\\b"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Here the folder C:\x is missing as well, hence the path error instead of the file error above.
  EXPECT_EQ(GetFileAttributesW(u"C:\\x\\y"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FilesTest, CopyAndMoveFollowWindows) {
  Put("C/src.txt", "source");
  Put("C/dst.txt", "old");
  // TRUE means the copy must fail if the target exists.
  EXPECT_FALSE(CopyFileW(u"C:\\src.txt", u"C:\\dst.txt", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  ASSERT_TRUE(CopyFileW(u"C:\\SRC.txt", u"C:\\dst.txt", FALSE));
  EXPECT_EQ(Content("C/dst.txt"), "source");
  EXPECT_FALSE(CopyFileW(u"C:\\missing.txt", u"C:\\x.txt", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(CopyFileW(u"C:\\src.txt", u"C:\\nowhere\\x.txt", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  EXPECT_FALSE(MoveFileExW(u"C:\\src.txt", u"C:\\dst.txt", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // The target already holds "source" from the copy, so the content is changed to show that the
  // move really replaced it.
  Put("C/src.txt", "newer");
  ASSERT_TRUE(MoveFileExW(u"C:\\src.txt", u"C:\\dst.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Content("C/dst.txt"), "newer");
  EXPECT_FALSE(fs::exists(Host("C/src.txt")));
  // A change of letter case only renames.
  ASSERT_TRUE(MoveFileW(u"C:\\dst.txt", u"C:\\DST.TXT"));
  EXPECT_TRUE(fs::exists(Host("C/DST.TXT")));
  // Needs a host file system that tells case apart; on another one the old spelling would still be
  // found.
  EXPECT_FALSE(fs::exists(Host("C/dst.txt")));

  // A move at the next start is recorded, not done.
  ASSERT_TRUE(MoveFileExW(u"C:\\DST.TXT", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_TRUE(fs::exists(Host("C/DST.TXT")));
  std::ifstream pending(folder_.path() / "state" / "pending-file-renames.txt");
  std::string line;
  std::getline(pending, line);
  // The line holds the source, a separator and an empty target, because a null new name asks for
  // deletion at the next start.
  EXPECT_EQ(line, "C:\\DST.TXT|");
}

TEST_F(FilesTest, CurrentDirectoryAndFullPathNames) {
  WCHAR buffer[MAX_PATH];
  EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, buffer), 3u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\");
  EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\Program Files"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Program Files", nullptr));
  Put("C/Program Files/file.txt", "");
  EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\Program Files\\file.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  // The trailing backslash is accepted but not kept, as the length of 16 below shows.
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Program Files\\"));
  // When the buffer is too small the result includes the terminator, 16 + 1 = 17, unlike the
  // length returned on success.
  EXPECT_EQ(GetCurrentDirectoryW(4, buffer), 17u);  // too small: the size needed
  EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, buffer), 16u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Program Files");

  // Relative names land in the current directory.
  HANDLE h = CreateFileW(u"QJSDK.LOG", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(fs::exists(Host("C/Program Files/QJSDK.LOG")));

  // Only the text of a path is resolved, so the names need not exist. A drive without a backslash
  // refers to that drive's current folder, which for D: is its root. Going up stops at the root,
  // slashes become backslashes, the letter case of the drive stays, and dots and spaces at the end
  // are dropped.
  struct Case {
    const char16_t* name;
    const char16_t* full;
  } cases[] = {
      {u"log.txt", u"C:\\Program Files\\log.txt"},
      {u"..\\Windows\\.\\x.sys", u"C:\\Windows\\x.sys"},
      {u"\\Temp\\", u"C:\\Temp\\"},
      {u"c:/a/b/../c", u"c:\\a\\c"},
      {u"C:sub\\f", u"C:\\Program Files\\sub\\f"},
      {u"D:rel", u"D:\\rel"},
      {u"C:\\..\\..\\x", u"C:\\x"},
      {u"C:\\name. ", u"C:\\name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(winplat::ToUtf8(c.name));
    // Receives a pointer into buffer, to the last part of the path. It is null when the path ends
    // in a backslash and so names no file.
    WCHAR* part = nullptr;
    DWORD n = GetFullPathNameW(c.name, MAX_PATH, buffer, &part);
    EXPECT_EQ(std::u16string(buffer, n), c.full);
    std::u16string full = c.full;
    if (full.back() == u'\\')
      EXPECT_EQ(part, nullptr);
    else
      EXPECT_EQ(std::u16string(part), full.substr(full.rfind(u'\\') + 1));
  }
  // C:\Program Files\x has 16 + 1 + 1 = 18 units, and the size needed adds the terminator.
  EXPECT_EQ(GetFullPathNameW(u"x", 3, buffer, nullptr), 19u);
}

TEST_F(FilesTest, SystemFoldersAndTemporaryFiles) {
  WCHAR buffer[MAX_PATH];
  EXPECT_EQ(GetSystemDirectoryW(buffer, MAX_PATH), 19u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Windows\\System32");
  // 19 units hold the text but not its terminator, so the size needed is returned.
  EXPECT_EQ(GetSystemDirectoryW(buffer, 19), 20u);
  char narrow[MAX_PATH];
  EXPECT_EQ(GetWindowsDirectoryA(narrow, MAX_PATH), 10u);
  EXPECT_STREQ(narrow, "C:\\Windows");
  EXPECT_TRUE(fs::is_directory(Host("C/Windows/System32/drivers")));

  // The path for temporary files ends in a backslash, which the 16 units include.
  ASSERT_EQ(GetTempPathW(MAX_PATH, buffer), 16u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Windows\\Temp\\");
  WCHAR first[MAX_PATH], second[MAX_PATH];
  // The number 0 asks for a free name and creates the file, which is what keeps the second call
  // from getting the same one.
  UINT a = GetTempFileNameW(buffer, u"qjtest", 0, first);
  UINT b = GetTempFileNameW(buffer, u"qjtest", 0, second);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  std::u16string name = first;
  // Only the first three characters of the prefix are used, so qjtest becomes qjt.
  EXPECT_EQ(name.rfind(u"C:\\Windows\\Temp\\qjt", 0), 0u);
  EXPECT_EQ(name.substr(name.size() - 4), u".TMP");
  EXPECT_NE(GetFileAttributesW(first), INVALID_FILE_ATTRIBUTES);  // created
  // A given number is returned as it is and appears in the name as hexadecimal digits.
  EXPECT_EQ(GetTempFileNameW(buffer, u"abc", 0x12AB, first), 0x12ABu);
  EXPECT_EQ(std::u16string(first), u"C:\\Windows\\Temp\\abc12AB.TMP");
  EXPECT_EQ(GetFileAttributesW(first), INVALID_FILE_ATTRIBUTES);  // a given number only names
  EXPECT_EQ(GetTempFileNameW(u"C:\\nowhere", u"abc", 0, first), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));

  // TMP overrides the default folder, and the missing backslash is added: 10 + 1 = 11.
  ASSERT_TRUE(SetEnvironmentVariableW(u"TMP", u"C:\\Windows"));
  EXPECT_EQ(GetTempPathW(MAX_PATH, buffer), 11u);
  EXPECT_EQ(std::u16string(buffer), u"C:\\Windows\\");
  // The environment belongs to the process, so the variable is removed again for the calls and
  // tests that follow.
  SetEnvironmentVariableW(u"TMP", nullptr);
  EXPECT_EQ(GetDriveTypeW(u"C:\\"), static_cast<UINT>(DRIVE_FIXED));
  EXPECT_EQ(GetDriveTypeW(u"Q:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));
}

TEST_F(FilesTest, FaultInjectionMakesCreateFileFail) {
  sim::FailCall("CreateFileW", ERROR_DISK_FULL);
  // The call would succeed without the fault, so the error can only come from it. Nothing may be
  // created on the way.
  EXPECT_EQ(CreateFileW(u"C:\\f.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_FALSE(fs::exists(Host("C/f.txt")));
  // The narrow call has its own name.
  HANDLE h = CreateFileA("C:\\f.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // This open also creates the file that the opens below expect to exist.
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  sim::ClearFaults();
  // The 2 aims the fault at the second call from here: the first opens the file, the second is
  // refused and the third opens it again.
  sim::FailCall("CreateFileW", ERROR_ACCESS_DENIED, 2);
  h = CreateFileW(u"C:\\f.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(CreateFileW(u"C:\\f.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  h = CreateFileW(u"C:\\f.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST_F(FilesTest, StandardHandlesAndNul) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  // Asking twice must give the same handle. It belongs to the process and is not closed here.
  EXPECT_EQ(out, GetStdHandle(STD_OUTPUT_HANDLE));
  DWORD n = 0;
  // Zero bytes test the handle without adding to the test's own output.
  EXPECT_TRUE(WriteFile(out, "", 0, &n, nullptr));
  // NUL is a device name and needs no drive or folder. What is written there is discarded, yet all
  // bytes are reported as written.
  HANDLE nul = CreateFileW(u"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(WriteFile(nul, "abc", 3, &n, nullptr));
  EXPECT_EQ(n, 3u);
  CloseHandle(nul);
}

}  // namespace
