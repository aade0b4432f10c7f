#include "sim/machine/fileinfo.h"

#include <filesystem>
#include <iterator>
#include <fstream>
#include <stdexcept>

#include "sim/machine/ini.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "winplat/resource_file.h"
#include "winplat/resources.h"
#include "winplat/strings.h"

namespace sim {

namespace {

std::string VersionText(const FileVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build) +
         "." + std::to_string(v.revision);
}

bool IsZero(const FileVersion& v) {
  return v == FileVersion{};
}

}  // namespace

std::string CreateVersionedFile(const std::string& windows_path,
                                const VersionDescription& description) {
  return CreateVersionedFile(Machine::Current(), windows_path, description);
}

// Takes one to four decimal parts and leaves missing ones at zero: 6.1 becomes 6.1.0.0. A fifth
// part is refused, and so is a dot after the fourth, as the loop then comes round with count at 4.
std::optional<FileVersion> ParseFileVersion(const std::string& text) {
  uint16_t parts[4] = {0, 0, 0, 0};
  size_t count = 0, at = 0;
  while (true) {
    if (count == 4) return std::nullopt;  // a fifth part
    size_t dot = text.find('.', at);
    std::string part = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    auto n = ParseNumber(part);
    // Each part must fit 16 bits, so 65535 passes and 65536 does not. The character check limits
    // the text to digits and spaces, whatever other notations ParseNumber takes.
    if (!n || *n > 0xFFFF || part.find_first_not_of("0123456789 ") != std::string::npos)
      return std::nullopt;
    parts[count++] = static_cast<uint16_t>(*n);
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  return FileVersion{parts[0], parts[1], parts[2], parts[3]};
}

std::string CreateVersionedFile(Machine& machine, const std::string& windows_path,
                                const VersionDescription& description) {
  auto host = MapWindowsPath(machine, windows_path);
  if (!host) throw std::runtime_error("not a path of the machine: " + windows_path);
  // Opening the output file does not create missing folders, so they are made first.
  std::filesystem::create_directories(std::filesystem::path(*host).parent_path());
  // Without a separator find_last_of gives npos, and npos + 1 is 0: the whole text is the name.
  std::string name = windows_path.substr(windows_path.find_last_of("\\/") + 1);
  WriteVersionedFile(*host, name, description);
  return *host;
}

void WriteVersionedFile(const std::string& host_path, const std::string& name,
                        const VersionDescription& description) {
  // An all-zero product version means none was given, and the file version stands in for it.
  FileVersion product =
      IsZero(description.product_version) ? description.file_version : description.product_version;
  auto strings = description.strings;
  // Adds a string only when the description has none of that name in any case, so a caller's own
  // FileVersion text wins over the derived one.
  auto ensure = [&](const std::string& key, const std::string& value) {
    for (const auto& s : strings)
      if (EqualsNoCase(s.first, key)) return;
    strings.emplace_back(key, value);
  };
  ensure("FileVersion", VersionText(description.file_version));
  ensure("ProductVersion", VersionText(product));
  ensure("OriginalFilename", name);

  std::vector<std::u16string> texts;  // storage behind the declaration's pointers
  // The declaration keeps pointers into these strings. If the vector grew and moved them, pointers
  // to short texts, which are stored inside the string objects, would dangle; two per entry are
  // reserved so that it never grows.
  texts.reserve(strings.size() * 2);
  winplat::VersionDeclaration d;
  d.file_version[0] = description.file_version.major;
  d.file_version[1] = description.file_version.minor;
  d.file_version[2] = description.file_version.build;
  d.file_version[3] = description.file_version.revision;
  d.product_version[0] = product.major;
  d.product_version[1] = product.minor;
  d.product_version[2] = product.build;
  d.product_version[3] = product.revision;
  d.file_type = description.file_type;
  d.file_subtype = description.file_subtype;
  d.language = description.language;
  d.codepage = description.codepage;
  size_t n = 0;
  for (const auto& [key, value] : strings) {
    // The declaration has a fixed number of places; strings beyond it are left out.
    if (n >= std::size(d.strings)) break;
    texts.push_back(winplat::ToUtf16(key));
    const char16_t* k = texts.back().c_str();
    texts.push_back(winplat::ToUtf16(value));
    d.strings[n++] = winplat::VersionString{k, texts.back().c_str()};
  }

  // The record is written twice: the first pass only finds its length in counter.pos, the second
  // fills a buffer of just that size. Both must get the same declaration.
  winplat::resources::Writer counter;
  winplat::resources::WriteVersionRecord(counter, d);
  std::vector<unsigned char> record(counter.pos);
  winplat::resources::Writer writer{record.data(), 0};
  winplat::resources::WriteVersionRecord(writer, d);

  // A body that says what the file stands for, padded so that the record starts on 8 bytes.
  std::string body = "MZ simulated image of " + name + "\n";
  // Rounds up to a multiple of 8: for a.dll the text is 28 bytes, and (28 + 7) / 8 * 8 gives 32,
  // filled with zero bytes.
  body.resize((body.size() + 7) / 8 * 8, '\0');
  std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
  out.write(body.data(), static_cast<std::streamsize>(body.size()));
  out.write(reinterpret_cast<const char*>(record.data()),
            static_cast<std::streamsize>(record.size()));
  // A stream that failed stays failed, so this one check covers the opening and both writes.
  if (!out) throw std::runtime_error("cannot write " + host_path);
}

std::optional<FileVersion> ReadFileVersion(const std::string& windows_path) {
  auto host = MapWindowsPath(Machine::Current(), windows_path);
  if (!host) return std::nullopt;
  return ReadHostFileVersion(*host);
}

// Gives the version from the first record that qualifies, or nothing when the file has no readable
// resources or no such record.
std::optional<FileVersion> ReadHostFileVersion(const std::string& host_path) {
  std::vector<winplat::ResourceRecord> records;
  if (!winplat::ReadResourceRecords(host_path, &records)) return std::nullopt;
  for (const auto& r : records) {
    // The fixed file information follows the root node's key, at offset 40 of the block.
    if (r.kind != winplat::resources::kVersionKind || r.payload.size() < 40 + 16) continue;
    auto word = [&](size_t at) {
      return static_cast<uint16_t>(r.payload[at] | (r.payload[at + 1] << 8));
    };
    // The two halves of the signature 0xFEEF04BD, low half first; a record without it is passed
    // over.
    if (word(40) != 0x04BD || word(42) != 0xFEEF) continue;
    // Each pair of parts is one little-endian 32-bit value with the first part in its high half.
    // For 6.1.7601.2 the word at 48 is 1 and the one at 50 is 6, then 2 at 52 and 7601 at 54. The
    // last word read ends at 56, the least size accepted above.
    return FileVersion{word(50), word(48), word(54), word(52)};
  }
  return std::nullopt;
}

namespace {

// Files with version information that the machine's description lists.
const bool kDescribedFiles =
    RegisterMachineInitializer(20, "versioned files", [](Machine& machine) {
      // Each section is named file and a Windows path, such as [file C:\Windows\a.dll]; the 5
      // characters cut off are the word and its space. A faulty section throws instead of being
      // skipped.
      for (const IniSection* section : machine.Description().SectionsWithPrefix("file ")) {
        std::string path = section->name.substr(5);
        while (!path.empty() && path.front() == ' ') path.erase(path.begin());
        auto version = ParseFileVersion(section->Get("version"));
        if (path.empty() || !version)
          throw std::runtime_error("machine description [" + section->name +
                                   "]: needs a Windows path and version = a.b.c.d");
        VersionDescription description;
        description.file_version = *version;
        // A product version that is present but malformed is an error; an absent one leaves the
        // description's default.
        if (section->Has("product_version")) {
          auto product = ParseFileVersion(section->Get("product_version"));
          if (!product)
            throw std::runtime_error("machine description [" + section->name +
                                     "]: bad product_version");
          description.product_version = *product;
        }
        std::string lower = winplat::ToLowerAscii(path);
        std::string type = winplat::ToLowerAscii(section->Get("type"));
        // Without a type the extension decides, in any case: .sys is a driver, .dll a library, the
        // rest applications. A type that is given wins over the extension, and one that is neither
        // driver nor library is treated as application.
        if (type.empty())
          type = lower.size() > 4 && lower.substr(lower.size() - 4) == ".sys"   ? "driver"
                 : lower.size() > 4 && lower.substr(lower.size() - 4) == ".dll" ? "library"
                                                                                : "application";
        if (type == "driver")
          description.file_type = 3, description.file_subtype = 7;
        else if (type == "library")
          description.file_type = 2, description.file_subtype = 0;
        else
          description.file_type = 1, description.file_subtype = 0;
        // The remaining entries become version strings under their own names, so a CompanyName
        // line ends up in the file's record.
        for (const auto& [key, value] : section->entries) {
          if (EqualsNoCase(key, "version") || EqualsNoCase(key, "product_version") ||
              EqualsNoCase(key, "type"))
            continue;
          description.strings.emplace_back(key, value);
        }
        CreateVersionedFile(machine, path, description);
      }
    });

}  // namespace

}  // namespace sim
