// The server firmware's tables in physical memory, built once per machine from its description:
// SMBIOS (entry point "_SM_" with its "_DMI_" part, structure table), ACPI (root pointer, RSDT,
// XSDT, MCFG, "ASF!", a small MADT, and the ACPI 2.0 GUID block in low memory), the PCI interrupt
// routing table "$PIR", the iSCSI boot firmware table "iBFT", and the option-card sensor and data
// areas (sim/firmware/optioncards.h) announced by "$OCS" and "$OCB" in an OEM SMBIOS structure.
//
// Build order: BuildFirmware runs as the machine initializer kFirmwareInitializerOrder (100),
// before device models (which should use orders above 100 when they need the tables). It writes RAM
// and records where everything lies in <machine>/state/firmware.ini (FirmwareRecord).
//
// Default placement (every address can be changed in the description; see
// sim/machines/default/machine.d/firmware.ini for the keys):
//   0x0009F000  ACPI 2.0 GUID block {GUID, u64 RSDP address}
//   0x000E0000  ACPI tables (RSDT, XSDT, MADT, MCFG, ASF!)
//   0x000E8000  iBFT
//   0x000F0000  SMBIOS entry point; 0x000F0020 RSDP; 0x000F0100 $PIR; 0x000F1000 SMBIOS table
//   0x00100000  option-card sensor area; 0x00120000 option-card data area
//   upper half of RAM (4 MiB or more): the DMA pool (sim/hw/physmem.h)
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "le_fields.h"
#include "sim/machine/machine.h"

