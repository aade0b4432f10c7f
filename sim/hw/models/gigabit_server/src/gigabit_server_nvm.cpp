// The gigabit server NIC's NVM: the image a new card carries and the mapped image file that the
// machine's processes share.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "sim/hw/models/gigabit_server.h"

namespace sim {

namespace {

using namespace gbnvm;

// Two characters per word, high byte first (the PBA string block).
void PutText(std::vector<uint16_t>& image, uint32_t at, const std::string& text) {
  for (size_t i = 0; i < text.size(); i += 2) {
    uint8_t hi = static_cast<uint8_t>(text[i]);
    uint8_t lo = i + 1 < text.size() ? static_cast<uint8_t>(text[i + 1]) : 0;
    image[at + i / 2] = static_cast<uint16_t>(hi << 8 | lo);
  }
}

// Vital product data in the PCI resource format: identifier string, read-only area with part
// number, engineering change, serial number and the checksum keyword (all bytes up to and
// including the checksum byte sum to 0), end tag.
std::vector<uint8_t> VpdBytes(const GigabitCardIdentity& id, const std::string& serial) {
  std::vector<uint8_t> v;
  auto put16 = [&](size_t n) {
    v.push_back(static_cast<uint8_t>(n));
    v.push_back(static_cast<uint8_t>(n >> 8));
  };
  v.push_back(0x82);
  put16(id.product.size());
  v.insert(v.end(), id.product.begin(), id.product.end());
  std::vector<std::pair<std::string, std::string>> keys = {
      {"PN", id.part_number}, {"EC", "A-01"}, {"SN", serial}};
  size_t area = 4;  // the checksum keyword with one byte
  for (const auto& [k, value] : keys) area += 3 + value.size();
  v.push_back(0x90);
  put16(area);
  for (const auto& [k, value] : keys) {
    v.insert(v.end(), k.begin(), k.end());
    v.push_back(static_cast<uint8_t>(value.size()));
    v.insert(v.end(), value.begin(), value.end());
  }
  v.push_back('R');
  v.push_back('V');
  v.push_back(1);
  uint8_t sum = 0;
  for (uint8_t b : v) sum = static_cast<uint8_t>(sum + b);
  v.push_back(static_cast<uint8_t>(0x100 - sum));
  v.push_back(0x78);
  return v;
}

void SetBlockChecksum(std::vector<uint16_t>& image, uint32_t offset) {
  image[offset + kChecksum] = 0;
  image[offset + kChecksum] = static_cast<uint16_t>(kChecksumTotal - GigabitNvmBlockSum(image, offset));
}

}  // namespace

uint16_t GigabitNvmBlockSum(const std::vector<uint16_t>& image, uint32_t offset) {
  uint16_t sum = 0;
  for (uint32_t i = 0; i < kBlockWords && offset + i < image.size(); ++i) sum = static_cast<uint16_t>(sum + image[offset + i]);
  return sum;
}

std::vector<uint16_t> BuildGigabitNvmImage(const GigabitCardIdentity& id) {
  std::vector<uint16_t> image(kWords, 0xFFFF);
  for (unsigned port = 0; port < 4; ++port) {
    uint32_t b = kLanBlocks[port];
    for (uint32_t i = 0; i < kBlockWords; ++i) image[b + i] = 0;
    for (uint32_t i = 0; i < 3; ++i) image[b + i] = static_cast<uint16_t>(id.mac[port][2 * i] | id.mac[port][2 * i + 1] << 8);
  }
  image[kLedWord] = 0x8911;
  image[kImageVersion] = 0x1063;  // major 1, minor 63 (two decimal digits)
  image[kPbaFlag] = 0xFAFA;
  image[kPbaPointer] = kPbaBlock;
  image[kVpdPointer] = kVpdArea;
  image[kAltMacPointer] = 0xFFFF;
  image[kOptionRomPointer] = kOptionRom;
  image[kThermalPointer] = 0xFFFF;  // the internal sensor only
  image[kEtrackLow] = 0x0A4D;
  image[kEtrackHigh] = 0x8000;

  // PBA string block: its length in words (itself included), then the text.
  image[kPbaBlock] = static_cast<uint16_t>(1 + (id.part_number.size() + 1) / 2);
  PutText(image, kPbaBlock + 1, id.part_number);

  // Firmware date and revision: word 0x51 points to a word that points to the record, whose words
  // 5 to 7 are the date (year, month; day) and the revision (major, minor).
  image[kFirmwareDatePointer] = kFirmwareDateBlock;
  image[kFirmwareDateBlock] = kFirmwareDateBlock + 8;
  image[kFirmwareDateBlock + 8 + 5] = 0x1409;  // 20-9
  image[kFirmwareDateBlock + 8 + 6] = 0x0017;  // -23
  image[kFirmwareDateBlock + 8 + 7] = 0x013F;  // REV 1.63

  // Option-ROM version 1.5.1 at pointer + 0x83 and + 0x84.
  image[kOptionRom + 0x83] = 0x0100;
  image[kOptionRom + 0x84] = 0x0501;

  std::string serial = id.serial;
  if (serial.empty()) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X", id.mac[0][1], id.mac[0][2], id.mac[0][3], id.mac[0][4],
                  id.mac[0][5]);
    serial = text;
  }
  std::vector<uint8_t> vpd = VpdBytes(id, serial);
  if (vpd.size() > kVpdWords * 2u) throw std::runtime_error("gigabit NIC: the vital product data do not fit in 1 KB");
  for (size_t i = 0; i < vpd.size(); i += 2) {
    uint8_t hi = i + 1 < vpd.size() ? vpd[i + 1] : 0xFF;
    image[kVpdArea + i / 2] = static_cast<uint16_t>(vpd[i] | hi << 8);
  }

  for (uint16_t b : kLanBlocks) SetBlockChecksum(image, b);
  return image;
}

