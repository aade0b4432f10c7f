// Identity texts of PCI devices as Windows' PCI bus driver forms them.
#include <cstdio>

#include "sim/hw/pnp.h"

namespace sim {

namespace {

// The bridge whose secondary bus is `bus`, if any.
std::optional<PciFunctionInfo> BridgeAbove(PciBus& pci, uint16_t segment, uint8_t bus) {
  // Bus 0 counts as a root bus, which has no bridge above it.
  if (bus == 0) return std::nullopt;
  for (const PciLocation& at : pci.Functions()) {
    if (at.segment != segment) continue;
    auto f = pci.Find(at);
    if (f && f->is_bridge && f->secondary_bus == bus) return f;
  }
  return std::nullopt;
}

// The 32-bit FNV-1a hash, with multiplication wrapping modulo 2^32. Its result is part of the
// instance ids, so changing it would rename the devices.
uint32_t Fnv1a(const std::string& text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// Device 31, function 3 gives 31 * 8 + 3 = 0xFB.
unsigned DevFn(const PciLocation& at) {
  return static_cast<unsigned>(at.device) << 3 | at.function;
}

}  // namespace

std::string PciDeviceIdText(const PciFunctionInfo& f) {
  char text[64];
  std::snprintf(text, sizeof text, "VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X", f.vendor_id,
                f.device_id, f.subsystem_id, f.subsystem_vendor_id, f.revision);
  return text;
}

std::string PciInstancePart(PciBus& pci, const PciLocation& location) {
  // Depth in the device tree: the root bus's functions sit at 3, each bridge adds one.
  unsigned depth = 3;
  std::optional<PciFunctionInfo> parent = BridgeAbove(pci, location.segment, location.bus);
  PciLocation walk = location;
  // The bound ends the climb if the bridges' secondary bus numbers form a loop.
  for (int guard = 0; guard < 256; ++guard) {
    auto above = BridgeAbove(pci, walk.segment, walk.bus);
    if (!above) break;
    ++depth;
    walk = above->location;
  }
  char text[64];
  // A function at device 0, function 0 behind a bridge at device 0x1C, function 0 of bus 0 has
  // depth 4 and a text ending in "&0&E000": the bridge's number, then its own. The hash of the
  // bridge's location separates equal positions behind different bridges.
  if (parent) {
    uint32_t hash = Fnv1a("PCI\\" + parent->location.ToString());
    std::snprintf(text, sizeof text, "%u&%08x&0&%02X%02X", depth, hash, DevFn(parent->location),
                  DevFn(location));
  } else {
    // On a root bus the segment and bus are hashed instead, so equal device numbers in two
    // segments still get different texts.
    uint32_t hash =
        Fnv1a("PCI root " + std::to_string(location.segment) + ":" + std::to_string(location.bus));
    std::snprintf(text, sizeof text, "%u&%08x&0&%02X", depth, hash, DevFn(location));
  }
  return text;
}

std::string PciLocationInformation(const PciLocation& at) {
  char text[96];
  if (at.segment != 0)
    std::snprintf(text, sizeof text, "PCI segment %u, bus %u, device %u, function %u", at.segment,
                  at.bus, at.device, at.function);
  else
    std::snprintf(text, sizeof text, "PCI bus %u, device %u, function %u", at.bus, at.device,
                  at.function);
  return text;
}

}  // namespace sim
