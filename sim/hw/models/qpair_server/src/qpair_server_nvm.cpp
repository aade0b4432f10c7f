// The queue-pair NIC's EEPROM image (a chain of sections, section 2 with the signature, the MAC
// address, the PHY bytes and its checksum) and its flash image.
#include "sim/hw/models/qpair_server.h"

namespace sim {

std::vector<uint16_t> BuildQpairEepromImage(const QpairCardContent& content) {
  std::vector<uint16_t> image(qpnvm::kWords, 0);
  image[0] = 0x0002;                       // section 1 at 4 x 2 + 1
  image[qpnvm::kSection1 + 1] = 0x0004;    // 16 words: section 2 at 25
  image[qpnvm::kSection2 + 1] = 0x0010;    // 64 words: section 3 at 89
  image[qpnvm::kSection3 + 1] = 0x0008;    // 32 words: section 4 at 121
  const uint32_t s = qpnvm::kSection2;
  image[s + qpnvm::kSignatureWord] = qpnvm::kSignature;
  for (uint32_t i = 0; i < 3; ++i)
    image[s + qpnvm::kMacWord + i] =
        static_cast<uint16_t>(content.mac[2 * i] << 8 | content.mac[2 * i + 1]);
  const uint16_t type = content.phy_type;
  image[s + qpnvm::kPhyTypeWord] = static_cast<uint16_t>(type << 8 | type);
  image[s + qpnvm::kPhyTypeWord + 1] = static_cast<uint16_t>(type << 8 | type);
  const auto& a = content.phy_address;
  image[s + qpnvm::kPhyAddressWord] = static_cast<uint16_t>(a[0] << 8 | a[1]);
  image[s + qpnvm::kPhyAddressWord + 1] = static_cast<uint16_t>(a[2] << 8 | a[3]);
  // The section's 64 words, the checksum word included, sum to 0.
  SetNvmBlockChecksum(image, s, qpnvm::kChecksumWord + 1, qpnvm::kChecksumWord, 0);
  return image;
}

std::vector<uint8_t> BuildQpairFlashImage() {
  std::vector<uint8_t> bytes(kQpairFlashBytes, 0xFF);
  const uint8_t header[8] = {0x55, 0xAA, 0x10, 0x00, 0x01, 0x02, 0x03, 0x04};
  for (unsigned i = 0; i < sizeof header; ++i) bytes[i] = header[i];
  return bytes;
}

}  // namespace sim
