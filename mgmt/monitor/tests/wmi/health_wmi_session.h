// What the health provider's tests share: the provider's classes compiled into the current
// machine's "root\WMI" with a connection to it, and a property's number, text or type.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>

#include "health_data.h"
#include "health_wmi_provider.h"
#include "sim/machine/machine.h"
#include "sim/standins/mof_compiler.h"

namespace healthtest {

// Compiles the MOF, joins COM (the caller leaves it) and connects to "root\WMI".
inline void ConnectHealthNamespace(IWbemServices** services) {
  std::ifstream in(HEALTH_MOF_FILE);
  std::stringstream text;
  text << in.rdbuf();
  ASSERT_TRUE(sim::mof::Compile(sim::Machine::Current(), text.str(), "").ok);
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  IWbemLocator* locator = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                             reinterpret_cast<void**>(&locator)),
            S_OK);
  BSTR ns = SysAllocString(u"root\\WMI");
  ASSERT_EQ(locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, services),
            S_OK);
  SysFreeString(ns);
  locator->Release();
}

// A property's type (VT_NULL when it was not put).
inline VARTYPE PropertyType(IWbemClassObject* o, const char16_t* name) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(o->Get(name, 0, &v, nullptr, nullptr), S_OK) << "no such property";
  const VARTYPE t = v.vt;
  VariantClear(&v);
  return t;
}

// A number or boolean property's value (-99999 for any other type).
inline long PropertyNumber(IWbemClassObject* o, const char16_t* name) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(o->Get(name, 0, &v, nullptr, nullptr), S_OK);
  long n = -99999;
  if (v.vt == VT_UI1) n = v.bVal;
  if (v.vt == VT_BOOL) n = v.boolVal;
  if (v.vt == VT_I2) n = v.iVal;
  if (v.vt == VT_I4) n = v.lVal;
  VariantClear(&v);
  return n;
}

inline std::u16string PropertyText(IWbemClassObject* o, const char16_t* name) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(o->Get(name, 0, &v, nullptr, nullptr), S_OK);
  std::u16string s = v.vt == VT_BSTR ? std::u16string(v.bstrVal) : u"<not text>";
  VariantClear(&v);
  return s;
}

// A byte-array property's bytes (an empty array is no bytes; anything else fails the test).
inline std::vector<uint8_t> PropertyBytes(IWbemClassObject* o, const char16_t* name) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(o->Get(name, 0, &v, nullptr, nullptr), S_OK);
  std::vector<uint8_t> bytes;
  EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
  if (v.vt == (VT_ARRAY | VT_UI1)) {
    const auto* data = static_cast<const BYTE*>(v.parray->pvData);
    bytes.assign(data, data + v.parray->rgsabound[0].cElements);
  }
  VariantClear(&v);
  return bytes;
}

// The monitor's registrar thread keeping a provider of `classes` registered while it runs.
struct RegistrarRun {
  void Start(const HealthDataClassTable& classes, DWORD retry = 30000) {
    context.classes = classes;
    context.retryMilliseconds = retry;
    context.wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread = CreateThread(nullptr, 0, WmiRegistrarThread, &context, 0, nullptr);
  }
  void Stop() {
    if (thread == nullptr) return;
    context.stop = true;
    SetEvent(context.wake);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(context.wake);
    thread = nullptr;
  }
  WmiRegistrarContext context;
  HANDLE thread = nullptr;
};

// Class objects made by their factories and asked for their instances directly.
struct ClassRequests {
  // The instances a new object of the class gives now (kept until the next call).
  const std::vector<IWbemClassObject*>& Enumerate(CHealthData* (*factory)()) {
    Drop();
    CHealthData* object = factory();
    classes.push_back(object);
    EXPECT_EQ(object->LoadClassDefinition(services, nullptr), S_OK);
    EXPECT_EQ(object->EnumerateInstances(&instances), S_OK);
    return instances;
  }
  void Drop() {
    for (IWbemClassObject* o : instances) o->Release();
    instances.clear();
  }
  // Before COM is left.
  void Clear() {
    Drop();
    for (CHealthData* c : classes) delete c;
    classes.clear();
  }
  IWbemServices* services = nullptr;
  std::vector<CHealthData*> classes;
  std::vector<IWbemClassObject*> instances;
};

}  // namespace healthtest
