// The debug masks: the current mask with its stack of 256 entries, and the environment switch
// "QJ_DEBUG_LOG" that start-up reads.
#include <cstring>
#include <windows.h>

#include "debug_state.h"

namespace {

uint32_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  return 0;  // any other character counts as 0 at its place
}

}  // namespace

extern "C" {

void HwqSetDebugMask(uint32_t Mask) {
  g_HwqDebug.CurrentMask = Mask;
  // The stack starts over from the new mask, so that a later pop returns to it.
  g_HwqDebug.Index = 0;
  g_HwqDebug.Stack[0] = Mask;
  if (Mask & HWQ_DEBUG_DRIVER_SWITCH) HwqSetDriverDebug(1);
  HwqInitializeSpinLock(&g_HwqDebug.Lock);
}

uint32_t HwqGetDebugMask(void) {
  return g_HwqDebug.CurrentMask;
}

HWQ_STATUS HwqDebugMaskPush(uint32_t Mask) {
  if (g_HwqDebug.Index >= HWQ_DEBUG_STACK_ENTRIES - 1) return HWQ_DEBUG_STACK_FULL;
  ++g_HwqDebug.Index;
  g_HwqDebug.CurrentMask = Mask;
  g_HwqDebug.Stack[g_HwqDebug.Index] = Mask;
  return HWQ_SUCCESS;
}

uint32_t HwqDebugMaskPop(void) {
  const uint32_t previous = g_HwqDebug.CurrentMask;
  if (g_HwqDebug.Index > 0) {
    --g_HwqDebug.Index;
    g_HwqDebug.CurrentMask = g_HwqDebug.Stack[g_HwqDebug.Index];
  }
  return previous;
}

HWQ_STATUS HwqDebugMaskPushIfSet(uint32_t RequiredBits, uint32_t Mask, uint32_t* Index,
                                 uint8_t Merge) {
  if (Index == nullptr) return HWQ_INVALID_PARAMETER;
  if ((g_HwqDebug.Stack[g_HwqDebug.Index] & RequiredBits) != RequiredBits) return HWQ_SUCCESS;
  HWQ_STATUS status = HwqDebugMaskPush(Merge == 1 ? Mask | g_HwqDebug.CurrentMask : Mask);
  *Index = g_HwqDebug.Index;
  return status;
}

uint32_t HwqDebugMaskPopTo(uint32_t RequiredBits, uint32_t Index) {
  if (Index >= HWQ_DEBUG_STACK_ENTRIES || g_HwqDebug.Index < Index ||
      (g_HwqDebug.Stack[Index] & RequiredBits) != RequiredBits) {
    return 0;
  }
  return HwqDebugMaskPop();
}

bool _HwqReadDebugMaskFromEnvironment(uint32_t* Mask) {
  char value[16] = {};
  SetLastError(ERROR_SUCCESS);
  DWORD length = GetEnvironmentVariableA("QJ_DEBUG_LOG", value, sizeof(value));
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;  // not set
  uint32_t number = 0;
  const bool wellFormed = length == 10 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
  if (wellFormed) {
    for (int i = 2; i < 10; ++i) number = number << 4 | HexDigit(value[i]);
  }
  if (!wellFormed || number == 0 || Mask == nullptr) {
    OutputDebugStringA(
        "Env. variable debug mask incorrect, '0xXXXXXXXX' hexadecimal format should be used!\n");
    return false;
  }
  *Mask = number;
  return true;
}

}  // extern "C"
