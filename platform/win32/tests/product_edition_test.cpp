// What the installers learn about the system's release and edition: GetProductInfo, the R2
// metric, the release text in the registry and the system folder's kernel32.dll with its
// exports.
#include <gtest/gtest.h>

#include <string>

#include "sim/machine/faults.h"
#include "sim/testing/machine_folder.h"
#include <windows.h>

namespace {

class ProductEdition : public ::testing::Test {
 protected:
  // Builds a new description on each call, so no line from an earlier case carries over into the
  // next. The table tests rely on this to run several machines in one test.
  void Use(const simtest::DescriptionLines& lines) {
    simtest::MachineDescription d;
    d.Set(lines);
    folder_.Open("product-edition", d);
  }
  simtest::MachineFolder folder_;
};

TEST_F(ProductEdition, ProductTypesAndR2Metric) {
  struct Case {
    simtest::DescriptionLines lines;
    DWORD product;
    int r2;
  };
  // The third and fourth rows give product_info in decimal and in hexadecimal; both must parse,
  // and the value given replaces the one that follows from product_type.
  const Case cases[] = {
      {{}, 0x00000007, 0},                             // server: standard
      {{{"os", "product_type", "1"}}, 0x00000030, 0},  // workstation: professional
      {{{"os", "product_info", "8"}, {"os", "server_r2", "1"}}, 0x00000008, 1},
      {{{"os", "product_info", "0x0C"}}, 0x0000000C, 0},
  };
  for (const Case& c : cases) {
    Use(c.lines);
    // A starting value that no row expects, so a call that succeeds without writing its output is
    // caught.
    DWORD product = 0xDEAD;
    ASSERT_TRUE(GetProductInfo(6, 3, 0, 0, &product));
    EXPECT_EQ(product, c.product);
    EXPECT_EQ(GetSystemMetrics(89), c.r2);
  }
  // Filled again before the refused call: reading 0 afterwards shows that a failure clears the
  // output and does not leave it untouched.
  DWORD product = 0xDEAD;
  EXPECT_FALSE(GetProductInfo(5, 2, 2, 0, &product));  // before 6.0 nothing is known
  EXPECT_EQ(product, 0u);
  EXPECT_FALSE(GetProductInfo(6, 3, 0, 0, nullptr));
}

TEST_F(ProductEdition, ReleaseTextInTheRegistry) {
  struct Case {
    simtest::DescriptionLines lines;
    const char16_t* text;
  };
  // In the last row minor 2 alone would suggest 6.2, but the registry line sets the value itself,
  // so the explicit text wins.
  const Case cases[] = {
      {{}, u"6.3"},
      {{{"os", "major", "6"}, {"os", "minor", "1"}}, u"6.1"},
      {{{"os", "major", "10"}, {"os", "minor", "0"}}, u"6.3"},  // kept for older programs
      {{{"os", "major", "6"},
        {"os", "minor", "2"},
        {"registry HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion",
         "sz:6.3"}},
       u"6.3"},
  };
  for (const Case& c : cases) {
    Use(c.lines);
    WCHAR text[16] = {0};
    // Counted in bytes: 16 characters give 32, while "6.3" with its terminator needs 8.
    DWORD size = sizeof text;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                           u"CurrentVersion", RRF_RT_REG_SZ, nullptr, text, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text), c.text);
  }
}

TEST_F(ProductEdition, SystemKernel32AndItsExports) {
  Use({{"os", "architecture", "6"}});
  HMODULE kernel32 = LoadLibraryW(u"C:\\Windows\\System32\\KERNEL32.dll");
  ASSERT_NE(kernel32, nullptr);
  typedef void (*NativeInfo)(LPSYSTEM_INFO);
  // The cast goes through void* because a direct cast between unlike function pointer types can
  // draw a compiler warning.
  auto native = reinterpret_cast<NativeInfo>(
      reinterpret_cast<void*>(GetProcAddress(kernel32, "GetNativeSystemInfo")));
  ASSERT_NE(native, nullptr);
  SYSTEM_INFO info = {};
  native(&info);
  EXPECT_EQ(info.wProcessorArchitecture, 6);
  EXPECT_NE(GetProcAddress(kernel32, "GetProductInfo"), nullptr);
  EXPECT_EQ(GetProcAddress(kernel32, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(kernel32));
  // Only the system folder holds it.
  EXPECT_EQ(LoadLibraryW(u"C:\\Temp\\kernel32.dll"), nullptr);

  // Opens a second machine that lists kernel32.dll as absent. The path that loaded above must now
  // fail, and with the module error, not the export error.
  Use({{"system modules", "absent", "user32.dll, kernel32.dll"}});
  EXPECT_EQ(LoadLibraryW(u"C:\\Windows\\System32\\kernel32.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
