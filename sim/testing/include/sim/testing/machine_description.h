// A typed builder of machine descriptions for tests: sections and their "key = value" lines in the
// order given, rendered as the description text a machine folder holds (machine.ini).
//
//   simtest::MachineDescription d;
//   d.VirtualClock().MemorySize("16M");
//   d.Pci("00:03.0").Vendor(0x8086).Device(0x10FB).Class(0x020000).Bar(0, "mem64 128K registers");
//   d.Miniport("0000:00:03.0").DeviceName("ORVKX0003").Guid("{...}");
//   simtest::MachineFolder folder("tag", d);
//
// Setting a key a section already has replaces its value; Add gives a key once more (for tests of
// a description that repeats one). Values are written as given, so a test may write a malformed
// one.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace simtest {

// The lines of one section.
class SectionLines {
 public:
  explicit SectionLines(std::string name) : name_(std::move(name)) {}
  virtual ~SectionLines() = default;
  const std::string& Name() const { return name_; }
  // The value of the first line of the key, or "" when there is none.
  std::string Value(const std::string& key) const;
  std::string Text() const;
  // The other section's lines: each replaces a line of its key, or is added.
  void Merge(const SectionLines& other) {
    for (const auto& [key, value] : other.lines_) SetLine(key, value);
  }

 protected:
  void SetLine(const std::string& key, const std::string& value);
  void AddLine(const std::string& key, const std::string& value) {
    lines_.emplace_back(key, value);
  }

 private:
  std::string name_;
  std::vector<std::pair<std::string, std::string>> lines_;
};

// "0x" and at least `digits` upper-case hexadecimal digits.
std::string HexText(uint64_t value, int digits);

// The setters every section has; `Self` is the section's own type, so that calls chain.
template <class Self>
class Section : public SectionLines {
 public:
  using SectionLines::SectionLines;
  Self& Set(const std::string& key, const std::string& value) {
    SetLine(key, value);
    return self();
  }
  Self& Set(const std::string& key, const char* value) { return Set(key, std::string(value)); }
  Self& Set(const std::string& key, uint64_t number) { return Set(key, std::to_string(number)); }
  Self& Set(const std::string& key, int number) { return Set(key, std::to_string(number)); }
  Self& Set(const std::string& key, unsigned number) { return Set(key, std::to_string(number)); }
  Self& Hex(const std::string& key, uint64_t value, int digits = 4) {
    return Set(key, HexText(value, digits));
  }
  Self& Flag(const std::string& key, bool value) { return Set(key, value ? "yes" : "no"); }
  Self& Add(const std::string& key, const std::string& value) {
    AddLine(key, value);
    return self();
  }

 private:
  Self& self() { return static_cast<Self&>(*this); }
};

class PlainSection : public Section<PlainSection> {
 public:
  using Section::Section;
};

