// The 10 GbE shared code's EEPROM parsers over an NVM image: the part-number block (string and
// number), the NVM version words, the module initialisation sequence list, the checksum walk
// over the pointed sections (generic and T104 forms), and protected blocks listed from a table,
// saved and merged into a new image (generic rows and the T104 rows).
//
// Input: a MAC-type byte, an SFP-type byte, a type-mask byte, a word count (2), four 10-byte
// table rows {word address (2), type bit (1), pointer (1), offset (2), length (2), write mask
// (2)}, then the image's words (little-endian).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_eeprom.h"
#include "tarvo_t104.h"

namespace {

std::vector<uint16_t>* g_tenge_words = nullptr;

int32_t TengeRead(tarvo_hw* hw, uint16_t offset, uint16_t* data) {
  if (offset >= hw->eeprom.word_size || offset >= g_tenge_words->size()) return TARVO_ERR_EEPROM;
  *data = (*g_tenge_words)[offset];
  return TARVO_SUCCESS;
}

int32_t TengeReadBuffer(tarvo_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  for (uint16_t i = 0; i < words; ++i)
    if (TengeRead(hw, static_cast<uint16_t>(offset + i), &data[i]) != TARVO_SUCCESS)
      return TARVO_ERR_EEPROM;
  return TARVO_SUCCESS;
}

int32_t TengeWrite(tarvo_hw* hw, uint16_t offset, uint16_t data) {
  if (offset >= hw->eeprom.word_size || offset >= g_tenge_words->size()) return TARVO_ERR_EEPROM;
  (*g_tenge_words)[offset] = data;
  return TARVO_SUCCESS;
}

int32_t TengeWriteBuffer(tarvo_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  for (uint16_t i = 0; i < words; ++i)
    if (TengeWrite(hw, static_cast<uint16_t>(offset + i), data[i]) != TARVO_SUCCESS)
      return TARVO_ERR_EEPROM;
  return TARVO_SUCCESS;
}

const tarvo_mac_type kTengeTypes[] = {tarvo_mac_t101, tarvo_mac_t102, tarvo_mac_t104,
                                      tarvo_mac_t106};

void TengeProtectedBlocks(tarvo_hw* hw, const tarvo_protected_block* table, uint16_t rows,
                          uint32_t type_mask, std::vector<uint16_t>& image) {
  const uint32_t words = static_cast<uint32_t>(image.size());
  uint16_t count = 0;
  if (tarvo_get_protected_blocks_from_table(hw, table, rows, nullptr, &count, type_mask,
                                            image.data(), words) != TARVO_SUCCESS ||
      count > rows)
    return;
  tarvo_protected_block blocks[8];
  if (tarvo_get_protected_blocks_from_table(hw, table, rows, blocks, &count, type_mask,
                                            image.data(), words) != TARVO_SUCCESS)
    return;
  std::vector<std::vector<uint16_t>> saved(count);
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t length = 0;
    if (blocks[i].length == 0 && tarvo_get_protected_block_size_generic(
                                     hw, &blocks[i], image.data(), words) != TARVO_SUCCESS)
      return;
    length = static_cast<uint16_t>(blocks[i].length);
    saved[i].assign(length + 1u, 0);
    blocks[i].data = saved[i].data();
  }
  if (tarvo_read_protected_blocks_generic(hw, blocks, count, nullptr, 0) != TARVO_SUCCESS) return;
  std::vector<uint16_t> fresh(image);
  (void)tarvo_write_protected_blocks_generic(hw, blocks, count, fresh.data(), words);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::PlainMachine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in(data, size);
  const uint8_t type = in.U8();
  const uint8_t sfp = in.U8();
  const uint32_t type_mask = in.U8();
  const uint16_t declared = in.U16();
  tarvo_protected_block table[4];
  for (tarvo_protected_block& row : table) {
    row = {};
    row.word_address = in.U16();
    row.block_type = 1u << (in.U8() & 7);
    row.pointer = (in.U8() & 1) != 0;
    row.offset = in.U16();
    row.length = in.U16() & 0x3FF;
    row.write_mask = in.U16();
  }
  std::vector<uint16_t> image(in.Remaining() / 2);
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<uint16_t>(in.Rest()[2 * i] | in.Rest()[2 * i + 1] << 8);
  if (image.size() > 0x8000) image.resize(0x8000);
  std::vector<uint16_t> nvm(image);
  g_tenge_words = &nvm;

  tarvo_hw hw;
  std::memset(&hw, 0, sizeof(hw));
  hw.mac.type = kTengeTypes[type % (sizeof(kTengeTypes) / sizeof(kTengeTypes[0]))];
  hw.device_id = (type & 0x80) ? 0x10E1 : 0x10FB;
  hw.phy.sfp_type = (sfp == 0xFF) ? TARVO_SFP_TYPE_NOT_KNOWN : sfp;
  hw.eeprom.ops.read = TengeRead;
  hw.eeprom.ops.read_buffer = TengeReadBuffer;
  hw.eeprom.ops.write = TengeWrite;
  hw.eeprom.ops.write_buffer = TengeWriteBuffer;
  hw.eeprom.ops.calc_checksum = tarvo_calc_eeprom_checksum_generic;
  hw.eeprom.ops.get_protected_block_size = tarvo_get_protected_block_size_generic;
  // The EEPROM may claim more words than the image holds: its reads then fail past the image.
  hw.eeprom.word_size = static_cast<uint16_t>(declared < nvm.size() ? declared : nvm.size());

  uint8_t text[32];
  (void)tarvo_read_pba_string(&hw, text, sizeof(text));
  (void)tarvo_read_pba_string(&hw, text, 1);
  uint32_t number = 0;
  (void)tarvo_read_pba_num(&hw, &number);
  tarvo_nvm_version version;
  tarvo_get_nvm_version(&hw, &version);
  uint16_t list_offset = 0, data_offset = 0;
  (void)tarvo_get_sfp_init_sequence_offsets(&hw, &list_offset, &data_offset);
  (void)tarvo_calc_eeprom_checksum_generic(&hw);
  uint16_t checksum = 0;
  (void)tarvo_validate_eeprom_checksum_generic(&hw, &checksum);
  if (hw.mac.type == tarvo_mac_t104) (void)tarvo_calc_eeprom_checksum_T104(&hw);

  TengeProtectedBlocks(&hw, table, 4, type_mask, image);
  // The T104's own rows over the same image.
  uint16_t count = 0;
  if (tarvo_get_protected_blocks_T104(&hw, nullptr, &count, type_mask, image.data(),
                                      static_cast<uint32_t>(image.size())) == TARVO_SUCCESS &&
      count <= 16) {
    tarvo_protected_block blocks[16];
    (void)tarvo_get_protected_blocks_T104(&hw, blocks, &count, type_mask, image.data(),
                                          static_cast<uint32_t>(image.size()));
  }
  return 0;
}
