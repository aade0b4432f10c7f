// The iSCSI boot firmware table: header, control, initiator, two NIC and two target structures at
// their fixed offsets, then the names they point to.
#include <cstring>

#include "firmware_internal.h"
#include "firmware_bytes.h"

namespace sim {

namespace {

// Builds the iSCSI boot table in a byte vector whose fixed part starts out zeroed, so a structure
// that is not filled in reads as absent. Fixed structures are written by offset first, then the
// names are appended behind them and linked back through length and offset pairs. The total length
// and the checksum have to come last, since both depend on the appended names.
void Put8(std::vector<uint8_t>& t, size_t at, uint8_t v) {
  t[at] = v;
}
// Structure header: id, version, length, index, flags.
void StructureHeader(std::vector<uint8_t>& t, size_t at, uint8_t id, uint16_t length, uint8_t index,
                     uint8_t flags) {
  Put8(t, at, id);
  Put8(t, at + 1, 1);
  PutLe16(t, at + 2, length);
  Put8(t, at + 4, index);
  Put8(t, at + 5, flags);
}
// Appends a NUL-terminated name and stores its length and offset at the given place.
void Name(std::vector<uint8_t>& t, size_t length_at, const std::string& name) {
  if (name.empty()) return;
  // Taken before appending, this is the name's distance from the table's start. Places are passed
  // as indexes because the insert may move the vector's storage.
  size_t offset = t.size();
  t.insert(t.end(), name.begin(), name.end());
  t.push_back(0);
  // The stored length leaves out the terminating NUL.
  PutLe16(t, length_at, static_cast<uint16_t>(name.size()));
  PutLe16(t, length_at + 2, static_cast<uint16_t>(offset));
}

}  // namespace

void BuildIbft(const Ini& description, FirmwareImage* image, FirmwareRecord* record) {
  DescriptionSection s(description, "ibft");
  // Unlike the ACPI tables, this one is built only if its section exists.
  if (!s.Exists() || !s.Flag("present", true)) return;
  uint64_t address = s.Number("address", 0xE8000);
  if (address < 0xA0000 || address + kIbftFixedSize > 0x100000 || address % 16)
    DescriptionError("[ibft] address must lie on a 16-byte boundary between 0xA0000 and 0x100000");

  std::vector<uint8_t> t(AlignUp(kIbftFixedSize, 8), 0);
  std::memcpy(t.data(), "iBFT", 4);
  Put8(t, 8, 1);  // revision
  CopyText(reinterpret_cast<char*>(&t[10]), 6, s.Text("oem_id", "ORVIK"), ' ');
  CopyText(reinterpret_cast<char*>(&t[16]), 8, s.Text("oem_table_id", "SIMIBFT"), ' ');

  size_t c = kIbftControlOffset;
  StructureHeader(t, c, 1, 18, 0, 0);
  // The control structure gets the offsets of both NICs and targets even where one is absent; its
  // structure then stays zero.
  PutLe16(t, c + 8, kIbftInitiatorOffset);
  PutLe16(t, c + 10, kIbftNicOffset[0]);
  PutLe16(t, c + 12, kIbftTargetOffset[0]);
  PutLe16(t, c + 14, kIbftNicOffset[1]);
  PutLe16(t, c + 16, kIbftTargetOffset[1]);
  StructureHeader(t, kIbftInitiatorOffset, 2, 74, 0, 0x03);

  for (int n = 0; n < 2; ++n) {
    uint8_t bus, device, function;
    std::string key = "nic" + std::to_string(n + 1);
    if (!s.Location(key, &bus, &device, &function)) continue;  // absent NIC: structure left zero
    size_t at = kIbftNicOffset[n];
    StructureHeader(t, at, 3, 102, static_cast<uint8_t>(n),
                    static_cast<uint8_t>(n == 0 ? 0x03 : 0x01));
    Put8(t, at + 22, 24);  // subnet mask prefix
    Put8(t, at + 23, 1);   // origin: manual
    // The first NIC gets the address 02:01:02:03:04:05 and the second 02:11:12:13:14:15, so the
    // two differ.
    for (int i = 0; i < 6; ++i)
      Put8(t, at + 90 + i, static_cast<uint8_t>(i == 0 ? 0x02 : 0x10 * n + i));
    // Packs the location as bus in bits 8-15, device in 3-7 and function in 0-2: 2:4.1 becomes
    // 0x0221.
    PutLe16(t, kIbftNicBdf[n], static_cast<uint16_t>(bus << 8 | device << 3 | function));
    StructureHeader(t, kIbftTargetOffset[n], 4, 54, static_cast<uint8_t>(n),
                    static_cast<uint8_t>(n == 0 ? 0x03 : 0x01));
    PutLe16(t, kIbftTargetOffset[n] + 22, 3260);
    Put8(t, kIbftTargetOffset[n] + 33, static_cast<uint8_t>(n));  // NIC association
  }
  Name(t, kIbftInitiatorOffset + 70, s.Text("initiator", "iqn.2016-01.local.sim:server"));
  // The target's id byte is nonzero only if nic1 was given, so no name is attached to an empty
  // structure.
  if (t[kIbftTargetOffset[0]])
    Name(t, kIbftTargetOffset[0] + 34, s.Text("target", "iqn.2016-01.local.sim:boot"));

  PutLe16(t, 4, static_cast<uint16_t>(t.size()));
  // Byte 9 is still zero at this point, as ChecksumByte needs.
  t[9] = ChecksumByte(t.data(), t.size());
  image->Add(address, t, "iBFT");
  record->ibft = address;
}

}  // namespace sim
