// Constants of the 10 GbE module that a wrong value would change silently, each against the
// values the hardware documentation gives: the library MAC code of every shared-code MAC type,
// the virtual-function device ids, and the adapter capability word of every code.
#include <gtest/gtest.h>

#include <cstring>

#include "../tarvo_module.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

class ModuleConstants : public TengeRig {};

// A configuration header with the ids at their offsets (vendor 0x00, device 0x02, revision 0x08,
// subsystem vendor 0x2C, subsystem device 0x2E).
void ConstantsHeader(uint8_t* header, uint16_t vendor, uint16_t device, uint8_t revision = 1) {
  memset(header, 0, 64);
  header[0x00] = static_cast<uint8_t>(vendor);
  header[0x01] = static_cast<uint8_t>(vendor >> 8);
  header[0x02] = static_cast<uint8_t>(device);
  header[0x03] = static_cast<uint8_t>(device >> 8);
  header[0x08] = revision;
  header[0x2C] = 0x86;
  header[0x2D] = 0x80;
}

TEST_F(ModuleConstants, EverySharedCodeMacTypeHasItsLibraryCode) {
  const struct {
    uint16_t device;
    uint32_t shared_type;
    uint32_t code;
  } cases[] = {
      {0x10B6, 1, 0x30001}, {0x10FB, 2, 0x30002}, {0x10ED, 3, 0x30064}, {0x1528, 4, 0x30003},
      {0x1515, 5, 0x30064}, {0x1563, 6, 0x30004}, {0x15AD, 7, 0x30005}, {0x15C8, 8, 0x30006},
      {0x1564, 9, 0},       {0x15A8, 10, 0},      {0x15B4, 11, 0},      {0x7E57, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.device);
    uint8_t header[64];
    ConstantsHeader(header, 0x8086, c.device);
    EXPECT_EQ(_HwqTarvoGetMacTypeFromPci(header), c.code);
    EXPECT_EQ(_HwqTarvoIsDeviceSupported(header), c.code != 0);
    // Another vendor's device of the same id is never this module's.
    ConstantsHeader(header, 0x1678, c.device);
    EXPECT_EQ(_HwqTarvoGetMacTypeFromPci(header), 0u);
  }
  EXPECT_EQ(_HwqTarvoGetMacTypeFromPci(nullptr), 0u);
}

TEST_F(ModuleConstants, TheVirtualFunctionDeviceIds) {
  for (uint16_t id : {0x10ED, 0x1515, 0x152E, 0x1530})
    EXPECT_TRUE(_HwqTarvoIsVirtualDeviceId(id)) << std::hex << id;
  for (uint16_t id : {0x10EC, 0x10EE, 0x1514, 0x1516, 0x152D, 0x152F, 0x1531, 0x10FB, 0x1528})
    EXPECT_FALSE(_HwqTarvoIsVirtualDeviceId(id)) << std::hex << id;
}

TEST_F(ModuleConstants, TheCapabilityWordOfEveryCode) {
  const struct {
    uint32_t code;
    uint8_t revision;
    uint32_t word;
  } cases[] = {
      {0x30001, 1, 0x0010205D}, {0x30064, 1, 0x0010205D}, {0x30002, 1, 0x0FFFE05D},
      {0x30002, 3, 0x0FFFE05D}, {0x30002, 2, 0x7FFFE05D}, {0x30003, 1, 0x0FFFE05D},
      {0x30003, 2, 0x0FFFE05D}, {0x30004, 1, 0x5FFFE05D}, {0x30005, 1, 0x0FFFE05D},
      {0x30006, 1, 0x0FFFE05D},
  };
  HWQ_ADAPTER_HANDLE adapter = Open(hwqtest::Fill::None);
  ASSERT_NE(adapter, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.code << " rev " << int{c.revision});
    adapter->MacType = c.code;
    adapter->RevisionId = c.revision;
    adapter->Capabilities = 0xFFFFFFFF;
    EXPECT_EQ(_HwqTarvoInitializeCapabilities(adapter), HWQ_SUCCESS);
    EXPECT_EQ(adapter->Capabilities, c.word);
  }
}

}  // namespace
}  // namespace tenge
