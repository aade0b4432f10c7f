// The memory module's events: Kvt_ECCThresholdEvent, Kvt_MemoryDIMMFailureEvent and
// Kvt_MemoryBoardEvent, chosen by the memory event's code. On servers whose memory boards are
// the processors the board number goes out as CPUNumber instead.
#include "event_raisers.h"
#include "memory_protection_internal.h"
#include "memory_protection_state.h"

namespace {

// Stands for a bank, board or DIMM number that could not be determined; 0 cannot serve, as it is
// the fields' initial value.
constexpr BYTE kNoNumber = 255;

// What the memory events read of the engine.
struct MemoryView {
  BYTE available = 0;
  bool processors = false;
  BYTE deviceSet = kNoNumber;  // of the module the event names (codes 3, 20)
};

struct DimmEventRecord : HealthRecord {
  BYTE board = 0, bank = 0, dimm = 0, available = 0, cpu = 0;
};

struct BoardEventRecord : HealthRecord {
  BYTE board = 0, available = 0, eventType = 0, cpu = 0;
};

// FindDimm answers a pointer into the engine's data, so the lookup and the read of deviceSet both
// stay inside the lock and only values leave it. When no module matches, deviceSet remains 255.
MemoryView ReadMemoryView(HealthEngineState* engine, BYTE board, BYTE module) {
  MemoryView v;
  EngineEnter(engine->tableLock);
  v.available = engine->memoryStatus[memstatus::kAvailable];
  v.processors = (engine->memoryStatus[memstatus::kFlags] & memstatus::kFlagProcessors) != 0;
  if (const DimmRecord* d = FindDimm(engine, board, module)) v.deviceSet = d->deviceSet;
  EngineLeave(engine->tableLock);
  return v;
}

// Carries no location. For the codes that raise it, the DIMM failure event that follows names the
// module.
HRESULT RaiseEccThreshold(const EventClassHolder& holder, IWbemObjectSink* sink) {
  HealthRecord r;
  StartEventRecord(&r, holder.names[kEccThresholdClass]);
  r.flags |= 1u << 2;
  return IndicateEvent(holder.classes[kEccThresholdClass], sink, [&](IWbemClassObject* event) {
    PropertyPutter put(event, r.flags);
    put.Common(&r);
    put.Bool(2, WSTR("ReachedWarrantyThreshold"), 1);
    return put.Result();
  });
}

// Bits: 2 MemoryBoardNumber, 3 MemoryBankNumber, 4 MemoryDIMMNumber, 5 MemoryDataAvailable,
// 6 CPUNumber.
HRESULT RaiseDimmFailure(const EventClassHolder& holder, WORD code, const BYTE* d,
                         const MemoryView& view, IWbemObjectSink* sink) {
  DimmEventRecord r;
  StartEventRecord(&r, holder.names[kMemoryDimmFailureClass]);
  r.available = view.available;
  r.flags |= 1u << 5;
  // Sets exactly one of the two numbers and flags only that one, so a reader can tell a processor
  // from a board by which property is present.
  const auto setBoard = [&](BYTE board) {
    if (view.processors) {
      r.cpu = board;
      r.flags |= 1u << 6;
    } else {
      r.board = board;
      r.flags |= 1u << 2;
    }
  };
  // The data layout depends on the code. Codes 1 and 10 have the board in d[0] and the DIMM in
  // d[1]; codes 3 and 20 have the board in d[2], and their bank comes from the module looked up
  // earlier.
  if (code == 1 || code == 10) {
    setBoard(d[0]);
    r.dimm = d[1];
    r.flags |= 1u << 4;
  } else if (code == 3 || code == 20) {
    setBoard(d[2]);
    r.bank = view.deviceSet;
    r.flags |= 1u << 3;
  }
  // When no number was found although memory data is available, 255 is published for board, bank
  // and DIMM, and bits 2 to 4 are added. Code 23 takes neither branch above, so it ends here with
  // available data; without it, only MemoryDataAvailable is put after the common properties.
  if (r.board == 0 && r.bank == 0 && r.dimm == 0 && r.cpu == 0 && r.available != 0) {
    r.board = r.bank = r.dimm = kNoNumber;
    r.flags |= 7u << 2;
  }
  return IndicateEvent(holder.classes[kMemoryDimmFailureClass], sink, [&](IWbemClassObject* event) {
    PropertyPutter put(event, r.flags);
    put.Common(&r);
    put.Uint8(2, WSTR("MemoryBoardNumber"), r.board);
    put.Uint8(3, WSTR("MemoryBankNumber"), r.bank);
    put.Uint8(4, WSTR("MemoryDIMMNumber"), r.dimm);
    put.Bool(5, WSTR("MemoryDataAvailable"), r.available);
    put.Uint8(6, WSTR("CPUNumber"), r.cpu);
    return put.Result();
  });
}

HRESULT RaiseBoardEvent(const EventClassHolder& holder, WORD code, const BYTE* d,
                        const MemoryView& view, IWbemObjectSink* sink) {
  BoardEventRecord r;
  StartEventRecord(&r, holder.names[kMemoryBoardClass]);
  r.available = view.available;
  // Codes 8, 11 and 21 give type 3. The others that the dispatch sends here, 9, 12 and 22, give
  // type 4.
  r.eventType = code == 8 || code == 11 || code == 21 ? 3 : 4;
  r.flags |= 3u << 3;
  // CPUNumber is bit 5 in this class but bit 6 in the DIMM failure class, so the flags cannot be
  // shared.
  if (view.processors) {
    r.cpu = d[0];
    r.flags |= 1u << 5;
  } else {
    r.board = d[0];
    r.flags |= 1u << 2;
  }
  return IndicateEvent(holder.classes[kMemoryBoardClass], sink, [&](IWbemClassObject* event) {
    PropertyPutter put(event, r.flags);
    put.Common(&r);
    put.Uint8(2, WSTR("MemoryBoardNumber"), r.board);
    put.Bool(3, WSTR("MemoryDataAvailable"), r.available);
    put.Uint8(4, WSTR("MemoryBoardEventType"), r.eventType);
    put.Uint8(5, WSTR("CPUNumber"), r.cpu);
    return put.Result();
  });
}

}  // namespace

