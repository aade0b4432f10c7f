// Event-log entries for the controller's sensor alerts and the memory module's events.
#include <cstdio>

#include "health_engine_state.h"
#include "host_services.h"
#include "message_services.h"

namespace {

// Turns the controller's alerts and memory records into event-log entries and numbered host
// events. HostReportAlert picks a log writer by alert class and then calls RaiseAlertEvents, while
// HostReportMemoryEvent treats its log record and its alert word independently. The writers choose
// an event id from code and state and send it, with any texts, through ReportEngineEvent or
// ReportEngineEventNumber. They read the engine's tables only to turn a record position into the
// index stored there.
constexpr BYTE kStateOver = 6;
// The health provider's event types.
constexpr DWORD kEventFan = 1, kEventSupply = 2, kEventTemperature = 3, kEventLogUpdated = 4,
                kEventMemory = 5, kEventUidState = 7;

WORD U16(const BYTE* p) {
  return static_cast<WORD>(p[0] | p[1] << 8);
}

// The index byte of record i of a table, as the events' number.
int ThermalNumber(const HealthEngineState* e, BYTE i) {
  // A position past the table is reported as it stands, which keeps the read inside the array and
  // still gives the event a number.
  return i < kThermalSensors ? e->thermals[i].header.index : i;
}
int FanNumber(const HealthEngineState* e, BYTE i) {
  return i < kFans ? e->fans[i].header.index : i;
}
int SupplyNumber(const HealthEngineState* e, BYTE i) {
  return i < kPowerSupplies ? e->supplies[i].header.index : i;
}

// State 6 selects the informational id of a code, and other states select a warning or error id;
// the top two bits of the id carry that severity. For code 2, state 6 gives 0x4102000B, state 15
// gives the error 0xC1020009 and the rest give the warning 0x8102000A. Codes 4 and 5 ignore the
// state, and a code without a case logs nothing.
void ThermalOrFanAlert(const HealthEngineState* e, WORD code, BYTE state, BYTE i) {
  switch (code) {
    case 1:
      ReportEngineEventNumber(state == kStateOver ? 0x41020008 : 0x81020007, ThermalNumber(e, i));
      break;
    case 2:
      ReportEngineEventNumber(state == kStateOver ? 0x4102000B
                              : state == 15       ? 0xC1020009
                                                  : 0x8102000A,
                              FanNumber(e, i));
      break;
    case 4:
      ReportEngineEventNumber(0x4102000C, FanNumber(e, i));
      break;
    case 5:
      ReportEngineEventNumber(0x4102000D, FanNumber(e, i));
      break;
    case 6:
      ReportEngineEvent(state == kStateOver ? 0x4102000F : 0x8102000E, nullptr);
      break;
    default:
      break;
  }
}

void SupplyAlert(const HealthEngineState* e, WORD code, BYTE state, BYTE detail, BYTE i) {
  switch (code) {
    case 1:
      // State is tested before detail, so detail 15 matters only while the state is not 6.
      ReportEngineEventNumber(state == kStateOver ? 0x41020002
                              : detail == 15      ? 0x81020052
                                                  : 0x81020001,
                              SupplyNumber(e, i));
      break;
    case 4:
      ReportEngineEventNumber(0x41020003, SupplyNumber(e, i));
      break;
    case 5:
      ReportEngineEventNumber(0x41020004, SupplyNumber(e, i));
      break;
    case 6:
      ReportEngineEvent(state == kStateOver ? 0x41020006 : 0x81020005, nullptr);
      break;
    default:
      break;
  }
}

// Memory events: the texts of one event.
struct Texts {
  // Each text holds 15 characters and its terminator, and longer ones are cut. The list has a
  // ninth slot for the closing null that Write adds. Its pointers lead into this same object, so
  // pass it by reference, as a copy would still point at the original's buffers.
  char text[8][16];
  const char* list[9];
  int count = 0;
  void Add(const char* format, int value) {
    // Texts beyond the eighth are dropped, which keeps count within the range that Write uses as
    // an index.
    if (count >= 8) return;
    snprintf(text[count], sizeof text[count], format, value);
    list[count] = text[count];
    ++count;
  }
  void AddText(const char* t) {
    if (count >= 8) return;
    snprintf(text[count], sizeof text[count], "%s", t);
    list[count] = text[count];
    ++count;
  }
};

void Write(DWORD id, Texts& t) {
  // ReportEngineEvent stops at this null, so an event with three texts ends at l[3].
  t.list[t.count] = nullptr;
  const char* const* l = t.list;
  ReportEngineEvent(id, l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7], nullptr);
}