// ---- The image file ---------------------------------------------------------------------------

GigabitNvm::GigabitNvm(const std::string& path, const std::vector<uint16_t>& initial)
    : path_(path), words_(static_cast<uint32_t>(initial.size())) {
  size_t bytes = initial.size() * 2;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    // One process creates the file; the others find it whole (it appears by rename).
    FileLock lock(path + ".lock", true);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      std::string temp = path + ".new";
      std::FILE* f = std::fopen(temp.c_str(), "wb");
      if (!f) throw std::runtime_error("gigabit NIC: cannot create the NVM image " + temp);
      std::vector<uint8_t> le(bytes);
      for (size_t i = 0; i < initial.size(); ++i) {
        le[2 * i] = static_cast<uint8_t>(initial[i]);
        le[2 * i + 1] = static_cast<uint8_t>(initial[i] >> 8);
      }
      bool ok = std::fwrite(le.data(), 1, bytes, f) == bytes;
      ok = std::fclose(f) == 0 && ok;
      if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        throw std::runtime_error("gigabit NIC: cannot write the NVM image " + path);
      }
    } else if (static_cast<size_t>(st.st_size) != bytes) {
      throw std::runtime_error("gigabit NIC: the NVM image " + path + " has " + std::to_string(st.st_size) +
                               " bytes, not " + std::to_string(bytes) + " (left as it is)");
    }
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("gigabit NIC: cannot open the NVM image " + path);
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) throw std::runtime_error("gigabit NIC: cannot map the NVM image " + path);
  map_ = static_cast<uint16_t*>(p);
}

GigabitNvm::~GigabitNvm() {
  if (map_) ::munmap(map_, words_ * 2ull);
}

static_assert(std::endian::native == std::endian::little, "the image file holds little-endian words");

// The file is little-endian, as the host is; words are read and written whole so that another
// process never sees half of one.
uint16_t GigabitNvm::Read(uint32_t word) const {
  if (word >= words_) return 0xFFFF;
  return __atomic_load_n(map_ + word, __ATOMIC_RELAXED);
}

void GigabitNvm::Write(uint32_t word, uint16_t value) {
  if (word < words_) __atomic_store_n(map_ + word, value, __ATOMIC_RELAXED);
}

}  // namespace sim