HRESULT RaiseMemoryEvent(const EventClassHolder& holder, HealthEngineState* engine,
                         const MemoryEventRecord* record, IWbemObjectSink* sink) {
  // All three classes are required, whatever the code, so an event pair cannot fail halfway
  // because its second class is absent.
  for (int i = 0; i < 3; ++i)
    if (holder.classes[i] == nullptr) return WBEM_E_FAILED;
  if (record == nullptr) return WBEM_E_FAILED;
  const BYTE* d = record->data;
  const WORD code = record->code;
  // The lookup uses the layout of codes 3 and 20, board in d[2] and module in d[1]. It runs for
  // every code, but RaiseDimmFailure reads the resulting deviceSet only for those two.
  const MemoryView view = ReadMemoryView(engine, d[2], d[1]);
  switch (code) {
    case 1:
    case 10:
    case 20: {
      // These codes raise two events, the threshold first. If that one fails, its HRESULT is
      // returned and the DIMM event is not raised.
      const HRESULT hr = RaiseEccThreshold(holder, sink);
      if (FAILED(hr)) return hr;
      return RaiseDimmFailure(holder, code, d, view, sink);
    }
    case 3:
    case 23:
      return RaiseDimmFailure(holder, code, d, view, sink);
    case 8:
    case 9:
    case 11:
    case 12:
    case 21:
    case 22:
      return RaiseBoardEvent(holder, code, d, view, sink);
    default:
      // A code without an event counts as success, so the caller sees no error for it.
      return S_OK;
  }
}
