#include <gtest/gtest.h>

#include <windows.h>

#include "winplat/strings.h"

TEST(Handles, ClosingAnUnknownHandleFailsWithInvalidHandle) {
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7ffc))));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Text, Utf16RoundTripsThroughUtf8) {
  const std::u16string text = WSTR("Orvik\u00AE \u00E9t\u00E9 \U0001F600");
  EXPECT_EQ(winplat::ToUtf16(winplat::ToUtf8(text)), text);
  EXPECT_TRUE(winplat::EqualsNoCase(WSTR("NicTherm"), WSTR("NICTHERM")));
  EXPECT_FALSE(winplat::EqualsNoCase(WSTR("nictherm"), WSTR("nictherm2")));
}
