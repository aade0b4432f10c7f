// The driver's entry and its one-time installation, seen as the engine sees them: the enable
// record filled as far as its size reaches, the gate on "User.EnableMultiDesktop", a failing
// settings request, and the mode list's sizes.
#include <dlfcn.h>

#include "display_test_fixture.h"

namespace {

using displaytest::DisplayDriverTest;

// The driver image loaded on its own, with its 30 functions by DDI index.
class RawImage {
 public:
  // A failed load and a failed symbol lookup both leave enable_ null, so a test needs only that
  // one check before calling it.
  RawImage() {
    module_ = dlopen(displaytest::kDisplayDriver.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) return;
    enable_ = reinterpret_cast<BOOL (*)(ULONG, ULONG, DRVENABLEDATA*)>(
        dlsym(module_, "DrvEnableDriver"));
  }
  // The table and function pointers obtained through enable_ belong to the loaded image, so they
  // may be used only while this object lives. The tests declare it first, which destroys it last.
  ~RawImage() {
    if (module_ != nullptr) dlclose(module_);
  }
  BOOL (*enable_)(ULONG, ULONG, DRVENABLEDATA*) = nullptr;
  void* module_ = nullptr;
};

TEST_F(DisplayDriverTest, EnableRecordIsFilledAsFarAsItsSizeReaches) {
  RawImage image;
  ASSERT_NE(image.enable_, nullptr);
  // Each size is set against the fields it covers whole: 4 bytes hold the version, 8 add the
  // count, and 16 add the 8-byte table pointer. Size 24 is larger than the record and size 0
  // covers nothing.
  struct Case {
    ULONG size;
    bool version, count, table;
  } const cases[] = {{4, true, false, false}, {8, true, true, false}, {16, true, true, true},
                     {24, true, true, true}, {0, false, false, false}};
  for (const Case& c : cases) {
    // The filler values show an untouched field apart from a written one. With size 4, for
    // example, c must still read 0xBBBBBBBB.
    DRVENABLEDATA data{0xAAAAAAAA, 0xBBBBBBBB, nullptr};
    EXPECT_TRUE(image.enable_(0x20000, c.size, &data)) << c.size;
    EXPECT_EQ(data.iDriverVersion, c.version ? 0x30000u : 0xAAAAAAAAu) << c.size;
    EXPECT_EQ(data.c, c.count ? 30u : 0xBBBBBBBBu) << c.size;
    EXPECT_EQ(data.pdrvfn != nullptr, c.table) << c.size;
  }
  DRVENABLEDATA data{};
  ASSERT_TRUE(image.enable_(0, sizeof data, &data));
  // The order counts as well as the set: ModeListCountsWholeRecordsOnly takes its function from
  // entry 0, which must be index 41.
  const ULONG order[30] = {41, 0, 8, 1, 2, 3, 4, 5, 30, 29, 13, 22, 23, 14, 12,
                           10, 11, 43, 24, 19, 18, 74, 68, 31, 20, 7, 67, 87, 88, 71};
  for (ULONG i = 0; i < 30; ++i) {
    EXPECT_EQ(data.pdrvfn[i].iFunc, order[i]) << i;
    EXPECT_NE(data.pdrvfn[i].pfn, nullptr) << i;
  }
}

TEST_F(DisplayDriverTest, MultiDesktopSettingKeepsTheDriverInertUntilItIsZero) {
  extension_->Settings.Value[127] = 1;
  auto* host = Load();
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(host->Modes().empty());
  EXPECT_FALSE(host->EnableDevice(Mode(640, 480, 32, 60)));
  EXPECT_TRUE(host->Modes().empty()) << "asked again, still refused";
  // The earlier refusals must not be remembered, so the next mode query has to read the setting
  // again.
  extension_->Settings.Value[127] = 0;
  EXPECT_FALSE(host->Modes().empty()) << "a later call with the setting 0 installs";
  ASSERT_TRUE(host->EnableDevice(Mode(640, 480, 32, 60)));
  // Once installed the setting is not asked again.
  extension_->Settings.Value[127] = 1;
  EXPECT_FALSE(host->Modes().empty());
}

TEST_F(DisplayDriverTest, FailingSettingsRequestInstallsTheDriver) {
  auto* host = Load();
  ASSERT_NE(host, nullptr);
  // The setting would keep the driver inert if it were read, so a non-empty mode list proves that
  // the failed request counts as permission.
  extension_->Settings.Value[127] = 1;
  // The settings request is the first request the driver sends.
  sim::FailCall("EngDeviceIoControl", static_cast<uint32_t>(STATUS_UNSUCCESSFUL), 1);
  EXPECT_FALSE(host->Modes().empty());
  ASSERT_TRUE(host->EnableDevice(Mode(640, 480, 32, 60)));
  ASSERT_TRUE(host->EnableSurface());
}

TEST_F(DisplayDriverTest, ModeListCountsWholeRecordsOnly) {
  RawImage image;
  DRVENABLEDATA data{};
  ASSERT_TRUE(image.enable_(0, sizeof data, &data));
  // Calling the table's function directly, without the host, exposes the byte sizes it takes and
  // returns.
  auto get_modes = reinterpret_cast<ULONG (*)(HANDLE, ULONG, DEVMODEW*)>(
      reinterpret_cast<void (*)()>(data.pdrvfn[0].pfn));
  ASSERT_EQ(data.pdrvfn[0].iFunc, 41u);
  std::u16string name = u"\\Device\\Video0";
  // Both lengths are in bytes without a terminator: 14 characters give 28.
  UNICODE_STRING u{static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2),
                   name.data()};
  PFILE_OBJECT file = nullptr;
  PDEVICE_OBJECT device = nullptr;
  ASSERT_TRUE(NT_SUCCESS(IoGetDeviceObjectPointer(&u, 0, &file, &device)));
  // Size 0 with a null buffer asks for the bytes needed.
  const ULONG needed = get_modes(device, 0, nullptr);
  ASSERT_GT(needed, 0u);
  EXPECT_EQ(needed % 236, 0u) << "236 bytes a mode: the record and 16 bytes of driver data";
  // The 300 spare bytes keep their 0xEE filler unless the driver writes past the list.
  std::vector<uint8_t> buffer(needed + 300, 0xEE);
  // 235 is one byte short of a single record.
  EXPECT_EQ(get_modes(device, 235, reinterpret_cast<DEVMODEW*>(buffer.data())), 0u);
  EXPECT_EQ(buffer[0], 0xEE) << "nothing written";
  ASSERT_EQ(get_modes(device, needed, reinterpret_cast<DEVMODEW*>(buffer.data())), needed);
  for (ULONG at = 0; at < needed; at += 236) {
    const auto* m = reinterpret_cast<const DEVMODEW*>(buffer.data() + at);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(m->dmDeviceName)), u"V310rkd");
    EXPECT_EQ(m->dmSize, 220);
    EXPECT_EQ(m->dmDriverExtra, 16);
    EXPECT_EQ(m->dmSpecVersion, 0x401);
    EXPECT_EQ(m->dmFields, 0x7C0000u);
    EXPECT_TRUE(m->dmBitsPerPel == 8 || m->dmBitsPerPel == 15 || m->dmBitsPerPel == 16 ||
                m->dmBitsPerPel == 24 || m->dmBitsPerPel == 32)
        << m->dmBitsPerPel;
    // Offset 76 follows the 64-byte name, four 16-bit fields and the 32-bit dmFields.
    int16_t orientation;
    std::memcpy(&orientation, buffer.data() + at + 76, 2);
    EXPECT_EQ(orientation, 2) << "no rotated mode is offered";
  }
  EXPECT_EQ(buffer[needed], 0xEE);
  // The reference is released only after the last call that uses device.
  ObDereferenceObject(file);
}

}  // namespace
