// Internals of the firmware builders: the image they assemble and the description reader.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "sim/firmware/tables.h"
#include "sim/machine/ini.h"

namespace sim {

[[noreturn]] void DescriptionError(const std::string& what);

// One section of the description, read strictly: a value that is there but malformed is an error
// (DescriptionError), a missing value takes the fallback.
class DescriptionSection {
 public:
  DescriptionSection(const Ini& ini, const std::string& name);
  explicit DescriptionSection(const IniSection* section, std::string name);
  bool Exists() const { return section_ != nullptr; }
  const std::string& Name() const { return name_; }
  bool Has(const std::string& key) const { return section_ && section_->Has(key); }
  uint64_t Number(const std::string& key, uint64_t fallback) const;
  uint64_t Number(const std::string& key, uint64_t fallback, uint64_t max) const;
  bool Flag(const std::string& key, bool fallback) const;
  std::string Text(const std::string& key, const std::string& fallback) const;
  std::string Choice(const std::string& key, const std::string& fallback,
                     std::initializer_list<const char*> allowed) const;
  // "bus:device.function" (function optional); false for "none" or an absent key.
  bool Location(const std::string& key, uint8_t* bus, uint8_t* device, uint8_t* function) const;

 private:
  const IniSection* section_;
  std::string name_;
};

// The bytes the firmware places in RAM, collected first so that overlaps are found before
// anything is written.
class FirmwareImage {
 public:
  struct Blob {
    uint64_t address;
    std::vector<uint8_t> bytes;
    std::string what;
  };
  void Add(uint64_t address, std::vector<uint8_t> bytes, std::string what);
  const std::vector<Blob>& Blobs() const { return blobs_; }

 private:
  std::vector<Blob> blobs_;
};

template <class T>
std::vector<uint8_t> BytesOf(const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  return std::vector<uint8_t>(p, p + sizeof(T));
}
void CopyText(char* field, size_t size, const std::string& text, char pad);
uint64_t AlignUp(uint64_t value, uint64_t alignment);

// What the option-card builder tells the SMBIOS and $PIR builders.
struct OptionCardAnchors {
  bool sensor = false;  // "$OCS" in the OEM structure
  bool data = false;    // "$OCB" in the OEM structure
  uint64_t sensor_area = 0;
  uint64_t data_area = 0;
  uint8_t smbios_type = 224;
  std::string at_end;  // "sensor" or "data": that anchor only in the table's last 11 bytes
};
struct CardLocation {
  uint8_t slot;
  uint8_t bus;
  uint8_t device;
};

void BuildOptionCardAreas(const Ini& description, FirmwareImage* image, FirmwareRecord* record,
                          OptionCardAnchors* anchors, std::vector<CardLocation>* cards);
void BuildSmbios(const Ini& description, const OptionCardAnchors& anchors, FirmwareImage* image,
                 FirmwareRecord* record);
void BuildAcpi(const Ini& description, FirmwareImage* image, FirmwareRecord* record);
void BuildPir(const Ini& description, const std::vector<CardLocation>& cards, FirmwareImage* image,
              FirmwareRecord* record);
void BuildIbft(const Ini& description, FirmwareImage* image, FirmwareRecord* record);

void SaveFirmwareRecord(const Machine& machine, const FirmwareRecord& record);

}  // namespace sim
