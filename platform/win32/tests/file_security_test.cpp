// Security of files and folders: DACLs given at creation or set later, what folders pass on to
// what they hold, and what plain users, administrators and the system may do under them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <aclapi.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/machine/identity.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "winplat/testing/file_dacl.h"
#include "sim/testing/machine_folder.h"

namespace fs = std::filesystem;

namespace {

// Well-known SIDs, built from their numbers: S-1-5-32-544, S-1-5-18, S-1-5-32-545.
std::vector<BYTE> SidBytes(BYTE authority, std::vector<DWORD> subs) {
  // A SID is a revision byte, a count of subauthorities, six authority bytes, then 32 bits per
  // subauthority. S-1-5-32-544 has two of them, so it takes 8 + 4 * 2 = 16 bytes.
  std::vector<BYTE> sid(8 + 4 * subs.size(), 0);
  sid[0] = 1;
  sid[1] = static_cast<BYTE>(subs.size());
  // The authority is stored with its highest byte first in bytes 2 to 7, so a value below 256 goes
  // into the last of them.
  sid[7] = authority;
  // The copy keeps the host's byte order, which is the SID's own order on a little-endian host.
  for (size_t i = 0; i < subs.size(); ++i) std::memcpy(&sid[8 + 4 * i], &subs[i], 4);
  return sid;
}
// These are not const, because Grant points to them and Acl passes their bytes on through a
// non-const pointer.
std::vector<BYTE> kAdministrators = SidBytes(5, {32, 544});
std::vector<BYTE> kSystem = SidBytes(5, {18});
std::vector<BYTE> kUsers = SidBytes(5, {32, 545});

// One entry for Acl to build. The SID is borrowed and must live at least until the Acl constructor
// returns.
struct Grant {
  std::vector<BYTE>* sid;
  DWORD mask;
  // 3 passes the entry on to files and folders below (object inherit 1 plus container inherit 2);
  // 0 keeps it on the object itself.
  DWORD inheritance;
  ACCESS_MODE mode = GRANT_ACCESS;
};

// An ACL from SetEntriesInAcl, freed with the object.
class Acl {
 public:
  // Builds the ACL from these grants alone: the null old ACL means there is nothing to merge with.
  // A failure is reported with EXPECT, since ASSERT returns from the function and cannot be used
  // in a constructor.
  explicit Acl(std::vector<Grant> grants) {
    std::vector<EXPLICIT_ACCESSW> entries(grants.size());
    for (size_t i = 0; i < grants.size(); ++i) {
      // Clearing the entry first leaves the trustee fields that are not set below at zero and
      // null.
      entries[i] = {};
      entries[i].grfAccessPermissions = grants[i].mask;
      entries[i].grfAccessMode = grants[i].mode;
      entries[i].grfInheritance = grants[i].inheritance;
      entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
      // With TRUSTEE_IS_SID the name field is read as a pointer to a SID, not as text, hence the
      // cast.
      entries[i].Trustee.ptstrName = reinterpret_cast<LPWSTR>(grants[i].sid->data());
    }
    EXPECT_EQ(SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr, &acl_),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  // SetEntriesInAcl allocates the ACL with LocalAlloc, so it is given back with LocalFree.
  ~Acl() { LocalFree(acl_); }
  PACL get() const { return acl_; }

 private:
  PACL acl_ = nullptr;
};

// Administrators and SYSTEM full control, Users read and execute, passed on to everything below.
Acl ProtectedFolderAcl() {
  // The masks are generic rights: 0x10000000 is all, 0x80000000 read and 0x20000000 execute. The
  // order matters to the inheritance test, which expects Administrators, SYSTEM and Users at
  // indexes 0, 1 and 2.
  return Acl({{&kAdministrators, 0x10000000, 3},
              {&kSystem, 0x10000000, 3},
              {&kUsers, 0x80000000 | 0x20000000, 3}});
}

using simtest::DaclEntry;

// Opens a simulated machine for each test, with an administrator as its account. Tests then switch
// accounts in one of two ways, through the SIM_ACCOUNT variable or through SetProcessAccount.
// Setup and final checks go through the host's file system, so the account in force does not
// affect them.
class FileSecurity : public ::testing::Test {
 protected:
  // The variable is cleared before the machine opens, so a value left in the environment cannot
  // replace the administrator named here.
  void SetUp() override {
    ::unsetenv("SIM_ACCOUNT");
    folder_.Open("filesec", simtest::MachineDescription().Account("administrator"));
  }
  // A failed ASSERT leaves a test before its own unsetenv, and some tests end with the variable
  // set, so it is cleared here for the next one.
  void TearDown() override { ::unsetenv("SIM_ACCOUNT"); }

