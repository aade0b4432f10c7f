// INF files through the setup functions: lines and fields, registry and service sections; profile
// files read as the profile functions do.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/services.h"
#include "sim/testing/machine_folder.h"
#include "winplat/strings.h"
#include <setupapi.h>
#include <windows.h>

namespace fs = std::filesystem;

namespace {

// Runs INF files and profile files through the setup and profile functions of a simulated machine,
// each test writing its own input first. Put stores raw bytes at a Windows path, Open adds the
// call that parses them as an INF, and the test then queries lines and fields or installs a
// section. Installs are judged by their effect, read back through the registry helpers or the
// service manager. Handles from Open gather in opened_ and are closed after the test. Failure
// checks read GetLastError straight after the call, so no other API call may come between the two.
class InfFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Put and the service test go through sim::Machine::Current(), so the machine has to be open
    // before a test body runs.
    folder_.Open("inf-test", simtest::MachineDescription().MachineName("infbox"));
  }
  void TearDown() override {
    // gtest calls TearDown before it destroys the fixture, so the handles close while folder_
    // still exists. A test that calls SetupOpenInfFileW itself is not covered here and closes its
    // own handle.
    for (HINF inf : opened_) SetupCloseInfFile(inf);
  }

  // Writes a file of the machine (a Windows path), through the host.
  void Put(const std::string& windows_path, const std::string& bytes) {
    auto host = sim::MapWindowsPath(sim::Machine::Current(), windows_path);
    // A failed ASSERT leaves Put alone, not the test that called it, and it needs a function
    // returning void. It must stay ahead of the first use of *host.
    ASSERT_TRUE(host);
    // An output stream creates a file but not its folders, so C:\drv need not exist beforehand.
    fs::create_directories(fs::path(*host).parent_path());
    // Binary mode keeps the \r\n pairs and the UTF-16 bytes as given. The unnamed stream is closed
    // at the end of the statement, so the whole file is written before anything opens it, and a
    // second Put to the same path replaces the content.
    std::ofstream(*host, std::ios::binary) << bytes;
  }

  // Returns INVALID_HANDLE_VALUE when the text does not parse, which the caller has to check; only
  // a valid handle is kept for TearDown. The default path is the same for each call, so a second
  // Open in one test would overwrite the first file.
  HINF Open(const std::string& text, const char16_t* path = u"C:\\drv\\test.inf") {
    Put(winplat::ToUtf8(path), text);
    HINF inf = SetupOpenInfFileW(path, nullptr, INF_STYLE_WIN4, nullptr);
    if (inf != INVALID_HANDLE_VALUE) opened_.push_back(inf);
    return inf;
  }

  static std::u16string Field(INFCONTEXT context, DWORD index) {
    WCHAR buffer[512] = {};
    if (!SetupGetStringFieldW(&context, index, buffer, 512, nullptr)) return u"<none>";
    return buffer;
  }

  // Folds the outcome into one string, so that a failed comparison shows whether the key or the
  // value was absent. It suits text values only. The type is left untouched when the key does not
  // open.
  static std::u16string ReadValue(HKEY root, const char16_t* path, const char16_t* name,
                                  DWORD* type = nullptr) {
    // The registry does not promise a terminator on a stored string; the zeros end any value
    // shorter than the buffer.
    WCHAR buffer[512] = {};
    // The size is in bytes, 1024 for 512 characters, and the query overwrites it.
    DWORD size = sizeof(buffer), t = 0;
    HKEY key;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<no key>";
    LSTATUS rc = RegQueryValueExW(key, name, nullptr, &t, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (type) *type = t;
    return rc == ERROR_SUCCESS ? std::u16string(buffer) : u"<no value>";
  }

  // Any error on opening counts as absent, not only a key that was not found.
  static bool KeyExists(HKEY root, const char16_t* path) {
    HKEY key;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  simtest::MachineFolder folder_;
  std::vector<HINF> opened_;
};

// The signature is what INF_STYLE_WIN4 asks for: the text without one in FilesThatDoNotOpen is
// refused with ERROR_WRONG_INF_STYLE. That test also matches the class against Net. The final line
// break lets a section follow directly.
const char kVersion[] = "[Version]\r\nSignature = \"$Windows NT$\"\r\nClass = Net\r\n";

TEST_F(InfFileTest, LinesFieldsQuotesStringsAndContinuations) {
  HINF inf = Open(std::string(kVersion) +
                  "; a comment line\r\n"
                  "[Files.Drv]\r\n"
                  "drv.sys ; the driver\r\n"
                  "target.dll, source.dll,, 16\r\n"
                  "Name = \"a, b\" , \"say \"\"hi\"\"\",  plain text  \r\n"
                  "Long = one,\\\r\n"
                  "       two\r\n"
                  "Desc = %DrvDesc%, 100%%, %Unknown%, %12%\\x.sys\r\n"
                  "[files.drv]\r\n"
                  "joined.sys\r\n"
                  "[Strings]\r\n"
                  "DrvDesc = \"Orvik Driver\"\r\n");
  ASSERT_NE(inf, INVALID_HANDLE_VALUE) << std::hex << GetLastError();
  // Five lines stand in [Files.Drv] and joined.sys comes from [files.drv], which makes 6. The
  // continued line counts once, and the section name is found in any case.
  EXPECT_EQ(SetupGetLineCountW(inf, u"FILES.DRV"), 6);

  INFCONTEXT c;
  // A null key asks for the first line of the section.
  ASSERT_TRUE(SetupFindFirstLineW(inf, u"Files.Drv", nullptr, &c));
  // A single field without a key is also the line's key.
  EXPECT_EQ(Field(c, 0), u"drv.sys");
  // The text after the semicolon has been dropped together with the blank before it.
  EXPECT_EQ(Field(c, 1), u"drv.sys");
  EXPECT_EQ(SetupGetFieldCount(&c), 1u);
  // One context serves as input and output, which walks the section in place.
  ASSERT_TRUE(SetupFindNextLine(&c, &c));
  // The fields are target.dll, source.dll, an empty one and 16. The empty place between two commas
  // counts, which puts the number at field 4. With several fields and no equals sign the line has
  // an empty key.
  EXPECT_EQ(SetupGetFieldCount(&c), 4u);
  EXPECT_EQ(Field(c, 0), u"");
  EXPECT_EQ(Field(c, 2), u"source.dll");
  EXPECT_EQ(Field(c, 3), u"");
  INT flags = 0;
  ASSERT_TRUE(SetupGetIntField(&c, 4, &flags));
  EXPECT_EQ(flags, 16);
  // Field 5 lies past the end and fails, whereas the empty field 3 succeeded with empty text.
  EXPECT_EQ(Field(c, 5), u"<none>");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  ASSERT_TRUE(SetupFindFirstLineW(inf, u"Files.Drv", u"name", &c));
  // A comma inside quotes does not split, a doubled quote stands for one, and blanks around
  // unquoted text are dropped.
  EXPECT_EQ(Field(c, 1), u"a, b");
  EXPECT_EQ(Field(c, 2), u"say \"hi\"");
  EXPECT_EQ(Field(c, 3), u"plain text");
  // The backslash at the line end joins the next line, whose leading blanks are lost, so the
  // fields are "one" and "two".
  ASSERT_TRUE(SetupFindFirstLineW(inf, u"Files.Drv", u"Long", &c));
  EXPECT_EQ(SetupGetFieldCount(&c), 2u);
  EXPECT_EQ(Field(c, 2), u"two");
  ASSERT_TRUE(SetupFindFirstLineW(inf, u"Files.Drv", u"Desc", &c));
  // A name from [Strings] is replaced although that section comes later in the file. A doubled
  // percent sign gives one, an unknown name stays as written, and %12% becomes the drivers folder.
  EXPECT_EQ(Field(c, 1), u"Orvik Driver");
  EXPECT_EQ(Field(c, 2), u"100%");
  EXPECT_EQ(Field(c, 3), u"%Unknown%");
  EXPECT_EQ(Field(c, 4), u"C:\\Windows\\System32\\drivers\\x.sys");
  // The field exists but its text is no number, hence ERROR_INVALID_DATA and not the
  // ERROR_INVALID_PARAMETER of a missing field.
  EXPECT_FALSE(SetupGetIntField(&c, 1, &flags));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  // The second [files.drv] joins the first.
  ASSERT_TRUE(SetupFindFirstLineW(inf, u"Files.Drv", u"joined.sys", &c));

  WCHAR small[4];
  DWORD required = 0;
  ASSERT_TRUE(SetupFindFirstLineW(inf, u"Files.Drv", u"name", &c));
  // "a, b" has four characters and needs five with the terminator, so a buffer of 4 is one short.
  // The required size is in characters and is given on failure too.
  EXPECT_FALSE(SetupGetStringFieldW(&c, 1, small, 4, &required));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(required, 5u);
  WCHAR text[64];
  // Without a context the line is found by file, section and key. The values come back joined by
  // bare commas, without the key.
  ASSERT_TRUE(SetupGetLineTextW(nullptr, inf, u"Files.Drv", u"Long", text, 64, nullptr));
  EXPECT_EQ(std::u16string(text), u"one,two");

  EXPECT_FALSE(SetupFindFirstLineW(inf, u"Files.Drv", u"absent", &c));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LINE_NOT_FOUND));
  EXPECT_FALSE(SetupFindFirstLineW(inf, u"NoSuchSection", nullptr, &c));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LINE_NOT_FOUND));
  // Finding a line reports the same error for a missing key and a missing section; the line count
  // tells them apart, since -1 means there is no such section.
  EXPECT_EQ(SetupGetLineCountW(inf, u"NoSuchSection"), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SECTION_NOT_FOUND));
}

