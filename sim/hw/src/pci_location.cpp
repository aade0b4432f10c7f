/*
 * Converts the address of a PCI function to and from text such as 0000:3a:1f.7. Parse accepts what
 * ToString prints for a valid location, and also shorter fields and a missing segment, which then
 * counts as 0. It reports bad input by an empty result, not by an exception.
 */
#include <cctype>
#include <cstdio>

#include "sim/hw/pci_bus.h"

namespace sim {

std::string PciLocation::ToString() const {
  // Even a three-digit function number needs only 15 characters with the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%02x:%02x.%u", segment, bus, device, function);
  return text;
}

namespace {

// Hexadecimal digits only, at most `max_digits` of them.
std::optional<unsigned> HexField(const std::string& text, size_t max_digits) {
  // The length limit also keeps the value from overflowing.
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 16 +
            (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
  }
  return value;
}

}  // namespace

std::optional<PciLocation> PciLocation::Parse(const std::string& text) {
  size_t dot = text.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string head = text.substr(0, dot);
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t colon; (colon = head.find(':', start)) != std::string::npos; start = colon + 1)
    fields.push_back(head.substr(start, colon - start));
  // The last field has no colon after it. Empty fields are kept and then refused by HexField, so
  // "3a::1.0" fails.
  fields.push_back(head.substr(start));
  if (fields.size() != 2 && fields.size() != 3) return std::nullopt;

  auto function = HexField(text.substr(dot + 1), 1);
  auto device = HexField(fields[fields.size() - 1], 2);
  auto bus = HexField(fields[fields.size() - 2], 2);
  auto segment = fields.size() == 3 ? HexField(fields[0], 4) : std::optional<unsigned>(0);
  // HexField limits only the digits: "3f" passes as a device number but exceeds the five bits that
  // one has.
  if (!function || !device || !bus || !segment || *function > 7 || *device > 31)
    return std::nullopt;
  PciLocation at;
  at.segment = static_cast<uint16_t>(*segment);
  at.bus = static_cast<uint8_t>(*bus);
  at.device = static_cast<uint8_t>(*device);
  at.function = static_cast<uint8_t>(*function);
  return at;
}

}  // namespace sim
