// A NIC's NVM image file, mapped by every process of the machine.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "sim/hw/blocks/nvm_image.h"
#include "sim/machine/machine.h"

namespace sim {

NvmImageFile::NvmImageFile(const std::string& path, const std::vector<uint16_t>& initial,
                           const std::string& what)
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
      if (!f) throw std::runtime_error(what + ": cannot create the NVM image " + temp);
      std::vector<uint8_t> le(bytes);
      for (size_t i = 0; i < initial.size(); ++i) {
        le[2 * i] = static_cast<uint8_t>(initial[i]);
        le[2 * i + 1] = static_cast<uint8_t>(initial[i] >> 8);
      }
      bool ok = std::fwrite(le.data(), 1, bytes, f) == bytes;
      ok = std::fclose(f) == 0 && ok;
      if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        throw std::runtime_error(what + ": cannot write the NVM image " + path);
      }
    } else if (static_cast<size_t>(st.st_size) != bytes) {
      throw std::runtime_error(what + ": the NVM image " + path + " has " +
                               std::to_string(st.st_size) + " bytes, not " + std::to_string(bytes) +
                               " (left as it is)");
    }
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(what + ": cannot open the NVM image " + path);
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) throw std::runtime_error(what + ": cannot map the NVM image " + path);
  map_ = static_cast<uint16_t*>(p);
}

NvmImageFile::~NvmImageFile() {
  if (map_) ::munmap(map_, words_ * 2ull);
}

static_assert(std::endian::native == std::endian::little,
              "the image file holds little-endian words");

// The file is little-endian, as the host is; words are read and written whole so that another
// process never sees half of one.
uint16_t NvmImageFile::Read(uint32_t word) const {
  if (word >= words_) return 0xFFFF;
  return __atomic_load_n(map_ + word, __ATOMIC_RELAXED);
}

void NvmImageFile::Write(uint32_t word, uint16_t value) {
  if (word < words_) __atomic_store_n(map_ + word, value, __ATOMIC_RELAXED);
}

}  // namespace sim