// [pci <location>]: one PCI function.
class PciFunction : public Section<PciFunction> {
 public:
  using Section::Section;
  PciFunction& Name(const std::string& text) { return Set("name", text); }
  PciFunction& Vendor(uint16_t id) { return Hex("vendor", id); }
  PciFunction& Device(uint16_t id) { return Hex("device", id); }
  PciFunction& Class(uint32_t code) { return Hex("class", code, 6); }
  PciFunction& Subsystem(uint16_t vendor, uint16_t id) {
    return Hex("subsystem_vendor", vendor).Hex("subsystem", id);
  }
  PciFunction& Revision(uint8_t revision) { return Hex("revision", revision, 2); }
  PciFunction& Status(uint16_t status) { return Hex("status", status); }
  PciFunction& Interrupt(unsigned pin, uint8_t line) {
    return Set("interrupt_pin", pin).Hex("interrupt_line", line, 2);
  }
  // "bar<index> = <kind> <size> [@ address] [prefetchable] [role]"
  PciFunction& Bar(unsigned index, const std::string& text) {
    return Set("bar" + std::to_string(index), text);
  }
  PciFunction& Rom(const std::string& text) { return Set("rom", text); }
  // A PCI-to-PCI bridge (header 1) to the buses from `secondary` to `subordinate`.
  PciFunction& Bridge(unsigned secondary, unsigned subordinate) {
    return Set("header", 1).Set("secondary_bus", secondary).Set("subordinate_bus", subordinate);
  }
  PciFunction& Capabilities(const std::string& list) { return Set("capabilities", list); }
  PciFunction& ExtendedCapabilities(const std::string& list) {
    return Set("extended_capabilities", list);
  }
  PciFunction& PcieType(const std::string& type) { return Set("pcie_type", type); }
  PciFunction& Slot(unsigned number) { return Set("slot", number); }
  PciFunction& Model(const std::string& name) { return Set("model", name); }
  // The management controller's (model mgmt-controller): the 15 bytes Get Device ID answers, the
  // SDR repository's whole records in order, and the Get Sensor Reading values.
  PciFunction& ControllerIdentity(const std::vector<uint8_t>& device_id);
  PciFunction& ControllerSdr(const std::vector<std::vector<uint8_t>>& records);
  struct SensorValue {
    uint8_t sensor, reading;
    uint16_t state;  // state bits 0-14
  };
  PciFunction& ControllerReadings(const std::vector<SensorValue>& readings);
  PciFunction& ControllerLanAddress(const std::string& ipv4) { return Set("lan_address", ipv4); }
  // Readings over time: each takes its value once machine time reaches `at_ms`.
  struct ReadingStep {
    uint64_t at_ms;
    SensorValue value;
  };
  PciFunction& ControllerReadingSteps(const std::vector<ReadingStep>& steps);
  // The OEM SDR extension (64 bytes) of a record id.
  struct SdrExtensionImage {
    uint16_t record_id;
    std::vector<uint8_t> bytes;  // 64 bytes
  };
  PciFunction& ControllerExtensions(const std::vector<SdrExtensionImage>& extensions);
  // Controllers on the IPMB behind it (8-bit slave address) and the readings they answer.
  struct Satellite {
    uint8_t channel, address;
    std::vector<SensorValue> readings;
  };
  PciFunction& ControllerSatellites(const std::vector<Satellite>& satellites);
  // 16-bit supply registers that Master Write-Read reaches on a private I2C bus (bus id = bus x 2
  // + 1, as the request carries it).
  struct SupplyRegister {
    uint8_t i2c_bus, address, reg;
    uint16_t value;
  };
  PciFunction& ControllerSupplyRegisters(const std::vector<SupplyRegister>& registers);
  // The system ROM's named variables, the management log's entries (each starting with its own
  // 16-bit length), memory modules' SPD images and the load notification's answer.
  struct RomVariable {
    std::string name;
    std::vector<uint8_t> value;
  };
  PciFunction& ControllerRomVariables(const std::vector<RomVariable>& variables);
  PciFunction& ControllerLog(const std::vector<std::vector<uint8_t>>& entries);
  struct SpdImage {
    uint8_t board, module;
    std::vector<uint8_t> bytes;  // up to 256, zero-filled
  };
  PciFunction& ControllerSpd(const std::vector<SpdImage>& images);
  PciFunction& ControllerLoadReply(uint32_t value) { return Hex("load_reply", value); }
  // What a management-log read's length counts: the entry and its record number (the default),
  // or the entry alone.
  PciFunction& ControllerLogReadLengthIsEntry() { return Set("log_read_length", "entry"); }
  // The integrated video chip (model video-chip): 0x102B:0x0533, VGA-compatible, its 16M frame
  // buffer at bar0 and registers at bar1; its video memory ("2M" to "16M") and monitor.
  PciFunction& VideoChip(const std::string& memory = "8M", bool monitor = true);
  PciFunction& VideoMemory(const std::string& size) { return Set("video_memory", size); }
  PciFunction& VideoMonitor(bool present) { return Flag("monitor", present); }
  // Its BIOS image ("standard", "second-pins", "bad-pins", "pointer-pins", "no-pcir", "none"),
  // its drawing engine's schedule ("eager", "lazy", "lazy <seed>") and strict mode.
  PciFunction& VideoBios(const std::string& kind) { return Set("bios", kind); }
  PciFunction& VideoEngine(const std::string& schedule) { return Set("engine", schedule); }
  PciFunction& VideoStrict(bool strict) { return Flag("strict", strict); }
};

