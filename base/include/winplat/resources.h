// Resources of a module (program or library): its string table and its version information,
// declared in C++ in one source file of the module's own target (not of a static library that the
// linker might leave out). Programs write a resource script instead, which the layer's resource
// compiler (platform/rc/winplat-rc) turns into these declarations:
//
//   #include <windows.h>
//   #include <winplat/resources.h>
//
//   WINPLAT_STRING_TABLE(nictherm_strings,
//       {101, u"Orvik\u00AE Ethernet Thermal Sensor Monitor Service"},
//       {102, u"The Orvik\u00AE Ethernet ..."});
//
//   WINPLAT_VERSION_INFO(nictherm_version,
//       .file_version = {1, 2, 3, 4},
//       .product_version = {1, 2, 3, 4},
//       .file_type = VFT_APP,
//       .strings = {{u"CompanyName", u"Orvik"}, {u"FileDescription", u"Thermal monitor"},
//                   {u"FileVersion", u"1.2.3.4"}, {u"ProductName", u"..."}});
//
// A resource of a named type under a name (a driver's "MOFRESOURCE" of type "MOFDATA") holds the
// bytes of a string literal:
//
//   WINPLAT_NAMED_DATA(driver_mof, u"MOFDATA", u"MOFRESOURCE", "class ... { ... };");
//
// Both are built at compile time into records of the ELF section "winplat_rsrc": the version
// record holds a VS_VERSIONINFO block exactly as Windows lays it out. LoadString reads the string
// table of a loaded module, GetFileVersionInfo reads the version block from any file on the
// machine's file system (a copy of the program keeps it), and the simulated machine writes the
// same records into files that are not programs (drivers, for instance; see
// sim/machine/fileinfo.h).
#pragma once
#include <cstddef>
#include <cstdint>

#include "winnt.h"

