// The system's message texts (FormatMessage with FORMAT_MESSAGE_FROM_SYSTEM).
#pragma once
#include <cstdint>

namespace winplat {

// UTF-8 text without the closing line break, or null for an unknown code.
const char* SystemMessage(uint32_t id);

}  // namespace winplat
