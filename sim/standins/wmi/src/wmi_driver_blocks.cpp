// The data blocks that drivers in the machine's kernel host register, served in "root\wmi" as the
// classes their drivers' MOF resources declare. A device is given a MOF resource name; the
// driver's image carries the resource under that name with the type "MOFDATA" (MOF text, from
// the driver's resource script: MOFRESOURCE MOFDATA "driver.mof"); a class of it whose guid
// qualifier names a registered block is served while the block stays registered, one instance
// per registered instance, keyed by InstanceName ("<device instance id>_<n>"), with Active true.
//
// A block is read by asking the kernel host for it (kernel_controls.h) and laid out into the
// properties that carry a WmiDataId, in that order, each at its natural alignment: integers of 8
// to 64 bits, boolean (one byte) and string (a u16 byte count, then UTF-16 text, cut at its first
// zero). A class with items of other types is not served, nor is an instance whose block ends
// before its items do.
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "sim/machine/ini.h"
#include "sim/machine/kernel_controls.h"
#include "sim/standins/mof_compiler.h"
#include "sim/standins/wmi.h"
#include "winplat/resource_file.h"
#include "winplat/resources.h"
#include "winplat/strings.h"

namespace sim {
namespace {

constexpr uint32_t kDbBufferTooSmall = 0xC0000023;
constexpr uint32_t kDbFirstCapacity = 4096;
constexpr uint32_t kDbMaxBlock = 16u * 1024 * 1024;
constexpr uint32_t kDbCimSint8 = 16, kDbCimSint16 = 2;  // CIM_SINT8, CIM_SINT16

// The MOF text of the image's named resource of type "MOFDATA"; false when there is none.
bool DbReadMofResource(const std::string& image, const std::string& name, std::string* text) {
  std::vector<winplat::ResourceRecord> records;
  if (!winplat::ReadResourceRecords(image, &records)) return false;
  for (const auto& record : records) {
    if (record.kind != winplat::resources::kNamedDataKind) continue;
    std::u16string type, resource;
    std::vector<unsigned char> data;
    if (!winplat::ParseNamedData(record.payload, &type, &resource, &data)) continue;
    if (!winplat::EqualsNoCase(type, std::u16string(u"MOFDATA")) ||
        !winplat::EqualsNoCase(resource, winplat::ToUtf16(name)))
      continue;
    *text = mof::DecodeMofFile(std::string(data.begin(), data.end()));
    return true;
  }
  return false;
}

bool DbDecodable(const mof::DataBlockClass& c) {
  for (const wmi::Property& item : c.items) {
    switch (item.type) {
      case kDbCimSint8:
      case wmi::kCimUint8:
      case wmi::kCimBoolean:
      case kDbCimSint16:
      case wmi::kCimUint16:
      case wmi::kCimChar16:
      case wmi::kCimSint32:
      case wmi::kCimUint32:
      case wmi::kCimSint64:
      case wmi::kCimUint64:
      case wmi::kCimString:
        break;
      default:
        return false;
    }
  }
  return true;
}

size_t DbItemSize(uint32_t type) {
  switch (type) {
    case kDbCimSint16:
    case wmi::kCimUint16:
    case wmi::kCimChar16:
      return 2;
    case wmi::kCimSint32:
    case wmi::kCimUint32:
      return 4;
    case wmi::kCimSint64:
    case wmi::kCimUint64:
      return 8;
    default:
      return 1;
  }
}

// The block's items as properties; false when the block ends before them.
bool DbDecodeBlock(const mof::DataBlockClass& c, const std::string& block, wmi::Properties* out) {
  size_t at = 0;
  auto byte = [&block](size_t i) { return static_cast<uint64_t>(static_cast<uint8_t>(block[i])); };
  for (const wmi::Property& item : c.items) {
    if (item.type == wmi::kCimString) {
      at = (at + 1) / 2 * 2;
      if (at + 2 > block.size()) return false;
      size_t bytes = byte(at) | byte(at + 1) << 8;
      at += 2;
      if (bytes > block.size() - at) return false;
      std::u16string text;
      for (size_t i = 0; i + 1 < bytes; i += 2) {
        char16_t ch = static_cast<char16_t>(byte(at + i) | byte(at + i + 1) << 8);
        if (ch == 0) break;
        text.push_back(ch);
      }
      at += bytes;
      out->push_back({item.name, item.type, winplat::ToUtf8(text)});
      continue;
    }
    const size_t size = DbItemSize(item.type);
    at = (at + size - 1) / size * size;
    if (at + size > block.size()) return false;
    uint64_t value = 0;
    for (size_t i = 0; i < size; ++i) value |= byte(at + i) << (8 * i);
    at += size;
    if (item.type == wmi::kCimBoolean) {
      out->push_back({item.name, item.type, value != 0});
      continue;
    }
    int64_t number = static_cast<int64_t>(value);
    const bool is_signed =
        item.type == kDbCimSint8 || item.type == kDbCimSint16 || item.type == wmi::kCimSint32;
    if (is_signed && size < 8 && (value >> (8 * size - 1)) != 0)
      number = static_cast<int64_t>(value | ~((uint64_t{1} << (8 * size)) - 1));
    out->push_back({item.name, item.type, number});
  }
  return true;
}

class DriverBlocksProvider : public wmi::Provider {
 public:
  explicit DriverBlocksProvider(Machine& machine) : machine_(machine) {}

