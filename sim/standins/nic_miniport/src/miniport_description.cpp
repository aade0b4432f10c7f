// Reading the miniport sections of a machine description.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "sim/machine/text_parts.h"
#include "sim/standins/miniport.h"

namespace sim {

namespace {

// Cuts the text at commas and trims each piece. An empty piece between two commas keeps its place,
// so "1,,3" gives three items and the 3 stays third. Empty text gives no items at all, which is
// why the sensor branch below tests for an empty list.
std::vector<std::string> SplitListKeepingEmpty(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) items.push_back(TrimSpace(item));
  return items;
}

// Takes one to eight hex digits and nothing else: no sign, no "0x", no spaces. Eight digits are at
// most 0xFFFFFFFF, so the 64-bit sum cannot overflow. "1B" is read as 1 * 16 + 11 = 27.
std::optional<uint64_t> ParseHexNumber(const std::string& text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 16 +
        (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  return v;
}

// "0000:03:00.0" or "03:00.0" (hex, as PCI locations are written).
bool ParseLocation(const std::string& text, MiniportDescription* d) {
  // The function number is cut off at the last dot first, then the rest is split at the colons.
  // For "03:00.0" that leaves "03" and "00", and a "0" put in front of them makes the segment.
  std::vector<std::string> parts;
  std::string rest = text;
  size_t dot = rest.rfind('.');
  if (dot == std::string::npos) return false;
  auto function = ParseHexNumber(rest.substr(dot + 1));
  rest = rest.substr(0, dot);
  std::stringstream in(rest);
  std::string part;
  while (std::getline(in, part, ':')) parts.push_back(part);
  if (parts.size() == 2) parts.insert(parts.begin(), "0");
  if (parts.size() != 3 || !function) return false;
  auto segment = ParseHexNumber(parts[0]), bus = ParseHexNumber(parts[1]),
       device = ParseHexNumber(parts[2]);
  // An empty part fails here too, because ParseHexNumber refuses empty text. The limits are those
  // of PCI addressing: 32 devices on a bus and 8 functions in a device. They also make the casts
  // below lossless, and *d is not touched until all four numbers have passed.
  if (!segment || !bus || !device || *segment > 0xFFFF || *bus > 0xFF || *device > 31 ||
      *function > 7)
    return false;
  d->segment = static_cast<uint16_t>(*segment);
  d->bus = static_cast<uint16_t>(*bus);
  d->device = static_cast<uint16_t>(*device);
  d->function = static_cast<uint16_t>(*function);
  return true;
}

// "00-1B-21-03-00-00", "00:1b:21:03:00:00" or "001B21030000".
bool ParseMac(const std::string& text, uint8_t out[6]) {
  // Separators are dropped wherever they stand, so only the twelve hex digits left over count. On
  // a bad digit the bytes before it are already in out, so the caller must use out only after a
  // true result.
  std::string hex;
  for (char c : text)
    if (c != '-' && c != ':') hex += c;
  if (hex.size() != 12) return false;
  for (int i = 0; i < 6; ++i) {
    auto b = ParseHexNumber(hex.substr(2 * i, 2));
    if (!b) return false;
    out[i] = static_cast<uint8_t>(*b);
  }
  return true;
}

// An empty result means the text is neither yes nor no, which lets the caller report it instead of
// taking it for "no".
std::optional<bool> ParseBool(const std::string& text) {
  if (EqualsNoCase(text, "yes") || EqualsNoCase(text, "true") || text == "1") return true;
  if (EqualsNoCase(text, "no") || EqualsNoCase(text, "false") || text == "0") return false;
  return std::nullopt;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// Writes the long form that ParseLocation reads, with lower-case hex digits and the segment
// included, as in "0000:03:00.0".
std::string MiniportDescription::Location() const {
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%02x:%02x.%x", segment, bus, device, function);
  return text;
}

// Device interface paths use '#' where the instance ID has '\'. An instance ID "PCI\A\B" gives
// "\\?\PCI#A#B#", then the LAN class GUID, a backslash and the miniport's own GUID. With no
// instance ID the result is empty, and callers test for that before they use the path.
std::string MiniportDescription::InterfacePath() const {
  if (instance_id.empty()) return "";
  std::string path = "\\\\?\\";
  for (char c : instance_id) path += c == '\\' ? '#' : c;
  return path + "#" + kLanInterfaceClassGuid + "\\" + guid;
}

// The first three values are listed even when empty; the others appear only when the description
// sets them, so an unset property leaves no value in the driver key. Numbers stay as the text that
// was written. The leading '*' belongs to the name, as in NDIS standardized keywords.
std::vector<std::pair<std::string, std::string>> MiniportDescription::DriverKeyValues() const {
  std::vector<std::pair<std::string, std::string>> values = {
      {"NetCfgInstanceId", guid}, {"DriverDesc", driver_desc}, {"DriverVersion", driver_version}};
  if (network_address) values.emplace_back("NetworkAddress", *network_address);
  if (enable_pme) values.emplace_back("EnablePME", *enable_pme);
  if (transmit_buffers) values.emplace_back("*TransmitBuffers", *transmit_buffers);
  if (receive_buffers) values.emplace_back("*ReceiveBuffers", *receive_buffers);
  return values;
}

bool ParseMiniportSection(const IniSection& section, MiniportDescription* out, std::string* error) {
  // The section is parsed into a local description that is moved to *out at the very end. Branches
  // below may therefore fill fields and then fail without the caller seeing a half-read miniport.
  MiniportDescription d;
  // Returns false so that a failing check can report and leave in one statement. The caller may
  // pass a null error.
  auto fail = [&](const std::string& why) {
    if (error) *error = "[" + section.name + "]: " + why;
    return false;
  };
  // The prefix is tested first, which makes substr(9) valid: "miniport " is nine characters long.
  if (!StartsWithNoCase(section.name, "miniport ") ||
      !ParseLocation(TrimSpace(section.name.substr(9)), &d))
    return fail("not a miniport location (expected \"miniport 0000:03:00.0\")");

  // A key that Find does not return is no error and leaves *target as it was, so the caller sets a
  // starting value before the call.
  auto number = [&](const std::string& key, uint64_t max, uint64_t* target) {
    const std::string* v = section.Find(key);
    if (!v) return true;
    auto n = ParseNumber(*v);
    if (!n || *n > max) return fail("\"" + key + "\" is not a number up to " + std::to_string(max));
    *target = *n;
    return true;
  };

  // Keys are compared without regard to case, after trimming. The first bad entry ends the parsing
  // with an error.
  for (const auto& [raw_key, raw_value] : section.entries) {
    std::string key = TrimSpace(raw_key), value = TrimSpace(raw_value);
    if (EqualsNoCase(key, "device name")) {
      // The name has to be shorter than kDeviceNameSize, which leaves at least one place free in a
      // field of that size.
      if (value.empty() || value.size() >= miniport_wire::kDeviceNameSize)
        return fail("bad \"device name\"");
      d.device_name = value;
    } else if (EqualsNoCase(key, "guid")) {
      d.guid = value;
    } else if (EqualsNoCase(key, "instance id")) {
      d.instance_id = value;
    } else if (EqualsNoCase(key, "friendly name")) {
      d.friendly_name = value;
    } else if (EqualsNoCase(key, "driver desc")) {
      d.driver_desc = value;
    } else if (EqualsNoCase(key, "driver key")) {
      d.driver_key = value;
    } else if (EqualsNoCase(key, "driver version")) {
      d.driver_version = value;
    } else if (EqualsNoCase(key, "network address")) {
      d.network_address = value;
    } else if (EqualsNoCase(key, "enable pme")) {
      d.enable_pme = value;
    } else if (EqualsNoCase(key, "transmit buffers")) {
      d.transmit_buffers = value;
    } else if (EqualsNoCase(key, "receive buffers")) {
      d.receive_buffers = value;
    } else if (EqualsNoCase(key, "vendor description")) {
      d.vendor_description = value;
    } else if (EqualsNoCase(key, "media connected") ||
               EqualsNoCase(key, "private on standard path") || EqualsNoCase(key, "gone")) {
      // Three keys share this parsing; the last else below can only be "private on standard path".
      auto b = ParseBool(value);
      if (!b) return fail("\"" + key + "\" is not yes or no");
      if (EqualsNoCase(key, "media connected"))
        d.media_connected = *b;
      else if (EqualsNoCase(key, "gone"))
        d.gone = *b;
      else
        d.private_on_standard_path = *b;
    } else if (EqualsNoCase(key, "duplex")) {
      if (EqualsNoCase(value, "full"))
        d.full_duplex = true;
      else if (EqualsNoCase(value, "half"))
        d.full_duplex = false;
      else
        return fail("\"duplex\" is not full or half");
    } else if (EqualsNoCase(key, "permanent address") || EqualsNoCase(key, "current address")) {
      uint8_t mac[6];
      // The address goes into a local array first, since ParseMac may fail with some bytes already
      // written.
      if (!ParseMac(value, mac)) return fail("\"" + key + "\" is not a MAC address");
      std::copy(mac, mac + 6,
                EqualsNoCase(key, "permanent address") ? d.permanent_address : d.current_address);
    } else if (key.size() == 7 && StartsWithNoCase(key, "sensor") && key[6] >= '0' &&
               key[6] <= '2') {
      auto items = SplitListKeepingEmpty(value);
      // Values left out at the end stay 0: "1, 45" gives location 1, temperature 45, caution 0 and
      // maximum 0.
      uint8_t bytes[4] = {};
      if (items.empty() || items.size() > 4)
        return fail("\"" + key + "\" needs location, temperature, caution, maximum");
      for (size_t i = 0; i < items.size(); ++i) {
        auto n = ParseNumber(items[i]);
        if (!n || *n > 255) return fail("\"" + key + "\" has a value that is not a byte");
        bytes[i] = static_cast<uint8_t>(*n);
      }
      // The branch condition admits only '0' to '2' as the seventh character, so "sensor2" gives
      // index 2 and the index stays within the three sensors.
      d.sensors[key[6] - '0'] = {bytes[0], bytes[1], bytes[2], bytes[3]};
    } else if (EqualsNoCase(key, "pcie errors")) {
      auto items = SplitListKeepingEmpty(value);
      if (items.size() != 6) return fail("\"pcie errors\" needs six words");
      for (int i = 0; i < 6; ++i) {
        auto n = ParseNumber(items[i]);
        if (!n || *n > 0xFFFFFFFF)
          return fail("\"pcie errors\" has a value that is not a 32-bit word");
        d.pcie_errors[i] = static_cast<uint32_t>(*n);
      }
    } else if (StartsWithNoCase(key, "status ") || StartsWithNoCase(key, "io error ") ||
               StartsWithNoCase(key, "query error ")) {
      // The code is what follows the last space, because two of the prefixes contain a space
      // themselves: "query error 7" gives code 7. The key is trimmed, so that space is never its
      // last character.
      size_t space = key.rfind(' ');
      auto code = ParseNumber(key.substr(space + 1));
      auto v = ParseNumber(value);
      if (!code || *code > 0xFFFFFFFF || !v || *v > 0xFFFFFFFF)
        return fail("\"" + key + "\" needs a code and a number");
      // Picks the map by reference, so the assignment below changes d itself. The last case needs
      // no test, as the branch admits just these three prefixes. A repeated code replaces the
      // earlier number.
      auto& map = StartsWithNoCase(key, "status ")     ? d.code_status
                  : StartsWithNoCase(key, "io error ") ? d.code_io_error
                                                       : d.query_error;
      map[static_cast<uint32_t>(*code)] = static_cast<uint32_t>(*v);
    } else if (EqualsNoCase(key, "private status")) {
      auto v = ParseNumber(value);
      if (!v || *v > 0xFFFFFFFF) return fail("\"private status\" is not a 32-bit status");
      d.private_status = static_cast<uint32_t>(*v);
    } else {
      // Each row holds a key and the largest value accepted for it; the limits keep the narrowing
      // casts below from losing bits. A new number needs both a row here and a branch in the chain
      // below: a row alone would be accepted and its value dropped.
      static const struct {
        const char* key;
        uint64_t max;
      } kNumbers[] = {{"ndis version", 255},
                      {"link speed", 1000000},
                      {"maximum total size", 0xFFFFFFFF},
                      {"packet filter", 0xFFFFFFFF},
                      {"rx unicast rate", 1ull << 32},
                      {"rx multicast rate", 1ull << 32},
                      {"rx broadcast rate", 1ull << 32},
                      {"tx unicast rate", 1ull << 32},
                      {"tx multicast rate", 1ull << 32},
                      {"tx broadcast rate", 1ull << 32},
                      {"frame size", 65536},
                      {"rx error rate", 1ull << 32},
                      {"tx error rate", 1ull << 32},
                      {"rx discard rate", 1ull << 32},
                      {"tx discard rate", 1ull << 32},
                      {"temperature swing", 100},
                      {"temperature period", 1u << 30},
                      {"fc mode", 255},
                      {"link status changes", 0xFFFFFFFF},
                      {"features", 0xFFFFFFFF},
                      {"vmq queues", 0xFFFF},
                      {"sriov functions", 255}};
      bool known = false;
      for (const auto& n : kNumbers) {
        if (!EqualsNoCase(key, n.key)) continue;
        known = true;
        uint64_t v = 0;
        // The lambda has already written the error text, so false is passed on as it is.
        if (!number(n.key, n.max, &v)) return false;
        // A std::string makes the == tests below compare characters rather than pointers. It holds
        // the table's spelling, however the description wrote the key.
        std::string k = n.key;
        if (k == "ndis version")
          d.ndis_version = static_cast<uint32_t>(v);
        else if (k == "link speed")
          d.link_speed_mbps = v;
        else if (k == "rx unicast rate")
          d.rx_rate[0] = v;
        else if (k == "rx multicast rate")
          d.rx_rate[1] = v;
        else if (k == "rx broadcast rate")
          d.rx_rate[2] = v;
        else if (k == "tx unicast rate")
          d.tx_rate[0] = v;
        else if (k == "tx multicast rate")
          d.tx_rate[1] = v;
        else if (k == "tx broadcast rate")
          d.tx_rate[2] = v;
        else if (k == "frame size")
          d.frame_size = v;
        else if (k == "rx error rate")
          d.rx_error_rate = v;
        else if (k == "tx error rate")
          d.tx_error_rate = v;
        else if (k == "rx discard rate")
          d.rx_discard_rate = v;
        else if (k == "tx discard rate")
          d.tx_discard_rate = v;
        else if (k == "fc mode")
          d.fc_mode = static_cast<uint8_t>(v);
        else if (k == "vmq queues")
          d.vmq_queues = static_cast<uint16_t>(v);
        else if (k == "sriov functions")
          d.sriov_functions = static_cast<uint8_t>(v);
        else if (k == "maximum total size")
          d.maximum_total_size = static_cast<uint32_t>(v);
        else if (k == "packet filter")
          d.packet_filter = static_cast<uint32_t>(v);
        else if (k == "temperature swing")
          d.temperature_swing = static_cast<uint32_t>(v);
        else if (k == "temperature period")
          d.temperature_period_s = static_cast<uint32_t>(v);
        else if (k == "link status changes")
          d.link_status_changes = static_cast<uint32_t>(v);
        else if (k == "features")
          d.features = static_cast<uint32_t>(v);
      }
      // An unknown key fails the section, so a misspelt setting is reported instead of being
      // ignored.
      if (!known) return fail("unknown key \"" + key + "\"");
    }
  }
  if (d.device_name.empty()) return fail("\"device name\" is missing");
  // The branch for "guid" accepts an empty value, so this catches both a missing and an empty one.
  if (d.guid.empty()) return fail("\"guid\" is missing");
  // Done after the loop, so that the permanent address is known wherever it stands in the section.
  if (!section.Has("current address"))
    std::copy(d.permanent_address, d.permanent_address + 6, d.current_address);
  // The temperature model takes machine time modulo this period, so 0 would be a division by zero.
  if (d.temperature_period_s == 0) return fail("\"temperature period\" must not be 0");
  *out = std::move(d);
  return true;
}

// A section that fails is left out and its message added to errors, if given; the remaining
// sections are still read. The result may thus be shorter than the list of sections.
std::vector<MiniportDescription> ParseMiniports(const Ini& description,
                                                std::vector<std::string>* errors) {
  std::vector<MiniportDescription> result;
  for (const IniSection* section : description.SectionsWithPrefix("miniport ")) {
    MiniportDescription d;
    std::string error;
    if (ParseMiniportSection(*section, &d, &error))
      result.push_back(std::move(d));
    else if (errors)
      errors->push_back(error);
  }
  return result;
}

}  // namespace sim
