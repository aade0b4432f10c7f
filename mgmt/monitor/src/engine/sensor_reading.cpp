// One sensor reading from the controller (directly or bridged over the IPMB), its decoding into
// a poll status, the linear conversion, and the supplies' I2C registers.
#include <cstring>

#include "controller_commands.h"
#include "engine_calls.h"
#include "health_engine.h"
#include "message_services.h"

namespace {

// Fetches one sensor reading and reduces it to flags, a raw value and a converted value that the
// polls can use. ReadSensor clears the status, asks the controller directly or through the bridge,
// and stops with kPollFailed if the exchange or its completion code is bad. It then picks the
// number format from the sensor's data record, applies ConvertReading when factors are given, and
// lets DecodeStates add the state flags. ReadSupplyRegister is a separate path that reads two
// bytes over I2C with checksums and up to this many attempts.
constexpr int kSupplyAttempts = 10;

// Clamping after each step keeps the next multiplication by 10 far inside 64 bits.
LONG64 Saturate(LONG64 v) {
  if (v > 0x7FFFFFFFLL) return 0x7FFFFFFFLL;
  if (v < -0x80000000LL) return -0x80000000LL;
  return v;
}

void Set(PollStatus* s, BYTE bits, bool on) {
  if (on)
    s->flags |= bits;
  else
    s->flags &= static_cast<BYTE>(~bits);
}

// Widens a two's complement field of the given width; higher bits must be zero. For 0x3FF in 10
// bits: the XOR with 0x200 gives 0x1FF, and subtracting 0x200 gives -1.
LONG SignExtend(DWORD value, int bits) {
  const DWORD sign = DWORD{1} << (bits - 1);
  return static_cast<LONG>((value ^ sign) - sign);
}

// Decodes the state bits by the event/reading type code.
void DecodeStates(PollStatus* s, const BYTE* sdrRecord, const BYTE* reply, WORD states,
                  bool numeric) {
  // Relies on flags cleared by ReadSensor: several cases only set bits. A case that returns
  // without kPollDecoded makes the polls keep their present and failed bits.
  const BYTE number = sdrRecord[sdr::kNumber];
  const BYTE code = sdrRecord[sdr::kReadingType];
  switch (code) {
    case 0:
      ENGINE_LOG(kLogWarning, "Sensor %d missing ERTC", number);
      return;
    case 1:
      s->flags |= kPollDecoded;
      // For threshold sensors this byte holds comparison results, not state bits. Only bit 4, at
      // or above the upper critical threshold, counts as failure.
      if (numeric) {
        s->flags |= kPollPresent;
        Set(s, kPollNotFailed, !(reply[2] & 0x10));
      }
      return;
    case 2:
    case 7:
    case 8:
      ENGINE_LOG(kLogWarning, "Sensor %d invalid ERTC: 0x%X", number, code);
      return;
    case 3:
    case 4:
    case 5:
    case 6:
      s->flags |= kPollDecoded;
      // Bit 0 wins if both bits are set; with neither set, the cleared flags mean absent and
      // failed.
      if (states & 0x01)
        s->flags |= kPollPresent | kPollNotFailed;
      else if (states & 0x02)
        Set(s, kPollPresent | kPollNotFailed, false);
      return;
    case 9:
      s->flags |= kPollDecoded;
      if (numeric) {
        // The bits have the opposite roles to the codes above: in this class bit 0 is disabled and
        // bit 1 enabled.
        if (reply[2] & 0x01)
          Set(s, kPollPresent | kPollNotFailed, false);
        else if (reply[2] & 0x02)
          s->flags |= kPollPresent | kPollNotFailed;
      }
      return;
    case 10:
      s->flags |= kPollDecoded;
      Set(s, kPollPresent, !(states & 0x100));
      // The order sets the priority: off line (0x10) beats running or on line (0x09), so states
      // 0x18 count as failed.
      if (states & 0x10) {
        Set(s, kPollNotFailed, false);
      } else if (states & 0x09) {
        if (s->flags & kPollPresent) s->flags |= kPollNotFailed;
      } else if (states & 0x40) {
        s->flags |= kPollDegraded;
      } else {
        Set(s, kPollPresent, false);
        // The polls return on kPollFailed before touching a record, so an unexpected state leaves
        // the last values in place.
        s->flags |= kPollFailed;
        ENGINE_LOG(kLogWarning, "Sensor %d invalid status state: 0x%X", number, states);
      }
      // Redundancy is derived only if the sensor can report the degraded state at all. With mask
      // 0x41, states 0x01 give redundant and 0x40 do not.
      if (ReadU16(sdrRecord + sdr::kReadingMask) & 0x40) {
        s->flags |= kPollRedundancyKnown;
        Set(s, kPollRedundant,
            (s->flags & kPollPresent) && (s->flags & kPollNotFailed) &&
                !(s->flags & kPollDegraded));
      }
      return;
    case 11:
      // Says nothing about presence or failure, so kPollDecoded stays clear and only the
      // redundancy bit of a record is updated.
      s->flags |= kPollRedundancyKnown;
      Set(s, kPollRedundant, (states & 0x45) != 0);
      return;
    // Sensor-specific states: the same bit means different things per sensor type, hence the
    // second switch.
    case 0x6F:
      switch (sdrRecord[sdr::kSensorType]) {
        case 8:
          s->flags |= kPollDecoded;
          Set(s, kPollPresent, states & 0x01);
          Set(s, kPollNotFailed, !(states & 0x02));
          return;
        case 12:
          // The units may call this sensor non-numeric, so the reading byte is handed on here;
          // PollMemorySensor depends on it.
          s->raw = reply[0];
          s->flags |= kPollNumeric;
          return;
        case 40:
          s->flags |= kPollDecoded;
          Set(s, kPollPresent, !(states & 0x01));
          if (s->flags & kPollPresent) {
            Set(s, kPollNotFailed, !(states & 0x04));
            Set(s, kPollDegraded, states & 0x02);
          }
          return;
        default:
          ENGINE_LOG(kLogWarning, "Sensor %d class 0x6F unknown type: 0x%X", number,
                     sdrRecord[sdr::kSensorType]);
          return;
      }
    default:
      ENGINE_LOG(kLogWarning, "Invalid ERTC: 0x%X", code);
      return;
  }
}

}  // namespace

