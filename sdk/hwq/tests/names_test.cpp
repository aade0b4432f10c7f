// Device, flash and physical-layer names: branding rows, the copy rule and buffers too small.
#include <gtest/gtest.h>

#include <cstring>

#include "hwq_test_support.h"

using namespace hwqtest;

namespace {

// Checks how the library picks a name for an adapter, a flash part or a physical layer, and how it
// copies that name into a caller's buffer. Adapter names are asked for by handle, location, ids or
// PCI header, and come from the test family's module, the generic table or the OEM board rule. The
// size argument works both ways, buffer size in and name length out, so tests set it again before
// a call that depends on it. Short buffers are wrapped in GuardedBuffer to catch stray writes.
class Names : public CoreTest {};

// A buffer with guard bytes on both sides, to see that nothing is written outside it.
struct GuardedBuffer {
  explicit GuardedBuffer(uint32_t size) : size(size) { memset(bytes, '#', sizeof(bytes)); }
  char* data() { return bytes + 16; }
  // The rear guard starts right after the size offered to the library, not at the end of the
  // array: for size 5, bytes 0 to 15 and 21 to 36 are checked. The size may be at most 256.
  bool GuardsIntact() const {
    for (int i = 0; i < 16; ++i) {
      if (bytes[i] != '#' || bytes[16 + size + i] != '#') return false;
    }
    return true;
  }
  uint32_t size;
  char bytes[16 + 256 + 16];
};

// 0xFFFF in an id column and 0xFF in the revision column match anything, so the last row catches
// ids that fit no other.
const HWQ_BRANDING_ROW kTable[] = {
    {0x8086, 0x1000, 0xFFFF, 0xFFFF, 0x02, 0, "Revision Two", ""},
    {0x8086, 0x1000, 0x1028, 0xFFFF, 0xFF, 0, "Subsystem Vendor", ""},
    {0x8086, 0x1000, 0xFFFF, 0xFFFF, 0xFF, 0, "Any Revision", ""},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, 0, "Unknown Device", ""},
};

TEST_F(Names, BrandingRowsMatchIdsWithWildcards) {
  struct Case {
    HWQ_PCI_IDS ids;
    const char* name;
  };
  // Subsystem vendor 0x1028 with revision 3 fits the second, third and last rows and gets the
  // second, the most specific; with subsystem vendor 0x8086 the same revision falls to the third.
  const Case cases[] = {
      {{0x8086, 0x1000, 0x8086, 0x0001, 2}, "Revision Two"},
      {{0x8086, 0x1000, 0x8086, 0x0001, 3}, "Any Revision"},
      {{0x8086, 0x1000, 0x1028, 0x0001, 3}, "Subsystem Vendor"},
      {{0x8086, 0x2000, 0x8086, 0x0001, 2}, "Unknown Device"},
  };
  for (const Case& c : cases) {
    uint32_t length = 0;
    EXPECT_STREQ(_HwqFindBrandingName(&c.ids, &length, kTable, 4), c.name);
    EXPECT_EQ(length, strlen(c.name));
  }
}

TEST_F(Names, TheCopyRuleCutsTheNameTerminatesItAndReportsItsLength) {
  // The test family names the test function "Twenty Char Adapter!" (20 characters).
  const HWQ_PCI_IDS ids = {kTestVendor, kTestDevice, 0x8086, 0x0001, 1};
  struct Case {
    uint32_t size;
    HWQ_STATUS status;
    const char* text;
  };
  // The copy keeps a byte for the terminator, but the status goes by the 20 characters alone. Size
  // 21 holds the whole name, size 20 loses its last character and still succeeds, and size 5 keeps
  // four characters and reports the lack of space.
  const Case cases[] = {
      {64, HWQ_SUCCESS, "Twenty Char Adapter!"}, {21, HWQ_SUCCESS, "Twenty Char Adapter!"},
      {20, HWQ_SUCCESS, "Twenty Char Adapter"},  // exactly the name: cut by one, still 0
      {5, HWQ_NOT_ENOUGH_SPACE, "Twen"},         {1, HWQ_NOT_ENOUGH_SPACE, ""},
      {0, HWQ_NOT_ENOUGH_SPACE, nullptr},  // nothing is written at all
  };
  for (const Case& c : cases) {
    GuardedBuffer buffer(c.size);
    uint32_t size = c.size;
    EXPECT_EQ(_HwqModuleGetAdapterNameByIds(&ids, buffer.data(), &size, kTestSlot), c.status)
        << "size " << c.size;
    // The full length comes back even when the text was cut or nothing was written.
    EXPECT_EQ(size, 20u);
    EXPECT_TRUE(buffer.GuardsIntact()) << "size " << c.size;
    // A zero-size buffer gets no terminator and cannot be read as a string; its rear guard starts
    // at data() and shows it was left alone.
    if (c.text != nullptr) {
      EXPECT_STREQ(buffer.data(), c.text);
    }
  }
}