  std::vector<wmi::ClassDefinition> Classes() override {
    std::vector<wmi::ClassDefinition> classes;
    for (const Served& s : ServedBlocks()) {
      bool listed = false;
      for (const auto& c : classes) listed = listed || EqualsNoCase(c.name, s.cls.definition.name);
      if (!listed) classes.push_back(s.cls.definition);
    }
    return classes;
  }

  std::vector<wmi::Properties> Instances(const std::string& class_name) override {
    std::vector<wmi::Properties> instances;
    for (const Served& s : ServedBlocks()) {
      if (!EqualsNoCase(s.cls.definition.name, class_name)) continue;
      std::string block;
      if (!Query(s.block.id, &block)) continue;  // gone meanwhile, or the driver failed
      wmi::Properties values;
      if (wmi::FindProperty(s.cls.definition.properties, "InstanceName"))
        values.push_back({"InstanceName", wmi::kCimString, s.block.instance_name});
      if (wmi::FindProperty(s.cls.definition.properties, "Active"))
        values.push_back({"Active", wmi::kCimBoolean, true});
      if (!DbDecodeBlock(s.cls, block, &values)) {
        std::fprintf(stderr, "wmi: the block of %s is shorter than its class's items\n",
                     s.block.instance_name.c_str());
        continue;
      }
      instances.push_back(std::move(values));
    }
    return instances;
  }

  uint32_t ExecMethod(const std::string&, const std::string&, const std::string&,
                      const wmi::Properties&, wmi::Properties*) override {
    return wmi::kProviderNotCapable;
  }

 private:
  struct Served {
    kernel_control::WmiBlockInfo block;
    mof::DataBlockClass cls;
  };

  // Every registered instance whose driver's MOF resource declares a class for its GUID.
  std::vector<Served> ServedBlocks() {
    std::vector<kernel_control::WmiBlockInfo> blocks;
    if (kernel_control::ListWmiBlocks(machine_, &blocks) != 0) return {};
    std::vector<Served> served;
    for (const auto& block : blocks) {
      if (block.mof_resource.empty() || block.image.empty()) continue;
      for (const mof::DataBlockClass& c : ClassesOf(block.image, block.mof_resource))
        if (c.guid == block.guid) served.push_back({block, c});
    }
    return served;
  }

  // The decodable data-block classes of an image's MOF resource, read again when the file changes.
  std::vector<mof::DataBlockClass> ClassesOf(const std::string& image, const std::string& name) {
    struct stat st {};
    if (::stat(image.c_str(), &st) != 0) return {};
    const std::string key = image + '\n' + winplat::ToLowerAscii(name);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = cache_.find(key);
      if (it != cache_.end() && it->second.mtime == st.st_mtim.tv_sec &&
          it->second.mtime_ns == st.st_mtim.tv_nsec)
        return it->second.classes;
    }
    Cached entry{st.st_mtim.tv_sec, st.st_mtim.tv_nsec, {}};
    std::string text;
    mof::CompileResult result;
    std::vector<mof::DataBlockClass> all;
    if (!DbReadMofResource(image, name, &text)) {
      std::fprintf(stderr, "wmi: %s has no MOF resource \"%s\" of type MOFDATA\n", image.c_str(),
                   name.c_str());
    } else if (text.compare(0, 4, "FOMB") == 0) {
      std::fprintf(stderr, "wmi: the MOF resource \"%s\" of %s is binary MOF, not MOF text\n",
                   name.c_str(), image.c_str());
    } else if (!mof::ReadDataBlockClasses(machine_, text, &all, &result)) {
      std::fprintf(stderr, "wmi: the MOF resource \"%s\" of %s, line %d: %s\n", name.c_str(),
                   image.c_str(), result.line, result.error.c_str());
    }
    for (auto& c : all) {
      if (DbDecodable(c))
        entry.classes.push_back(std::move(c));
      else
        std::fprintf(stderr, "wmi: class %s has data items of types a block cannot carry here\n",
                     c.definition.name.c_str());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    cache_[key] = entry;
    return entry.classes;
  }

  // The block, asked for again with the size the driver needs when the first buffer is short.
  bool Query(uint32_t id, std::string* block) {
    uint32_t capacity = kDbFirstCapacity;
    for (int attempt = 0; attempt < 3; ++attempt) {
      uint32_t needed = 0;
      uint32_t status = kernel_control::QueryWmiBlock(machine_, id, capacity, block, &needed);
      if (status == 0) return true;
      if (status != kDbBufferTooSmall || needed <= capacity || needed > kDbMaxBlock) return false;
      capacity = needed;
    }
    return false;
  }

  struct Cached {
    int64_t mtime = 0;
    int64_t mtime_ns = 0;
    std::vector<mof::DataBlockClass> classes;
  };
  Machine& machine_;
  std::mutex mutex_;
  std::map<std::string, Cached> cache_;
};

const bool kDriverBlocksRegistered = wmi::RegisterProvider(
    "root\\wmi", [](Machine& machine) { return std::make_shared<DriverBlocksProvider>(machine); });

}  // namespace
}  // namespace sim
