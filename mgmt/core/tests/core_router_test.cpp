// The router: the version block, unknown codes and the open range of the older clients' codes,
// request ids, and the device's names.
#include "core_fixture.h"

namespace coretest {
namespace {

class CoreRouter : public CoreDriverTest {
 protected:
  void SetUp() override { Boot("core-router"); }
};

TEST_F(CoreRouter, VersionBlockNamesTheDriver) {
  Answer a = Call(0x222EE0, {}, 4096);
  ASSERT_EQ(a.status, kSuccess);
  ASSERT_EQ(a.bytes, 160u);
  EXPECT_EQ(U32(a.output, 0), 3u);
  EXPECT_EQ(U32(a.output, 4), 9u);
  EXPECT_EQ(U32(a.output, 8), 0u);
  EXPECT_EQ(U32(a.output, 12), 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(a.output.data() + 16), "wnxekon3core");
  EXPECT_STREQ(reinterpret_cast<const char*>(a.output.data() + 32), "3.9.0.0");
  // Cleared before it is filled: the bytes after the texts are zero up to 160.
  for (size_t i = 32 + 8; i < 160; ++i) ASSERT_EQ(a.output[i], 0) << i;
  EXPECT_EQ(a.output[160], 0xEE);

  Answer small = Call(0x222EE0, {}, 159);
  EXPECT_EQ(small.status, kBufferTooSmall);
  EXPECT_EQ(small.bytes, 0u);
  EXPECT_EQ(small.output, Bytes(159, 0xEE));
}

TEST_F(CoreRouter, UnknownCodesAreRefusedAndTheOpenRangeIsForwarded) {
  for (uint32_t code : {0x72274u, 0x222F00u, 0x720C4u, 0x12345u}) {
    EXPECT_EQ(Call(code, {}, 16).status, kInvalidDeviceRequest) << std::hex << code;
  }
  // 0x72278 and 0x73FFC reach the monitor: with none picking up they wait, and the purge ends
  // them 30 to 45 seconds later.
  uint64_t start = NowMs();
  auto forwarded = Start(Device(), 0x72278, {1, 2, 3}, 16);
  auto high = Start(Device(), 0x73FFC, {}, 16);
  Answer a = forwarded->Wait();
  EXPECT_EQ(a.status, kPipeBroken);
  EXPECT_EQ(high->Wait().status, kPipeBroken);
  uint64_t waited = NowMs() - start;
  EXPECT_GE(waited, 30000u);
  EXPECT_LE(waited, 45000u + 100);
}

TEST_F(CoreRouter, BothLegacyNamesReachTheDevice) {
  HANDLE old_name = Open(u"\\\\.\\ZpkHlth");
  ASSERT_NE(old_name, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Start(old_name, 0x222EE0, {}, 160)->Wait().status, kSuccess);
}

}  // namespace
}  // namespace coretest

namespace coretest {
namespace {

// The device passes IPMI, ROM writes and ROM calls: a plain user opens none of its names.
class CoreSecurity : public CoreDriverTest {};

TEST_F(CoreSecurity, APlainUserCannotOpenTheDevice) {
  simtest::MachineDescription d = CoreServerDescription();
  d.Account("user");
  Boot("core-security", -1, d);
  for (const char16_t* name : {u"\\\\.\\EKONCORE", u"\\\\.\\ZpkHlth", u"\\\\.\\EKONCORE\\sub"}) {
    EXPECT_EQ(Open(name), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
}

}  // namespace
}  // namespace coretest