TEST_F(Names, AnAdapterIsNamedByItsModuleThroughItsLocation) {
  HWQ_ADAPTER_HANDLE adapter = Open(Fill::None);
  char name[64];
  uint32_t size = sizeof(name);
  EXPECT_EQ(HwqGetAdapterName(adapter, name, &size), HWQ_SUCCESS);
  EXPECT_STREQ(name, "Twenty Char Adapter!");
  const HWQ_DEVICE_LOCATION partial = Location(kTestAddress, false);
  // The first call left 20 in size; offered again as the buffer size, it would cut the final "!"
  // from the name.
  size = sizeof(name);
  EXPECT_EQ(HwqGetAdapterNameByLocation(&partial, name, &size), HWQ_SUCCESS);
  EXPECT_STREQ(name, "Twenty Char Adapter!");

  HWQ_ADAPTER_STRUCTURE stranger = {};
  EXPECT_EQ(HwqGetAdapterName(&stranger, name, &size), HWQ_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(HwqGetAdapterName(adapter, nullptr, &size), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqGetAdapterNameByLocation(nullptr, name, &size), HWQ_INVALID_PARAMETER);
}

TEST_F(Names, DevicesNoModuleSupportsComeFromTheGenericTable) {
  AddFunction(HwqMakePciAddress(0, 7, 0, 0), 0x8086, 0x0439);
  AddFunction(HwqMakePciAddress(0, 8, 0, 0), 0x1678, 0x5678);  // the other maker's
  char name[64];
  uint32_t size = sizeof(name);
  HWQ_DEVICE_LOCATION known = Location(HwqMakePciAddress(0, 7, 0, 0));
  EXPECT_EQ(HwqGetAdapterNameByLocation(&known, name, &size), HWQ_SUCCESS);
  EXPECT_STREQ(name, "Orvik Network Connection (legacy)");
  size = sizeof(name);
  HWQ_DEVICE_LOCATION unknown = Location(HwqMakePciAddress(0, 8, 0, 0), false);
  EXPECT_EQ(HwqGetAdapterNameByLocation(&unknown, name, &size), HWQ_SUCCESS);
  EXPECT_STREQ(name, "Unknown Device");

  // By ids, a name that fits answers 1: no module knows the device.
  const HWQ_PCI_IDS ids = {0x1678, 0x5678, 0, 0, 0};
  size = sizeof(name);
  EXPECT_EQ(HwqGetAdapterNameByIds(&ids, name, &size), HWQ_INVALID_PARAMETER);
  EXPECT_STREQ(name, "Unknown Device");
  // Too small a buffer outranks the answer for an unknown device.
  size = 4;
  EXPECT_EQ(HwqGetAdapterNameByIds(&ids, name, &size), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(size, 14u);
}

TEST_F(Names, ANameByPciHeaderFindsTheDeviceFirst) {
  PCI_DEVICE header = TestFunctionHeader();
  char name[64];
  uint32_t size = sizeof(name);
  EXPECT_EQ(HwqGetAdapterNameByPciDevice(&header, name, &size), HWQ_SUCCESS);
  EXPECT_STREQ(name, "Twenty Char Adapter!");
  // No function present has this id, so the call fails at the device search instead of falling
  // back to "Unknown Device".
  header.DeviceId = 0x9999;
  EXPECT_EQ(HwqGetAdapterNameByPciDevice(&header, name, &size), HWQ_NOT_A_VALID_PCI_SLOT);
}

TEST_F(Names, TheOemBoardGetsItsBoardNameUnlessItsEepromSaysOtherwise) {
  // The OEM board's ids: the record is given them after the open.
  HWQ_ADAPTER_HANDLE adapter = Open(Fill::None, HWQ_INIT_OEM_BOARD_NAME);
  adapter->DeviceId = 0x107B;
  adapter->SubsystemVendorId = 0x1028;
  adapter->SubsystemId = 0x018A;
  char name[80];
  uint32_t size = sizeof(name);
  // Without an EEPROM slot the read fails, which counts as the bit being clear.
  EXPECT_EQ(HwqGetAdapterName(adapter, name, &size), HWQ_SUCCESS);
  EXPECT_STREQ(name, "Orvik Gigabit Server Adapter for OEM Platforms");
  EXPECT_EQ(size, strlen(name));

  GuardedBuffer small(10);
  size = 10;
  EXPECT_EQ(HwqGetAdapterName(adapter, small.data(), &size), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_STREQ(small.data(), "Orvik Gig");
  EXPECT_TRUE(small.GuardsIntact());

  // With bit 11 of word 3 set, the library passes over the board name and uses the module's.
  adapter->Operations.ReadEeprom16 = [](HWQ_ADAPTER_HANDLE, uint32_t word, uint16_t* value) {
    *value = word == 3 ? 0x0800 : 0;
    return HWQ_SUCCESS;
  };
  size = sizeof(name);
  EXPECT_EQ(HwqGetAdapterName(adapter, name, &size), HWQ_SUCCESS);
  EXPECT_STREQ(name, "Twenty Char Adapter!");
}

TEST_F(Names, FlashNamesComeFromTheSlotThePartInformationOrThePartTable) {
  HWQ_ADAPTER_HANDLE adapter = Open(Fill::None);
  char name[64];
  uint32_t size = sizeof(name);
  adapter->FlashInfo.FlashId = 0xFFFF;
  EXPECT_EQ(HwqGetFlashName(adapter, name, &size), HWQ_FLASH_DOES_NOT_EXIST);
  EXPECT_STREQ(name, "No FLASH");

  adapter->FlashInfo.FlashId = 0xEF40;
  size = sizeof(name);
  EXPECT_EQ(HwqGetFlashName(adapter, name, &size), HWQ_SUCCESS);
  EXPECT_STREQ(name, "Winbond W25Q Family");
  EXPECT_EQ(size, strlen("Winbond W25Q Family"));

  adapter->FlashInfo.FlashId = 0x1234;  // not in the part table: the generic row
  size = sizeof(name);
  EXPECT_EQ(HwqGetFlashName(adapter, name, &size), HWQ_SUCCESS);
  EXPECT_STREQ(name, "Generic JEDEC Flash");

  // From here the part information names the flash, ahead of the generic row that id 0x1234 would
  // give.
  adapter->FlashInfo.InformationSet = 1;
  adapter->FlashInfo.PartInfo.Name = "Detected Part";
  GuardedBuffer small(5);
  size = 5;
  // A cut flash name is still a success, unlike an adapter name this short; the caller notices by
  // comparing the returned 13 with the 5 it offered.
  EXPECT_EQ(HwqGetFlashName(adapter, small.data(), &size), HWQ_SUCCESS);
  EXPECT_STREQ(small.data(), "Dete");
  EXPECT_EQ(size, strlen("Detected Part"));
  EXPECT_TRUE(small.GuardsIntact());

  // A family that reports an unknown id names it by number.
  adapter->Operations.GetFlashId = [](HWQ_ADAPTER_HANDLE, uint16_t* id) {
    *id = 0xAB;
    // This status reaches the caller, and the slot's id wins over the part information still set
    // above.
    return HWQ_FLASH_ID_UNKNOWN;
  };
  // Room for eleven characters and a terminator, so the cut falls inside the four hex digits 00AB.
  GuardedBuffer unknown(12);
  size = 12;
  EXPECT_EQ(HwqGetFlashName(adapter, unknown.data(), &size), HWQ_FLASH_ID_UNKNOWN);
  EXPECT_STREQ(unknown.data(), "Unknown [00");
  EXPECT_TRUE(unknown.GuardsIntact());
  size = sizeof(name);
  EXPECT_EQ(HwqGetFlashName(adapter, name, &size), HWQ_FLASH_ID_UNKNOWN);
  EXPECT_STREQ(name, "Unknown [00AB]");
}

TEST_F(Names, FlashIdsThatMeanNoFlash) {
  for (uint16_t id : {0x0000, 0x9090, 0x9292, 0xE700, 0xFFFF}) {
    // Starts non-null so that the check below shows the lookup clearing it.
    const char* name = "untouched";
    EXPECT_EQ(HwqLookupFlashName(static_cast<uint16_t>(id), &name), HWQ_FLASH_DOES_NOT_EXIST);
    EXPECT_EQ(name, nullptr);
  }
  const char* name = nullptr;
  EXPECT_EQ(HwqLookupFlashName(0xEF40, &name), HWQ_SUCCESS);
  EXPECT_STREQ(name, "Winbond W25Q Family");
}

TEST_F(Names, PhysicalLayerNames) {
  HWQ_ADAPTER_HANDLE adapter = Open(Fill::None);
  // Static, because a lambda stored as an operation slot cannot capture a local variable.
  static uint32_t layers;
  adapter->Operations.GetSupportedPhysicalLayer = [](HWQ_ADAPTER_HANDLE, uint32_t* value) {
    *value = layers;
    return HWQ_SUCCESS;
  };
  struct Case {
    uint32_t layers;
    const char* name;
  };
  // Named bits are joined with " / ": 0x3 gives two names, and 0xA80, which is bits 7, 9 and 11,
  // gives three. An empty mask is "Unknown", while a mask whose bits have no name, such as 0x0C,
  // is "None".
  const Case cases[] = {
      {0, "Unknown"},
      {0x3, "10GBase-T / 1000Base-T"},
      {0x0C, "None"},
      {0xA80, "10GBase-KR / 10GBase-KX4 / 1000Base-KX"},
      {0x1000000, "40GBase-XLPPI"},
      {0x80000000, "None"},
  };
  for (const Case& c : cases) {
    layers = c.layers;
    char name[64];
    uint32_t size = sizeof(name);
    EXPECT_EQ(HwqGetPhysicalLayerName(adapter, name, &size), HWQ_SUCCESS);
    EXPECT_STREQ(name, c.name) << std::hex << c.layers;
  }
  // Bit 1 alone is 1000Base-T, cut here to three characters and a terminator, again with success.
  layers = 0x2;
  GuardedBuffer small(4);
  uint32_t size = 4;
  EXPECT_EQ(HwqGetPhysicalLayerName(adapter, small.data(), &size), HWQ_SUCCESS);
  EXPECT_STREQ(small.data(), "100");
  EXPECT_TRUE(small.GuardsIntact());
}

}  // namespace
