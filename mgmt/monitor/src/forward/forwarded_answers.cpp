// The answers to the forwarded legacy codes, from and into the health engine's state.
#include "forwarded_answers.h"

#include <cstring>

#include "engine/engine_calls.h"
#include "engine/health_engine_state.h"
#include "engine/message_services.h"
#include "le_store.h"
#include "legacy_data_request.h"

namespace {

using health_core::ForwardedRequestPacket;

// Both the smallest output accepted for the driver information and the byte count reported for it.
constexpr DWORD kDriverInfoSize = 79;
constexpr char kVersionText[] = "3.9.0.0";
constexpr DWORD kLogBlockSize = 288;
// Compared with a little-endian read, so it matches the bytes 03 E8 in the block.
constexpr WORD kLogClassCleared = 0xE803;
// Engine events: the management log was updated; the recovery timer changed state (entry 0).
constexpr DWORD kEventLogUpdated = 4, kEventWdrStateChange = 6;
constexpr WORD kWdrTimeoutFromRom = 0x02, kWdrEnabled = 0x04;

// Replaces the failure status preset by the driver. A handler that returns without calling this
// leaves the request failed.
void Answered(ForwardedRequestPacket* packet, DWORD count) {
  packet->status = 0;
  packet->bytes_returned = count;
}

void AnswerVersionText(ForwardedRequestPacket* packet) {
  const DWORD length = packet->output_length;
  if (length == 0) return;
  // The text has 7 characters and one byte is kept for the zero: an output of 4 gets "3.9" and its
  // zero, one of 20 gets the whole text. The count reported is the full output length in both
  // cases.
  const DWORD n = length - 1 < 7 ? length - 1 : 7;
  memcpy(packet->data, kVersionText, n);
  packet->data[n] = 0;
  Answered(packet, length);
}

// The client's entry went to the management log through the driver; the engine counts it.
void AnswerLogEntry(HealthEngineState* engine, ForwardedRequestPacket* packet) {
  BYTE* block = packet->data;
  EngineEnter(engine->tableLock);
  // A block of the cleared class moves the change counter by 2 and resets the last record and
  // severity; any other moves it by 1 and becomes the last entry.
  if (ReadU16(block + 2) == kLogClassCleared) {
    engine->logChangeCount += 2;
    engine->lastLogRecord = 0;
    engine->lastLogSeverity = 0;
  } else {
    engine->logChangeCount += 1;
    engine->lastLogRecord = ReadU32(block + 12);
    engine->lastLogSeverity = block[39];
  }
  EngineLeave(engine->tableLock);
  // Overwrites the two bytes that carried the class, so it has to come after the test above.
  WriteU16(block + 2, 0);
  Answered(packet, kLogBlockSize);
  EngineRaise(engine, kEventLogUpdated, 0);
}

// Two sub-codes are refused outright, the others only for instance 0. Without this the index
// lookup would turn instance 0 into the first entry and answer with its data.
bool IsWithheld(const LegacyDataRequest& r) {
  switch (r.subCode) {
    case 1504:
    case 1712:
      return true;
    case 156:
    case 159:
    case 162:
    case 253:
    case 254:
    case 256:
    case 353:
    case 356:
    case 1501:
    case 1502:
      return r.instance == 0;
    default:
      return false;
  }
}

}  // namespace

void PrepareForwardedPacket(ForwardedRequestPacket* packet, DWORD fetched) {
  constexpr DWORD kMax = health_core::kPacketDataMax;
  // Both lengths are limited first, because later code uses them as sizes within the data area.
  if (packet->input_length > kMax) packet->input_length = kMax;
  if (packet->output_length > kMax) packet->output_length = kMax;
  DWORD present =
      fetched > health_core::kPacketHeaderSize ? fetched - health_core::kPacketHeaderSize : 0;
  // Only bytes that both arrived and belong to the input are kept: with 10 data bytes fetched for
  // an input of 16, clearing starts at byte 10.
  if (present > packet->input_length) present = packet->input_length;
  memset(packet->data + present, 0, kMax - present);
}

