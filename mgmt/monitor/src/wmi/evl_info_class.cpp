// EVLInfo: the management controller's event log as one instance holding every entry as the
// controller returns it, read from the controller on every request; ClearEVL empties the log and
// leaves a note, RepairRecord marks one entry repaired.
#include <cstring>

#include "engine_table_copy.h"
#include "engine/message_services.h"
#include "health_data_classes.h"
#include "management_log_note.h"
#include "method_input.h"

namespace {

constexpr BYTE kLogStatusOk = 0, kLogStatusMissing = 0x87, kLogStatusBusy = 0x8A;
// No status byte came back: the controller did not answer (not a status it uses).
constexpr BYTE kLogNoAnswer = 0xFF;
constexpr int kLogBusyLimit = 10;
constexpr DWORD kLastLogRecord = 0x0FFFFFFF;
// A log that has not ended after this many entries is not read further.
constexpr size_t kLogEntryCap = 65536;
constexpr DWORD kLogEntryBytes = 256;
constexpr DWORD kReadRequestBytes = 11, kClearRequestBytes = 4, kAddRequestExtra = 7;
constexpr BYTE kRepairedState = 6;

// One read of the entry numbered `record` (or the next the controller holds); `status` stays
// kLogNoAnswer when the controller did not answer or no request buffer was had.
bool ReadEntry(DWORD record, BYTE* entry, BYTE* status, DWORD* length, DWORD* returned) {
  *status = kLogNoAnswer;
  auto* request = static_cast<BYTE*>(EngineAllocate(kReadRequestBytes));
  if (request == nullptr) return false;
  const bool ok = ReadLogEntry(record, entry, status, length, returned, request);
  EngineFree(request, kReadRequestBytes);
  return ok;
}

struct EvlRecord : HealthRecord {
  std::vector<BYTE> data;
};

class CHealthData_EVLInfo final : public CHealthDataRecords<EvlRecord> {
 public:
  CHealthData_EVLInfo() : CHealthDataRecords(WSTR("EVLInfo")) {}

  HRESULT ExecMethod(BSTR methodName, IWbemClassObject* in, IWbemObjectSink*) override {
    const bool clear = methodName != nullptr && _wcsicmp(methodName, WSTR("ClearEVL")) == 0;
    const bool repair = methodName != nullptr && _wcsicmp(methodName, WSTR("RepairRecord")) == 0;
    if (!clear && !repair) return WBEM_E_NOT_SUPPORTED;
    if (in == nullptr) return WBEM_E_INVALID_PARAMETER;
    return clear ? ClearEvl(in) : RepairRecord(in);
  }

 protected:
  HRESULT CollectRecords(std::vector<EvlRecord>* records) override {
    records->clear();
    BYTE logValid = 0;
    CopyUnderTableLock([&](const HealthEngineState& e) { logValid = e.logValid; });
    if (logValid == 0) return S_OK;
    EvlRecord r;
    SetRecordKey(&r, WSTR("KvtHealthWMI:EVLInfo:%d"), 1);
    HRESULT hr = ReadWholeLog(&r.data);
    if (FAILED(hr)) return hr;
    r.flags = (1u << 4) - 1;
    records->push_back(std::move(r));
    return S_OK;
  }

  HRESULT PutProperties(EvlRecord* r, IWbemClassObject* instance) override {
    PropertyPutter put(instance, r->flags);
    put.Common(r);
    put.Uint32(2, WSTR("EVLSize"), static_cast<uint32_t>(r->data.size()));
    put.Bytes(3, WSTR("EVLData"), r->data);
    return put.Result();
  }

 private:
  // Entries from record 0 on, each answer naming the next; 0x8A asks again, 0x87 or the last
  // record number ends the log.
  static HRESULT ReadWholeLog(std::vector<BYTE>* data) {
    BYTE entry[kLogEntryBytes];
    DWORD record = 0;
    BYTE last = kLogNoAnswer;
    int busy = 0;
    size_t entries = 0;
    for (;;) {
      BYTE status = kLogNoAnswer;
      DWORD length = 0, returned = 0;
      const bool ok = ReadEntry(record, entry, &status, &length, &returned);
      if (status == kLogNoAnswer) {
        // Without an answer the log is whole only when the last answer was an entry.
        if (last == kLogStatusOk) return S_OK;
        return WBEM_E_FAILED;
      }
      last = status;
      if (status == kLogStatusBusy) {
        if (++busy >= kLogBusyLimit) return WBEM_E_FAILED;
        continue;
      }
      if (status == kLogStatusMissing) return S_OK;
      // Any other status, an entry that does not fit its answer, a record number below the one
      // asked for (the walk would never end) or a log without end fails the read.
      if (status != kLogStatusOk || !ok || returned < record || ++entries > kLogEntryCap)
        return WBEM_E_FAILED;
      data->insert(data->end(), entry, entry + length);
      busy = 0;
      if (returned == kLastLogRecord) return S_OK;
      record = returned + 1;
    }
  }

  static HRESULT ClearEvl(IWbemClassObject* in) {
    VARIANT note;
    VariantInit(&note);
    HRESULT hr = in->Get(WSTR("AdminNote"), 0, &note, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    const std::string text = ClearNoteText(note.vt == VT_BSTR ? note.bstrVal : nullptr);
    VariantClear(&note);

    auto* request = static_cast<BYTE*>(EngineAllocate(kClearRequestBytes));
    if (request == nullptr) return WBEM_E_FAILED;
    BYTE status = kLogNoAnswer;
    const bool cleared = ClearLog(&status, request) && status == kLogStatusOk;
    EngineFree(request, kClearRequestBytes);
    if (!cleared) return WBEM_E_FAILED;

    // The log is cleared: a note that cannot be added does not change the answer.
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::vector<BYTE> entry = ClearNoteEntry(text, now);
    const DWORD requestSize = static_cast<DWORD>(entry.size()) + kAddRequestExtra;
    auto* addRequest = static_cast<BYTE*>(EngineAllocate(requestSize));
    if (addRequest != nullptr) {
      DWORD flag = 0, newRecord = 0;
      // The command takes the request buffer and frees it.
      AddLogEntry(entry.data(), &status, &flag, &newRecord, addRequest,
                  static_cast<WORD>(requestSize));
    }
    return S_OK;
  }

  static HRESULT RepairRecord(IWbemClassObject* in) {
    uint32_t id = 0;
    HRESULT hr = ReadNumberInput(in, WSTR("RecordId"), &id);
    if (FAILED(hr)) return hr;
    BYTE entry[kLogEntryBytes] = {};
    BYTE status = kLogNoAnswer;
    DWORD length = 0, returned = 0;
    if (!ReadEntry(id, entry, &status, &length, &returned)) return WBEM_E_FAILED;
    // The controller hands out the next entry for a number it does not hold: that one is not
    // the record asked for. An entry longer than what was read is not sent back.
    if (returned != id || ReadU16(entry) > length) return WBEM_E_FAILED;
    entry[7] = kRepairedState;
    return RepairLogEntry(&g_HealthEngine, entry, &status) && status == kLogStatusOk
               ? S_OK
               : static_cast<HRESULT>(WBEM_E_FAILED);
  }
};

}  // namespace

CHealthData* NewEvlInfo() {
  return new CHealthData_EVLInfo;
}