namespace winplat {

struct StringResource {
  UINT id;
  const char16_t* text;
};

struct VersionString {
  const char16_t* key = nullptr;
  const char16_t* value = nullptr;
};

struct VersionDeclaration {
  WORD file_version[4] = {0, 0, 0, 0};     // major, minor, build, revision
  WORD product_version[4] = {0, 0, 0, 0};  // all zero: the file version
  DWORD file_flags = 0;
  DWORD file_os = 0x00040004;  // VOS_NT_WINDOWS32
  DWORD file_type = 1;         // VFT_APP
  DWORD file_subtype = 0;
  WORD language = 0x0409;          // U.S. English
  WORD codepage = 1200;            // Unicode
  VersionString strings[24] = {};  // StringFileInfo texts, up to the first empty key
};

namespace resources {

// Record layout in the section (and in files the machine writes):
//   +0 magic[8]  +8 u32 kind  +12 u32 payload size  +16 u32 language  +20 u32 payload checksum
//   +24 payload, then zero padding to a multiple of 8.
inline constexpr unsigned char kMagic[8] = {'W', 'P', 'R', 'S', 'R', 'C', 0x7F, 0x01};
inline constexpr uint32_t kStringTableKind = 1;
inline constexpr uint32_t kVersionKind = 2;
// Payload: type name and resource name (UTF-16, each with its zero), padding to 4, u32 data
// size, the data.
inline constexpr uint32_t kNamedDataKind = 5;
inline constexpr size_t kHeaderSize = 24;

// Writes little-endian values, or only counts them when `out` is null (so one function gives
// both a record's size and its bytes, at compile time and at run time).
struct Writer {
  unsigned char* out = nullptr;
  size_t pos = 0;
  constexpr void Byte(unsigned v) {
    if (out) out[pos] = static_cast<unsigned char>(v & 0xFF);
    ++pos;
  }
  constexpr void U16(unsigned v) {
    Byte(v);
    Byte(v >> 8);
  }
  constexpr void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  constexpr void Text(const char16_t* s) {  // with its terminating zero
    for (; s && *s; ++s) U16(*s);
    U16(0);
  }
  constexpr void Align(size_t base, size_t to) {
    while ((pos - base) % to) Byte(0);
  }
  constexpr void Patch16(size_t at, unsigned v) {
    if (out) {
      out[at] = static_cast<unsigned char>(v & 0xFF);
      out[at + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
    }
  }
  constexpr void Patch32(size_t at, uint32_t v) {
    Patch16(at, v & 0xFFFF);
    Patch16(at + 2, v >> 16);
  }
};

constexpr size_t TextLength(const char16_t* s) {
  size_t n = 0;
  while (s && s[n]) ++n;
  return n;
}

// One VS_VERSIONINFO node: wLength, wValueLength, wType, key, padding, value, padding, children.
template <class ValueFn, class ChildrenFn>
constexpr void Node(Writer& w, size_t base, const char16_t* key, unsigned value_length,
                    unsigned type, ValueFn value, ChildrenFn children) {
  w.Align(base, 4);
  size_t start = w.pos;
  w.U16(0);
  w.U16(value_length);
  w.U16(type);
  w.Text(key);
  w.Align(base, 4);
  value();
  children();
  w.Patch16(start, static_cast<unsigned>(w.pos - start));
}

constexpr void WriteVersionBlock(Writer& w, const VersionDeclaration& d) {
  size_t base = w.pos;
  bool product_given =
      d.product_version[0] || d.product_version[1] || d.product_version[2] || d.product_version[3];
  const WORD* product = product_given ? d.product_version : d.file_version;
  char16_t table_key[9] = {};
  const char16_t* hex = u"0123456789ABCDEF";
  uint32_t key_value = (static_cast<uint32_t>(d.language) << 16) | d.codepage;
  for (int i = 0; i < 8; ++i) table_key[i] = hex[(key_value >> (28 - 4 * i)) & 0xF];
  auto none = [] {};
  Node(
      w, base, u"VS_VERSION_INFO", 52, 0,
      [&] {
        w.U32(0xFEEF04BD);
        w.U32(0x00010000);
        w.U32((static_cast<uint32_t>(d.file_version[0]) << 16) | d.file_version[1]);
        w.U32((static_cast<uint32_t>(d.file_version[2]) << 16) | d.file_version[3]);
        w.U32((static_cast<uint32_t>(product[0]) << 16) | product[1]);
        w.U32((static_cast<uint32_t>(product[2]) << 16) | product[3]);
        w.U32(0x3F);
        w.U32(d.file_flags);
        w.U32(d.file_os);
        w.U32(d.file_type);
        w.U32(d.file_subtype);
        w.U32(0);
        w.U32(0);
      },
      [&] {
        Node(w, base, u"StringFileInfo", 0, 1, none, [&] {
          Node(w, base, table_key, 0, 1, none, [&] {
            for (const auto& s : d.strings) {
              if (!s.key) break;
              unsigned chars = static_cast<unsigned>(TextLength(s.value) + 1);
              Node(
                  w, base, s.key, chars, 1, [&] { w.Text(s.value); }, none);
            }
          });
        });
        Node(w, base, u"VarFileInfo", 0, 1, none, [&] {
          Node(
              w, base, u"Translation", 4, 0,
              [&] {
                w.U16(d.language);
                w.U16(d.codepage);
              },
              none);
        });
      });
}

template <size_t N>
constexpr void WriteStringTable(Writer& w, const StringResource (&entries)[N]) {
  w.U32(static_cast<uint32_t>(N));
  for (const auto& e : entries) {
    w.U32(e.id);
    w.U32(static_cast<uint32_t>(TextLength(e.text)));
    w.Text(e.text);
    w.Align(0, 4);
  }
}

template <class PayloadFn>
constexpr void WriteRecord(Writer& w, uint32_t kind, uint32_t language, PayloadFn payload) {
  size_t start = w.pos;
  for (unsigned char m : kMagic) w.Byte(m);
  w.U32(kind);
  w.U32(0);
  w.U32(language);
  w.U32(0);
  size_t payload_start = w.pos;
  payload();
  size_t payload_end = w.pos;
  w.Patch32(start + 12, static_cast<uint32_t>(payload_end - payload_start));
  if (w.out) {
    uint32_t sum = 0;
    for (size_t i = payload_start; i < payload_end; ++i) sum = sum * 31 + w.out[i];
    w.Patch32(start + 20, sum);
  }
  w.Align(start, 8);
}

constexpr void WriteVersionRecord(Writer& w, const VersionDeclaration& d) {
  WriteRecord(w, kVersionKind, d.language, [&] { WriteVersionBlock(w, d); });
}

template <size_t N>
constexpr void WriteStringRecord(Writer& w, const StringResource (&entries)[N]) {
  WriteRecord(w, kStringTableKind, 0x0409, [&] { WriteStringTable(w, entries); });
}

template <size_t N>
constexpr void WriteNamedDataRecord(Writer& w, const char16_t* type, const char16_t* name,
                                    const char (&data)[N]) {
  WriteRecord(w, kNamedDataKind, 0, [&] {
    size_t base = w.pos;
    w.Text(type);
    w.Text(name);
    w.Align(base, 4);
    w.U32(static_cast<uint32_t>(N - 1));  // the literal's bytes without its zero
    for (size_t i = 0; i + 1 < N; ++i) w.Byte(static_cast<unsigned char>(data[i]));
  });
}

template <size_t Size>
struct Blob {
  alignas(8) unsigned char bytes[Size];
};

constexpr size_t VersionRecordSize(const VersionDeclaration& d) {
  Writer w;
  WriteVersionRecord(w, d);
  return w.pos;
}

template <size_t Size>
constexpr Blob<Size> MakeVersionRecord(const VersionDeclaration& d) {
  Blob<Size> blob{};
  Writer w{blob.bytes, 0};
  WriteVersionRecord(w, d);
  return blob;
}

template <size_t N>
constexpr size_t StringRecordSize(const StringResource (&entries)[N]) {
  Writer w;
  WriteStringRecord(w, entries);
  return w.pos;
}

template <size_t Size, size_t N>
constexpr Blob<Size> MakeStringRecord(const StringResource (&entries)[N]) {
  Blob<Size> blob{};
  Writer w{blob.bytes, 0};
  WriteStringRecord(w, entries);
  return blob;
}

template <size_t N>
constexpr size_t NamedDataRecordSize(const char16_t* type, const char16_t* name,
                                     const char (&data)[N]) {
  Writer w;
  WriteNamedDataRecord(w, type, name, data);
  return w.pos;
}

template <size_t Size, size_t N>
constexpr Blob<Size> MakeNamedDataRecord(const char16_t* type, const char16_t* name,
                                         const char (&data)[N]) {
  Blob<Size> blob{};
  Writer w{blob.bytes, 0};
  WriteNamedDataRecord(w, type, name, data);
  return blob;
}

}  // namespace resources
}  // namespace winplat

#define WINPLAT_RESOURCE_SECTION __attribute__((section("winplat_rsrc"), used, aligned(8)))

#define WINPLAT_STRING_TABLE(name, ...)                                                           \
  static constexpr ::winplat::StringResource name##_entries[] = {__VA_ARGS__};                    \
  static constexpr size_t name##_record_size =                                                    \
      ::winplat::resources::StringRecordSize(name##_entries);                                     \
  static constexpr ::winplat::resources::Blob<name##_record_size> name WINPLAT_RESOURCE_SECTION = \
      ::winplat::resources::MakeStringRecord<name##_record_size>(name##_entries)

#define WINPLAT_VERSION_INFO(name, ...)                                                           \
  static constexpr ::winplat::VersionDeclaration name##_declaration = {__VA_ARGS__};              \
  static constexpr size_t name##_record_size =                                                    \
      ::winplat::resources::VersionRecordSize(name##_declaration);                                \
  static constexpr ::winplat::resources::Blob<name##_record_size> name WINPLAT_RESOURCE_SECTION = \
      ::winplat::resources::MakeVersionRecord<name##_record_size>(name##_declaration)

#define WINPLAT_NAMED_DATA(name, type, resource_name, data)                                       \
  static constexpr size_t name##_record_size =                                                    \
      ::winplat::resources::NamedDataRecordSize(type, resource_name, data);                       \
  static constexpr ::winplat::resources::Blob<name##_record_size> name WINPLAT_RESOURCE_SECTION = \
      ::winplat::resources::MakeNamedDataRecord<name##_record_size>(type, resource_name, data)