ConversionFactors DecodeConversionFactors(const BYTE* s) {
  const BYTE* f = s + sdr::kFactors;  // bytes 23-29
  ConversionFactors c = {};
  c.linearization = f[0];
  // M and B are 10-bit signed values with their top two bits in the next byte. For example 0xFE
  // followed by 0xC0 gives 0x3FE, which is -2.
  c.m = static_cast<SHORT>(SignExtend(f[1] | (f[2] >> 6) << 8, 10));
  c.tolerance = f[2] & 0x3F;
  c.b = static_cast<SHORT>(SignExtend(f[3] | (f[4] >> 6) << 8, 10));
  c.accuracy = static_cast<WORD>((f[4] & 0x3F) | ((f[5] >> 4) & 0x0F) << 6);
  c.accuracyExponent = (f[5] >> 2) & 0x03;
  // One byte carries both signed exponents: 0xE1 gives -2 for the result and 1 for B.
  c.rExponent = static_cast<signed char>(SignExtend(f[6] >> 4, 4));
  c.bExponent = static_cast<signed char>(SignExtend(f[6] & 0x0F, 4));
  return c;
}

// Computes (M * raw + B * 10^bExponent) * 10^rExponent in whole numbers; the linearization,
// tolerance and accuracy fields are not used.
LONG ConvertReading(LONG raw, const ConversionFactors* f) {
  // 64-bit arithmetic, saturated to 32 bits: a large M, B or exponent cannot wrap.
  LONG64 v = static_cast<LONG64>(f->m) * raw;
  LONG64 b = f->b;
  if (b != 0 && f->bExponent != 0) {
    for (int i = 0; i < f->bExponent; ++i) b = Saturate(b * 10);
    for (int i = 0; i > f->bExponent; --i) b /= 10;
  }
  v = Saturate(v + b);
  if (v == 0) return 0;
  for (int i = 0; i < f->rExponent; ++i) v = Saturate(v * 10);
  for (int i = 0; i > f->rExponent; --i) {
    // Rounds half away from zero, on the last division only. With exponent -2, 1250 becomes 125,
    // then 130 / 10 = 13; -1250 gives -13.
    if (i == f->rExponent + 1) {
      if (v % 10 >= 5)
        v += 5;
      else if (v % 10 <= -5)
        v -= 5;
    }
    v /= 10;
  }
  return static_cast<LONG>(Saturate(v));
}

