// The driver's registry values that feed a function's records: administered address, wake-up
// flag, descriptor queue sizes and driver version.
#include <cstring>
#include <cwchar>
#include "wide_literal.h"

#include "data_adapter.h"

#include <windows.h>

namespace nictherm {

namespace {

// Converts one function's registry texts into the fields of its function and port records. It
// changes only the adapter's own copies; nothing is written to the card here.
constexpr size_t kVersionChars = 11;

}  // namespace

void ApplyRegistryValues(OcbbAdapter* adapter, uint32_t function, const RegistryValues& values) {
  if (adapter == nullptr || function >= kMaxPorts) return;
  optioncard::LopdFunctionRecord& f = adapter->functions[function];
  optioncard::LopdPortRecord& p = adapter->ports[function];

  ULONGLONG address = 0;
  // An absent or unreadable address becomes 0, which clears the field.
  if (values.NetworkAddress == nullptr ||
      swscanf(values.NetworkAddress, WSTR("%I64X"), &address) != 1)
    address = 0;
  f.macadmn[0] = 0;
  f.macadmn[1] = 0;
  // The highest byte goes first, behind two zero bytes: "0200000000AB" is stored as 00 00 02 00 00
  // 00 00 AB.
  for (int b = 0; b < 6; ++b) f.macadmn[2 + b] = static_cast<uint8_t>(address >> (8 * (5 - b)));

  p.wqlflag = values.EnablePME != nullptr ? 1 : 0;

  auto queue_size = [](const WCHAR* text, optioncard::Le16* field) {
    if (text == nullptr) return;  // absent: unchanged
    UINT value = 0;
    if (swscanf(text, WSTR("%u"), &value) != 1) value = 0;
    field->Set(static_cast<uint16_t>(value));
  };
  queue_size(values.TransmitBuffers, &f.txdscqsz);
  queue_size(values.ReceiveBuffers, &f.rxdscqsz);

  std::memset(f.funcvers, ' ', sizeof(f.funcvers));
  if (values.DriverVersion != nullptr) {
    char text[sizeof(f.funcvers) * 4] = {};
    // Looking one character past the limit tells a text of exactly 11 characters from a longer
    // one, which leaves the field blank instead of cut short.
    size_t chars = wcsnlen(values.DriverVersion, kVersionChars + 1);
    if (chars <= kVersionChars) {
      BOOL lossy = FALSE;
      int n = WideCharToMultiByte(CP_ACP, 0, values.DriverVersion, static_cast<int>(chars), text,
                                  sizeof(text) - 1, nullptr, &lossy);
      // Only the converted characters are copied, without a terminator, so the blanks set above
      // pad the rest.
      if (n > 0 && static_cast<size_t>(n) <= kVersionChars && !lossy)
        std::memcpy(f.funcvers, text, n);
    }
  }
}

}  // namespace nictherm