TEST_F(InfFileTest, Utf16FilesAndHexadecimalNumbers) {
  // The signature stands without quotes here, and the last field has letters outside ASCII, so a
  // wrong decoding would show.
  std::u16string text = u"[Version]\r\nSignature=$Chicago$\r\n[S]\r\nA=0x1F,20h,-3,Größe\r\n";
  // The byte order mark of little-endian UTF-16.
  std::string bytes = "\xFF\xFE";
  for (char16_t ch : text) {
    // Writes the low byte first whatever the host's own order: U+00F6 becomes F6 00. ASCII letters
    // get a zero high byte, which std::string carries because it keeps its length.
    bytes += static_cast<char>(ch & 0xFF);
    bytes += static_cast<char>(ch >> 8);
  }
  HINF inf = Open(bytes);
  ASSERT_NE(inf, INVALID_HANDLE_VALUE) << std::hex << GetLastError();
  INFCONTEXT c;
  ASSERT_TRUE(SetupFindFirstLineW(inf, u"S", u"A", &c));
  INT value = 0;
  // 0x1F is 16 + 15 = 31, 20h is 2 * 16 = 32, and the sign in -3 is accepted.
  ASSERT_TRUE(SetupGetIntField(&c, 1, &value));
  EXPECT_EQ(value, 31);
  ASSERT_TRUE(SetupGetIntField(&c, 2, &value));
  EXPECT_EQ(value, 32);
  ASSERT_TRUE(SetupGetIntField(&c, 3, &value));
  EXPECT_EQ(value, -3);
  EXPECT_EQ(Field(c, 4), u"Größe");
}

