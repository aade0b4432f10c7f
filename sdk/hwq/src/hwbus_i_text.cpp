// Small text routines of the device records: the location information text of a device,
// hexadecimal fields of an instance ID, and two conversions that nothing in the library calls.
#include "hwq_bus_internal.h"

namespace {

uint32_t HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  return 0;
}

}  // namespace

extern "C" {

bool _HwqIsDecimalDigit(char Character) {
  return Character >= '0' && Character <= '9';
}

uint32_t _HwqHexTextToNumber(const char* Text, uint32_t Length) {
  uint32_t value = 0;
  bool ended = Text == nullptr;
  for (uint32_t i = 0; i < Length; ++i) {
    // Nothing past the terminator is read; the missing characters count as 0.
    if (!ended && Text[i] == '\0') ended = true;
    value = value << 4 | (ended ? 0 : HexDigitValue(Text[i]));
  }
  return value;
}

uint32_t _HwqParseLocationInformation(const char* Text) {
  if (Text == nullptr) return 0;
  HwqDebugPrint(HWQ_DBG_STARTUP, "LocationInformation from registry = '%s'\n", Text);
  uint32_t numbers[4] = {};
  uint32_t found = 0;
  const char* p = Text;
  while (*p != '\0' && found < 4) {
    if (!_HwqIsDecimalDigit(*p)) {
      ++p;
      continue;
    }
    // A number has at most three digits; further digits of the same run are passed over.
    uint32_t value = 0;
    uint32_t digits = 0;
    for (; _HwqIsDecimalDigit(*p); ++p) {
      if (digits++ < 3) value = value * 10 + static_cast<uint32_t>(*p - '0');
    }
    numbers[found++] = value;
  }
  uint32_t segment = 0, bus, device, function;
  if (found == 4) {
    segment = numbers[0];
    bus = numbers[1];
    device = numbers[2];
    function = numbers[3];
  } else {
    bus = numbers[0];
    device = numbers[1];
    function = numbers[2];
  }
  return HwqMakePciAddress(segment, bus, device, function);
}

uint32_t _HwqDecimalDigitsAsNibbles(const char* Text, uint32_t Length) {
  uint32_t value = 0;
  for (uint32_t i = 0; Text != nullptr && i < Length && Text[i] != '\0'; ++i) {
    value = value << 4 | (_HwqIsDecimalDigit(Text[i]) ? static_cast<uint32_t>(Text[i] - '0') : 0);
  }
  return value;
}

void _HwqCopyHighBytes(char* Destination, const uint16_t* Source, uint32_t Count) {
  if (Destination == nullptr) return;
  uint32_t i = 0;
  for (; Source != nullptr && i < Count && Source[i] != 0; ++i) {
    Destination[i] = static_cast<char>(Source[i] >> 8);
  }
  Destination[i] = '\0';
}

}  // extern "C"
