/*
 * Pins down how the C runtime behaves for Windows programs: printf and scanf conversions, bounded
 * buffers, wide strings, number parsing, file streams, the environment and starting programs. The
 * formatting, scanning and string tests open no machine; they check return values together with
 * the buffer left behind. The file, environment and program tests share a fixture that opens a
 * simulated machine. They act through Windows paths and, where bytes matter, read the result from
 * the host's file system, so a mistake in the runtime's own reading cannot hide one in its
 * writing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "sim/machine/programs.h"
#include "sim/testing/machine_folder.h"
#include "winplat/strings.h"
#include <windows.h>

namespace fs = std::filesystem;

namespace {

// Injected faults are cleared both before and after each test, because a fault set in one test
// could otherwise make a call in the next one fail.
class CrtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Open("crt-test", simtest::MachineDescription().MachineName("crtbox"));
    sim::ClearFaults();
  }
  void TearDown() override { sim::ClearFaults(); }
  // Gives the host path behind a machine path. The drive letter is the first directory, so
  // C:\logs\run.txt is asked for as "C/logs/run.txt". The host may tell upper from lower case, so
  // the spelling must be the one the file was created with.
  fs::path Host(const std::string& relative) const { return folder_.path() / "fs" / relative; }
  // Reads in binary, so byte order marks and line ends come back exactly as stored. A file that
  // cannot be opened gives an empty string.
  std::string Content(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  simtest::MachineFolder folder_;
};

// Formats through vswprintf into 256 units, terminator included. A negative result becomes
// "<error>", so a conversion that fails shows up as a mismatch instead of stale buffer contents.
// The string is built from the returned length, which checks that value too.
std::u16string W(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  WCHAR buffer[256];
  int n = vswprintf(buffer, 256, format, args);
  va_end(args);
  return n < 0 ? u"<error>" : std::u16string(buffer, static_cast<size_t>(n));
}

// Narrow counterpart of W, with the same limit and the same "<error>" result.
std::string N(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[256];
  int n = vsprintf_s(buffer, sizeof(buffer), format, args);
  va_end(args);
  return n < 0 ? "<error>" : std::string(buffer, static_cast<size_t>(n));
}

// In a wide format %s and %c take wide arguments, while %S and %C take narrow ones; the h and l
// prefixes fix the width whatever the format. The long conversions read 32 bits, so their
// arguments are passed as 32-bit values.
TEST(CrtFormat, WideConversionsHaveTheWindowsMeaning) {
  int value = -1;
  void* pointer = reinterpret_cast<void*>(static_cast<uintptr_t>(0x12FF7C));
  // Some rows depend on narrowing or cutting. %hd of 70000 keeps the low 16 bits, 70000 - 65536 =
  // 4464, and %hhx of 0x1FF keeps ff. %6.2hs first cuts "xyz" to "xy" and then pads it to six
  // places. %.0d of zero prints nothing, and %p prints 16 upper-case digits without a prefix.
  struct Row {
    std::u16string got;
    std::u16string expected;
  } rows[] = {
      {W(u"%s|%ls|%ws", u"wide", u"long", u"ws"), u"wide|long|ws"},
      {W(u"%hs|%S", "narrow", "upper"), u"narrow|upper"},
      {W(u"%hs", "Orvik\xC2\xAE"), u"Orvik\u00AE"},  // narrow UTF-8 text
      {W(u"%hs", "caf\xE9"), u"caf\u00E9"},          // narrow 1252 text
      {W(u"%c%hc%C%lc", u'\u00E9', 'a', 'b', u'c'), u"\u00E9abc"},
      {W(u"%08X|%08x|%X", 0xBEEFu, 0xbeefu, 0xABCDEF01u), u"0000BEEF|0000beef|ABCDEF01"},
      {W(u"%lu|%ld|%lx", 4294967295u, value, 0xFFFFFFFFu), u"4294967295|-1|ffffffff"},
      {W(u"%I64x|%I64d|%llx|%I64u", 0x123456789ABCDEFull, -5ll, 0xFFull, 18446744073709551615ull),
       u"123456789abcdef|-5|ff|18446744073709551615"},
      {W(u"%p", pointer), u"000000000012FF7C"},
      {W(u"[%5d][%-5d][%05d][%+d][% d]", 42, 42, 42, 42, 42), u"[   42][42   ][00042][+42][ 42]"},
      {W(u"[%*d][%-*s][%.*s]", 4, 7, 4, u"ab", 2, u"abcdef"), u"[   7][ab  ][ab]"},
      {W(u"[%.3s][%6.2hs]", u"abcdef", "xyz"), u"[abc][    xy]"},
      {W(u"%#x|%#o|%.3d|%.0d", 255u, 8u, 7, 0), u"0xff|010|007|"},
      {W(u"%hd|%hu|%hhx", 70000, 70000, 0x1FF), u"4464|4464|ff"},
      {W(u"%.2f|%e|%g", 3.14159, 1234.5, 0.0001), u"3.14|1.234500e+03|0.0001"},
      {W(u"%s|%hs", static_cast<const WCHAR*>(nullptr), static_cast<const char*>(nullptr)),
       u"(null)|(null)"},
      {W(u"100%%"), u"100%"},
      {W(u"%zu|%Iu", static_cast<size_t>(12), static_cast<size_t>(34)), u"12|34"},
  };
  for (const auto& r : rows) EXPECT_EQ(winplat::ToUtf8(r.got), winplat::ToUtf8(r.expected));
}

// The defaults swap here: in a narrow format %s takes narrow text and %S takes wide text, with %ws
// and %ls wide as before.
TEST(CrtFormat, NarrowConversionsHaveTheWindowsMeaning) {
  EXPECT_EQ(N("%s|%hs|%S|%ws|%ls", "n", "h", u"S", u"ws", u"ls"), "n|h|S|ws|ls");
  EXPECT_EQ(N("%S", u"Orvik\u00AE"),
            "Orvik\xAE");  // wide text becomes the ANSI code page in buffers
  EXPECT_EQ(N("%C%c%lc", u'x', 'y', u'z'), "xyz");
  EXPECT_EQ(N("%ld|%lu|%I64u|%lld", -2, 3000000000u, 10000000000ull, -3ll),
            "-2|3000000000|10000000000|-3");
  EXPECT_EQ(N("v%d.%d.%d.%d", 1, 3, 1, 0), "v1.3.1.0");
  char buffer[64];
  // The call is given no buffer size, so the buffer must be large enough beforehand. The directory
  // has 19 characters and the rest 20, so 39 are returned, without counting the terminator.
  EXPECT_EQ(wsprintfA(buffer, "%s\\Drivers\\zrtw64e.sys", "C:\\Windows\\System32"), 39);
  EXPECT_STREQ(buffer, "C:\\Windows\\System32\\Drivers\\zrtw64e.sys");
  WCHAR wide[64];
  EXPECT_EQ(wsprintfW(wide, u"%s=%d", u"x", 5), 3);
  EXPECT_EQ(std::u16string(wide), u"x=5");
}

TEST(CrtFormat, BoundedFormsTruncateAsWindowsDoes) {
  WCHAR buffer[8];
  // Filling with '#' before each call shows which cells the call wrote and whether it added a
  // terminator.
  auto fill = [&] { std::fill(std::begin(buffer), std::end(buffer), u'#'); };

  fill();
  // The count includes the terminator: 5 leaves room for "abcd" and a zero, and the lost text is
  // reported as -1.
  EXPECT_EQ(swprintf(buffer, 5, u"%s", u"abcdefgh"), -1);
  EXPECT_EQ(std::u16string(buffer), u"abcd");
  fill();
  EXPECT_EQ(swprintf(buffer, 8, u"%d", 1234), 4);
  EXPECT_EQ(std::u16string(buffer), u"1234");

  // _snwprintf: no terminating zero when the text fills the count or is cut.
  fill();
  EXPECT_EQ(_snwprintf(buffer, 4, u"%s", u"abcd"), 4);
  // Read with an explicit length because there is no terminator to stop at. The '#' in the fifth
  // cell shows that nothing was written past the count.
  EXPECT_EQ(std::u16string(buffer, 5), u"abcd#");
  fill();
  EXPECT_EQ(_snwprintf(buffer, 4, u"%s", u"abcdef"), -1);
  EXPECT_EQ(std::u16string(buffer, 5), u"abcd#");
  fill();
  EXPECT_EQ(_snwprintf(buffer, 4, u"%s", u"ab"), 2);
  EXPECT_EQ(std::u16string(buffer), u"ab");

  fill();
  // _TRUNCATE keeps what fits, here 7 characters and a zero in 8 cells, and still returns -1
  // because text was lost.
  EXPECT_EQ(_snwprintf_s(buffer, 8, _TRUNCATE, u"%s", u"abcdefghij"), -1);
  EXPECT_EQ(std::u16string(buffer), u"abcdefg");
  fill();
  EXPECT_EQ(_snwprintf_s(buffer, _TRUNCATE, u"%s", u"abc"), 3);  // the array form
  EXPECT_EQ(std::u16string(buffer), u"abc");
  fill();
  // A count below the buffer size cuts the text as well, but unlike _snwprintf this form
  // terminates it.
  EXPECT_EQ(_snwprintf_s(buffer, 8, 3, u"%s", u"abcdef"), -1);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  fill();
  // The count of 20 allows more than the 8 cells hold, so this is an overflow and not a requested
  // cut: the buffer is left as an empty string.
  EXPECT_EQ(_snwprintf_s(buffer, 8, 20, u"%s", u"abcdefghij"), -1);
  EXPECT_EQ(buffer[0], 0);

  fill();
  // The array form takes the size, 8, from the buffer's type. Text that does not fit empties the
  // buffer instead of being cut.
  EXPECT_EQ(swprintf_s(buffer, u"%s", u"too long for it"), -1);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(swprintf_s(buffer, 8, u"%d%%", 50), 3);
  EXPECT_EQ(std::u16string(buffer), u"50%");
  // Only measures: 3 + 1 + 5 = 9 characters, with no terminator counted.
  EXPECT_EQ(_scwprintf(u"%s-%d", u"abc", 12345), 9);

  char narrow[8];
  // Eight characters need nine cells with the terminator, so even this near fit fails.
  EXPECT_EQ(sprintf_s(narrow, "%s", "12345678"), -1);
  EXPECT_EQ(narrow[0], 0);
  EXPECT_EQ(_snprintf_s(narrow, _TRUNCATE, "%s", "12345678"), -1);
  EXPECT_STREQ(narrow, "1234567");
  std::fill(std::begin(narrow), std::end(narrow), '#');
  EXPECT_EQ(_snprintf(narrow, 3, "%s", "abc"), 3);
  EXPECT_EQ(std::string(narrow, 4), "abc#");
  EXPECT_EQ(snprintf(narrow, sizeof(narrow), "%s", "0123456789"), 10);  // C99: the full length
  EXPECT_STREQ(narrow, "0123456");
  EXPECT_EQ(sprintf(narrow, "%ld", -1), 2);
  EXPECT_STREQ(narrow, "-1");
}

TEST(CrtScan, ScanningHasTheWindowsMeaning) {
  ULONGLONG address = 0;
  EXPECT_EQ(swscanf(u"001B21AABBCC", u"%I64X", &address), 1);
  EXPECT_EQ(address, 0x001B21AABBCCull);
  DWORD size = 0;
  EXPECT_EQ(swscanf(u"  512", u"%u", &size), 1);
  EXPECT_EQ(size, 512u);
  // 0 means there was input but it did not match; -1, below, means the input ended before the
  // first conversion.
  EXPECT_EQ(swscanf(u"abc", u"%u", &size), 0);
  EXPECT_EQ(swscanf(u"", u"%u", &size), -1);
  LONG value = 0;
  ULONG mask = 0;
  EXPECT_EQ(swscanf(u"-7 0x00400000", u"%ld %lx", &value, &mask), 2);  // long is 32 bits
  EXPECT_EQ(value, -7);
  EXPECT_EQ(mask, 0x00400000u);
  WCHAR word[16];
  char narrow[16];
  int count = 0, consumed = 0;
  // %n stores the characters consumed so far and is not counted in the result, hence 3
  // conversions. "bus=3, " takes 7, "eth0 " brings it to 12 and "12" to 14. %hs stores narrow text
  // from wide input.
  EXPECT_EQ(swscanf(u"bus=3, eth0 12 rest", u"bus=%d, %s %hs%n", &count, word, narrow, &consumed),
            3);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::u16string(word), u"eth0");
  EXPECT_STREQ(narrow, "12");
  EXPECT_EQ(consumed, 14);
  // The star reads "value" without storing it, so only the key is counted.
  EXPECT_EQ(swscanf(u"key:value", u"%[^:]:%*s", word), 1);
  EXPECT_EQ(std::u16string(word), u"key");
  // %hd stores 16 bits, so only half of size is overwritten.
  EXPECT_EQ(sscanf("1.3.9.9", "%d.%d.%hd", &count, &value, reinterpret_cast<SHORT*>(&size)), 3);
  EXPECT_EQ(value, 3);
  // The secure form takes the buffer size as an extra argument after each %s target. Four cells
  // hold at most three characters and a terminator.
  EXPECT_EQ(sscanf_s("toolongword", "%s", narrow, 4u), 0);  // does not fit its buffer
  EXPECT_EQ(sscanf_s("ok", "%s", narrow, 4u), 1);
  EXPECT_STREQ(narrow, "ok");
}

TEST(CrtStrings, WideStringFunctions) {
  EXPECT_EQ(wcslen(u"nictherm"), 8u);
  EXPECT_EQ(wcsnlen(u"nictherm", 3), 3u);
  WCHAR buffer[8];
  EXPECT_EQ(wcscpy_s(buffer, u"install"), 0);
  // "uninstall" needs 10 cells and there are 8. On failure the earlier "install" is gone too,
  // because the target is emptied.
  EXPECT_EQ(wcscpy_s(buffer, u"uninstall"), ERANGE);
  EXPECT_EQ(buffer[0], 0);
  // With _TRUNCATE the cut text is kept and STRUNCATE reports the loss, so a nonzero result here
  // does not mean an empty buffer.
  EXPECT_EQ(wcsncpy_s(buffer, u"uninstall", _TRUNCATE), STRUNCATE);
  EXPECT_EQ(std::u16string(buffer), u"uninsta");
  EXPECT_EQ(wcsncpy_s(buffer, u"uninstall", 2), 0);
  EXPECT_EQ(std::u16string(buffer), u"un");
  EXPECT_EQ(wcscat_s(buffer, u"do"), 0);
  EXPECT_EQ(std::u16string(buffer), u"undo");
  // "undo" and "ne too" need 4 + 6 + 1 = 11 cells, more than the 8 available.
  EXPECT_EQ(wcscat_s(buffer, u"ne too"), ERANGE);

  EXPECT_EQ(_wcsicmp(u"Install", u"INSTALL"), 0);
  EXPECT_EQ(_wcsicmp(u"console", u"Uninstall"), -1);
  EXPECT_EQ(_wcsicmp(u"\u00C9T\u00C9", u"\u00E9t\u00E9"), 0);
  // Only the first 8 characters are compared, exactly the length of "-CONSOLE", so the trailing "
  // mode" does not count.
  EXPECT_EQ(_wcsnicmp(u"-CONSOLE", u"-console mode", 8), 0);
  EXPECT_GT(wcscmp(u"b", u"a"), 0);
  EXPECT_LT(wcsncmp(u"abc", u"abd", 3), 0);

  const WCHAR* path = u"C:\\Windows\\System32\\drivers";
  EXPECT_EQ(wcschr(path, u'\\'), path + 2);
  EXPECT_EQ(wcsrchr(path, u'\\'), path + 19);
  EXPECT_EQ(wcsstr(path, u"System32"), path + 11);
  EXPECT_EQ(wcsstr(path, u"system32"), nullptr);
  // The terminator counts as part of the string, so searching for zero finds the end rather than
  // returning null.
  EXPECT_EQ(wcschr(path, u'\0'), path + wcslen(path));

  WCHAR upper[] = u"ethernet \u00E4\u044F";
  // The size is in characters and includes the terminator. The text mixes Latin and Cyrillic
  // letters to show that case mapping goes beyond ASCII.
  EXPECT_EQ(_wcsupr_s(upper, sizeof(upper) / sizeof(upper[0])), 0);
  EXPECT_EQ(std::u16string(upper), u"ETHERNET \u00C4\u042F");
  EXPECT_EQ(_wcslwr_s(upper), 0);
  EXPECT_EQ(std::u16string(upper), u"ethernet \u00E4\u044F");
  EXPECT_EQ(towupper(u'\u00FF'), u'\u0178');
  EXPECT_EQ(towlower(u'A'), u'a');

  // Must be a writable array, since wcstok_s puts zeros over the separators. Passing nullptr
  // continues from the position kept in context. A run of separators counts as one, so ",," yields
  // no empty part.
  WCHAR tokens[] = u"a, b,,c";
  WCHAR* context = nullptr;
  std::vector<std::u16string> parts;
  for (WCHAR* t = wcstok_s(tokens, u", ", &context); t; t = wcstok_s(nullptr, u", ", &context))
    parts.push_back(t);
  EXPECT_EQ(parts, (std::vector<std::u16string>{u"a", u"b", u"c"}));
}

TEST(CrtStrings, NumbersOnWideText) {
  EXPECT_EQ(_wtoi(u"  -42x"), -42);
  EXPECT_EQ(_wtoi(u"nothing"), 0);
  WCHAR* end = nullptr;
  const WCHAR* hex = u"0x1Fz";
  EXPECT_EQ(wcstoul(hex, &end, 16), 0x1Fu);
  // A 0x prefix is accepted in base 16, and end stops at the first character that is not a digit,
  // the 'z' at index 4.
  EXPECT_EQ(end, hex + 4);
  // Base 0 lets the prefix decide: 0x means hexadecimal, a leading 0 octal, so 017 is 8 + 7 = 15.
  EXPECT_EQ(wcstoul(u"0x00400000", nullptr, 0), 0x00400000u);
  EXPECT_EQ(wcstoul(u"017", nullptr, 0), 15u);
  // Cleared first because a successful conversion leaves errno alone, so an old value could pass
  // for a new error.
  errno = 0;
  EXPECT_EQ(wcstoul(u"4294967296", nullptr, 10), 0xFFFFFFFFu);  // ULONG is 32 bits
  EXPECT_EQ(errno, ERANGE);
  errno = 0;
  // One below the smallest 32-bit value: the result is held at the limit and errno tells it from a
  // genuine minimum.
  EXPECT_EQ(wcstol(u"-2147483649", nullptr, 10), INT32_MIN);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(wcstol(u"7fffffff", nullptr, 16), INT32_MAX);
  EXPECT_EQ(_wcstoui64(u"FFFFFFFFFF", nullptr, 16), 0xFFFFFFFFFFull);
  const WCHAR* none = u"zz";
  EXPECT_EQ(wcstoul(none, &end, 10), 0u);
  // Without digits the result is 0 and end stays at the start, which is how a caller tells this
  // from a parsed zero.
  EXPECT_EQ(end, none);

  WCHAR buffer[16];
  EXPECT_EQ(_itow_s(-255, buffer, 10), 0);
  EXPECT_EQ(std::u16string(buffer), u"-255");
  // Only base 10 writes a minus sign; other bases show the 32-bit pattern, 0x100000000 - 255 =
  // 0xFFFFFF01.
  EXPECT_EQ(_itow_s(-255, buffer, 16), 0);
  EXPECT_EQ(std::u16string(buffer), u"ffffff01");
  EXPECT_EQ(_itow_s(12345, buffer, 4, 10), ERANGE);
  // The radix must be from 2 to 36.
  EXPECT_EQ(_itow_s(5, buffer, 16, 1), EINVAL);
  char narrow[16];
  EXPECT_EQ(_itoa_s(255, narrow, 2), 0);
  EXPECT_STREQ(narrow, "11111111");
  EXPECT_EQ(_stricmp("HWQ", "hwq"), 0);
}

TEST_F(CrtTest, FilesOfTheMachine) {
  ASSERT_EQ(_wmkdir(u"C:\\logs"), 0);
  // The directory was created as "logs" and is opened as "LOGS"; the file still lands in the first
  // one, because names are matched without regard to case.
  FILE* f = _wfopen(u"C:\\LOGS\\run.txt", u"w");
  ASSERT_NE(f, nullptr);
  fprintf(f, "%s %ld %S\n", "line", -1, u"wide");
  fputs("second\n", f);
  fclose(f);
  EXPECT_EQ(Content("C/logs/run.txt"), "line -1 wide\nsecond\n");

  // The runtime's fopen takes Windows paths relative to the current directory.
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\logs"));
  f = fopen("QJSDK.LOG", "a");
  ASSERT_NE(f, nullptr);
  fputs("-------------Opening debuglog file-------------\n", f);
  fclose(f);
  EXPECT_EQ(Content("C/logs/QJSDK.LOG"), "-------------Opening debuglog file-------------\n");
  f = nullptr;
  // The _s forms return the error code itself and leave the stream pointer null on failure.
  EXPECT_EQ(fopen_s(&f, "C:\\missing\\x.txt", "r"), ENOENT);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(_wfopen_s(&f, u"C:\\logs\\run.txt", u"rt"), 0);
  char line[64];
  ASSERT_NE(fgets(line, sizeof(line), f), nullptr);
  EXPECT_STREQ(line, "line -1 wide\n");
  fclose(f);

  struct _stat st;
  ASSERT_EQ(_wstat(u"c:\\logs\\RUN.TXT", &st), 0);
  // 13 bytes for the first line and 7 for the second; each newline was stored as a single byte.
  EXPECT_EQ(st.st_size, 20);
  EXPECT_EQ(st.st_mode & _S_IFMT, _S_IFREG);
  EXPECT_TRUE(st.st_mode & _S_IWRITE);
  ASSERT_EQ(_stat("C:\\logs", &st), 0);
  EXPECT_EQ(st.st_mode & _S_IFMT, _S_IFDIR);
  errno = 0;
  EXPECT_EQ(_wstat(u"C:\\logs\\none.txt", &st), -1);
  EXPECT_EQ(errno, ENOENT);

  EXPECT_EQ(_wrename(u"C:\\logs\\run.txt", u"C:\\logs\\old.txt"), 0);
  EXPECT_EQ(rename("C:\\logs\\QJSDK.LOG", "C:\\logs\\old.txt"), -1);  // never replaces
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(_waccess(u"C:\\logs\\old.txt", 0), 0);
  EXPECT_EQ(_wremove(u"C:\\logs\\old.txt"), 0);
  EXPECT_EQ(remove("C:\\logs\\old.txt"), -1);
  EXPECT_EQ(errno, ENOENT);
  WCHAR cwd[MAX_PATH];
  ASSERT_NE(_wgetcwd(cwd, MAX_PATH), nullptr);
  EXPECT_EQ(std::u16string(cwd), u"C:\\logs");

  // QJSDK.LOG still exists, since the rename above was refused, so the failure can only come from
  // the injected error. The Windows code is turned into the matching errno value.
  sim::FailCall("_wfopen", ERROR_ACCESS_DENIED);
  errno = 0;
  EXPECT_EQ(_wfopen(u"C:\\logs\\QJSDK.LOG", u"r"), nullptr);
  EXPECT_EQ(errno, EACCES);
}

TEST_F(CrtTest, UnicodeStreamsCarryUtf16) {
  FILE* f = _wfopen(u"C:\\unicode.txt", u"w, ccs=UTF-16LE");
  ASSERT_NE(f, nullptr);
  fwprintf(f, u"%s\u00AE %d\n", u"Orvik", 7);
  fputws(u"second line", f);
  fclose(f);
  std::string bytes = Content("C/unicode.txt");
  ASSERT_GE(bytes.size(), 4u);
  // The byte order mark FF FE comes first, then 'O' with its low byte first. The explicit length 4
  // is needed because the literal contains a zero byte.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE"
                                            "O\0",
                                            4));

  f = _wfopen(u"C:\\unicode.txt", u"r, ccs=UNICODE");
  ASSERT_NE(f, nullptr);
  WCHAR line[64];
  ASSERT_NE(fgetws(line, 64, f), nullptr);
  // The line starts at 'O': the mark is consumed on opening and not handed to the reader.
  EXPECT_EQ(std::u16string(line), u"Orvik\u00AE 7\n");
  ASSERT_NE(fgetws(line, 64, f), nullptr);
  EXPECT_EQ(std::u16string(line), u"second line");
  EXPECT_EQ(fgetws(line, 64, f), nullptr);
  fclose(f);

  // Plain streams carry UTF-8.
  f = _wfopen(u"C:\\plain.txt", u"w");
  fwprintf(f, u"caf\u00E9\r\n");
  fclose(f);
  EXPECT_EQ(Content("C/plain.txt"), "caf\xC3\xA9\r\n");
  f = _wfopen(u"C:\\plain.txt", u"r");
  ASSERT_NE(fgetws(line, 64, f), nullptr);
  // The stored bytes kept "\r\n"; reading in text mode turns the pair into a single "\n".
  EXPECT_EQ(std::u16string(line), u"caf\u00E9\n");
  fclose(f);
  EXPECT_EQ(_wfopen(u"C:\\plain.txt", u"r, ccs=EBCDIC"), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(CrtTest, EnvironmentOfTheMachine) {
  const char* root = getenv("SystemRoot");
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root, "C:\\Windows");
  EXPECT_EQ(std::u16string(_wgetenv(u"WINDIR")), u"C:\\Windows");
  EXPECT_EQ(getenv("QJ_NOT_SET"), nullptr);
  // The change must be visible to the Win32 call and to getenv alike, and lookups ignore the case
  // of the name.
  EXPECT_EQ(_putenv("QJ_DEBUG_LOG=0x00004000"), 0);
  WCHAR buffer[32];
  EXPECT_EQ(GetEnvironmentVariableW(u"QJ_DEBUG_LOG", buffer, 32), 10u);
  EXPECT_STREQ(getenv("qj_debug_log"), "0x00004000");
  WCHAR* copy = nullptr;
  size_t count = 0;
  EXPECT_EQ(_wdupenv_s(&copy, &count, u"QJ_DEBUG_LOG"), 0);
  // The count includes the terminator, 10 + 1. The copy belongs to the caller, who frees it.
  EXPECT_EQ(count, 11u);
  free(copy);
  // An empty value removes the variable instead of setting it to empty text.
  EXPECT_EQ(_wputenv(u"QJ_DEBUG_LOG="), 0);
  EXPECT_EQ(_wgetenv(u"QJ_DEBUG_LOG"), nullptr);
}

TEST_F(CrtTest, SystemRunsAProgramOfTheMachine) {
  sim::InstallFile(std::string(TEST_PROGRAM_DIR) + "/files_versioned",
                   "C:\\Windows\\System32\\versioned.exe");
  // A null command only asks whether a command interpreter is available; nonzero means yes.
  EXPECT_EQ(system(nullptr), 1);
  // The program is found in System32 from its bare name, without directory or extension, and its
  // exit code becomes the result.
  EXPECT_EQ(system("versioned C:\\sys-report.txt /exit 5"), 5);
  EXPECT_NE(Content("C/sys-report.txt").find("module=C:\\Windows\\System32\\versioned.exe"),
            std::string::npos);
  EXPECT_EQ(_wsystem(u"nosuchprogram /x"), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