TEST_F(InfFileTest, FilesThatDoNotOpen) {
  // The line counts from 1: the unclosed "[Bad" is the third line of its text. A missing signature
  // belongs to no line, so 0 is expected there.
  struct Case {
    std::string text;
    DWORD error;
    UINT line;
  } cases[] = {
      {"[Version]\r\nSignature=\"$Windows NT$\"\r\n[Bad\r\n", ERROR_BAD_SECTION_NAME_LINE, 3},
      {"key = value\r\n[Version]\r\n", ERROR_EXPECTED_SECTION_NAME, 1},
      {"[Version]\r\nClass=Net\r\n", ERROR_WRONG_INF_STYLE, 0},
      {"[Version]\r\nSignature=\"$Windows NT$\"\r\n[" + std::string(300, 'x') + "]\r\n",
       ERROR_SECTION_NAME_TOO_LONG, 3},
  };
  for (const auto& k : cases) {
    Put("C:\\drv\\bad.inf", k.text);
    // Declared inside the loop so that a number from the case before cannot pass for this one.
    UINT line = 0;
    EXPECT_EQ(SetupOpenInfFileW(u"C:\\drv\\bad.inf", nullptr, INF_STYLE_WIN4, &line),
              INVALID_HANDLE_VALUE)
        << k.text;
    EXPECT_EQ(GetLastError(), k.error) << k.text;
    EXPECT_EQ(line, k.line) << k.text;
  }
  EXPECT_EQ(SetupOpenInfFileW(u"C:\\drv\\missing.inf", nullptr, INF_STYLE_WIN4, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A bare name is looked for in the Windows folder's inf folder.
  Put("C:\\Windows\\inf\\oem1.inf", kVersion);
  // The second argument must agree with the file's Class entry; the same file asked for as Display
  // is refused below.
  HINF inf = SetupOpenInfFileW(u"oem1.inf", u"Net", INF_STYLE_WIN4, nullptr);
  ASSERT_NE(inf, INVALID_HANDLE_VALUE);
  SetupCloseInfFile(inf);
  EXPECT_EQ(SetupOpenInfFileW(u"oem1.inf", u"Display", INF_STYLE_WIN4, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_MISMATCH));
  INFCONTEXT c;
  // inf still holds the value of the handle closed above, so this shows that a closed handle is
  // refused.
  EXPECT_FALSE(SetupFindFirstLineW(inf, u"Version", nullptr, &c));  // closed
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Prepares a key with values the sections must keep or remove, installs Inst relative to it and
// reads the result back. AddReg also names Missing.Reg, which has no section, and the install
// still succeeds.
TEST_F(InfFileTest, RegistrySectionsWriteDeleteAndKeepValues) {
  // Flags 0x10001 DWORD, 0x10000 multi-string, 0x20000 expandable, 1 binary, 2 no clobber,
  // 4 delete value, 8 append, 0x10 key only.
  HINF inf = Open(std::string(kVersion) +
                  "[Inst]\r\nAddReg = Inst.Reg, Missing.Reg\r\nDelReg = Inst.Del\r\n"
                  "[Inst.Reg]\r\n"
                  "HKR, Params, Text, , \"hello\"\r\n"
                  "HKR, Params, Number, 0x00010001, 0x2A\r\n"
                  "HKR, Params, Multi, 0x00010000, one, two\r\n"
                  "HKR, Params, Multi, 0x00010008, two, three\r\n"
                  "HKR, Params, Expand, 0x00020000, \"%SystemRoot%\\x\"\r\n"
                  "HKR, Params, Bytes, 1, 01, ab, FF\r\n"
                  "HKR, Params, Kept, 2, \"new\"\r\n"
                  "HKR, Params, Gone, 4\r\n"
                  "HKLM, Software\\Orvik\\Empty, , 0x10\r\n"
                  "HKLM, Software\\Orvik\\Path, Dir, , %11%\r\n"
                  "[Inst.Del]\r\n"
                  "HKR, Old\r\n"
                  "HKR, Params, Stale\r\n");
  ASSERT_NE(inf, INVALID_HANDLE_VALUE);
  HKEY root;
  // This key is passed to the install as the relative root, so "HKR, Params" means
  // Software\Test\Params.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Test", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &root, nullptr),
            ERROR_SUCCESS);
  HKEY params, old;
  ASSERT_EQ(
      RegCreateKeyExW(root, u"Params", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &params, nullptr),
      ERROR_SUCCESS);
  // Creates Old and Sub in one call. The DelReg line that names only Old then has to remove a key
  // that still has a subkey.
  ASSERT_EQ(
      RegCreateKeyExW(root, u"Old\\Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &old, nullptr),
      ERROR_SUCCESS);
  RegCloseKey(old);
  auto set = [&](const char16_t* name, const char16_t* text) {
    // The size is in bytes with the terminator: "old" gives (3 + 1) * 2 = 8.
    RegSetValueExW(params, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((std::char_traits<char16_t>::length(text) + 1) * 2));
  };
  set(u"Kept", u"old");
  set(u"Gone", u"x");
  set(u"Stale", u"x");
  RegCloseKey(params);

  ASSERT_TRUE(SetupInstallFromInfSectionW(nullptr, inf, u"Inst", SPINST_REGISTRY, root, nullptr, 0,
                                          nullptr, nullptr, nullptr, nullptr))
      << std::hex << GetLastError();
  const char16_t* p = u"Software\\Test\\Params";
  DWORD type = 0;
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, p, u"Text", &type), u"hello");
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // The percent name stays as written in the stored text, and RegQueryValueExW does not expand it
  // on reading either.
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, p, u"Expand", &type), u"%SystemRoot%\\x");
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  // Flag 2 leaves a value that is already there. Gone is removed by flag 4 within AddReg, Stale by
  // the DelReg line.
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, p, u"Kept"), u"old");
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, p, u"Gone"), u"<no value>");
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, p, u"Stale"), u"<no value>");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Test\\Old"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Orvik\\Empty"));
  // A line with HKLM goes to that root whatever relative key was passed; %11% is the system
  // folder.
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, u"Software\\Orvik\\Path", u"Dir"),
            u"C:\\Windows\\System32");

  BYTE data[64] = {};
  DWORD size = sizeof(data);
  // RRF_RT_ANY lets every type through, so the type needs a check of its own.
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, p, u"Number", RRF_RT_ANY, &type, data, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(data[0], 0x2A);
  // The size goes in as the capacity and comes out as the length, so it is set again before each
  // read.
  size = sizeof(data);
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, p, u"Bytes", RRF_RT_ANY, &type, data, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(data[1], 0xAB);
  WCHAR multi[32] = {};
  size = sizeof(multi);
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, p, u"Multi", RRF_RT_ANY, &type, multi, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  // The first line writes one and two; the second appends and adds only three, since two is
  // already present. That is 4 + 4 + 6 characters and the closing zero, 15 in all. The lengths are
  // explicit because the text contains zeros.
  EXPECT_EQ(std::u16string(multi, size / 2), std::u16string(u"one\0two\0three\0\0", 15));
  RegCloseKey(root);

  // Files are not this function's part.
  EXPECT_FALSE(SetupInstallFromInfSectionW(nullptr, inf, u"Absent", SPINST_REGISTRY,
                                           HKEY_LOCAL_MACHINE, nullptr, 0, nullptr, nullptr,
                                           nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SECTION_NOT_FOUND));
}

