/*
 * Checks message formatting, code page conversion, environment variables, command line splitting,
 * recorded output and memory blocks of the simulated Windows API. Each test runs on a newly opened
 * machine whose description supplies a computer name and one environment variable. Results are
 * read back through the API itself or, for debug output, shutdowns and message boxes, through the
 * sim readers of what was recorded. Failing calls are checked by return value first and
 * GetLastError right after, before another call can change it. Planted faults come last in their
 * tests, and the fixture clears them before and after each one.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "sim/machine/outputs.h"
#include "sim/testing/machine_folder.h"
#include "winplat/strings.h"
#include <shellapi.h>
#include <windows.h>

namespace fs = std::filesystem;

namespace {

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name comes back in capitals as COMPUTERNAME, "TEXTBOX", and the variable is expanded in
    // the environment test as one set by the machine and not by the program.
    folder_.Open("text-test", simtest::MachineDescription().MachineName("textbox").Set(
                                  {{"environment", "QJ_MACHINE_WIDE", "from the machine"}}));
    sim::ClearFaults();
  }
  void TearDown() override { sim::ClearFaults(); }
  simtest::MachineFolder folder_;
};

// Looks up a system text without arguments. Inserts are ignored because a text such as that of 193
// holds a %1 with nothing to fill it. A failed call returns 0 and so gives an empty string,
// without a look at the buffer.
std::u16string SystemText(DWORD code, DWORD flags = 0) {
  WCHAR buffer[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | flags,
                           nullptr, code, 0, buffer, 512, nullptr);
  return std::u16string(buffer, n);
}

// Passes its own arguments on as a va_list, so they must match the inserts of the format in type
// and position, as with printf.
std::u16string FromString(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  WCHAR buffer[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING, format, 0, 0, buffer, 512, &args);
  va_end(args);
  return std::u16string(buffer, n);
}

TEST_F(TextTest, FormatMessageGivesTheSystemTexts) {
  EXPECT_EQ(SystemText(2), u"The system cannot find the file specified.\r\n");
  EXPECT_EQ(SystemText(1066), u"The service has returned a service-specific error code.\r\n");
  EXPECT_EQ(SystemText(5), u"Access is denied.\r\n");
  EXPECT_EQ(SystemText(0x80070005), u"Access is denied.\r\n");  // a Win32 error as HRESULT
  EXPECT_EQ(SystemText(0x80004005), u"Unspecified error\r\n");
  // Without a width the line breaks of the text are kept; with the width mask they become blanks.
  EXPECT_EQ(SystemText(2, FORMAT_MESSAGE_MAX_WIDTH_MASK),
            u"The system cannot find the file specified. ");
  // Inserts stay when they are to be ignored.
  EXPECT_EQ(SystemText(193), u"%1 is not a valid Win32 application.\r\n");

  WCHAR buffer[8];
  // The text does not fit into eight characters: the call returns 0 and does not deliver a cut
  // text.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 2, 0, buffer, 8, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // The buffer is too small here as well, but an unknown code, and below it a language without
  // texts, is reported in preference to the size.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x2FFFF, 0, buffer, 8, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 2, MAKELANGID(0x07, 0x01), buffer,
                           8, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));

  // With ALLOCATE_BUFFER the buffer argument is really the address of a pointer, hence the cast,
  // and the size of 0 sets no minimum. The block then belongs to the caller, who releases it with
  // LocalFree.
  LPWSTR allocated = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, ERROR_SERVICE_SPECIFIC_ERROR, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<LPWSTR>(&allocated), 0, nullptr);
  ASSERT_NE(allocated, nullptr);
  EXPECT_EQ(std::u16string(allocated, n),
            u"The service has returned a service-specific error code.\r\n");
  EXPECT_EQ(LocalFree(allocated), nullptr);

  char narrow[128];
  n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 3, 0, narrow, sizeof(narrow), nullptr);
  EXPECT_EQ(std::string(narrow, n), "The system cannot find the path specified.\r\n");

  // The same call failed above for its small buffer. Now the planted error must be the one
  // reported.
  sim::FailCall("FormatMessageW", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 2, 0, buffer, 8, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

TEST_F(TextTest, FormatMessageInsertsFromStringsAndArguments) {
  // An insert without a type is a wide string. A printf format between exclamation marks sets
  // another: !08X! pads 0xBEEF to 0000BEEF. %n writes a line break.
  EXPECT_EQ(FromString(u"%1 of %2!d! at %3!08X!%n", u"adapter", 3, 0xBEEFu),
            u"adapter of 3 at 0000BEEF\r\n");
  // Arguments are numbered by position, whatever the order of the inserts.
  EXPECT_EQ(FromString(u"%2, %1%0 and no more", u"first", u"second"), u"second, first");
  // A percent sign before another character that has no meaning of its own yields just that
  // character: %% gives %, %. gives a full stop and %! an exclamation mark.
  EXPECT_EQ(FromString(u"100%% %. %! done", 0), u"100% . ! done");
  // !hs! takes a narrow string within the wide format, and !I64x! a 64-bit number, which must
  // really be passed as one.
  EXPECT_EQ(FromString(u"%1!hs! %2!I64x!", "narrow", 0x1234567890ull), u"narrow 1234567890");

  // In the array form each argument fills one pointer-sized element, whether string or number. The
  // array goes through the va_list parameter by a cast, and the flag tells the call how to read
  // it.
  DWORD_PTR array[] = {reinterpret_cast<DWORD_PTR>(u"array"), 42};
  WCHAR buffer[64];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, u"%1=%2!u!",
                           0, 0, buffer, 64, reinterpret_cast<va_list*>(array));
  EXPECT_EQ(std::u16string(buffer, n), u"array=42");
  // Ignoring inserts leaves %1 and %2!d! as they stand, yet %n is still turned into a line break.
  // No arguments are needed then.
  n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS,
                     u"keep %1 and %2!d!%n", 0, 0, buffer, 64, nullptr);
  EXPECT_EQ(std::u16string(buffer, n), u"keep %1 and %2!d!\r\n");
  // Inserts without arguments are refused.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"%1", 0, 0, buffer, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(TextTest, CodePage1252AndUtf8) {
  // Byte AE is the registered sign, 80 the euro sign, and the unassigned 81 becomes U+0081, so
  // that the way back restores the same bytes.
  const char ansi[] = "Orvik\xAE \x80 \x81";
  WCHAR wide[32];
  int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, 32);
  EXPECT_EQ(n, 11);  // the terminating zero counts with -1
  EXPECT_EQ(std::u16string(wide), u"Orvik\u00AE \u20AC \u0081");
  char back[32];
  // Starts as TRUE, so that FALSE afterwards shows the call has set it.
  BOOL used = TRUE;
  n = WideCharToMultiByte(1252, 0, wide, -1, back, 32, nullptr, &used);
  EXPECT_EQ(std::string(back), ansi);
  EXPECT_FALSE(used);
  // U+65E5 has no place in code page 1252 and becomes "?", which sets the flag; U+00E9 becomes E9.
  // With an explicit length of 2 no terminating zero is written or counted.
  n = WideCharToMultiByte(CP_ACP, 0, u"\u65E5\u00E9", 2, back, 32, nullptr, &used);
  EXPECT_EQ(std::string(back, n), "?\xE9");
  EXPECT_TRUE(used);
  // The caller's own default character takes the place of "?".
  n = WideCharToMultiByte(CP_ACP, 0, u"\u65E5", 1, back, 32, "#", nullptr);
  EXPECT_EQ(std::string(back, n), "#");

  // UTF-8, with a character outside the basic plane.
  const std::u16string text = u"\u00AE\u65E5\U0001F600";
  // With no buffer and size 0 the call only measures. The last character is two UTF-16 units but
  // one sequence of four bytes, so 2 + 3 + 4 = 9 bytes are needed, and the second call gets a
  // string of exactly that size.
  n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                          nullptr, nullptr);
  EXPECT_EQ(n, 2 + 3 + 4);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), n,
                      nullptr, nullptr);
  EXPECT_EQ(utf8, "\xC2\xAE\xE6\x97\xA5\xF0\x9F\x98\x80");
  n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), static_cast<int>(utf8.size()), wide, 32);
  EXPECT_EQ(std::u16string(wide, static_cast<size_t>(n)), text);

  // C0 80 is an overlong form of zero and not valid UTF-8. With MB_ERR_INVALID_CHARS the whole
  // call fails; without it, as below, a bad byte becomes U+FFFD.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC0\x80", 3, wide, 32), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  n = MultiByteToWideChar(CP_UTF8, 0, "a\xFF", 2, wide, 32);
  EXPECT_EQ(std::u16string(wide, static_cast<size_t>(n)), u"a\uFFFD");
  // A default character makes no sense for UTF-8, which can hold every character, and is refused.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"x", 1, back, 32, "?", nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcdef", 6, wide, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(TextTest, CodePage932) {
  // ASCII, half-width katakana and a double-byte pair.
  const char sjis[] = "ID\xB1\xB2 \x93\xFA\x96\x7B";
  WCHAR wide[16];
  // The size leaves out the terminating zero. Nine bytes become seven characters: the katakana
  // take one byte each, the last two characters a pair each.
  int n = MultiByteToWideChar(932, 0, sjis, static_cast<int>(sizeof(sjis) - 1), wide, 16);
  EXPECT_EQ(std::u16string(wide, static_cast<size_t>(n)), u"ID\uFF71\uFF72 \u65E5\u672C");
  char back[16];
  n = WideCharToMultiByte(932, 0, wide, n, back, 16, nullptr, nullptr);
  EXPECT_EQ(std::string(back, static_cast<size_t>(n)), std::string(sjis));
  // A lead byte at the end has no pair.
  n = MultiByteToWideChar(932, 0, "A\x93", 2, wide, 16);
  // The lone lead byte still counts as one character beside the "A". Only the strict flag below
  // turns it into an error.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "A\x93", 2, wide, 16), 0);
}

TEST_F(TextTest, EnvironmentVariablesAndTheMachinesOwn) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"QJ_DEBUG_LOG", u"0x00400000"));
  WCHAR buffer[64];
  // On success the length leaves out the terminating zero. A buffer of 10 for these ten characters
  // is therefore one too small, and the answer is then 11, with the zero.
  EXPECT_EQ(GetEnvironmentVariableW(u"qj_debug_log", buffer, 64), 10u);
  EXPECT_EQ(std::u16string(buffer), u"0x00400000");
  EXPECT_EQ(GetEnvironmentVariableW(u"QJ_DEBUG_LOG", buffer, 10),
            11u);  // too small: the size needed
  char narrow[64];
  EXPECT_EQ(GetEnvironmentVariableA("Qj_Debug_Log", narrow, 64), 10u);
  ASSERT_TRUE(SetEnvironmentVariableA("qj_debug_log", "0x1"));  // replaces, whatever the case
  EXPECT_EQ(GetEnvironmentVariableW(u"QJ_DEBUG_LOG", buffer, 64), 3u);
  // A null value removes the variable, which is then reported as not found.
  ASSERT_TRUE(SetEnvironmentVariableW(u"QJ_DEBUG_LOG", nullptr));
  EXPECT_EQ(GetEnvironmentVariableW(u"QJ_DEBUG_LOG", buffer, 64), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  // The equals sign separates name and value in the environment block, so it cannot be part of a
  // name.
  EXPECT_FALSE(SetEnvironmentVariableW(u"A=B", u"x"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // The machine's variables, and its description's.
  const char16_t* source =
      u"%SystemRoot%\\System32;%windir%;%SystemDrive%;%TEMP%;%UNDEFINED%;100%;%QJ_MACHINE_WIDE%";
  const std::u16string expected =
      u"C:\\Windows\\System32;C:\\Windows;C:;C:\\Windows\\Temp;%UNDEFINED%;100%;from the machine";
  WCHAR expanded[256];
  EXPECT_EQ(ExpandEnvironmentStringsW(source, expanded, 256), expected.size() + 1);
  EXPECT_EQ(std::u16string(expanded), expected);
  // A buffer that is too small does not change the answer, which is the full size needed with the
  // zero.
  EXPECT_EQ(ExpandEnvironmentStringsW(source, expanded, 4), expected.size() + 1);
  char expanded_narrow[256];
  EXPECT_EQ(ExpandEnvironmentStringsA("%SystemDrive%\\ruvizavuv\\log\\", expanded_narrow, 256),
            18u);
  EXPECT_STREQ(expanded_narrow, "C:\\ruvizavuv\\log\\");
  EXPECT_EQ(GetEnvironmentVariableW(u"COMPUTERNAME", buffer, 64), 7u);
  EXPECT_EQ(std::u16string(buffer), u"TEXTBOX");

  // Setting a machine variable changes the Windows side only, never the host's own.
  const char* host_tmp = (getenv)("TMP");
  // Copied into a string, because the pointer from getenv may no longer hold once the environment
  // changes.
  std::string host_before = host_tmp ? host_tmp : "<unset>";
  ASSERT_TRUE(SetEnvironmentVariableW(u"TMP", u"D:\\Scratch"));
  EXPECT_EQ(GetEnvironmentVariableW(u"tmp", buffer, 64), 10u);
  // The parentheses keep a function-like macro named getenv from being expanded, so this asks the
  // host's C library itself.
  host_tmp = (getenv)("TMP");
  EXPECT_EQ(host_tmp ? host_tmp : "<unset>", host_before);
  ASSERT_TRUE(SetEnvironmentVariableW(u"TMP", nullptr));
  EXPECT_EQ(GetEnvironmentVariableW(u"TMP", buffer, 64), 0u);

  // The block is a row of zero-terminated strings closed by an empty one. The loop steps over each
  // string and its zero, and the block must be given back with its own call.
  LPWSTR block = GetEnvironmentStringsW();
  bool found_windir = false;
  for (LPWSTR p = block; *p; p += std::char_traits<char16_t>::length(p) + 1)
    if (std::u16string(p) == u"windir=C:\\Windows") found_windir = true;
  EXPECT_TRUE(found_windir);
  FreeEnvironmentStringsW(block);
}

TEST_F(TextTest, CommandLinesSplitAsTheShellDoes) {
  // Backslashes count as escapes only before a quote: three and a quote give one backslash and a
  // literal quote, two and a quote give one backslash and end the quoted part, while a\\b keeps
  // both. Inside quotes a doubled quote is one quote character. A leading blank makes the program
  // name empty.
  struct Case {
    const char16_t* line;
    std::vector<std::u16string> args;
  } cases[] = {
      {u"nictherm.exe -install", {u"nictherm.exe", u"-install"}},
      {u"\"C:\\Program Files\\x.exe\" /a  /b", {u"C:\\Program Files\\x.exe", u"/a", u"/b"}},
      {u"C:\\dir\\x.exe \"two words\" a\\\\b", {u"C:\\dir\\x.exe", u"two words", u"a\\\\b"}},
      {u"x a\\\\\\\"b \"c\\\\\" d", {u"x", u"a\\\"b", u"c\\", u"d"}},
      {u"x \"a\"\"b\" \"\"", {u"x", u"a\"b", u""}},
      {u"x \"open ended", {u"x", u"open ended"}},
      {u"C:\\odd\\path\\\" x", {u"C:\\odd\\path\\\"", u"x"}},  // the program name takes no escapes
      {u" lead", {u"", u"lead"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(winplat::ToUtf8(c.line));
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(c.line, &count);
    ASSERT_NE(argv, nullptr);
    // The strings are copied out before LocalFree, which releases the pointers and the texts
    // together.
    std::vector<std::u16string> got(argv, argv + count);
    EXPECT_EQ(got, c.args);
    EXPECT_EQ(argv[count], nullptr);
    EXPECT_EQ(LocalFree(argv), nullptr);
  }
  int count = 0;
  // An empty line does not give an empty list but one argument, the path of the running program.
  LPWSTR* argv = CommandLineToArgvW(u"", &count);
  ASSERT_EQ(count, 1);
  WCHAR module[MAX_PATH];
  GetModuleFileNameW(nullptr, module, MAX_PATH);
  EXPECT_EQ(std::u16string(argv[0]), std::u16string(module));
  LocalFree(argv);

  // Started by hand, this program's command line begins with its own Windows path.
  std::u16string line = GetCommandLineW();
  // rfind with position 0 can match only at the start, so this tests how the line begins.
  EXPECT_EQ(line.rfind(u"C:\\HostPrograms\\" TEST_PROGRAM_NAME ".exe", 0), 0u);
  EXPECT_EQ(std::string(GetCommandLineA()), winplat::ToUtf8(line));
}

TEST_F(TextTest, DebugOutputShutdownsAndMessageBoxesAreRecorded) {
  // Emptied first, so that the comparison below sees only this test's two lines. Narrow and wide
  // output go to the same log in the order of the calls.
  sim::ClearDebugOutput();
  OutputDebugStringA("first line\n");
  OutputDebugStringW(u"Orvik\u00AE second\n");
  EXPECT_EQ(sim::ReadDebugOutput(), "first line\nOrvik\xC2\xAE second\n");
  EXPECT_TRUE(fs::exists(folder_.path() / "state" / "debug-output.log"));

  // The request succeeds and is only recorded, with its flags, reason and calling program, and the
  // test runs on.
  EXPECT_TRUE(ExitWindowsEx(EWX_SHUTDOWN | EWX_FORCE, SHTDN_REASON_MAJOR_HARDWARE));
  auto requests = sim::ReadShutdownRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].flags, static_cast<uint32_t>(EWX_SHUTDOWN | EWX_FORCE));
  EXPECT_EQ(requests[0].reason, static_cast<uint32_t>(SHTDN_REASON_MAJOR_HARDWARE));
  EXPECT_EQ(requests[0].kind, "ExitWindowsEx");
  EXPECT_EQ(requests[0].program, "C:\\HostPrograms\\" TEST_PROGRAM_NAME ".exe");

  // Nobody is there to answer: the box with Yes and No returns IDYES, the one with OK returns
  // IDOK. Both are recorded in order.
  EXPECT_EQ(MessageBoxW(nullptr, u"Install?\tnow", u"Setup", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "Done", nullptr, MB_OK), IDOK);
  auto boxes = sim::ReadMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Setup");
  EXPECT_EQ(boxes[0].text, "Install?\tnow");
  EXPECT_EQ(boxes[0].answer, IDYES);
  // A null caption is recorded as "Error".
  EXPECT_EQ(boxes[1].caption, "Error");
}

// Narrow text is UTF-8 when it is valid UTF-8, else code page 1252; the log holds UTF-8.
TEST_F(TextTest, DebugOutputTextBecomesUtf8AsTheAnsiCodePageReadsIt) {
  struct Case {
    const char* what;
    const char* written;
    const char* logged;
  };
  // The choice is made for the whole text, not byte by byte. In the row with "caf" the valid pair
  // C3 A9 also turns into two characters, because the E9 at the end is not valid UTF-8. The row C0
  // AF likewise becomes two characters of 1252, each written as two bytes.
  const Case cases[] = {
      {"ASCII", "plain trace line\n", "plain trace line\n"},
      {"UTF-8 of two, three and four bytes", "Orvik\xC2\xAE \xE2\x80\x94 \xF0\x9F\x98\x80\n",
       "Orvik\xC2\xAE \xE2\x80\x94 \xF0\x9F\x98\x80\n"},
      {"1252 registered sign", "Orvik\xAE\n", "Orvik\xC2\xAE\n"},
      {"1252 euro, em dash, Y diaeresis", "\x80\x97\x9F", "\xE2\x82\xAC\xE2\x80\x94\xC5\xB8"},
      {"1252 unassigned byte", "a\x81z", "a\xC2\x81z"},
      {"overlong UTF-8 is 1252", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"an encoded surrogate is 1252", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"one bad byte makes all of it 1252", "caf\xC3\xA9 \xE9", "caf\xC3\x83\xC2\xA9 \xC3\xA9"},
      {"cut UTF-8 at the end is 1252", "\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},
  };
  for (const Case& c : cases) {
    // Without this the log would still hold the texts of the rows before.
    sim::ClearDebugOutput();
    OutputDebugStringA(c.written);
    EXPECT_EQ(sim::ReadDebugOutput(), c.logged) << c.what;
  }
  sim::ClearDebugOutput();
  // The literal is split because a hexadecimal escape takes in every hex digit that follows: the B
  // would become part of \xD800.
  OutputDebugStringW(
      u"A\xD800"
      u"B \xD83D\xDE00");
  EXPECT_EQ(sim::ReadDebugOutput(),
            "A\xEF\xBF\xBD"
            "B \xF0\x9F\x98\x80")
      << "a lone surrogate is U+FFFD, a pair one character";
  // Neither a null pointer nor an empty text leaves anything in the log.
  sim::ClearDebugOutput();
  OutputDebugStringA(nullptr);
  OutputDebugStringW(nullptr);
  OutputDebugStringA("");
  EXPECT_EQ(sim::ReadDebugOutput(), "");
}

TEST_F(TextTest, LocalGlobalAndHeapMemory) {
  // LPTR asks for fixed, zeroed memory, so the handle returned is the address itself and can be
  // used directly.
  auto* block = static_cast<unsigned char*>(LocalAlloc(LPTR, 64));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
  EXPECT_EQ(LocalSize(block), 64u);
  // The block may move, so the old pointer is replaced by the result. LMEM_ZEROINIT zeroes the
  // added part, of which byte 127 is the last.
  block = static_cast<unsigned char*>(LocalReAlloc(block, 128, LMEM_ZEROINIT));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[127], 0);
  EXPECT_EQ(LocalFree(block), nullptr);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
  // LocalFree returns null on success and the same handle on failure. This address is aligned as a
  // block's could be but was never allocated, so it must come back unchanged with
  // ERROR_INVALID_HANDLE.
  alignas(16) unsigned char not_a_block[64] = {};
  EXPECT_EQ(LocalFree(not_a_block + 32), not_a_block + 32);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  HGLOBAL global = GlobalAlloc(GHND, 16);
  // Memory from GHND has to be locked before use; here the lock gives back the same value as the
  // handle.
  EXPECT_EQ(GlobalLock(global), global);
  EXPECT_EQ(GlobalFree(global), nullptr);

  HANDLE heap = GetProcessHeap();
  void* p = HeapAlloc(heap, HEAP_ZERO_MEMORY, 32);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(HeapSize(heap, 0, p), 32u);
  EXPECT_TRUE(HeapFree(heap, 0, p));
  HANDLE own = HeapCreate(0, 0, 0);
  ASSERT_NE(own, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_NE(HeapAlloc(own, 0, 100), nullptr);  // freed with the heap
  EXPECT_TRUE(HeapDestroy(own));
  // Destroying the heap ends its handle: a second destroy and an allocation from it both fail.
  EXPECT_FALSE(HeapDestroy(own));
  EXPECT_EQ(HeapAlloc(own, 0, 1), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Planted last, since the allocations above must succeed. The process heap is still valid, so
  // the failure comes from the fault alone.
  sim::FailCall("HeapAlloc", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(HeapAlloc(heap, 0, 8), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

}  // namespace
