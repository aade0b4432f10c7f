// The 40 GbE NVM beyond the shadow RAM's basics: the flash modules of a large flash (each at the
// place its pointer word names, the signed ones with their header) and the shadow RAM sections of
// newer map versions (MAC address tables, PF allocation, feature list, 40Gb MAC fields).
#include <algorithm>

#include "sim/hw/models/fortyge_server.h"

namespace sim {

namespace {

constexpr uint32_t kModulesFlash = 0x400000;
constexpr uint32_t kSmallModuleBytes = 0x2000, kMetadataBytes = 0x20000;
constexpr uint32_t kSignedHeaderBytes = 0x294;

struct FortygeModulePlace {
  uint8_t module;
  uint16_t pointer_word;
  uint32_t flash;
  bool q102, q104;
  bool is_signed;
};

constexpr FortygeModulePlace kFortygePlaces[] = {
    {1, 0x03, 0x60000, true, false, true},   {2, 0x04, 0x62000, true, false, true},
    {5, 0x0E, 0x64000, true, true, false},   {6, 0x0F, 0x66000, true, true, false},
    {10, 0x3D, 0x68000, false, true, false}, {11, 0x4D, 0x80000, true, true, false},
    {7, 0x05, 0x100000, true, true, true},   {12, 0x0B, 0x240000, true, true, true},
    {8, 0x0C, 0x380000, false, true, true},
};

uint32_t FortygeModuleBytes(const FortygeCardIdentity& id, uint8_t module) {
  if (module == 7 || module == 8 || module == 12)
    return id.generation == FortygeGeneration::kQ102 ? 0x122000 : 0x138000;
  return module == 11 ? kMetadataBytes : kSmallModuleBytes;
}

void FortygePut16(std::vector<uint8_t>& flash, uint32_t at, uint16_t value) {
  flash[at] = static_cast<uint8_t>(value);
  flash[at + 1] = static_cast<uint8_t>(value >> 8);
}

void FortygePut32(std::vector<uint8_t>& flash, uint32_t at, uint32_t value) {
  FortygePut16(flash, at, static_cast<uint16_t>(value));
  FortygePut16(flash, at + 2, static_cast<uint16_t>(value >> 16));
}

// A signed module's header: size, security revision, module id, signing key, device id.
void FortygeSignedHeader(const FortygeCardIdentity& id, std::vector<uint8_t>& flash,
                         uint32_t header, uint8_t module, uint32_t bytes) {
  const uint16_t device = id.device_id != 0 ? id.device_id
                          : id.generation == FortygeGeneration::kQ102 ? 0x1572
                                                                      : 0x37D0;
  FortygePut32(flash, header + 0x18, bytes);
  FortygePut32(flash, header + 0x28, id.security_revision);
  FortygePut32(flash, header + 0x3C, module == 12 ? 0x40000001u : 0x100u + module);
  for (uint32_t k = 0; k < 260; ++k) flash[header + 0x80 + k] = static_cast<uint8_t>(k * 3 + 0x5A);
  FortygePut16(flash, header + 0x284, device);
}

}  // namespace

uint32_t FortygeFlashWindowOffset(uint32_t flash_bytes) {
  return flash_bytes > 0x400000 ? 0x800000 : fgreg::kFlashWindowOffset;
}

void PlaceFortygeModules(const FortygeCardIdentity& id, std::vector<uint16_t>& sr,
                         std::vector<uint8_t>* flash) {
  if (id.flash_bytes < kModulesFlash || sr.size() <= 0x4E) return;
  const bool q102 = id.generation == FortygeGeneration::kQ102;
  // The metadata module's free provisioning area (module 16).
  sr[0x44] = static_cast<uint16_t>(0x8000 | 0xA0000 / 0x1000);
  sr[0x45] = kMetadataBytes / 0x1000;
  for (const FortygeModulePlace& place : kFortygePlaces) {
    const uint32_t bytes = FortygeModuleBytes(id, place.module);
    if (!(q102 ? place.q102 : place.q104) || place.flash + bytes > id.flash_bytes) continue;
    sr[place.pointer_word] = static_cast<uint16_t>(0x8000 | place.flash / 0x1000);
    if (flash == nullptr) continue;
    for (uint32_t i = 0; i < bytes; ++i)
      (*flash)[place.flash + i] = static_cast<uint8_t>(i * 13 + place.module * 7 + id.content);
    if (place.is_signed) {
      const uint32_t header = place.module == 12 ? 0 : bytes - kSignedHeaderBytes;
      FortygeSignedHeader(id, *flash, place.flash + header, place.module, bytes);
    }
    if (place.module == 12) {
      FortygePut16(*flash, place.flash + 0x3C8, id.emp_major);
      FortygePut16(*flash, place.flash + 0x3CA, id.emp_minor);
    }
  }
}

void LayOutFortygeSections(const FortygeCardIdentity& id, std::vector<uint16_t>& sr) {
  if (id.map_version < 0x2011 || id.map_version == 0xFFFF || sr.size() < 4096) return;
  auto mac_words = [](const std::array<uint8_t, 6>& mac, uint16_t* w, uint8_t tweak) {
    for (int i = 0; i < 3; ++i)
      w[i] = static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8);
    w[2] = static_cast<uint16_t>(w[2] ^ tweak << 8);
  };
  auto put_mac = [&](uint32_t at, const std::array<uint8_t, 6>& mac, uint8_t tweak) {
    uint16_t w[3];
    mac_words(mac, w, tweak);
    std::copy(w, w + 3, sr.begin() + at);
  };
  sr[fgnvm::kMapSecond] = 0x2001;
  // PF table (word 0x48): OEM technology at +4, the PF allocation behind +5, the PF/LAN table at
  // +0x18 and the BMC table at +0x17 (each holding the distance to its first address).
  const uint32_t pf = 0x600;
  sr[0x48] = pf;
  sr[pf + 4] = id.oem_technology;
  sr[pf + 5] = 0x20;
  sr[pf + 0x25] = static_cast<uint16_t>(id.pf_allocation.size());
  std::copy(id.pf_allocation.begin(), id.pf_allocation.end(), sr.begin() + pf + 0x26);
  sr[pf + 0x18] = 0x30;
  sr[pf + 0x17] = 0x80;
  for (uint32_t p = 0; p < 16; ++p) {
    const auto& mac = id.mac[p % 4];
    const uint8_t tweak = static_cast<uint8_t>(0x10 * (p / 4));
    put_mac(pf + 0x18 + 0x30 + 1 + 4 * p, mac, tweak);          // LAN (and PF) address
    put_mac(pf + 0x17 + 0x80 + 1 + 3 * p, mac, tweak | 0x80);   // BMC address
  }
  // SAN table (word 0x28).
  sr[0x28] = 0x700;
  for (uint32_t p = 0; p < 16; ++p)
    put_mac(0x700 + 1 + 3 * p, id.mac[p % 4], static_cast<uint8_t>(0x40 + p));
  // The section directory (word 7): a section starts at the sum of its entry's two words.
  const uint32_t dir = 0x780;
  sr[0x07] = dir;
  auto section = [&](uint32_t entry, uint32_t start) {
    sr[dir + entry] = static_cast<uint16_t>(start);
    sr[dir + entry + 1] = 0;
  };
  section(0x07, 0x7C0);
  put_mac(0x7C0, id.mac[0], 0xEE);  // PCIe serial
  section(0x0B, 0x7D0);
  section(0x0D, 0x7E0);
  sr[0x7CF] = 4 << 5;  // the port section's length word
  for (uint32_t port = 0; port < 4; ++port) {
    uint16_t w[3];
    mac_words(id.mac[port], w, 0);
    sr[0x7D0 + 2 * port] = w[0];
    sr[0x7D0 + 2 * port + 1] = w[1];
    sr[0x7E0 + 2 * port] = w[2];
  }
  section(0x15, 0x7F0);
  for (uint32_t p = 0; p < 16; ++p) {
    sr[0x7F0 + 2 * p] = static_cast<uint16_t>(p % 4);
    sr[0x7F0 + 2 * p + 1] = 0;
  }
  if (id.map_version >= 0x2048) {
    const uint32_t entries[] = {0x2F, 0x31, 0x33, 0x35};
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t at = 0x820 + 0x10 * i;
      section(entries[i], at);
      sr[at - 1] = 2 << 5;
      for (uint32_t k = 0; k < 4; ++k)
        sr[at + k] = static_cast<uint16_t>(id.mac[i][k % 6] << 8 | (0xA0 + 4 * i + k));
    }
  }
  // The feature list (word 0x49): length, then identifier and value pairs.
  sr[0x49] = 0x900;
  sr[0x900] = 4;
  sr[0x901] = 0x0001;
  sr[0x902] = id.features[0];
  sr[0x903] = 0x0002;
  sr[0x904] = id.features[1];
  if (id.map_version > 0x2023 && sr[0x4E] == 0xFFFF) sr[0x4E] = 0x80C0;
}

}  // namespace sim
