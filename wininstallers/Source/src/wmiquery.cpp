// The WMI query object of the installers.
#include "wmiquery.h"
#include "wide_literal.h"

#include <cstring>
#include <cwchar>

#include "support.h"

namespace {

// Runs WMI class queries over COM and copies one property of the results into a caller's buffer.
// The order is fixed: the constructor starts COM and creates the locator, Connect opens a
// namespace, ExecQuery gets an enumerator and GetValue reads from it; a step returns 0 when the
// pointer it needs is null. A failed setup or connection ends COM, after which the object cannot
// connect again. CModelQuery runs the whole chain to compare the computer's model.
const WCHAR kInitError[] = WSTR("An error occurred initializing the COM environment.");

}  // namespace

CWmiQuery::CWmiQuery()
    : locator_(nullptr),
      services_(nullptr),
      enumerator_(nullptr),
      error_code_(0),
      error_text_{},
      com_started_(false) {
  // S_FALSE, the answer when COM is already started on this thread, counts as success and still
  // needs its own CoUninitialize.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) {
    error_code_ = WMIQUERY_ERROR;
    wcscpy_s(error_text_, kInitError);
    return;
  }
  com_started_ = true;
  hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                            RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  // Security is set once per process; RPC_E_TOO_LATE means it is already in place, for instance
  // from an earlier query object.
  if (FAILED(hr) && hr != RPC_E_TOO_LATE) {
    Fail();
    return;
  }
  hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                        reinterpret_cast<LPVOID*>(&locator_));
  if (FAILED(hr)) {
    locator_ = nullptr;
    Fail();
  }
}

CWmiQuery::~CWmiQuery() {
  Close();
}

// Interfaces must be released before this call, as Connect does, because CoUninitialize may end
// COM. Clearing com_started_ keeps Close from balancing the same start twice.
void CWmiQuery::Fail() {
  error_code_ = WMIQUERY_ERROR;
  wcscpy_s(error_text_, kInitError);
  if (com_started_) CoUninitialize();
  com_started_ = false;
}

