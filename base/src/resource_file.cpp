/*
 * Extracts resource records from a host file and decodes their payloads. ReadResourceRecords
 * chooses the bytes to search, either the matching sections of an ELF file or the whole file, and
 * passes each range to ParseResourceRecords, which appends the records that pass its checks. A
 * caller then hands a record's payload to ParseStringTable or ParseNamedData, according to its
 * kind. Lengths read from the input are compared with the bytes that remain before they are used.
 */
#include "winplat/resource_file.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "winplat/resources.h"

namespace winplat {

namespace {

// Assembles the value byte by byte, so neither the alignment of p nor the byte order of the host
// matters: 78 56 34 12 gives 0x12345678.
uint32_t Read32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Succeeds only when the full length was read. pread may return fewer bytes than asked, hence the
// loop; end of file gives false without setting errno.
bool ReadAt(int fd, uint64_t offset, void* buffer, size_t length) {
  auto* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, p + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The contents of every section named "winplat_rsrc" of a 64-bit ELF file; false when the file is
// not one (or its headers are damaged).
bool ElfResourceSections(int fd, uint64_t file_size,
                         std::vector<std::vector<unsigned char>>* sections) {
  Elf64_Ehdr header;
  if (file_size < sizeof(header) || !ReadAt(fd, 0, &header, sizeof(header))) return false;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
    return false;
  // The table is read straight into an array of Elf64_Shdr, so entries of another size cannot be
  // accepted.
  if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 ||
      header.e_shstrndx >= header.e_shnum)
    return false;
  // Subtracting from file_size after checking the offset avoids a sum that could wrap around on a
  // damaged header.
  if (header.e_shoff > file_size ||
      header.e_shnum * sizeof(Elf64_Shdr) > file_size - header.e_shoff)
    return false;
  std::vector<Elf64_Shdr> shdrs(header.e_shnum);
  if (!ReadAt(fd, header.e_shoff, shdrs.data(), shdrs.size() * sizeof(Elf64_Shdr))) return false;
  const Elf64_Shdr& names = shdrs[header.e_shstrndx];
  if (names.sh_offset > file_size || names.sh_size > file_size - names.sh_offset) return false;
  // The extra zero byte ends the last name even when the section itself does not, so strcmp below
  // stays inside the buffer.
  std::vector<char> strings(names.sh_size + 1, 0);
  if (!ReadAt(fd, names.sh_offset, strings.data(), names.sh_size)) return false;
  for (const auto& s : shdrs) {
    if (s.sh_name >= names.sh_size || std::strcmp(strings.data() + s.sh_name, "winplat_rsrc") != 0)
      continue;
    // A NOBITS section occupies no bytes in the file. An unusable section is skipped and the
    // others are still collected.
    if (s.sh_type == SHT_NOBITS || s.sh_offset > file_size || s.sh_size > file_size - s.sh_offset)
      continue;
    std::vector<unsigned char> data(s.sh_size);
    if (ReadAt(fd, s.sh_offset, data.data(), data.size())) sections->push_back(std::move(data));
  }
  // True even when no section matched, so an ELF file without resources yields no records and is
  // not scanned as a whole.
  return true;
}

}  // namespace

void ParseResourceRecords(const unsigned char* data, size_t size,
                          std::vector<ResourceRecord>* records) {
  using namespace resources;
  for (size_t at = 0; at + kHeaderSize <= size;) {
    if (std::memcmp(data + at, kMagic, sizeof(kMagic)) != 0) {
      at += 8;
      continue;
    }
    uint32_t kind = Read32(data + at + 8);
    uint32_t length = Read32(data + at + 12);
    uint32_t language = Read32(data + at + 16);
    uint32_t checksum = Read32(data + at + 20);
    // A length that does not fit means a damaged record or a chance match of the magic, so the
    // search resumes at the next 8-byte boundary, not after the claimed length.
    if (length > size - at - kHeaderSize) {
      at += 8;
      continue;
    }
    const unsigned char* payload = data + at + kHeaderSize;
    uint32_t sum = 0;
    // Must stay the same computation as in WriteRecord, modulo 2^32: payload bytes 1, 2 give 1 *
    // 31 + 2 = 33.
    for (size_t i = 0; i < length; ++i) sum = sum * 31 + payload[i];
    if (sum != checksum) {
      at += 8;
      continue;
    }
    records->push_back(
        ResourceRecord{kind, language, std::vector<unsigned char>(payload, payload + length)});
    // Skips the padding as well: a 5-byte payload makes 29 bytes, rounded up to 32.
    at += (kHeaderSize + length + 7) / 8 * 8;
  }
}

bool ReadResourceRecords(const std::string& host_path, std::vector<ResourceRecord>* records) {
  int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  off_t end = ::lseek(fd, 0, SEEK_END);
  uint64_t size = end > 0 ? static_cast<uint64_t>(end) : 0;
  std::vector<std::vector<unsigned char>> sections;
  if (ElfResourceSections(fd, size, &sections)) {
    for (const auto& s : sections) ParseResourceRecords(s.data(), s.size(), records);
  } else {
    std::vector<unsigned char> all(size);
    if (size && !ReadAt(fd, 0, all.data(), all.size())) {
      // Saved before close, which may change errno. A file that ended early can leave errno at
      // zero, and EIO then stands in.
      int error = errno ? errno : EIO;
      ::close(fd);
      errno = error;
      return false;
    }
    ParseResourceRecords(all.data(), all.size(), records);
  }
  ::close(fd);
  return true;
}

// Entries are appended as they are decoded, so after a false result `out` still holds those before
// the malformed one.
bool ParseStringTable(const std::vector<unsigned char>& payload,
                      std::vector<std::pair<uint32_t, std::u16string>>* out) {
  size_t size = payload.size();
  if (size < 4) return false;
  uint32_t count = Read32(payload.data());
  size_t at = 4;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 8 > size) return false;
    uint32_t id = Read32(payload.data() + at);
    uint32_t length = Read32(payload.data() + at + 4);
    at += 8;
    // Dividing the remaining bytes by two, instead of doubling length, keeps a huge length from
    // overflowing the check.
    if (length > (size - at) / 2) return false;
    std::u16string text(length, u'\0');
    for (uint32_t k = 0; k < length; ++k)
      text[k] = static_cast<char16_t>(payload[at + 2 * k] | (payload[at + 2 * k + 1] << 8));
    at += (static_cast<size_t>(length) + 1) * 2;
    // Entries start at multiples of 4, as WriteStringTable pads them: a two-character text at 12
    // ends with its zero at 18, and the next entry starts at 20.
    at = (at + 3) / 4 * 4;
    out->emplace_back(id, std::move(text));
  }
  return true;
}

bool ParseNamedData(const std::vector<unsigned char>& payload, std::u16string* type,
                    std::u16string* name, std::vector<unsigned char>* data) {
  size_t at = 0;
  // Reads one zero-terminated text and moves the shared position past it, so the type has to be
  // read before the name.
  auto text = [&](std::u16string* out) {
    out->clear();
    for (; at + 1 < payload.size(); at += 2) {
      char16_t c = static_cast<char16_t>(payload[at] | (payload[at + 1] << 8));
      if (c == 0) {
        at += 2;
        return true;
      }
      out->push_back(c);
    }
    return false;  // no terminating zero
  };
  if (!text(type) || !text(name)) return false;
  at = (at + 3) / 4 * 4;
  if (at > payload.size() || payload.size() - at < 4) return false;
  uint32_t size = Read32(payload.data() + at);
  at += 4;
  if (size > payload.size() - at) return false;
  // `data` is replaced only once every check has passed, whereas `type` and `name` may already
  // have changed when the result is false.
  data->assign(payload.begin() + static_cast<long>(at),
               payload.begin() + static_cast<long>(at + size));
  return true;
}

}  // namespace winplat
