// The kernel's bounded string routines: the log text a driver formats at a bug check (32-bit
// %lX beside 64-bit pointers), the other conversions drivers write, and what a buffer that is too
// small or has no room at all gets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ntstrsafe.h"

namespace {

// %p is expected to print sixteen uppercase digits without a prefix, so the "0x" in the text comes
// from the format string. A null pointer prints as sixteen zeros, not as a word.
TEST(KernelStrSafe, BugCheckTextHasThirtyTwoBitCodeAndSixteenDigitPointers) {
  char text[228];
  ULONG code = 0x9F;
  EXPECT_EQ(RtlStringCbPrintfA(
                text, sizeof text, "Windows bug check, STOP: 0x%08lX (0x%p, 0x%p, 0x%p, 0x%p)",
                code, reinterpret_cast<PVOID>(3), reinterpret_cast<PVOID>(0xFFFFA00012345678ull),
                nullptr, reinterpret_cast<PVOID>(0x10)),
            STATUS_SUCCESS);
  EXPECT_STREQ(text,
               "Windows bug check, STOP: 0x0000009F (0x0000000000000003, 0xFFFFA00012345678, "
               "0x0000000000000000, 0x0000000000000010)");
}

TEST(KernelStrSafe, ConversionsDriversWrite) {
  char text[64];
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"EKONCORE");
  // Each `got` prints into the shared `text`; the comma operator drops the status and yields the
  // buffer. The std::string copies it before the next row prints over it, so a plain char pointer
  // here would make the rows compare the last text.
  struct Case {
    std::string got, expected;
  } cases[] = {
      {(RtlStringCbPrintfA(text, sizeof text, "%d|%5d|%-4d|", -7, 42, 3), text), "-7|   42|3   |"},
      {(RtlStringCbPrintfA(text, sizeof text, "%lu %lx %lX", 4000000000u, 0xABCDu, 0xABCDu), text),
       "4000000000 abcd ABCD"},
      {(RtlStringCbPrintfA(text, sizeof text, "%I64X %llu", 0x123456789ABull, 1ull << 40), text),
       "123456789AB 1099511627776"},
      {(RtlStringCbPrintfA(text, sizeof text, "%02x:%04X", 5u, 0xBEu), text), "05:00BE"},
      {(RtlStringCbPrintfA(text, sizeof text, "%s/%ws/%wZ/%c%%", "a", u"b", &name, 'z'), text),
       "a/b/EKONCORE/z%"},
      {(RtlStringCbPrintfA(text, sizeof text, "[%.3s]", "abcdef"), text), "[abc]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(KernelStrSafe, TooSmallBuffersAreCutAndTerminated) {
  char text[8];
  // The fill leaves no zero byte behind, so the terminator found after the cut must come from the
  // routine.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(RtlStringCbPrintfA(text, sizeof text, "%s", "Windows bug check"),
            STATUS_BUFFER_OVERFLOW);
  EXPECT_STREQ(text, "Windows");
  // With zero bytes there is no room even for a terminator, so this is a bad parameter, not an
  // overflow.
  EXPECT_EQ(RtlStringCbPrintfA(text, 0, "%s", "x"), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(RtlStringCbCopyA(text, sizeof text, "0123456789"), STATUS_BUFFER_OVERFLOW);
  EXPECT_STREQ(text, "0123456");
  EXPECT_EQ(RtlStringCbCopyA(text, sizeof text, "ab"), STATUS_SUCCESS);
  // "ab" and "cdefgh" make eight characters; seven fit beside the terminator, which leaves
  // "abcdefg".
  EXPECT_EQ(RtlStringCbCatA(text, sizeof text, "cdefgh"), STATUS_BUFFER_OVERFLOW);
  EXPECT_STREQ(text, "abcdefg");
  size_t length = 99;
  EXPECT_EQ(RtlStringCbLengthA(text, sizeof text, &length), STATUS_SUCCESS);
  EXPECT_EQ(length, 7u);
  char unterminated[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(RtlStringCbLengthA(unterminated, sizeof unterminated, &length),
            STATUS_INVALID_PARAMETER);
  // Sizes and lengths are in bytes for wide text too: eight bytes hold "abc" and its terminator,
  // and the length is 6, not 3.
  WCHAR wide[4];
  EXPECT_EQ(RtlStringCbCopyW(wide, sizeof wide, u"abcdef"), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(std::u16string(wide), u"abc");
  EXPECT_EQ(RtlStringCbLengthW(wide, sizeof wide, &length), STATUS_SUCCESS);
  EXPECT_EQ(length, 6u);
}

}  // namespace