// The pair codes: d0 pairs (d1, d2), (d3, d4) ... at most four; each pair gives the second byte,
// then the first. Without pairs the event takes the first pair's bytes all the same.
void PairEvent(const BYTE* d, DWORD allFF, DWORD two, DWORD four, DWORD other) {
  // A count above four is treated as four, so the last byte read is d[8].
  int n = d[0] > 4 ? 4 : d[0];
  DWORD id = d[1] == 0xFF && d[2] == 0xFF ? allFF : n == 2 ? two : n == 4 ? four : other;
  // The number of pairs follows the chosen id, not n: the all-0xFF id takes one pair even when
  // d[0] is 2 or 4, and so does a count of 3. This relies on allFF, two and four being different
  // ids.
  int pairs = (id == two) ? 2 : (id == four) ? 4 : 1;
  Texts t;
  for (int k = 0; k < pairs; ++k) {
    // With d = 2, 1, 3, 1, 4 the texts come out as 3, 1, 4, 1.
    t.Add("%d", d[2 + 2 * k]);
    t.Add("%d", d[1 + 2 * k]);
  }
  Write(id, t);
}

// A zero in d[0] selects the other id and also leaves out the last text. Bytes 2, 'A' for a bank
// give "bank", "A", "2" under withCount; bytes 0, 3 for a module give "module", "#3" under
// withoutCount.
void ModuleEvent(const BYTE* d, const char* what, bool character, DWORD withCount,
                 DWORD withoutCount) {
  Texts t;
  t.AddText(what);
  if (character)
    t.Add("%c", d[1]);
  else
    t.Add("#%d", d[1]);
  if (d[0]) t.Add("%d", d[0]);
  Write(d[0] ? withCount : withoutCount, t);
}

void WriteMemoryEvent(WORD code, BYTE state, const BYTE* d) {
  Texts t;
  switch (code) {
    case 1:
      ModuleEvent(d, "module", false, 0x81020025, 0x81020026);
      break;
    case 10:
      ModuleEvent(d, "bank", true, 0x81020025, 0x81020026);
      break;
    case 3:
      PairEvent(d, 0xC102003F, 0xC1020037, 0xC1020038, 0xC1020036);
      break;
    case 19:
      PairEvent(d, 0xC1020043, 0xC1020041, 0xC1020042, 0xC1020040);
      break;
    case 20:
      PairEvent(d, 0xC1020043, 0xC102004C, 0xC102004D, 0xC102004B);
      break;
    case 23:
      PairEvent(d, 0xC102003F, 0xC1020047, 0xC1020048, 0xC1020046);
      break;
    case 4:
      // Only 0 and 1 have an event here; larger values log nothing.
      if (d[1] > 1) break;
      t.Add("%d", d[0]);
      Write(d[1] == 0 ? 0x4102002B : 0x4102002A, t);
      break;
    case 6:
      t.Add("%d", d[0]);
      Write(state == kStateOver ? 0x4102002C : 0xC102002D, t);
      break;
    case 7: {
      // The top byte is widened before its shift so that a set high bit does not land in an int's
      // sign bit. Bytes 0x10, 0x27, 0, 0 give 10000.
      const DWORD value = d[2] | d[3] << 8 | d[4] << 16 | static_cast<DWORD>(d[5]) << 24;
      char text[16];
      snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(value));
      ReportEngineEvent(0x4102002E, text, nullptr);
      break;
    }
    case 8:
    case 11:
    case 21: {
      // The order of the tests matters: both bytes 0xFF win first, then a zero count, and only
      // then does the code decide. Code 21 with bytes 0, 3 therefore logs 0x81020028 with
      // "module", "3".
      const DWORD id = d[0] == 0xFF && d[1] == 0xFF ? 0x81020044
                       : d[0] == 0                  ? 0x81020028
                       : code == 21                 ? 0x81020049
                                                    : 0x81020027;
      t.AddText(code == 11 ? "bank" : "module");
      t.Add(code == 11 ? "%c" : "%d", d[1]);
      if (d[0]) t.Add("%d", d[0]);
      Write(id, t);
      break;
    }
    case 9:
    case 12:
    case 22: {
      const bool allFF = d[0] == 0xFF && d[1] == 0xFF;
      const DWORD id = allFF ? 0x81020045 : code == 22 ? 0x8102004A : 0x81020029;
      // Here the count comes first and is written even when it is zero, unlike the codes above.
      t.Add("%d", d[0]);
      t.AddText(code == 12 ? "bank" : "module");
      t.Add(code == 12 ? "%c" : "%d", d[1]);
      Write(id, t);
      break;
    }
    case 13:
      ReportEngineEvent(state == kStateOver ? 0x41020030 : 0x8102002F, nullptr);
      break;
    case 14:
      ReportEngineEvent(0x41020033, nullptr);
      break;
    case 15:
      ReportEngineEvent(state == kStateOver ? 0x41020031 : 0x81020032, nullptr);
      break;
    case 16:
      ReportEngineEvent(0x41020034, nullptr);
      break;
    case 17:
      t.Add("%d", d[0]);
      Write(0x81020035, t);
      break;
    default:
      break;
  }
}

