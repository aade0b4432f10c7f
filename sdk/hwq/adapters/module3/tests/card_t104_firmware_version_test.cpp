// The T104's firmware version text from its flash: EEPROM word 0x0F bits 0-14 name a 4 KB sector;
// the flash word at sector start + 8 is a length n in words; the words at start + 2n + 10, + 12
// and + 14 hold the date (high byte, low byte), the date's third byte (low byte) and the revision
// (major high, minor low), written as "DATE:%d-%d-%d REV:%d.%d". The card's EEPROM answers word
// 0x0F; the flash words come from the test through the adapter's 16-bit flash read, so that every
// word the text is made of is one the test placed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tenge_card_rig.h"

namespace tengecard {
namespace {

std::map<uint32_t, uint16_t> g_version_flash;  // byte offset -> word
std::vector<uint32_t> g_version_reads;

HWQ_STATUS VersionFlashRead(HWQ_ADAPTER_HANDLE, uint32_t offset, uint16_t* value) {
  g_version_reads.push_back(offset);
  auto it = g_version_flash.find(offset);
  *value = it == g_version_flash.end() ? 0xEEEE : it->second;
  return HWQ_SUCCESS;
}

class CardT104FirmwareVersion : public CardTest {
 protected:
  void SetUp() override { UseCard(0x1528); }
};

TEST_F(CardT104FirmwareVersion, TheWordsFollowTheSectorAndTheLength) {
  const struct {
    uint16_t pointer;  // EEPROM word 0x0F
    uint16_t length;   // the flash word at sector start + 8
  } cases[] = {{0x8020, 0}, {0x8020, 3}, {0x0021, 0x40}, {0x803F, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.pointer << " n " << c.length);
    const uint32_t start = (c.pointer & 0x7FFFu) * 4096;
    g_version_flash.clear();
    g_version_reads.clear();
    g_version_flash[start + 8] = c.length;
    g_version_flash[start + 2 * c.length + 10] = 0x1407;
    g_version_flash[start + 2 * c.length + 12] = 0xAB11;
    g_version_flash[start + 2 * c.length + 14] = 0x0302;
    Function().Card().Nvm().Write(0x0F, c.pointer);
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    handle->Operations.ReadFlash16 = VersionFlashRead;
    char text[64] = {};
    ASSERT_EQ(HwqGetFirmwareVersion(handle, text), HWQ_SUCCESS);
    EXPECT_EQ(std::string(text), "DATE:20-7-17 REV:3.2");
    EXPECT_EQ(g_version_reads, (std::vector<uint32_t>{start + 8, start + 2 * c.length + 10,
                                                      start + 2 * c.length + 12,
                                                      start + 2 * c.length + 14}));
    Release(handle);
  }
}

}  // namespace
}  // namespace tengecard