// The steps build on each other: the first install creates orvdrv, the second finds it there, and
// the last section deletes it.
TEST_F(InfFileTest, ServiceSectionsCreateUpdateAndDeleteServices) {
  HINF inf = Open(std::string(kVersion) +
                  "[Drv.Services]\r\n"
                  "AddService = orvdrv, 0x2, Drv.Service, Drv.EventLog\r\n"
                  "[Drv.Service]\r\n"
                  "DisplayName = \"Orvik Driver\"\r\n"
                  "ServiceType = 1\r\nStartType = 3\r\nErrorControl = 1\r\n"
                  "ServiceBinary = %12%\\orvdrv.sys\r\n"
                  "Description = \"Drives the card\"\r\n"
                  "AddReg = Drv.Params\r\n"
                  "[Drv.Params]\r\nHKR, Parameters, Level, 0x10001, 3\r\n"
                  "[Drv.EventLog]\r\nAddReg = Drv.EventLog.Reg\r\n"
                  "[Drv.EventLog.Reg]\r\nHKR,, TypesSupported, 0x10001, 7\r\n"
                  "[Bad.Services]\r\nAddService = badsvc, 0, Bad.Service\r\n"
                  "[Bad.Service]\r\nServiceType = 1\r\nStartType = 3\r\n"
                  "[Del.Services]\r\nDelService = orvdrv, 4\r\nDelService = neversvc\r\n");
  ASSERT_NE(inf, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetupInstallServicesFromInfSectionW(inf, u"Drv.Services", 0))
      << std::hex << GetLastError();
  sim::ServiceConfig config;
  auto& manager = sim::Machine::Current().Get<sim::ServiceManager>();
  ASSERT_EQ(manager.GetConfig("orvdrv", &config), 0u);
  EXPECT_EQ(config.type, 1u);
  EXPECT_EQ(config.start, 3u);
  EXPECT_EQ(config.display_name, "Orvik Driver");
  EXPECT_EQ(config.description, "Drives the card");
  // %12% names the drivers folder, but the stored path begins with \SystemRoot in place of
  // C:\Windows.
  EXPECT_EQ(config.image_path, "\\SystemRoot\\System32\\drivers\\orvdrv.sys");
  DWORD type = 0;
  BYTE data[8] = {};
  DWORD size = sizeof(data);
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Services\\orvdrv",
                         u"Parameters\\Level", RRF_RT_ANY, &type, data, &size),
            ERROR_FILE_NOT_FOUND);  // a value of the subkey, not of the service key
  // The failed read may have changed the size.
  size = sizeof(data);
  // For the AddReg of a service section HKR is the service's own key, so Parameters lies below it.
  EXPECT_EQ(
      RegGetValueW(HKEY_LOCAL_MACHINE, u"System\\CurrentControlSet\\Services\\orvdrv\\Parameters",
                   u"Level", RRF_RT_ANY, &type, data, &size),
      ERROR_SUCCESS);
  EXPECT_EQ(data[0], 3);
  size = sizeof(data);
  // In the event-log section HKR is the source's key instead. AddService names no log here, and
  // the source appears under System.
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE,
                         u"System\\CurrentControlSet\\Services\\EventLog\\System\\orvdrv",
                         u"TypesSupported", RRF_RT_ANY, &type, data, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(data[0], 7);

  // Installing again updates the existing service.
  ASSERT_TRUE(SetupInstallServicesFromInfSectionW(inf, u"Drv.Services", 0));
  // An install section without ServiceBinary and ErrorControl.
  EXPECT_FALSE(SetupInstallServicesFromInfSectionW(inf, u"Bad.Services", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_SERVICE_INSTALLSECT));
  // The refused section leaves no service behind.
  EXPECT_NE(manager.GetConfig("badsvc", &config), 0u);

  // DelService with flag 4 also removes the event-log source; an absent service is no error.
  ASSERT_TRUE(SetupInstallServicesFromInfSectionW(inf, u"Del.Services", 0));
  EXPECT_NE(manager.GetConfig("orvdrv", &config), 0u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE,
                         u"System\\CurrentControlSet\\Services\\EventLog\\System\\orvdrv"));
  EXPECT_FALSE(SetupInstallServicesFromInfSectionW(inf, u"None.Services", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SECTION_NOT_FOUND));
}

