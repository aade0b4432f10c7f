// Calling a class's method directly, as the provider does: an input object spawned from the
// method's input signature, and a sink that keeps what the method indicates.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>

#include "health_data.h"

namespace healthtest {

class MethodSink final : public IWbemObjectSink {
 public:
  ~MethodSink() {
    for (IWbemClassObject* o : objects) o->Release();
  }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }  // on the test's stack
  ULONG Release() override { return 1; }
  HRESULT Indicate(LONG count, IWbemClassObject** indicated) override {
    for (LONG i = 0; i < count; ++i) {
      indicated[i]->AddRef();
      objects.push_back(indicated[i]);
    }
    return S_OK;
  }
  HRESULT SetStatus(LONG, HRESULT, BSTR, IWbemClassObject*) override { return S_OK; }
  std::vector<IWbemClassObject*> objects;
};

// An empty input object of `method` of the object's class (the caller releases it).
inline IWbemClassObject* MethodInput(CHealthData* object, const char16_t* method) {
  IWbemClassObject* signature = nullptr;
  EXPECT_EQ(object->ClassDefinition()->GetMethod(method, 0, &signature, nullptr), S_OK);
  IWbemClassObject* in = nullptr;
  if (signature != nullptr) {
    EXPECT_EQ(signature->SpawnInstance(0, &in), S_OK);
    signature->Release();
  }
  return in;
}

inline void PutInput(IWbemClassObject* in, const char16_t* name, VARIANT* value) {
  EXPECT_EQ(in->Put(name, 0, value, 0), S_OK);
  VariantClear(value);
}
inline void PutNumberInput(IWbemClassObject* in, const char16_t* name, LONG number) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = number;
  PutInput(in, name, &v);
}
inline void PutTextInput(IWbemClassObject* in, const char16_t* name, const char16_t* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  PutInput(in, name, &v);
}

// Runs the method with a BSTR name, as the provider hands it over.
inline HRESULT CallMethod(CHealthData* object, const char16_t* method, IWbemClassObject* in,
                          IWbemObjectSink* sink) {
  BSTR name = SysAllocString(method);
  HRESULT hr = object->ExecMethod(name, in, sink);
  SysFreeString(name);
  return hr;
}

}  // namespace healthtest
