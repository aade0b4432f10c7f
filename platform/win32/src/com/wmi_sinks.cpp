// The sinks that the WMI service hands a provider (wmi_sinks.h).
#include "com/wmi_sinks.h"

// A const object at namespace scope has internal linkage by default; extern gives this one
// external linkage, so that other files that declare the IID link to this definition.
extern "C" const IID IID_IWbemProviderInitSink = {
    0x1BE41571, 0x91DD, 0x11D1, {0xAE, 0xB2, 0x00, 0xC0, 0x4F, 0xB6, 0x88, 0x20}};

namespace winplat::com {
HRESULT RecordingSink::QueryInterface(REFIID riid, void** ppvObject) {
  return QueryOneInterface<IWbemObjectSink>(this, IID_IWbemObjectSink, riid, ppvObject);
}

ULONG RecordingSink::Release() {
  // The count is kept in a local because refs_ is a member and is gone once the object has deleted
  // itself.
  ULONG left = refs_.Release();
  if (left == 0) delete this;
  return left;
}

// Keeps the values of the objects, not the objects, so it takes no reference on them. A zero count
// with a null array is accepted and records nothing.
HRESULT RecordingSink::Indicate(LONG lObjectCount, IWbemClassObject** apObjArray) {
  if (lObjectCount < 0 || (lObjectCount > 0 && apObjArray == nullptr))
    return WBEM_E_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(mutex_);
  for (LONG i = 0; i < lObjectCount; ++i) {
    // A null entry ends the call with the entries before it already recorded: for {a, null, b}, a
    // stays and b is not reached.
    if (apObjArray[i] == nullptr) return WBEM_E_INVALID_PARAMETER;
    // Objects of this runtime are the only ones a provider can build.
    objects_.push_back(static_cast<ClassObject*>(apObjArray[i])->Values());
  }
  return WBEM_S_NO_ERROR;
}

HRESULT RecordingSink::SetStatus(LONG lFlags, HRESULT hResult, BSTR, IWbemClassObject*) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Other kinds of status are accepted but leave status_ as it was, so a progress report can't
  // replace the final result.
  if (lFlags == WBEM_STATUS_COMPLETE) status_ = hResult;
  return WBEM_S_NO_ERROR;
}

std::vector<sim::wmi::Properties> RecordingSink::Objects() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returned by value, so objects indicated later don't change the caller's list.
  return objects_;
}

HRESULT RecordingSink::Status() {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

HRESULT InitSink::QueryInterface(REFIID riid, void** ppvObject) {
  return QueryOneInterface<IWbemProviderInitSink>(this, IID_IWbemProviderInitSink, riid, ppvObject);
}

ULONG InitSink::Release() {
  ULONG left = refs_.Release();
  if (left == 0) delete this;
  return left;
}

// A later report replaces an earlier one, and Status answers with the latest.
HRESULT InitSink::SetStatus(LONG lStatus, LONG) {
  std::lock_guard<std::mutex> lock(mutex_);
  reported_ = true;
  status_ = lStatus;
  return WBEM_S_NO_ERROR;
}

HRESULT InitSink::Status() {
  std::lock_guard<std::mutex> lock(mutex_);
  return reported_ ? status_ : WBEM_E_FAILED;
}

HRESULT EventsSink::QueryInterface(REFIID riid, void** ppvObject) {
  return QueryOneInterface<IWbemObjectSink>(this, IID_IWbemObjectSink, riid, ppvObject);
}

ULONG EventsSink::Release() {
  ULONG left = refs_.Release();
  if (left == 0) delete this;
  return left;
}

HRESULT EventsSink::Indicate(LONG lObjectCount, IWbemClassObject** apObjArray) {
  if (lObjectCount < 0 || (lObjectCount > 0 && apObjArray == nullptr))
    return WBEM_E_INVALID_PARAMETER;
  sim::WmiService& service = sim::Machine::Current().Get<sim::WmiService>();
  for (LONG i = 0; i < lObjectCount; ++i) {
    if (apObjArray[i] == nullptr) return WBEM_E_INVALID_PARAMETER;
    auto* object = static_cast<ClassObject*>(apObjArray[i]);
    // Events are raised one by one, so those before a null entry have already gone out when the
    // call fails.
    service.RaiseEvent(namespace_, object->Definition().name, object->Values());
  }
  return WBEM_S_NO_ERROR;
}

}  // namespace winplat::com