// The WMI events of an alert: the class's own event (fan 1, supply 2, temperature 3, light 7)
// and then the log-updated event 4, as far as the class and code call for them.
void RaiseAlertEvents(HealthEngineState* e, const BYTE* alert, BYTE index) {
  // The hook is read once, so the pointer tested is the pointer called. A missing
  // g_HostTakesEvents counts as consent.
  RaiseAlertEventFunction raise = g_HostRaiseAlertEvent;
  if (!raise || (g_HostTakesEvents && !g_HostTakesEvents())) return;
  // Without an alert there is no class to read, so just the log-updated event goes out.
  if (!e || !alert) {
    raise(e, alert, 0, kEventLogUpdated);
    return;
  }
  const WORD alertClass = U16(alert + 1), code = U16(alert + 3);
  if (alertClass == 2) {
    if (code == 1) raise(e, alert, index, kEventTemperature);
    if (code == 2 || code == 4 || code == 5 || code == 6) raise(e, alert, index, kEventFan);
  } else if (alertClass == 11) {
    raise(e, alert, index, kEventSupply);
  } else if (alertClass == 36) {
    if (code == 4) {
      // The light's state as the controller now reports it; the alert's index when it cannot.
      BYTE state = 0, second = 0, reason = 0;
      DWORD value = index;
      // State 0 is raised as 2, state 1 as 1, state 2 as 4 and any other as 255.
      if (GetUidState(&state, &second, &reason))
        value = state == 0 ? 2 : state == 1 ? 1 : state == 2 ? 4 : 255;
      raise(e, alert, value, kEventUidState);
      // A light change ends here and raises no log-updated event.
      return;
    }
    // In class 36, codes 5 to 7 raise the log-updated event alone, and the remaining codes raise
    // nothing.
    if (code < 5 || code > 7) return;
  }
  raise(e, alert, 0, kEventLogUpdated);
}

}  // namespace

// The log entry is written before the events are raised, and RaiseAlertEvents is called even when
// engine or alert is null. The result is false on every path.
bool HostReportAlert(HealthEngineState* engine, const BYTE* alert, BYTE index) {
  if (engine && alert) {
    const WORD alertClass = U16(alert + 1), code = U16(alert + 3);
    const BYTE state = alert[13];
    if (alertClass == 2)
      ThermalOrFanAlert(engine, code, state, index);
    else if (alertClass == 11)
      SupplyAlert(engine, code, state, alert[18], index);
  }
  RaiseAlertEvents(engine, alert, index);
  return false;
}

bool HostReportMemoryEvent(HealthEngineState* engine, const MemoryEventRecord* record,
                           const WORD* alertWord, BYTE index) {
  if (record) {
    const BYTE* r = reinterpret_cast<const BYTE*>(record);
    // Only a record whose word at byte 8 is 3 is logged. Its code is the word at byte 10, its
    // state is byte 7 and its data starts at byte 28.
    if (U16(r + 8) == 3) WriteMemoryEvent(U16(r + 10), r[7], r + 28);
  }
  // Either argument may be null: a record alone is just logged, and an alert word alone just
  // raises events. Word 0x60 raises the memory event before the log-updated one.
  if (alertWord && g_HealthEngineCallbacks.RaiseEngineEvent) {
    if (*alertWord == 0x60)
      g_HealthEngineCallbacks.RaiseEngineEvent(engine, record, index, kEventMemory);
    g_HealthEngineCallbacks.RaiseEngineEvent(engine, nullptr, 0, kEventLogUpdated);
  }
  return false;
}
