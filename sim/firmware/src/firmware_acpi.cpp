// ACPI: the root pointer in the BIOS area, the ACPI 2.0 GUID block in low memory, the RSDT and XSDT
// and the tables they list (MADT "APIC", MCFG with the PCI Express window, "ASF!").
#include <cstring>

#include "firmware_internal.h"

namespace sim {

// Builds the ACPI tables named in the [acpi] section, gives each an address and queues the bytes
// in the firmware image; RAM is not touched here. Control runs from the leaves to the root: the
// listed tables are built first, because their sizes fix the addresses that then go into the RSDT
// and XSDT, whose own addresses go into the root pointer. Every ACPI table passes through one
// helper that joins header and body and sets the checksum, so the header's length must already be
// right by then. A malformed setting ends the build with an exception, and the chosen addresses
// are noted in the record for later lookups.
const uint8_t kAcpi20TableGuid[16] = {0x71, 0xE8, 0x68, 0x88, 0xF1, 0xE4, 0xD3, 0x11,
                                      0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81};

namespace {

struct AcpiIdentity {
  std::string oem_id;
  std::string oem_table_id;
};

// The checksum field stays zero, which AcpiTable needs because it sums the table with that field
// still in it. The caller passes the full length, header included.
AcpiTableHeader MakeHeader(const char* signature, uint32_t length, uint8_t revision,
                           const AcpiIdentity& id) {
  AcpiTableHeader h{};
  std::memcpy(h.signature, signature, 4);
  h.length.Set(length);
  h.revision = revision;
  CopyText(h.oem_id, sizeof(h.oem_id), id.oem_id, ' ');
  CopyText(h.oem_table_id, sizeof(h.oem_table_id), id.oem_table_id, ' ');
  h.oem_revision.Set(1);
  std::memcpy(h.creator_id, "SIMF", 4);
  h.creator_revision.Set(1);
  return h;
}

// Header followed by body, with the header's checksum over the whole.
std::vector<uint8_t> AcpiTable(AcpiTableHeader header, const std::vector<uint8_t>& body) {
  // The checksum goes in last: with its own byte still zero, the complement of the sum makes the
  // finished table add up to 0 modulo 256.
  std::vector<uint8_t> out(sizeof(header) + body.size());
  std::memcpy(out.data(), &header, sizeof(header));
  if (!body.empty()) std::memcpy(out.data() + sizeof(header), body.data(), body.size());
  out[offsetof(AcpiTableHeader, checksum)] = ChecksumByte(out.data(), out.size());
  return out;
}

// Shifting writes the low byte first whatever the host's byte order: 0xFEE00000 becomes 00 00 E0
// FE.
void Append32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Append64(std::vector<uint8_t>& v, uint64_t x) {
  for (int i = 0; i < 8; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

std::vector<uint8_t> Madt(const AcpiIdentity& id) {
  std::vector<uint8_t> body;
  Append32(body, 0xFEE00000);                         // local APIC address
  Append32(body, 1);                                  // dual 8259 present
  body.insert(body.end(), {0, 8, 0, 0, 1, 0, 0, 0});  // processor local APIC 0, enabled
  // 36 is the size of the ACPI header; with the 16 body bytes above the table states 52.
  return AcpiTable(MakeHeader("APIC", static_cast<uint32_t>(36 + body.size()), 3, id), body);
}

std::vector<uint8_t> Mcfg(const Ini& description, const DescriptionSection& acpi,
                          const AcpiIdentity& id) {
  DescriptionSection pci(description, "pci");
  uint64_t base = pci.Number("ecam_base", 0xE0000000);
  // The PCI Express window gives each bus 1 MiB of configuration space, so the bus number can only
  // be added cleanly to a base with its low 20 bits clear.
  if (base % (1 << 20)) DescriptionError("[pci] ecam_base must be 1 MiB aligned");
  // The limit of 255 is enforced by Number, so the cast to one byte cannot drop bits.
  uint8_t end_bus = static_cast<uint8_t>(acpi.Number("mcfg_end_bus", 255, 255));
  std::vector<uint8_t> body(8, 0);  // reserved
  McfgAllocation a{};
  a.base.Set(base);
  a.segment.Set(0);
  a.start_bus = 0;
  a.end_bus = end_bus;
  auto bytes = BytesOf(a);
  body.insert(body.end(), bytes.begin(), bytes.end());
  return AcpiTable(MakeHeader("MCFG", static_cast<uint32_t>(36 + body.size()), 1, id), body);
}

std::vector<uint8_t> Asf(const AcpiIdentity& id) {
  std::vector<uint8_t> body;
  // ASF_INFO: type 0, reserved, length 16, minimum watchdog reset value, minimum polling interval,
  // system ID, IANA manufacturer ID, feature flags, reserved.
  body.insert(body.end(), {0x00, 0x00, 16, 0, 0xFF, 0x0A, 0x00, 0x00});
  Append32(body, 0x00000157);
  body.insert(body.end(), {0x00, 0, 0, 0});
  // ASF_ADDR, the last record (type bit 7): SEEPROM address 0xA0, no fixed SMBus addresses.
  body.insert(body.end(), {0x84, 0x00, 6, 0, 0xA0, 0});
  // The two records take 16 and 6 bytes, matching the lengths they state, so the table comes to 36
  // + 22 = 58 bytes.
  return AcpiTable(MakeHeader("ASF!", static_cast<uint32_t>(36 + body.size()), 0x20, id), body);
}

}  // namespace

void BuildAcpi(const Ini& description, FirmwareImage* image, FirmwareRecord* record) {
  DescriptionSection s(description, "acpi");
  // A description without an [acpi] section still gets tables, since the fallback is true. Only an
  // explicit "no" leaves the image and the record as they were.
  if (!s.Flag("present", true)) return;
  AcpiIdentity id{s.Text("oem_id", "SIMSRV"), s.Text("oem_table_id", "SIMS10")};
  // "none" reads as 0, which here and for guid_block means that the structure is left out.
  uint64_t rsdp_address = s.Number("rsdp_address", 0xF0020);
  uint64_t guid_block = s.Number("guid_block", 0x9F000);
  uint64_t tables_address = s.Number("tables_address", 0xE0000, 0xFFFFFFFF);
  bool xsdt = s.Flag("xsdt", true);
  std::string rsdt_signature = s.Text("rsdt_signature", "RSDT");
  // MakeHeader copies four bytes from this text without looking at its length.
  if (rsdt_signature.size() != 4) DescriptionError("[acpi] rsdt_signature must be four characters");
  // Zero skips the test. Otherwise the 36-byte structure has to end inside the BIOS area, so the
  // highest boundary accepted is 0xFFFD0.
  if (rsdp_address && (rsdp_address < 0xE0000 || rsdp_address > 0xFFFFF - 36 || rsdp_address % 16))
    DescriptionError("[acpi] rsdp_address must lie on a 16-byte boundary in 0xE0000-0xFFFFF");
  if (guid_block % 8) DescriptionError("[acpi] guid_block must be 8-byte aligned");
  if (!rsdp_address && !guid_block)
    DescriptionError("[acpi] needs rsdp_address or guid_block to announce the tables");

  // The listed tables, in order.
  std::vector<std::vector<uint8_t>> tables;
  std::string list = s.Text("tables", "APIC, MCFG, ASF!");
  size_t start = 0;
  // The bound is inclusive so that an empty list or a trailing comma yields one empty name, which
  // is skipped below. After the last name start becomes size + 1, which ends the loop. A name
  // listed twice produces two tables.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string name =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? list.size() + 1 : comma + 1;
    size_t b = name.find_first_not_of(' '), e = name.find_last_not_of(' ');
    name = b == std::string::npos ? "" : name.substr(b, e - b + 1);
    if (name.empty()) continue;
    if (name == "APIC")
      tables.push_back(Madt(id));
    else if (name == "MCFG")
      tables.push_back(Mcfg(description, s, id));
    else if (name == "ASF!")
      tables.push_back(Asf(id));
    else
      DescriptionError("[acpi] tables lists \"" + name + "\"; known tables are APIC, MCFG, ASF!");
  }

  // Layout: RSDT, XSDT, then the tables, each on a 16-byte boundary.
  uint64_t rsdt_at = tables_address;
  // With the defaults and three tables the RSDT takes 36 + 12 = 48 bytes at 0xE0000, so the XSDT
  // lands at 0xE0030. That one takes 36 + 24 = 60 bytes and ends at 0xE006C, which puts the first
  // table at 0xE0070.
  uint64_t rsdt_size = 36 + 4 * tables.size();
  uint64_t xsdt_at = xsdt ? AlignUp(rsdt_at + rsdt_size, 16) : 0;
  uint64_t cursor =
      xsdt ? AlignUp(xsdt_at + 36 + 8 * tables.size(), 16) : AlignUp(rsdt_at + rsdt_size, 16);
  std::vector<uint64_t> addresses;
  for (const auto& t : tables) {
    addresses.push_back(cursor);
    cursor = AlignUp(cursor + t.size(), 16);
  }
  // This makes the narrowing of the addresses to 32 bits for the RSDT lossless.
  if (cursor > 0xFFFFFFFF) DescriptionError("[acpi] the tables must lie below 4 GiB");

  std::vector<uint8_t> rsdt_body;
  for (uint64_t a : addresses) Append32(rsdt_body, static_cast<uint32_t>(a));
  auto rsdt = AcpiTable(MakeHeader(rsdt_signature.c_str(), static_cast<uint32_t>(rsdt_size), 1, id),
                        rsdt_body);
  if (s.Has("rsdt_length")) {
    // A damaged root table: the stated length no longer matches what is there.
    uint32_t length = static_cast<uint32_t>(s.Number("rsdt_length", 0, 0xFFFFFFFF));
    Le32 field;
    field.Set(length);
    std::memcpy(&rsdt[offsetof(AcpiTableHeader, length)], field.b, 4);
    // The old checksum must be cleared first or it would enter the new sum. The sum covers the
    // bytes really present, not the length now stated.
    rsdt[offsetof(AcpiTableHeader, checksum)] = 0;
    rsdt[offsetof(AcpiTableHeader, checksum)] = ChecksumByte(rsdt.data(), rsdt.size());
  }
  image->Add(rsdt_at, rsdt, "ACPI RSDT");
  if (xsdt) {
    std::vector<uint8_t> body;
    for (uint64_t a : addresses) Append64(body, a);
    image->Add(xsdt_at,
               AcpiTable(MakeHeader("XSDT", static_cast<uint32_t>(36 + body.size()), 1, id), body),
               "ACPI XSDT");
  }
  for (size_t i = 0; i < tables.size(); ++i)
    image->Add(addresses[i], tables[i],
               std::string("ACPI table ") + std::string(tables[i].begin(), tables[i].begin() + 4));

  AcpiRsdp rsdp{};
  std::memcpy(rsdp.signature, "RSD PTR ", 8);
  CopyText(rsdp.oem_id, sizeof(rsdp.oem_id), id.oem_id, ' ');
  rsdp.revision = xsdt ? 2 : 0;
  rsdp.rsdt_address.Set(static_cast<uint32_t>(rsdt_at));
  rsdp.length.Set(sizeof(rsdp));
  rsdp.xsdt_address.Set(xsdt_at);
  auto* bytes = reinterpret_cast<uint8_t*>(&rsdp);
  // The order matters: the first checksum covers the first 20 bytes only, while the extended one
  // covers the whole structure, including the first checksum.
  rsdp.checksum = ChecksumByte(bytes, 20);
  rsdp.extended_checksum = ChecksumByte(bytes, sizeof(rsdp));
  std::vector<uint8_t> rsdp_bytes = BytesOf(rsdp);
  // Revision 0 of the root pointer is just the first 20 bytes; the length, the XSDT address and
  // the extended checksum belong to revision 2.
  if (!xsdt) rsdp_bytes.resize(20);
  // The root pointer the GUID block names: the one in the BIOS area, or one of its own.
  uint64_t target = rsdp_address;
  if (rsdp_address) image->Add(rsdp_address, rsdp_bytes, "ACPI RSDP");
  if (guid_block) {
    if (!target) {
      // The block itself takes 24 bytes, a GUID and an address, so 32 bytes on is clear of it: a
      // block at 0x9F000 puts the pointer at 0x9F020.
      target = guid_block + 32;
      image->Add(target, rsdp_bytes, "ACPI RSDP (EFI)");
    }
    std::vector<uint8_t> block(kAcpi20TableGuid, kAcpi20TableGuid + 16);
    Append64(block, target);
    image->Add(guid_block, block, "ACPI 2.0 GUID block");
  }
  // This stays 0 when the BIOS area holds no root pointer, whereas rsdp_target still gives the one
  // that exists.
  record->rsdp = rsdp_address;
  record->rsdp_target = target;
  record->acpi20_guid_block = guid_block;
  record->rsdt = rsdt_at;
  record->xsdt = xsdt_at;
}

}  // namespace sim