// A whole SDR record: record id, SDR version 0x51, record type, body length and the body.
std::vector<uint8_t> SdrRecord(uint16_t id, uint8_t type, const std::vector<uint8_t>& body);

// [miniport <location>]: a NIC miniport stand-in.
class MiniportSection : public Section<MiniportSection> {
 public:
  using Section::Section;
  MiniportSection& DeviceName(const std::string& name) { return Set("device name", name); }
  MiniportSection& Guid(const std::string& guid) { return Set("guid", guid); }
  MiniportSection& InstanceId(const std::string& id) { return Set("instance id", id); }
};

// One line of a section: a change a test makes to a description.
struct DescriptionLine {
  std::string section, key, value;
};
using DescriptionLines = std::vector<DescriptionLine>;

class MachineDescription {
 public:
  MachineDescription() = default;
  MachineDescription(const MachineDescription& other);
  MachineDescription& operator=(const MachineDescription& other);

  // The section of that name; added after the others when the description has none yet.
  PlainSection& Section(const std::string& name);
  PciFunction& Pci(const std::string& location);           // [pci <location>]
  PlainSection& PciSpace() { return Section("pci"); }      // [pci]: ECAM, windows, slot delay
  MiniportSection& Miniport(const std::string& location);  // [miniport <location>]

  // The sections tests set most.
  MachineDescription& VirtualClock() { return Set({{"clock", "mode", "virtual"}}); }
  MachineDescription& ClockSpeed(const std::string& factor) {
    return Set({{"clock", "speed", factor}});
  }
  MachineDescription& MemorySize(const std::string& size) {
    return Set({{"memory", "size", size}});
  }
  MachineDescription& Account(const std::string& account) {
    return Set({{"identity", "account", account}});
  }
  MachineDescription& MachineName(const std::string& name) {
    return Set({{"machine", "name", name}});
  }

  // What the installers check: the firmware of a virtual machine ("hyper-v", "vmware", "xen"),
  // the Trusted Platform Module's record (sim/firmware/tables.h), the WMI service's state
  // ("running", "stopped", "absent"), the locale and interface language (LCIDs, winnls.h), a
  // drive's type ("fixed", "removable", "cdrom"), whether it holds a medium and the free space
  // it reports ("10M"), and the exit code of the setup engine's stand-in (sim/standins/zpksetup.h).
  MachineDescription& VirtualMachine(const std::string& kind) {
    return Set({{"smbios", "virtual_machine", kind}});
  }
  MachineDescription& Tpm(const std::string& kind, bool active = true,
                          bool option_rom_measuring = false) {
    return Set({{"tpm", "kind", kind},
                {"tpm", "active", active ? "yes" : "no"},
                {"tpm", "option_rom_measuring", option_rom_measuring ? "yes" : "no"}});
  }
  MachineDescription& WmiService(const std::string& state) {
    return Set({{"wmi", "service", state}});
  }
  MachineDescription& Locale(unsigned lcid) {
    return Set({{"os", "locale", std::to_string(lcid)}});
  }
  MachineDescription& UiLanguage(unsigned lcid) {
    return Set({{"os", "ui_language", std::to_string(lcid)}});
  }
  MachineDescription& Drive(char letter, const std::string& type, bool medium = true) {
    const std::string section = std::string("drive ") + letter;
    return Set({{section, "type", type}, {section, "medium", medium ? "yes" : "no"}});
  }
  MachineDescription& DriveFreeSpace(char letter, const std::string& free) {
    return Set({{std::string("drive ") + letter, "free", free}});
  }
  MachineDescription& SetupEngineExitCode(unsigned code) {
    return Set({{"zpksetup", "exit_code", std::to_string(code)}});
  }

  // Each line set in its section (sections the description lacks are added in the order named).
  MachineDescription& Set(const DescriptionLines& lines);

  // The sections of another description after these; a section both have gets the other's lines.
  MachineDescription& Include(const MachineDescription& other);

  std::string Text() const;

 private:
  template <class T>
  T& Find(const std::string& name);

  std::vector<std::unique_ptr<SectionLines>>
      sections_;  // stable addresses for the references handed out
};

}  // namespace simtest
