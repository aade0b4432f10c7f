// UIDLightInfo: the unit-identification light as the controller reports it at the moment of the
// request, and SetUIDState, which switches it. The controller's states 1, 0 and 2 are 1, 2 and 4
// in WMI; anything else reads as 255.
#include "engine_table_copy.h"
#include "engine/message_services.h"
#include "health_data_classes.h"
#include "method_input.h"

namespace {

// Lies outside 1, 2 and 4, so it can't be mistaken for a real state; a failed read gives it too.
constexpr BYTE kUnknownLightState = 255;

// Inverse of ControllerLightState for the three known states. The controller's 0 is a real state
// and becomes 2.
BYTE WmiLightState(BYTE controllerState) {
  switch (controllerState) {
    case 1:
      return 1;
    case 0:
      return 2;
    case 2:
      return 4;
    default:
      return kUnknownLightState;
  }
}

// The controller's state for a WMI state; false for a value outside 1, 2 and 4.
bool ControllerLightState(uint32_t wmiState, BYTE* controllerState) {
  switch (wmiState & 0xFF) {
    case 1:
      *controllerState = 1;
      return true;
    case 2:
      *controllerState = 0;
      return true;
    case 4:
      *controllerState = 2;
      return true;
    default:
      // The output is left untouched here, so callers must test the result before using it.
      return false;
  }
}

struct UidLightRecord : HealthRecord {
  // Already in WMI numbering, as CollectRecords converts it.
  BYTE state = 0;
};

class CHealthData_UIDLightInfo final : public CHealthDataRecords<UidLightRecord> {
 public:
  CHealthData_UIDLightInfo() : CHealthDataRecords(WSTR("UIDLightInfo")) {}

  // Checks the name and the input, switches the light, then builds an output object with the
  // resulting state. Every refusal comes before the switch. The method name is compared without
  // regard to case.
  HRESULT ExecMethod(BSTR methodName, IWbemClassObject* in, IWbemObjectSink* sink) override {
    if (methodName == nullptr || _wcsicmp(methodName, WSTR("SetUIDState")) != 0)
      return WBEM_E_NOT_SUPPORTED;
    if (in == nullptr) return WBEM_E_INVALID_PARAMETER;
    uint32_t wanted = 0;
    HRESULT hr = ReadNumberInput(in, WSTR("UIDLightNewState"), &wanted);
    if (FAILED(hr)) return hr;
    BYTE newState = 0;
    if (!ControllerLightState(wanted, &newState)) return WBEM_E_INVALID_PARAMETER;
    BYTE reported = 0, second = 0, reason = 0;
    if (!SetUidState(newState, &reported, &second, &reason)) return WBEM_E_FAILED;

    // The light is switched: what follows only reports it.
    IWbemClassObject* signature = nullptr;
    // Asks only for the output signature. It can come back null with a success code when a method
    // has no output parameters, hence the test before SpawnInstance.
    hr = ClassDefinition()->GetMethod(WSTR("SetUIDState"), 0, nullptr, &signature);
    if (FAILED(hr)) return hr;
    IWbemClassObject* out = nullptr;
    hr = signature != nullptr ? signature->SpawnInstance(0, &out) : static_cast<HRESULT>(WBEM_E_FAILED);
    if (SUCCEEDED(hr))
      hr = PutUint8Property(out, WSTR("UIDLightResultState"), WmiLightState(reported));
    // The sink takes its own reference if it keeps the object, so the Release below drops only
    // ours.
    if (SUCCEEDED(hr) && sink != nullptr) sink->Indicate(1, &out);
    if (out != nullptr) out->Release();
    if (signature != nullptr) signature->Release();
    return FAILED(hr) ? hr : S_OK;
  }

 protected:
  HRESULT CollectRecords(std::vector<UidLightRecord>* records) override {
    records->clear();
    BYTE valid = 0;
    // The table only decides whether an instance exists; the state itself is asked from the
    // controller after the lock.
    CopyUnderTableLock([&](const HealthEngineState& e) { valid = e.uidHeader.valid; });
    if (valid == 0) return S_OK;
    BYTE state = 0, second = 0, reason = 0;
    UidLightRecord r;
    SetRecordKey(&r, WSTR("KvtHealthWMI:UIDLightInfo:%d"), 1);
    // A failed read still gives an instance, with state 255.
    r.state = GetUidState(&state, &second, &reason) ? WmiLightState(state) : kUnknownLightState;
    // Bits 0 to 2, the last being UIDLightState.
    r.flags = (1u << 3) - 1;
    records->push_back(r);
    return S_OK;
  }

  HRESULT PutProperties(UidLightRecord* r, IWbemClassObject* instance) override {
    PropertyPutter put(instance, r->flags);
    put.Common(r);
    put.Uint8(2, WSTR("UIDLightState"), r->state);
    return put.Result();
  }
};

}  // namespace

CHealthData* NewUidLightInfo() {
  return new CHealthData_UIDLightInfo;
}