void AnswerForwardedPacket(HealthEngineState* engine, ForwardedRequestPacket* packet) {
  switch (packet->io_control_code) {
    case health_core::kIoctlHealthGetDriverInfo:
      AnswerDriverInfo(engine, packet);
      break;
    case health_core::kIoctlHealthDisableWdr:
    case health_core::kIoctlHealthEnableWdr:
      AnswerWdrSwitch(engine, packet);
      break;
    case health_core::kIoctlHealthGetVersionText:
      AnswerVersionText(packet);
      break;
    case health_core::kIoctlHealthDataRequest:
      AnswerDataRequest(engine, packet);
      break;
    case health_core::kIoctlHealthAddLogEntry:
      AnswerLogEntry(engine, packet);
      break;
    default:
      break;
  }
}

void AnswerDriverInfo(HealthEngineState* engine, ForwardedRequestPacket* packet) {
  if (packet->output_length < kDriverInfoSize) return;
  BYTE* out = packet->data;
  memset(out, 0, packet->output_length);
  WriteU16(out, 3);
  WriteU16(out + 2, 9);
  // The three values are copied under one lock so that the flags describe a single moment.
  EngineEnter(engine->tableLock);
  const WORD control = engine->wdr.header.control;
  const WORD features = engine->featureFlags;
  const bool initialised = engine->engineStatus == 2;
  EngineLeave(engine->tableLock);
  DWORD first = (control & kWdrTimeoutFromRom) ? 1u << 3 : 0;
  DWORD second = (control & kWdrEnabled) ? 1u << 3 : 0;
  if (initialised) {
    if (features & 0x02) first |= 1u << 17;
    if (features & 0x04) second |= 1u << 17;
  }
  // Bits 8, 14, 19 and 25 are set in both words. With only the enabled bit in control and the
  // engine not initialised, the words are 0x2084100 and 0x2084108.
  constexpr DWORD kAlwaysSet = 0x2084100, kNeverSet = 1u << 26;
  WriteU32(out + 6, (first & ~kNeverSet) | kAlwaysSet);
  WriteU32(out + 10, (second & ~kNeverSet) | kAlwaysSet);
  Answered(packet, kDriverInfoSize);
}

void AnswerWdrSwitch(HealthEngineState* engine, ForwardedRequestPacket* packet) {
  const bool enable = packet->io_control_code == health_core::kIoctlHealthEnableWdr;
  BYTE value[8] = {};
  BYTE status = 0;
  DWORD length = 0;
  // The ROM is read only when enabling, and before the table lock is taken. If the read fails, the
  // timer is still enabled and keeps its earlier timeout.
  const bool timeoutRead =
      enable && ReadRomVariable(engine, "ZKHCPR", value, sizeof value, &status, &length) &&
      status == 0;
  EngineEnter(engine->tableLock);
  if (timeoutRead) engine->wdr.timeoutMinutes = value[2];
  if (enable)
    engine->wdr.header.control |= kWdrEnabled;
  else
    engine->wdr.header.control &= static_cast<WORD>(~kWdrEnabled);
  EngineLeave(engine->tableLock);
  Answered(packet, 0);
  EngineRaise(engine, kEventWdrStateChange, 0);
}

void AnswerDataRequest(HealthEngineState* engine, ForwardedRequestPacket* packet) {
  const DWORD output = packet->output_length;
  const DWORD input = packet->input_length;
  if (output == 0 || input < 2) return;
  BYTE request[sizeof(LegacyDataRequest)] = {};
  const DWORD copied = input < sizeof request ? input : sizeof request;
  // The answer is written over the same data area, so the request is copied out first; a short
  // input leaves zeros in the remaining fields.
  memcpy(request, packet->data, copied);
  LegacyDataRequest r;
  memcpy(&r, request, sizeof r);
  if (IsWithheld(r)) return;
  if (DispatchDataRequest(engine, request, copied, packet->data, output) == 0) packet->status = 0;
  // A success reports the whole output length, not the item's size: a 3-byte item in a 64-byte
  // output returns 64. A status that is negative as a signed number returns 0.
  packet->bytes_returned = static_cast<LONG>(packet->status) >= 0 ? output : 0;
}
