// The EEPROM/NVM image parsers: the gigabit shared code's checksum over words 0x00-0x3F, the PBA
// number in its legacy and pointer forms (length, string, number, raw block), the firmware
// version record, and the protected blocks listed from a table, saved and merged into an image;
// then the library's checksums over an image buffer (ASF1 CRC, ASF2 checksum, the pointed and
// length-prefixed manageability blocks, a firmware module's CRC).
//
// Input: a mac-type byte, a class-mask byte, a word count, four 9-byte table rows {word offset
// (2), class (1), is pointer (1), addend (1), length (2), protected bits (2)}, five check
// parameters (2 bytes each), then the NVM image's words (little-endian).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "hwq_eeprom_image.h"
#include "hwq_internal.h"
#include "sorvel_api.h"
#include "sorvel_nvm.h"

namespace {

std::vector<uint16_t>* g_words = nullptr;

int32_t ReadWords(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  if (!sorvel_nvm_range_valid(hw, offset, words, "fuzz read")) return SORVEL_ERR_NVM;
  for (uint16_t i = 0; i < words; ++i) data[i] = (*g_words)[offset + i];
  return SORVEL_SUCCESS;
}

int32_t WriteWords(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  if (!sorvel_nvm_range_valid(hw, offset, words, "fuzz write")) return SORVEL_ERR_NVM;
  for (uint16_t i = 0; i < words; ++i) (*g_words)[offset + i] = data[i];
  return SORVEL_SUCCESS;
}

// Mac types whose firmware version comes from the NVM words alone (not from iNVM registers).
const sorvel_mac_type kTypes[] = {sorvel_undefined, sorvel_g113, sorvel_g126,
                                  sorvel_g127,      sorvel_g128, sorvel_g129};

void ProtectedBlocks(sorvel_hw* hw, fuzzsupport::Input& in, uint32_t class_mask,
                     std::vector<uint16_t>& image) {
  sorvel_protected_block table[4];
  for (sorvel_protected_block& row : table) {
    row = {};
    row.word_offset = in.U16();
    row.block_class = in.U8();
    row.is_pointer = (in.U8() & 1) != 0;
    row.pointer_addend = in.U8();
    row.length = in.U16();
    row.protected_bits = in.U16();
  }
  uint16_t count = 4;
  sorvel_protected_block blocks[4];
  const uint32_t words = static_cast<uint32_t>(image.size());
  if (sorvel_get_protected_blocks_from_table(hw, table, 4, blocks, &count, class_mask, image.data(),
                                             words) != SORVEL_SUCCESS)
    return;
  // As the image replacement does: room for each block's words, saved from the NVM, merged into
  // the new image.
  std::vector<std::vector<uint16_t>> saved(count);
  for (uint16_t i = 0; i < count; ++i) {
    saved[i].assign(blocks[i].length + 1, 0);
    blocks[i].data = saved[i].data();
  }
  if (sorvel_read_protected_blocks_generic(hw, blocks, count, nullptr, 0) != SORVEL_SUCCESS) return;
  std::vector<uint16_t> fresh(image);
  (void)sorvel_write_protected_blocks_generic(hw, blocks, count, fresh.data(), words);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::PlainMachine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Input in(data, size);
  const uint8_t type = in.U8();
  const uint32_t class_mask = in.U8();
  const uint16_t declared = in.U16();
  // The table rows and the parameters come first; the image follows them.
  fuzzsupport::Input rows(in.Rest(), in.Remaining());
  uint8_t skip[4 * 9 + 5 * 2];
  in.Bytes(skip, sizeof(skip));
  fuzzsupport::Input parameters(skip + 4 * 9, 5 * 2);

  std::vector<uint16_t> image(in.Remaining() / 2);
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<uint16_t>(in.Rest()[2 * i] | in.Rest()[2 * i + 1] << 8);
  if (image.size() > 0x8000) image.resize(0x8000);
  std::vector<uint16_t> nvm(image);
  g_words = &nvm;

  sorvel_hw hw;
  std::memset(&hw, 0, sizeof(hw));
  hw.mac.type = kTypes[type % (sizeof(kTypes) / sizeof(kTypes[0]))];
  hw.nvm.ops.read = ReadWords;
  hw.nvm.ops.write = WriteWords;
  hw.nvm.ops.get_protected_block_size = sorvel_get_protected_block_size_generic;
  // The NVM may claim more words than the image holds: its reads then fail past the image.
  hw.nvm.word_size = static_cast<uint16_t>(declared < nvm.size() ? declared : nvm.size());

  (void)sorvel_validate_nvm_checksum_generic(&hw);
  uint32_t length = 0;
  if (sorvel_read_pba_length_generic(&hw, &length) == SORVEL_SUCCESS && length <= 0x10000) {
    std::vector<uint8_t> text(length + 1, 0xEE);
    (void)sorvel_read_pba_string_generic(&hw, text.data(), length);
  }
  uint8_t small_text[11];
  (void)sorvel_read_pba_string_generic(&hw, small_text, sizeof(small_text));
  uint32_t number = 0;
  (void)sorvel_read_pba_num_generic(&hw, &number);
  uint16_t block_words = 0;
  if (sorvel_get_pba_block_size(&hw, image.data(), static_cast<uint32_t>(image.size()),
                                &block_words) == SORVEL_SUCCESS) {
    std::vector<uint16_t> block(block_words + 1u);
    sorvel_pba pba = {{0, 0}, block.data()};
    if (sorvel_read_pba_raw(&hw, image.data(), static_cast<uint32_t>(image.size()), block_words,
                            &pba) == SORVEL_SUCCESS) {
      std::vector<uint16_t> target(image);
      (void)sorvel_write_pba_raw(&hw, target.data(), static_cast<uint32_t>(target.size()), &pba);
    }
  }
  sorvel_fw_version version;
  sorvel_get_fw_version(&hw, &version);
  ProtectedBlocks(&hw, rows, class_mask, image);
  (void)sorvel_update_nvm_checksum_generic(&hw);

  // The library's own checksums over an image buffer, checked and then written.
  const uint16_t crc_word = parameters.U16();
  const uint16_t first_byte = parameters.U16();
  const uint16_t pointer_word = parameters.U16();
  const uint16_t block_pointer = parameters.U16();
  const uint16_t module_start = parameters.U16();
  uint16_t* words = image.data();
  const uint32_t count = static_cast<uint32_t>(image.size());
  for (uint8_t update = 0; update <= 1; ++update) {
    (void)_HwqUpdateAsf1Crc(nullptr, words, count, crc_word, first_byte, update);
    (void)_HwqUpdateAsf2Checksum(nullptr, words, count, 0, 0, update);
    (void)_HwqUpdateManageabilityCrc(nullptr, words, count, pointer_word, update);
    (void)_HwqUpdateManageabilityBlockCrc(nullptr, words, count, block_pointer, update);
    (void)_HwqUpdateFirmwareModuleCrc(nullptr, words, count, module_start, update);
  }
  g_words = nullptr;
  return 0;
}
