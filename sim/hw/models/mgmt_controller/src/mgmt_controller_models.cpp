// The management controller's place in the machine: its description keys and their checks, its
// registration, and one controller per function that names the model.
#include <cctype>
#include <cstdio>
#include <sstream>

#include "sim/hw/models/mgmt_controller.h"

namespace sim {

namespace {

// Hexadecimal bytes separated by blanks ("20 81 02").
std::vector<uint8_t> McParseBytes(const pci::SectionReader& r, const std::string& key,
                                  const std::string& text) {
  std::vector<uint8_t> bytes;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    if (word.size() > 2 || !std::isxdigit(static_cast<unsigned char>(word[0])) ||
        (word.size() == 2 && !std::isxdigit(static_cast<unsigned char>(word[1]))))
      r.Fail(key, "'" + word + "' is not a hexadecimal byte");
    bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
  }
  return bytes;
}

std::vector<std::string> McSplit(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator))
    if (part.find_first_not_of(" \t") != std::string::npos) parts.push_back(part);
  return parts;
}

void CheckMgmtFunction(const pci::FunctionDescription& f) {
  // A port range, then the register window (wide enough for the recovery timer at offsets 88
  // to 92), then a second memory range.
  std::vector<const pci::BarDescription*> bars;
  for (const auto& b : f.bars)
    if (b.present) bars.push_back(&b);
  if (bars.size() < 3 || bars[0]->kind != PciBarKind::kIo || bars[1]->kind == PciBarKind::kIo ||
      bars[2]->kind == PciBarKind::kIo || bars[1]->size < 128)
    pci::Fail(f.section, "model",
              std::string("the ") + kMgmtControllerModel +
                  " model needs an I/O BAR, then a memory BAR of at least 128 bytes for its "
                  "registers, then a second memory BAR");
  ReadMgmtControllerSettings(f);
}

const bool kMgmtControllerRegistered = RegisterDeviceModel({
    .name = kMgmtControllerModel,
    .keys = {"device_id", "sdr", "readings", "lan_address"},
    .check = CheckMgmtFunction,
    .factory = [](Machine& machine, const std::vector<pci::FunctionDescription>& functions)
        -> std::unique_ptr<ModelDevices> {
      return std::make_unique<MgmtControllerModels>(machine, functions);
    },
});

}  // namespace

MgmtControllerSettings ReadMgmtControllerSettings(const pci::FunctionDescription& f) {
  pci::SectionReader r(f.model_keys, f.section);
  MgmtControllerSettings s;
  s.device_id = DefaultMgmtDeviceId();
  if (auto text = r.Text("device_id")) {
    const auto bytes = McParseBytes(r, "device_id", *text);
    if (bytes.size() != s.device_id.size()) r.Fail("device_id", "needs 15 bytes");
    std::copy(bytes.begin(), bytes.end(), s.device_id.begin());
  }
  if (auto text = r.Text("sdr")) {
    for (const auto& part : McSplit(*text, ',')) {
      auto record = McParseBytes(r, "sdr", part);
      if (record.size() < 5 || record[4] != record.size() - 5)
        r.Fail("sdr", "a record needs its 5 header bytes and as many body bytes as byte 4 says");
      const uint16_t id = static_cast<uint16_t>(record[0] | record[1] << 8);
      if (id == 0x0000 || id == 0xFFFF) r.Fail("sdr", "record ids 0x0000 and 0xFFFF are reserved");
      for (const auto& other : s.sdr)
        if (other[0] == record[0] && other[1] == record[1]) r.Fail("sdr", "a record id repeats");
      s.sdr.push_back(std::move(record));
    }
  }
  if (auto text = r.Text("readings")) {
    for (const auto& part : McSplit(*text, ',')) {
      std::string spaced = part;
      for (char& c : spaced)
        if (c == ':') c = ' ';
      const auto bytes = McParseBytes(r, "readings", spaced);
      if (bytes.size() != 3) r.Fail("readings", "'" + part + "' is not sensor:reading:state");
      s.readings[bytes[0]] = {bytes[1], bytes[2]};
    }
  }
  if (auto text = r.Text("lan_address")) {
    unsigned a[4];
    int used = 0;
    if (std::sscanf(text->c_str(), "%u.%u.%u.%u%n", &a[0], &a[1], &a[2], &a[3], &used) != 4 ||
        used != static_cast<int>(text->size()) || a[0] > 255 || a[1] > 255 || a[2] > 255 ||
        a[3] > 255)
      r.Fail("lan_address", "'" + *text + "' is not an IPv4 address such as 192.168.0.120");
    for (int i = 0; i < 4; ++i) s.lan_address[i] = static_cast<uint8_t>(a[i]);
  }
  return s;
}

MgmtControllerModels::MgmtControllerModels(Machine& machine,
                                           const std::vector<pci::FunctionDescription>& functions) {
  (void)machine;
  for (const auto& f : functions)
    controllers_[f.location] = std::make_unique<MgmtController>(ReadMgmtControllerSettings(f));
}

MgmtController* MgmtControllerModels::Find(const PciLocation& at) {
  auto it = controllers_.find(at);
  return it == controllers_.end() ? nullptr : it->second.get();
}

MgmtControllerModels* FindMgmtControllerModels(Machine& machine) {
  return machine.Get<DeviceModels>().Find<MgmtControllerModels>(kMgmtControllerModel);
}

}  // namespace sim