void ReadSensor(PollContext* context, const ConversionFactors* factors) {
  PollStatus* s = context->status;
  HealthEngineState* e = context->engine;
  const BYTE* record = context->node->sdr;
  memset(s, 0, sizeof *s);
  s->raw = -1;
  const BYTE number = record[sdr::kNumber];
  BYTE reply[4] = {0, 0, 0xFF, 0xFF};
  BYTE completion = 0;
  WORD length = 0;
  if (record[sdr::kOwner] == ipmi::kControllerAddress) {
    if (!EngineCommand(e, ipmi::kNetFnSensor, ipmi::kGetSensorReading, &number, 1, reply, 4,
                       &length, &completion)) {
      ENGINE_LOG(kLogDebug, "Failed GET SENSOR READING, BMC sensor %d", number);
      s->flags |= kPollFailed;
      return;
    }
  } else {
    WORD l = 0;
    EngineIpmiRequest r = {ipmi::kNetFnSensor, ipmi::kGetSensorReading, &number, 1, reply, 4, &l,
                           &completion};
    const BridgeTarget target = {record[sdr::kOwner], record[sdr::kOwnerLun]};
    // The channel number sits in the upper half of the owner LUN byte. The request is sent only
    // after receiving on that channel has been enabled.
    if (!EnableMessageChannelReceive(e, static_cast<BYTE>(record[sdr::kOwnerLun] >> 4)) ||
        !SendIpmbRequest(e, &r, target)) {
      ENGINE_LOG(kLogDebug, "Failed GET SENSOR READING, IPMB sensor %d", number);
      s->flags |= kPollFailed;
      return;
    }
  }
  if (completion != 0) {
    ENGINE_LOG(kLogDebug, "Failed GET SENSOR READING (0x%X) sensor %d", completion, number);
    s->flags |= kPollFailed;
    return;
  }
  // Only a reading with events and scanning enabled and not marked unavailable goes further.
  // Otherwise decoded alone is set, which the polls store as not present and, where they track it,
  // failed.
  if (reply[1] != 0xC0) {
    s->flags |= kPollDecoded;
    return;
  }
  bool numeric = false;
  // The top two bits give the format: 0 is unsigned, 2 is two's complement, so byte 0xF6 is 246 or
  // -10. Other formats leave raw at -1 and kPollNumeric clear.
  switch (record[sdr::kUnits1] >> 6) {
    case 0:
      s->raw = reply[0];
      numeric = true;
      break;
    case 2:
      s->raw = static_cast<signed char>(reply[0]);
      numeric = true;
      break;
    default:
      break;
  }
  if (numeric) {
    s->flags |= kPollNumeric;
    if (factors) s->converted = ConvertReading(s->raw, factors);
  }
  // Drops states the sensor's data record does not list as readable, and the reserved bit 15.
  const WORD states =
      static_cast<WORD>(ReadU16(reply + 2) & ReadU16(record + sdr::kReadingMask) & 0x7FFF);
  DecodeStates(s, record, reply, states, numeric);
}

// The output needs room for two bytes. It is left untouched on a bad index, failed allocation or
// when all attempts fail, and nothing is returned, so the caller must preset it.
void ReadSupplyRegister(HealthEngineState* e, BYTE supply, BYTE reg, BYTE* output) {
  if (supply >= kPowerSupplies) return;
  const SensorElement& el = e->supplyElements[supply];
  BYTE* request = static_cast<BYTE*>(EngineAllocate(5));
  if (!request) {
    ENGINE_LOG(kLogError, "Unable to allocate memory");
    return;
  }
  BYTE* reply = static_cast<BYTE*>(EngineAllocate(3));
  if (!reply) {
    ENGINE_LOG(kLogDebug, "Unable to allocate memory");
    EngineFree(request, 5);
    return;
  }
  // Bit 0 selects a private bus and the bus number sits above it: bus 2 gives 5.
  request[0] = static_cast<BYTE>(el.i2cBus * 2 + 1);
  request[1] = el.i2cAddress;
  request[2] = 3;
  request[3] = reg;
  // Makes address, register and checksum add up to 0 modulo 256: 0xB0 and 0x10 give 0x40.
  request[4] = static_cast<BYTE>(-(el.i2cAddress + reg));
  for (int attempt = 0; attempt < kSupplyAttempts; ++attempt) {
    BYTE completion = 0;
    WORD length = 0;
    // Clears the last attempt's bytes so that they cannot be taken for a new reply.
    memset(reply, 0, 3);
    if (!EngineCommand(e, ipmi::kNetFnApp, ipmi::kMasterWriteRead, request, 5, reply, 3, &length,
                       &completion) ||
        completion != 0) {
      ENGINE_LOG(kLogDebug, "I2C Problem");
    } else if (reply[0] == 0x55 && reply[1] == 0xAA && reply[2] == 0xFE) {
      ENGINE_LOG(kLogDebug, "Bad Request Checksum");
    } else if (static_cast<BYTE>(reply[0] + reply[1] + reply[2]) != 0) {
      ENGINE_LOG(kLogDebug, "Bad Response Checksum");
    } else {
      output[0] = reply[0];
      output[1] = reply[1];
      break;
    }
  }
  EngineFree(reply, 3);
  EngineFree(request, 5);
}