  // The path must be one the machine can map, since the result is dereferenced directly.
  static std::string Host(const std::string& windows_path) {
    return *sim::MapWindowsPath(sim::Machine::Current(), windows_path);
  }
  // Writes past the Windows calls, so no DACL is consulted and no security attributes are given.
  // Missing parent folders are made too. The temporary stream closes at the end of the statement,
  // so the content is there for the next call.
  static void Put(const std::string& windows_path, const std::string& content) {
    fs::create_directories(fs::path(Host(windows_path)).parent_path());
    std::ofstream(Host(windows_path), std::ios::binary) << content;
  }
  // A missing file also gives an empty string; use Exists where the difference matters.
  static std::string Content(const std::string& windows_path) {
    std::ifstream in(Host(windows_path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static bool Exists(const std::string& windows_path) { return fs::exists(Host(windows_path)); }

  // A folder made as an administrator with the protected DACL, holding one file and one folder.
  static void MakeProtectedFolder(const WCHAR* path) {
    // The descriptor below holds just a pointer to this ACL, so the ACL has to stay alive until
    // CreateDirectoryW returns.
    Acl acl = ProtectedFolderAcl();
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    // TRUE marks the DACL as present; the final FALSE says it was given explicitly and is not a
    // default.
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, acl.get(), FALSE));
    // 0x1000 is SE_DACL_PROTECTED, which keeps the parent's inheritable entries out. The mask
    // comes first and the new value second, so no other control bit changes.
    ASSERT_TRUE(SetSecurityDescriptorControl(&sd, 0x1000, 0x1000));
    SECURITY_ATTRIBUTES sa = {sizeof(sa), &sd, FALSE};
    // A failed ASSERT here leaves this helper but not the calling test, which goes on without the
    // folder.
    ASSERT_TRUE(CreateDirectoryW(path, &sa)) << GetLastError();
  }

  simtest::MachineFolder folder_;
};

// The DACL that applies to an object, read back through GetNamedSecurityInfo.
struct ReadBack {
  // When this is not zero the read failed and the other fields keep their defaults.
  DWORD error = 0;
  WORD control = 0;
  // Tells a null DACL, which lets everyone in, from an empty one, which lets nobody in: aces is
  // empty for both.
  bool null_dacl = false;
  std::vector<DaclEntry> aces;
};

// Reads the DACL as the current account, so a caller without the right to read it gets the error
// back instead of a test failure. The descriptor is also taken apart by the descriptor calls, to
// check that both views agree.
ReadBack Read(const WCHAR* path) {
  ReadBack r;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  r.error = GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &dacl, nullptr, &sd);
  if (r.error != ERROR_SUCCESS) return r;
  DWORD revision = 0;
  EXPECT_TRUE(GetSecurityDescriptorControl(sd, &r.control, &revision));
  BOOL present = FALSE, defaulted = FALSE;
  PACL from_descriptor = nullptr;
  EXPECT_TRUE(GetSecurityDescriptorDacl(sd, &present, &from_descriptor, &defaulted));
  EXPECT_TRUE(present);
  // The DACL pointer must lead into the returned descriptor. That is why the entries are read
  // before sd is freed and why dacl is not freed on its own.
  EXPECT_EQ(from_descriptor, dacl);
  r.null_dacl = dacl == nullptr;
  if (dacl) r.aces = simtest::DaclEntries(dacl);
  LocalFree(sd);
  return r;
}

// Opens without security attributes, so a file created this way takes whatever its folder passes
// on.
HANDLE Open(const WCHAR* path, DWORD access, DWORD disposition) {
  return CreateFileW(path, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// The runtime reports through errno; the table below reads the Win32 error.
bool RuntimeRefused() {
  // Call this straight after the failed _wfopen, before anything else can change errno. Only
  // EACCES is translated; with another errno the last error stays as it was, and the check for
  // ERROR_ACCESS_DENIED fails as it should. The result is false in either case, so an attempt can
  // return it directly.
  if (errno == EACCES) SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

// Each way of changing what a protected folder holds, as the calling account; true when it was
// let through.
struct Change {
  // Used in failure messages to tell which attempt went wrong.
  const char* name;
  bool (*attempt)();
};

// Two tests run this table: plain users must be refused on each entry, administrators and the
// system let through. The attempts expect C:\Stage with held.txt and an empty folder inner, and
// C:\Open\mine.txt. A new entry that creates something also needs its path in the list of absent
// names in the first test.
const Change kChanges[] = {
    {"create a file",
     [] {
       // Creating a file asks for a right on the folder, as there is no file yet whose DACL could
       // decide.
       HANDLE h = Open(u"C:\\Stage\\new.txt", GENERIC_WRITE, CREATE_NEW);
       if (h == INVALID_HANDLE_VALUE) return false;
       CloseHandle(h);
       return true;
     }},
    {"write a file",
     [] {
       // The open decides the outcome here, since rights are checked when the handle is made; the
       // result of the write is not looked at.
       HANDLE h = Open(u"C:\\Stage\\held.txt", GENERIC_WRITE, OPEN_EXISTING);
       if (h == INVALID_HANDLE_VALUE) return false;
       DWORD written = 0;
       WriteFile(h, "changed", 7, &written, nullptr);
       CloseHandle(h);
       return true;
     }},
    {"empty a file",
     [] {
       // CREATE_ALWAYS on an existing file cuts it to nothing on opening, so a wrongly granted
       // open would lose the content without a single write.
       HANDLE h = Open(u"C:\\Stage\\held.txt", GENERIC_WRITE, CREATE_ALWAYS);
       if (h == INVALID_HANDLE_VALUE) return false;
       CloseHandle(h);
       return true;
     }},
    {"create a folder", [] { return CreateDirectoryW(u"C:\\Stage\\newdir", nullptr) != FALSE; }},
    {"delete a file", [] { return DeleteFileW(u"C:\\Stage\\held.txt") != FALSE; }},
    {"remove a folder", [] { return RemoveDirectoryW(u"C:\\Stage\\inner") != FALSE; }},
    {"rename a file",
     [] { return MoveFileExW(u"C:\\Stage\\held.txt", u"C:\\Stage\\renamed.txt", 0) != FALSE; }},
    {"move a file out",
     [] { return MoveFileExW(u"C:\\Stage\\held.txt", u"C:\\Open\\taken.txt", 0) != FALSE; }},
    {"move a file in",
     [] { return MoveFileExW(u"C:\\Open\\mine.txt", u"C:\\Stage\\mine.txt", 0) != FALSE; }},
    {"replace a file",
     [] {
       // The flag is needed because held.txt exists. Without it the move would fail for that
       // reason, and the administrators' run could not succeed.
       return MoveFileExW(u"C:\\Open\\mine.txt", u"C:\\Stage\\held.txt",
                          MOVEFILE_REPLACE_EXISTING) != FALSE;
     }},
    {"copy a file in",
     [] { return CopyFileW(u"C:\\Open\\mine.txt", u"C:\\Stage\\copy.txt", TRUE) != FALSE; }},
    {"copy over a file",
     [] { return CopyFileW(u"C:\\Open\\mine.txt", u"C:\\Stage\\held.txt", FALSE) != FALSE; }},
    {"change attributes",
     [] { return SetFileAttributesW(u"C:\\Stage\\held.txt", FILE_ATTRIBUTE_HIDDEN) != FALSE; }},
    {"rename the folder", [] { return MoveFileExW(u"C:\\Stage", u"C:\\Elsewhere", 0) != FALSE; }},
    {"write through the runtime",
     [] {
       // Append mode opens the existing file for writing without emptying it.
       FILE* f = _wfopen(u"C:\\Stage\\held.txt", u"a");
       if (f == nullptr) return RuntimeRefused();
       fclose(f);
       return true;
     }},
    {"create through the runtime",
     [] {
       // Write mode has to create the file, so this asks for the folder's right to add one.
       FILE* f = _wfopen(u"C:\\Stage\\runtime.txt", u"w");
       if (f == nullptr) return RuntimeRefused();
       fclose(f);
       return true;
     }},
};

// Two accounts run the whole table. Each attempt must fail, must fail with ERROR_ACCESS_DENIED and
// not for some other reason, and must leave the files on the host as they were.
TEST_F(FileSecurity, PlainUsersCannotChangeWhatAProtectedFolderHolds) {
  MakeProtectedFolder(u"C:\\Stage");
  // The file is placed without a descriptor of its own, so its protection has to come from the
  // folder.
  Put("C:\\Stage\\held.txt", "kept");
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Stage\\inner", nullptr));
  for (const char* account : {"user", "filtered"}) {
    for (const Change& change : kChanges) {
      // Written anew before each attempt, while the account is still the administrator. If an
      // earlier attempt had wrongly moved the file away, the later ones would otherwise fail with
      // a missing source.
      Put("C:\\Open\\mine.txt", "mine");
      ::setenv("SIM_ACCOUNT", account, 1);
      // Clears the error, so that the one checked below comes from this attempt.
      SetLastError(0);
      EXPECT_FALSE(change.attempt()) << account << ": " << change.name;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED))
          << account << ": " << change.name;
      ::unsetenv("SIM_ACCOUNT");
    }
  }
  // Nothing changed.
  EXPECT_EQ(Content("C:\\Stage\\held.txt"), "kept");
  EXPECT_TRUE(Exists("C:\\Stage\\inner"));
  EXPECT_TRUE(Exists("C:\\Stage"));
  // These are the targets the attempts would have created, including the new name of the renamed
  // folder.
  for (const char* gone :
       {"C:\\Stage\\new.txt", "C:\\Stage\\newdir", "C:\\Stage\\renamed.txt", "C:\\Open\\taken.txt",
        "C:\\Stage\\mine.txt", "C:\\Stage\\copy.txt", "C:\\Stage\\runtime.txt", "C:\\Elsewhere"})
    EXPECT_FALSE(Exists(gone)) << gone;
  // Covers the "change attributes" entry, which would leave no trace in the content or the name.
  EXPECT_EQ(GetFileAttributesW(u"C:\\Stage\\held.txt") & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// The counterpart of the test above: it shows that the refusals there come from the account and
// not from attempts that could never work.
TEST_F(FileSecurity, AdministratorsAndTheSystemMayChangeIt) {
  for (sim::Account account : {sim::Account::kAdministrator, sim::Account::kSystem}) {
    ::unsetenv("SIM_ACCOUNT");
    // Made again in each round, because the previous round removed it. SIM_ACCOUNT is unset at
    // this point, so the machine's administrator is the one who makes it.
    MakeProtectedFolder(u"C:\\Stage");
    ::setenv("SIM_ACCOUNT", sim::Identity::Name(account), 1);
    for (const Change& change : kChanges) {
      // Each change starts from the same contents.
      Put("C:\\Stage\\held.txt", "kept");
      // Brings back the folder that "remove a folder" deletes; it must be empty for that attempt
      // to succeed.
      fs::create_directories(Host("C:\\Stage\\inner"));
      Put("C:\\Open\\mine.txt", "mine");
      // Undoes the hidden attribute set by "change attributes".
      SetFileAttributesW(u"C:\\Stage\\held.txt", FILE_ATTRIBUTE_NORMAL);
      EXPECT_TRUE(change.attempt())
          << sim::Identity::Name(account) << ": " << change.name << " " << GetLastError();
      // After "rename the folder" the contents sit in C:\Elsewhere. Moving them back lets the
      // remaining entries find their paths.
      if (!Exists("C:\\Stage")) ASSERT_TRUE(MoveFileExW(u"C:\\Elsewhere", u"C:\\Stage", 0));
    }
    ::unsetenv("SIM_ACCOUNT");
    // Removes what the attempts created. Otherwise CREATE_NEW, the copy that must not overwrite
    // and the plain moves would meet existing targets in the second round.
    fs::remove_all(Host("C:\\Stage"));
    fs::remove_all(Host("C:\\Open"));
  }
}

TEST_F(FileSecurity, PlainUsersReadWhatTheDaclLetsThemRead) {
  MakeProtectedFolder(u"C:\\Stage");
  Put("C:\\Stage\\held.txt", "kept");
  // A file whose own protected DACL leaves Users out.
  Put("C:\\Stage\\secret.txt", "secret");
  // A single entry that is not passed on; Users are not named, so nothing grants them access.
  Acl admins_only({{&kAdministrators, 0x10000000, 0}});
  // The PROTECTED flag is essential. Without it the folder's inheritable entries would join this
  // one, and the Users entry among them would let the user read the file.
  ASSERT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(u"C:\\Stage\\secret.txt"), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, admins_only.get(), nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));

  // The copies below need a target folder that the user may write to.
  fs::create_directories(Host("C:\\Open"));
  sim::Identity::SetProcessAccount(sim::Account::kUser);
  HANDLE h = Open(u"C:\\Stage\\held.txt", GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buffer[16] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(h, buffer, sizeof(buffer), &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "kept");
  CloseHandle(h);
  // The runtime's open must follow the same DACL as CreateFileW.
  FILE* f = _wfopen(u"C:\\Stage\\held.txt", u"r");
  EXPECT_NE(f, nullptr);
  if (f) fclose(f);
  // A copy needs read access to the source and the right to add a file to the target folder.
  // C:\Open has no DACL, so the source decides.
  EXPECT_TRUE(CopyFileW(u"C:\\Stage\\held.txt", u"C:\\Open\\copy.txt", FALSE));
  EXPECT_EQ(Content("C:\\Open\\copy.txt"), "kept");
  EXPECT_NE(GetFileAttributesW(u"C:\\Stage\\held.txt"), INVALID_FILE_ATTRIBUTES);
  // Users may read the folder's DACL (read access includes it), not the admins-only file's.
  EXPECT_EQ(Read(u"C:\\Stage").error, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(Read(u"C:\\Stage\\secret.txt").error, static_cast<DWORD>(ERROR_ACCESS_DENIED));

  EXPECT_EQ(Open(u"C:\\Stage\\secret.txt", GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(CopyFileW(u"C:\\Stage\\secret.txt", u"C:\\Open\\stolen.txt", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // A refused copy must not leave an empty target behind.
  EXPECT_FALSE(Exists("C:\\Open\\stolen.txt"));
}

// Follows the entries down two levels, from the folder to log and from log to setup.log. Neither
// is given security attributes, so what they hold must have been inherited.
TEST_F(FileSecurity, WhatIsCreatedInsideInheritsTheFoldersEntries) {
  MakeProtectedFolder(u"C:\\Stage");
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Stage\\log", nullptr));
  HANDLE h = Open(u"C:\\Stage\\log\\setup.log", GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);

  ReadBack folder = Read(u"C:\\Stage");
  ASSERT_EQ(folder.error, 0u);
  EXPECT_EQ(folder.control & 0x1000, 0x1000) << "protected";
  // 0x8000 is the self-relative bit and 0x0004 the DACL-present bit; both must be set.
  EXPECT_EQ(folder.control & 0x8004, 0x8004) << "self-relative, DACL present";
  ASSERT_EQ(folder.aces.size(), 3u);
  for (const DaclEntry& ace : folder.aces) EXPECT_EQ(ace.flags, 0x03);  // OI|CI, explicit

  ReadBack inner = Read(u"C:\\Stage\\log");
  ASSERT_EQ(inner.error, 0u);
  EXPECT_EQ(inner.control & 0x1000, 0) << "inherited, not protected";
  // 0x0400 marks a DACL whose entries came through automatic inheritance.
  EXPECT_EQ(inner.control & 0x0400, 0x0400) << "auto-inherited";
  ReadBack file = Read(u"C:\\Stage\\log\\setup.log");
  ASSERT_EQ(file.error, 0u);
  // The counts are asserted before the loop indexes into all three lists.
  ASSERT_EQ(inner.aces.size(), 3u);
  ASSERT_EQ(file.aces.size(), 3u);
  // An inherited entry gains the flag 0x10. A folder keeps the bits for passing it on, so 0x03
  // becomes 0x13; a file has nothing below it, so only 0x10 remains.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(inner.aces[i].flags, 0x13) << i;  // OI|CI|INHERITED
    EXPECT_EQ(file.aces[i].flags, 0x10) << i;   // INHERITED
    // Type 0 is an access-allowed entry.
    EXPECT_EQ(file.aces[i].type, 0);
    EXPECT_EQ(file.aces[i].sid, folder.aces[i].sid);
    EXPECT_EQ(inner.aces[i].sid, folder.aces[i].sid);
  }
  EXPECT_EQ(file.aces[0].sid, kAdministrators);
  EXPECT_EQ(file.aces[1].sid, kSystem);
  EXPECT_EQ(file.aces[2].sid, kUsers);

  // The inherited entries rule the new objects: a user cannot change either.
  sim::Identity::SetProcessAccount(sim::Account::kUser);
  EXPECT_EQ(Open(u"C:\\Stage\\log\\setup.log", GENERIC_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(CreateDirectoryW(u"C:\\Stage\\log\\deeper", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// A protected folder exists on the same machine here, so the test also shows that its protection
// does not reach beyond it.
TEST_F(FileSecurity, FoldersWithoutADaclStayOpenToEveryone) {
  MakeProtectedFolder(u"C:\\Stage");
  ReadBack plain_root = Read(u"C:\\");
  ASSERT_EQ(plain_root.error, 0u);
  EXPECT_TRUE(plain_root.null_dacl);
  // The present bit together with a null pointer is what makes a null DACL, which grants everyone
  // full access.
  EXPECT_EQ(plain_root.control & 0x0004, 0x0004) << "a null DACL is present";

  sim::Identity::SetProcessAccount(sim::Account::kUser);
  // The user takes a file and a folder through their whole life: create, rename, change
  // attributes, delete.
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Plain", nullptr));
  HANDLE h = Open(u"C:\\Plain\\a.txt", GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(MoveFileExW(u"C:\\Plain\\a.txt", u"C:\\Plain\\b.txt", 0));
  EXPECT_TRUE(SetFileAttributesW(u"C:\\Plain\\b.txt", FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(DeleteFileW(u"C:\\Plain\\b.txt"));
  EXPECT_TRUE(RemoveDirectoryW(u"C:\\Plain"));
  // A sibling of the protected folder is no part of it.
  EXPECT_TRUE(CreateDirectoryW(u"C:\\StageTwo", nullptr));
  // The name begins with the protected folder's whole path, so comparing paths by prefix without
  // the separator would wrongly include it.
  EXPECT_TRUE(Read(u"C:\\StageTwo").null_dacl);
}

// The DACL must be found by a second process that acts as a different account, not just by the one
// that set it.
TEST_F(FileSecurity, AnotherProcessOfTheMachineSeesTheDacl) {
  MakeProtectedFolder(u"C:\\Stage");
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must not return into the test framework, which would run the rest of the tests and
  // the fixture's cleanup a second time. It ends with _exit and reports through its exit code,
  // because an EXPECT failing here would stay in its own memory.
  if (child == 0) {
    sim::Identity::SetProcessAccount(sim::Account::kUser);
    HANDLE h = Open(u"C:\\Stage\\planted.dll", GENERIC_WRITE, CREATE_NEW);
    ::_exit(h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WIFEXITED is tested first, so a child killed by a signal counts as a failure.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(Exists("C:\\Stage\\planted.dll"));
}

// Takes a folder from open to protected and back, with a file that was there before the first
// change.
TEST_F(FileSecurity, SettingADaclLaterProtectsAndANullDaclOpensAgain) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Later", nullptr));
  Put("C:\\Later\\x.txt", "x");
  Acl acl = ProtectedFolderAcl();
  ASSERT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(u"C:\\Later"), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, acl.get(), nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  // The existing file must take on the folder's three entries, though no call named it.
  EXPECT_EQ(Read(u"C:\\Later\\x.txt").aces.size(), 3u);

  sim::Identity::SetProcessAccount(sim::Account::kUser);
  EXPECT_FALSE(DeleteFileW(u"C:\\Later\\x.txt"));
  // Nor may the user take the DACL away: Users hold no WRITE_DAC.
  EXPECT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(u"C:\\Later"), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));

  sim::Identity::SetProcessAccount(sim::Account::kAdministrator);
  // The DACL flag with a null pointer sets a null DACL, which opens the folder to everyone. It
  // differs from an ACL without entries, which would shut everyone out.
  ASSERT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(u"C:\\Later"), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  // The file's inherited entries must go along with the folder's.
  EXPECT_TRUE(Read(u"C:\\Later\\x.txt").null_dacl);
  sim::Identity::SetProcessAccount(sim::Account::kUser);
  EXPECT_TRUE(DeleteFileW(u"C:\\Later\\x.txt"));
}

// The rights are those the handle was opened with. The caller is an administrator throughout the
// first half, yet the read handle is refused.
TEST_F(FileSecurity, SetSecurityInfoNeedsAHandleOpenedForWriteDac) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\ByHandle", nullptr));
  Acl acl = ProtectedFolderAcl();
  // A folder can be opened as a handle only with FILE_FLAG_BACKUP_SEMANTICS. GENERIC_READ covers
  // reading the DACL but not writing it.
  HANDLE reader = CreateFileW(u"C:\\ByHandle", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetSecurityInfo(reader, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            acl.get(), nullptr),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(reader);
  // The refused call must have left the folder as it was.
  EXPECT_TRUE(Read(u"C:\\ByHandle").null_dacl);

  HANDLE writer =
      CreateFileW(u"C:\\ByHandle", READ_CONTROL | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetSecurityInfo(writer, SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, acl.get(), nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(writer);
  // The protected bit comes from the PROTECTED flag in the call, as this time no descriptor
  // carried it.
  EXPECT_EQ(Read(u"C:\\ByHandle").control & 0x1000, 0x1000);
  sim::Identity::SetProcessAccount(sim::Account::kUser);
  EXPECT_FALSE(CreateDirectoryW(u"C:\\ByHandle\\sub", nullptr));
}

// Entries are checked in order and the first match on a requested right decides, so a deny counts
// only if it stands before the grants.
TEST_F(FileSecurity, DenyEntriesComeBeforeGrantsAndBindDenyOnlyGroups) {
  MakeProtectedFolder(u"C:\\Stage");
  Put("C:\\Stage\\held.txt", "kept");
  // Explicit deny for Administrators before the inherited grants.
  Acl deny({{&kAdministrators, 0x80000000, 0, DENY_ACCESS}});
  // There is no PROTECTED flag this time, so the folder's three entries stay: 1 explicit + 3
  // inherited = 4.
  ASSERT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(u"C:\\Stage\\held.txt"), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, deny.get(), nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  ReadBack r = Read(u"C:\\Stage\\held.txt");
  ASSERT_EQ(r.aces.size(), 4u);
  // Type 1 is an access-denied entry, and flags 0 mean it was set on the file itself.
  EXPECT_EQ(r.aces[0].type, 1);
  EXPECT_EQ(r.aces[0].flags, 0);
  for (const char* account : {"administrator", "filtered", "system"}) {
    ::setenv("SIM_ACCOUNT", account, 1);
    HANDLE h = Open(u"C:\\Stage\\held.txt", GENERIC_READ, OPEN_EXISTING);
    // The system's token holds Administrators too; a filtered token holds it for deny only.
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << account;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  ::setenv("SIM_ACCOUNT", "user", 1);
  // A plain user is not in Administrators, so the deny passes him by and the inherited Users entry
  // lets him read.
  HANDLE h = Open(u"C:\\Stage\\held.txt", GENERIC_READ, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

// A DACL belongs to the object and not to its name: it follows a move, and it is gone once the
// object is deleted.
TEST_F(FileSecurity, DeletedAndMovedObjectsTakeTheirDaclAlong) {
  MakeProtectedFolder(u"C:\\Stage");
  ASSERT_TRUE(MoveFileExW(u"C:\\Stage", u"C:\\Moved", 0));
  EXPECT_EQ(Read(u"C:\\Moved").control & 0x1000, 0x1000);
  sim::Identity::SetProcessAccount(sim::Account::kUser);
  EXPECT_FALSE(CreateDirectoryW(u"C:\\Moved\\x", nullptr));
  // The old name is free of it.
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Stage", nullptr));
  // The new folder under the old name must not pick up what its predecessor had.
  EXPECT_TRUE(CreateDirectoryW(u"C:\\Stage\\x", nullptr));

  sim::Identity::SetProcessAccount(sim::Account::kAdministrator);
  // The folder is empty, because the user's attempt to create x in it was refused.
  ASSERT_TRUE(RemoveDirectoryW(u"C:\\Moved"));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Moved", nullptr));
  // The same name used again after a deletion must start without a DACL.
  EXPECT_TRUE(Read(u"C:\\Moved").null_dacl);
}

TEST_F(FileSecurity, BadDescriptorsAndArgumentsGiveClearErrors) {
  // A descriptor of an unknown revision, and DACLs that do not hold together: nothing is made.
  SECURITY_DESCRIPTOR bad_revision = {};
  // Revision 1 is the only one defined for a security descriptor.
  bad_revision.Revision = 7;
  SECURITY_ATTRIBUTES sa = {sizeof(sa), &bad_revision, FALSE};
  EXPECT_FALSE(CreateDirectoryW(u"C:\\Bad", &sa));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(1338));  // ERROR_INVALID_SECURITY_DESCR
  EXPECT_EQ(CreateFileW(u"C:\\bad.txt", GENERIC_WRITE, 0, &sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(1338));

  // The intact ACL is the pattern for the damaged ones, and later the valid argument in calls that
  // must fail for another reason.
  Acl good = ProtectedFolderAcl();
  std::vector<BYTE> broken(good.get()->AclSize);
  std::memcpy(broken.data(), good.get(), broken.size());
  // The offsets follow the ACL layout: revision at 0, size at 2, entry count at 4, first entry at
  // 8. Within an entry the type is at 0, the size at 2 and the SID at 8. The three entries take 24
  // + 20 + 24 bytes, 76 with the header, so an entry size of 0xF0 = 240 runs past the end.
  struct Damage {
    const char* name;
    void (*apply)(std::vector<BYTE>&);
  } const damages[] = {
      {"revision", [](std::vector<BYTE>& a) { a[0] = 9; }},
      {"size below the header", [](std::vector<BYTE>& a) { a[2] = 4, a[3] = 0; }},
      {"more entries than room", [](std::vector<BYTE>& a) { a[4] = 200; }},
      {"entry overruns", [](std::vector<BYTE>& a) { a[8 + 2] = 0xF0; }},
      {"entry type", [](std::vector<BYTE>& a) { a[8] = 0x11; }},
      {"entry SID", [](std::vector<BYTE>& a) { a[8 + 8] = 3; }},
  };
  for (const Damage& d : damages) {
    // Each case damages its own copy, so one fault is tested at a time.
    std::vector<BYTE> acl = broken;
    d.apply(acl);
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, 1));
    // This call must accept the damaged ACL, so the refusal has to come from the calls that use
    // it.
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE));
    SECURITY_ATTRIBUTES with_acl = {sizeof(with_acl), &sd, FALSE};
    EXPECT_FALSE(CreateDirectoryW(u"C:\\Bad", &with_acl)) << d.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(1336)) << d.name;  // ERROR_INVALID_ACL
    HANDLE h = CreateFileW(u"C:\\bad.txt", GENERIC_WRITE, 0, &with_acl, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << d.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(1336)) << d.name;
    EXPECT_FALSE(IsValidAcl(reinterpret_cast<PACL>(acl.data()))) << d.name;
    // Aimed at the root, whose DACL is checked after the loop to be still null.
    EXPECT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(u"C:\\"), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    reinterpret_cast<PACL>(acl.data()), nullptr),
              static_cast<DWORD>(1336))
        << d.name;
  }
  EXPECT_FALSE(Exists("C:\\Bad"));
  EXPECT_FALSE(Exists("C:\\bad.txt"));
  EXPECT_TRUE(IsValidAcl(good.get()));
  EXPECT_TRUE(Read(u"C:\\").null_dacl);

  // The named calls' arguments.
  PSECURITY_DESCRIPTOR out = nullptr;
  PACL dacl = nullptr;
  EXPECT_EQ(GetNamedSecurityInfoW(nullptr, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &out),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Without a place for the descriptor the caller would get a pointer into memory it could not
  // free.
  EXPECT_EQ(GetNamedSecurityInfoW(u"C:\\", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, nullptr),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetNamedSecurityInfoW(u"C:\\", SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &out),
            static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(GetNamedSecurityInfoW(u"C:\\", SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &out),
            static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  // A missing last part and a missing folder on the way give different errors, as the next two
  // calls show.
  EXPECT_EQ(GetNamedSecurityInfoW(u"C:\\missing.txt", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &dacl, nullptr, &out),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetNamedSecurityInfoW(u"C:\\no\\missing.txt", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &dacl, nullptr, &out),
            static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // None of the failed calls may have stored a descriptor, since a caller would then have to free
  // it.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(SetNamedSecurityInfoW(nullptr, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, good.get(), nullptr),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Protected and unprotected contradict each other, so asking for both is an error.
  EXPECT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(u"C:\\"), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION |
                                      UNPROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, good.get(), nullptr),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(u"C:\\"), SE_FILE_OBJECT,
                                  OWNER_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr),
            static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  // A value that no open call has returned.
  EXPECT_EQ(SetSecurityInfo(reinterpret_cast<HANDLE>(0x1234), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION, nullptr, nullptr, good.get(), nullptr),
            static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // The descriptor calls.
  SECURITY_DESCRIPTOR sd;
  EXPECT_FALSE(InitializeSecurityDescriptor(&sd, 2));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(1305));  // ERROR_UNKNOWN_REVISION
  EXPECT_FALSE(InitializeSecurityDescriptor(nullptr, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(InitializeSecurityDescriptor(&sd, 1));
  // This call may change only the inheritance bits; the present bit is set by
  // SetSecurityDescriptorDacl.
  EXPECT_FALSE(SetSecurityDescriptorControl(&sd, 0x0004, 0x0004));  // SE_DACL_PRESENT
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SetSecurityDescriptorDacl(nullptr, TRUE, good.get(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_EQ(GetNamedSecurityInfoW(u"C:\\", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &out),
            static_cast<DWORD>(ERROR_SUCCESS));
  // A self-relative descriptor keeps its parts inside its own block and refers to them by offset,
  // so it cannot take a pointer to an ACL elsewhere.
  EXPECT_FALSE(SetSecurityDescriptorDacl(out, TRUE, good.get(), FALSE)) << "self-relative";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(1338));
  EXPECT_TRUE(IsValidSecurityDescriptor(out));
  LocalFree(out);
  EXPECT_FALSE(IsValidSecurityDescriptor(&bad_revision));
}

// The stored DACLs are kept in a text table. Lines that cannot be used must be passed over without
// harming the ones around them.
TEST_F(FileSecurity, ADamagedStateTableNeitherCrashesNorStopsTheFileSystem) {
  MakeProtectedFolder(u"C:\\Stage");
  const std::string table = sim::Machine::Current().StatePath("files/security.txt");
  // Appends a line with tabs, one without and one of nothing but tabs. They follow what
  // MakeProtectedFolder caused to be stored, which has to stay in force.
  std::ofstream(table, std::ios::app) << "C:\\BROKEN\tP\tZZ\nno tabs here\n\t\t\n";
  EXPECT_TRUE(CreateDirectoryW(u"C:\\Broken", nullptr));
  sim::Identity::SetProcessAccount(sim::Account::kUser);
  EXPECT_FALSE(CreateDirectoryW(u"C:\\Stage\\x", nullptr)) << "the good lines still count";
  // The damaged line names this folder, apart from letter case, and must not close it to the user.
  EXPECT_TRUE(CreateDirectoryW(u"C:\\Broken\\x", nullptr));
}

}  // namespace