namespace sim {

// Little-endian (and one big-endian) fields of firmware layouts, shared with the option-card
// areas' layout.
using lefields::Be16;
using lefields::Le16;
using lefields::Le32;
using lefields::Le64;

// Byte that makes the sum of the bytes (itself included) zero modulo 256.
uint8_t ChecksumByte(const uint8_t* bytes, size_t length);
bool ChecksumValid(const uint8_t* bytes, size_t length);

// ---- SMBIOS ------------------------------------------------------------------------------------
//
// Two switches of the description change what a reader of the table learns about the machine:
//   [smbios] virtual_machine = none | hyper-v | vmware | xen
//       the firmware of a virtual machine of that kind: the system maker, product and BIOS vendor
//       become the guest's ("Microsoft Corporation" / "Virtual Machine"; "VMware, Inc." /
//       "VMware Virtual Platform" / "Phoenix Technologies LTD"; "Xen" / "HVM domU" / "Xen"),
//       whatever manufacturer, product and bios_vendor say.
//   [tpm] kind = none | legacy | tpm1.2 | tpm2.0 | tcm | unknown, active = yes | no (yes),
//         option_rom_measuring = yes | no (no), smbios_type = 224
//       the OEM record of the Trusted Platform Module, placed before the option-card structure:
//       legacy is 5 bytes long with the status (byte 4 bit 0: active); the others are 7 bytes:
//       byte 4 bit 0 the module's state, byte 5 bit 2 option ROMs are measured, byte 6 the module
//       type (bit 0 TPM 1.2, bit 1 TPM 2.0, both a TCM, none unknown).

// The 2.x entry point, on a 16-byte boundary in 0xF0000-0xFFFFF.
struct SmbiosEntryPoint {
  char anchor[4];    // "_SM_"
  uint8_t checksum;  // all 31 bytes sum to 0
  uint8_t length;    // 0x1F
  uint8_t major;
  uint8_t minor;
  Le16 max_structure_size;
  uint8_t entry_point_revision;
  uint8_t formatted_area[5];
  char dmi_anchor[5];    // "_DMI_"
  uint8_t dmi_checksum;  // bytes 16 to 30 sum to 0
  Le16 table_length;
  Le32 table_address;
  Le16 structure_count;
  uint8_t bcd_revision;
};
static_assert(sizeof(SmbiosEntryPoint) == 31);
// The DMI part: its anchor, then the table's length, address and structure count.
static_assert(offsetof(SmbiosEntryPoint, dmi_anchor) == 16 &&
              offsetof(SmbiosEntryPoint, table_length) == 22 &&
              offsetof(SmbiosEntryPoint, table_address) == 24 &&
              offsetof(SmbiosEntryPoint, structure_count) == 28);

struct SmbiosStructureHeader {
  uint8_t type;
  uint8_t length;  // formatted area, header included
  Le16 handle;
};
static_assert(sizeof(SmbiosStructureHeader) == 4);

// The header of the raw SMBIOS view that GetSystemFirmwareTable('RSMB', 0) returns before the
// table.
struct RawSmbiosHeader {
  uint8_t used20_calling_method;
  uint8_t major;
  uint8_t minor;
  uint8_t dmi_revision;
  Le32 length;  // of the structure table that follows
};
static_assert(sizeof(RawSmbiosHeader) == 8);

// The OEM structure that carries the option-card anchors: "$OCS" + u64 sensor area header address,
// "$OCB" + u64 data area header address.
struct SmbiosOptionCardAnchors {
  SmbiosStructureHeader header;
  char sensor_anchor[4];
  Le64 sensor_area;
  char data_anchor[4];
  Le64 data_area;
};
static_assert(sizeof(SmbiosOptionCardAnchors) == 28);
static_assert(offsetof(SmbiosOptionCardAnchors, sensor_area) == 8);
static_assert(offsetof(SmbiosOptionCardAnchors, data_area) == 20);

// ---- ACPI --------------------------------------------------------------------------------------

struct AcpiRsdp {
  char signature[8];  // "RSD PTR "
  uint8_t checksum;   // first 20 bytes sum to 0
  char oem_id[6];
  uint8_t revision;  // 2: the extended fields are valid
  Le32 rsdt_address;
  Le32 length;  // 36
  Le64 xsdt_address;
  uint8_t extended_checksum;  // all 36 bytes sum to 0
  uint8_t reserved[3];
};
static_assert(sizeof(AcpiRsdp) == 36);
static_assert(offsetof(AcpiRsdp, rsdt_address) == 16);
static_assert(offsetof(AcpiRsdp, xsdt_address) == 24);

struct AcpiTableHeader {
  char signature[4];
  Le32 length;
  uint8_t revision;
  uint8_t checksum;  // all `length` bytes sum to 0
  char oem_id[6];
  char oem_table_id[8];
  Le32 oem_revision;
  char creator_id[4];
  Le32 creator_revision;
};
static_assert(sizeof(AcpiTableHeader) == 36);
static_assert(offsetof(AcpiTableHeader, oem_id) == 10);

struct McfgAllocation {
  Le64 base;
  Le16 segment;
  uint8_t start_bus;
  uint8_t end_bus;
  Le32 reserved;
};
static_assert(sizeof(McfgAllocation) == 16);
// MCFG: header, 8 reserved bytes, allocations; the first allocation's base lies at offset 44.
constexpr size_t kMcfgFirstAllocation = 44;

// {8868E871-E4F1-11D3-BC22-0080C73C8881} in its stored byte order; the ACPI 2.0 GUID block is
// these 16 bytes followed by the u64 physical address of the root pointer, 8-byte aligned.
extern const uint8_t kAcpi20TableGuid[16];

// ---- PCI interrupt routing ---------------------------------------------------------------------

struct PirHeader {
  char signature[4];  // "$PIR"
  Le16 version;       // 0x0100
  Le16 table_size;    // header and slot entries; valid when above 32 and a multiple of 16
  uint8_t router_bus;
  uint8_t router_devfn;
  Le16 exclusive_irqs;
  Le32 compatible_router;
  Le32 miniport_data;
  uint8_t reserved[11];
  uint8_t checksum;  // the whole table sums to 0
};
static_assert(sizeof(PirHeader) == 32);
static_assert(offsetof(PirHeader, table_size) == 6);

struct PirSlotEntry {
  uint8_t bus;
  uint8_t devfn;  // device << 3
  struct {
    uint8_t link;
    Le16 irq_bitmap;
  } pins[4];
  uint8_t slot;
  uint8_t reserved;
};
static_assert(sizeof(PirSlotEntry) == 16);

// ---- iSCSI boot firmware table
// -------------------------------------------------------------------

// ACPI-style header: signature "iBFT", length, revision, checksum, OEM ID at 10, OEM table ID
// at 16. Structures at fixed offsets: control 0x30, initiator 0x48, NIC 1 0x98, target 1 0x100, NIC
// 2 0x138, target 2 0x1A0 (ending at 470); a NIC's PCI bus/device/function word (bus << 8 | device
// << 3 | function) lies 96 bytes into its structure.
constexpr size_t kIbftControlOffset = 0x30;
constexpr size_t kIbftInitiatorOffset = 0x48;
constexpr size_t kIbftNicOffset[2] = {0x98, 0x138};
constexpr size_t kIbftTargetOffset[2] = {0x100, 0x1A0};
constexpr size_t kIbftNicBdf[2] = {0xF8, 0x198};
constexpr size_t kIbftFixedSize = 470;

// ---- What the firmware built -------------------------------------------------------------------

constexpr int kFirmwareInitializerOrder = 100;

// Where the tables lie (0 for a table the machine does not have), saved in state/firmware.ini.
struct FirmwareRecord {
  uint64_t smbios_entry_point = 0;
  uint64_t smbios_table = 0;
  uint32_t smbios_length = 0;
  uint8_t smbios_major = 0;
  uint8_t smbios_minor = 0;
  uint8_t smbios_bcd_revision = 0;
  uint64_t rsdp = 0;         // in the BIOS area; 0 when only the GUID block points to it
  uint64_t rsdp_target = 0;  // the root pointer the GUID block names
  uint64_t acpi20_guid_block = 0;
  uint64_t rsdt = 0;
  uint64_t xsdt = 0;
  uint64_t pir = 0;
  uint64_t ibft = 0;
  uint64_t sensor_area = 0;  // option-card sensor area header
  uint64_t data_area = 0;    // option-card data area header
};

// Builds every table of the machine from its description and writes the record. Throws
// std::runtime_error("firmware description: ...") for a description it cannot build.
void BuildFirmware(Machine& machine);

// Reads state/firmware.ini; false with an error text when the machine has none.
bool LoadFirmwareRecord(const Machine& machine, FirmwareRecord* record,
                        std::string* error = nullptr);

// The raw SMBIOS view (RawSmbiosHeader and the structure table, read from RAM); false when the
// machine has no SMBIOS table.
bool ReadRawSmbios(Machine& machine, std::vector<uint8_t>* out);

// The ACPI table with this signature that the RSDT (or XSDT) lists, or the RSDT/XSDT itself; false
// when there is none.
bool ReadAcpiTable(Machine& machine, const char signature[4], std::vector<uint8_t>* out);

}  // namespace sim
