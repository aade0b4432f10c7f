// Reading the resource records (winplat/resources.h) of a file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace winplat {

struct ResourceRecord {
  uint32_t kind;
  uint32_t language;
  std::vector<unsigned char> payload;
};

// The records of a host file: from its "winplat_rsrc" sections when it is an ELF file, else found
// anywhere in the file at 8-byte boundaries. False when the file cannot be read (errno set);
// records that fail their size or checksum check are skipped.
bool ReadResourceRecords(const std::string& host_path, std::vector<ResourceRecord>* records);
void ParseResourceRecords(const unsigned char* data, size_t size,
                          std::vector<ResourceRecord>* records);

// A string table record's entries (id -> text); false when the payload is malformed.
bool ParseStringTable(const std::vector<unsigned char>& payload,
                      std::vector<std::pair<uint32_t, std::u16string>>* out);

// A named-data record's type, name and data; false when the payload is malformed.
bool ParseNamedData(const std::vector<unsigned char>& payload, std::u16string* type,
                    std::u16string* name, std::vector<unsigned char>* data);

}  // namespace winplat