int CWmiQuery::Connect(const WCHAR* name_space) {
  if (locator_ == nullptr || name_space == nullptr) return 0;
  // A second connection replaces the first (a caller may ask one query object several times).
  ReleaseEnumerator();
  if (services_ != nullptr) {
    services_->Release();
    services_ = nullptr;
  }
  BSTR path = SysAllocString(name_space);
  HRESULT hr =
      locator_->ConnectServer(path, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services_);
  SysFreeString(path);
  if (FAILED(hr)) {
    services_ = nullptr;
    locator_->Release();
    locator_ = nullptr;
    Fail();
    return 0;
  }
  hr = CoSetProxyBlanket(services_, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                         RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  if (FAILED(hr)) {
    services_->Release();
    services_ = nullptr;
    locator_->Release();
    locator_ = nullptr;
    Fail();
    return 0;
  }
  return 1;
}

int CWmiQuery::ExecQuery(const WCHAR* class_name) {
  if (services_ == nullptr || class_name == nullptr) return 0;
  WCHAR query[256];
  // The fixed part takes 14 characters, so a class name of up to 241 fits; a longer one is refused
  // rather than cut.
  if (_snwprintf_s(query, 256, _TRUNCATE, WSTR("SELECT * FROM %s"), class_name) < 0) return 0;
  ReleaseEnumerator();
  BSTR language = SysAllocString(WSTR("WQL"));
  BSTR text = SysAllocString(query);
  HRESULT hr =
      services_->ExecQuery(language, text, WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &enumerator_);
  SysFreeString(language);
  SysFreeString(text);
  if (hr != WBEM_S_NO_ERROR) {
    if (SUCCEEDED(hr) && enumerator_ != nullptr) ReleaseEnumerator();
    enumerator_ = nullptr;
    return 0;
  }
  return 1;
}

// capacity counts bytes. The objects all write to the same output, so a later value replaces an
// earlier one. The result is 1 even when nothing was written, as with no objects or a null value.
int CWmiQuery::GetValue(const WCHAR* property, void* output, int capacity) {
  if (enumerator_ == nullptr || property == nullptr || output == nullptr || capacity <= 0) return 0;
  enumerator_->Reset();
  ULONG count = 0;
  // The first pass only counts the objects and releases them; Reset then rewinds the enumerator
  // for the reading pass.
  for (;;) {
    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    if (enumerator_->Next(WBEM_INFINITE, 1, &object, &returned) != WBEM_S_NO_ERROR || returned == 0)
      break;
    object->Release();
    ++count;
  }
  enumerator_->Reset();
  for (ULONG i = 0; i < count; ++i) {
    IWbemClassObject* object = nullptr;
    ULONG returned = 0;
    if (FAILED(enumerator_->Next(WBEM_INFINITE, 1, &object, &returned)) || returned == 0) break;
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = object->Get(property, 0, &value, nullptr, nullptr);
    object->Release();
    if (FAILED(hr)) return 0;
    if (value.vt == VT_BSTR) {
      // At most 256 characters, and never more than the caller's buffer holds.
      size_t characters = static_cast<size_t>(capacity) / sizeof(WCHAR);
      // 257 includes the terminator. A capacity of 20 bytes gives 10 here: nine characters and the
      // terminator.
      if (characters > 257) characters = 257;
      if (characters > 0) {
        wcsncpy_s(static_cast<WCHAR*>(output), characters,
                  value.bstrVal != nullptr ? value.bstrVal : WSTR(""), _TRUNCATE);
      }
    } else if (value.vt == VT_I4) {
      if (static_cast<size_t>(capacity) >= sizeof(int32_t)) {
        int32_t number = value.lVal;
        std::memcpy(output, &number, sizeof(number));
      }
    } else if (value.vt == (VT_ARRAY | VT_UI1) && value.parray != nullptr) {
      LONG lower = 0, upper = -1;
      SafeArrayGetLBound(value.parray, 1, &lower);
      SafeArrayGetUBound(value.parray, 1, &upper);
      auto* bytes = static_cast<BYTE*>(output);
      // index follows the array's own bounds while n counts from 0, so an array with lower bound 1
      // still fills bytes[0] first.
      for (LONG index = lower, n = 0; index <= upper && n < capacity; ++index, ++n) {
        SafeArrayGetElement(value.parray, &index, &bytes[n]);
      }
    }
    VariantClear(&value);
  }
  return 1;
}

void CWmiQuery::ReleaseEnumerator() {
  if (enumerator_ != nullptr) enumerator_->Release();
  enumerator_ = nullptr;
}

// Interfaces go before CoUninitialize, and each field is cleared, so the destructor can follow an
// explicit call without releasing twice.
void CWmiQuery::Close() {
  ReleaseEnumerator();
  if (services_ != nullptr) services_->Release();
  services_ = nullptr;
  if (locator_ != nullptr) locator_->Release();
  locator_ = nullptr;
  if (com_started_) CoUninitialize();
  com_started_ = false;
}

#ifndef ZPK_STUB_BUILD
CModelQuery::CModelQuery() : value_{} {}

int CModelQuery::IsModel(const WCHAR* model) {
  if (model == nullptr) return 0;
  if (!Connect(WSTR("ROOT\\CIMV2")) || !ExecQuery(WSTR("Win32_ComputerSystem"))) return 0;
  // GetValue can return 1 without writing, so a model from an earlier call must not remain here.
  value_[0] = 0;
  if (!GetValue(WSTR("Model"), value_, sizeof(value_))) return 0;
  WCHAR wanted[256];
  wcsncpy_s(wanted, model, _TRUNCATE);
  TrimTrailingWhitespace(value_);
  TrimTrailingWhitespace(wanted);
  return _wcsicmp(value_, wanted) == 0 ? 1 : 0;
}
#endif