TEST_F(InfFileTest, ProfileFilesGiveSectionsKeysAndValues) {
  // [one] repeats [One] in another case with [Two] in between, which tests that the two parts are
  // read as one section.
  Put("C:\\drv\\p.ini",
      "; comment\r\n[One]\r\nKey = \"quoted value\"  "
      "\r\nOther=plain\r\n[Two]\r\n[one]\r\nMore=1\r\n");
  WCHAR buffer[64];
  DWORD n = GetPrivateProfileSectionNamesW(buffer, 64, u"C:\\drv\\p.ini");
  // The count leaves out the last zero of the list: One and Two with a zero each make 8, so n + 1
  // takes in the closing one.
  EXPECT_EQ(std::u16string(buffer, n + 1), std::u16string(u"One\0Two\0\0", 9));
  n = GetPrivateProfileStringW(u"ONE", u"key", u"def", buffer, 64, u"C:\\drv\\p.ini");
  // Section and key match in any case, and the quotes and the blanks after them are gone.
  EXPECT_EQ(std::u16string(buffer, n), u"quoted value");
  n = GetPrivateProfileStringW(u"One", nullptr, nullptr, buffer, 64, u"C:\\drv\\p.ini");
  // A null key asks for the key names. More comes from the later [one]; 4 + 6 + 5 gives 15 and the
  // closing zero makes 16.
  EXPECT_EQ(std::u16string(buffer, n + 1), std::u16string(u"Key\0Other\0More\0\0", 16));
  n = GetPrivateProfileStringW(u"Two", u"x", u"fallback  ", buffer, 64, u"C:\\drv\\p.ini");
  // Trailing blanks are cut from a default as well.
  EXPECT_EQ(std::u16string(buffer, n), u"fallback");
  // Cut to fit: a value keeps size - 1 characters, a list size - 2 and a double zero.
  n = GetPrivateProfileStringW(u"One", u"Key", nullptr, buffer, 6, u"C:\\drv\\p.ini");
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::u16string(buffer), u"quote");
  n = GetPrivateProfileSectionNamesW(buffer, 5, u"C:\\drv\\p.ini");
  // With room for 5 characters, 5 - 2 = 3 are left for names, just enough for One; Two is dropped.
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(std::u16string(buffer, 5), std::u16string(u"One\0\0", 5));
  EXPECT_EQ(GetPrivateProfileSectionNamesW(buffer, 64, u"C:\\drv\\none.ini"), 0u);
  // The buffer held "One" before, so the zero shows that the call empties it even when the file is
  // missing.
  EXPECT_EQ(buffer[0], 0);
}

}  // namespace
