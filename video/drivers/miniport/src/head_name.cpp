// The head name that monitor profiles are matched against: the serial-number text with the head's
// digit appended, or put in place of a last character when the text fills the field.
#include <cstring>

#include "hal.h"

BOOLEAN AppendHeadDigit(const char* text, ULONG count, char* buffer, ULONG size, char character) {
  const ULONG copy = count < size ? count : size;
  std::memcpy(buffer, text, copy);
  ULONG n = 0;
  while (n < count && text[n] != 0) ++n;
  if (count == 0 || n < 4 || n > size) return FALSE;
  if (size >= 2 && n <= size - 2) {
    buffer[n] = '-';
    buffer[n + 1] = character;
    if (size >= 3 && n <= size - 3) buffer[n + 2] = 0;
    return TRUE;
  }
  if (n == size - 1) {
    buffer[n] = character;
    return TRUE;
  }
  // The text fills the field: the last character that differs from the digit takes its place.
  for (ULONG i = n; i-- > 0;) {
    if (buffer[i] != character) {
      if (i == 0) return FALSE;
      buffer[i] = character;
      return TRUE;
    }
  }
  return FALSE;
}

ULONG MakeHeadName(PHAL state) {
  state->Status = 0;
  std::memcpy(state->HeadSerial, state->SerialText, sizeof state->SerialText);
  std::memset(state->HeadSerial + sizeof state->SerialText, 0,
              sizeof state->HeadSerial - sizeof state->SerialText);
  std::memset(state->HeadName, 0, sizeof state->HeadName);
  // By configuration: the head's digit, the name's field length and the digit's fallback step.
  static const struct {
    ULONG config, digit, length, step;
  } kHeads[] = {{0x400, 1, 14, 1}, {0x2000, 1, 16, 3}, {0x4000, 2, 16, 3}, {0x8000, 3, 16, 3}};
  ULONG digit = 0, length = 0, step = 0;
  for (const auto& head : kHeads)
    if ((state->ConfigBits & 0xE410) == head.config)
      digit = head.digit, length = head.length, step = head.step;
  if (length == 0) return state->Status;
  char text[32];
  std::memcpy(text, state->SerialText, sizeof state->SerialText);
  std::memset(text + sizeof state->SerialText, 0, sizeof text - sizeof state->SerialText);
  if (!AppendHeadDigit(text, length, state->HeadSerial, length, static_cast<char>('0' + digit)) &&
      !AppendHeadDigit(text, length, state->HeadSerial, length,
                       static_cast<char>('0' + digit + step)))
    ChipRaise(state, HAL_HEAD_NAME_FAILED);
  return state->Status;
}
