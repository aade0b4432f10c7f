// The platform's IWbemClassObject: a class, an instance, or a method's parameter class and
// instance, over the machine's WMI service's definitions and values.
#pragma once
#include <string>

#include "com/com_internal.h"
#include "sim/standins/wmi.h"
#include "wbemcli.h"

namespace winplat::com {

class ClassObject final : public IWbemClassObject {
 public:
  enum class Genus { kClass, kInstance };
  // `definition` names the class and its properties (for a parameter object, the parameters);
  // `values` hold an instance's values (a class's are null).
  ClassObject(sim::wmi::ClassDefinition definition, Genus genus, sim::wmi::Properties values);

  const sim::wmi::ClassDefinition& Definition() const { return definition_; }
  const sim::wmi::Properties& Values() const { return values_; }
  Genus ObjectGenus() const { return genus_; }

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override;

  // IWbemClassObject
  HRESULT GetQualifierSet(IWbemQualifierSet**) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT Get(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE* pType, LONG* plFlavor) override;
  HRESULT Put(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE Type) override;
  HRESULT Delete(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT BeginEnumeration(LONG) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT EndEnumeration() override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT Clone(IWbemClassObject** ppCopy) override;
  HRESULT GetObjectText(LONG, BSTR*) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT SpawnDerivedClass(LONG, IWbemClassObject**) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT SpawnInstance(LONG lFlags, IWbemClassObject** ppNewInstance) override;
  HRESULT CompareTo(LONG, IWbemClassObject*) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT GetPropertyOrigin(LPCWSTR, BSTR*) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT InheritsFrom(LPCWSTR) override { return WBEM_S_FALSE; }
  HRESULT GetMethod(LPCWSTR wszName, LONG lFlags, IWbemClassObject** ppInSignature,
                    IWbemClassObject** ppOutSignature) override;
  HRESULT PutMethod(LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT DeleteMethod(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT BeginMethodEnumeration(LONG) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT NextMethod(LONG, BSTR*, IWbemClassObject**, IWbemClassObject**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT EndMethodEnumeration() override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT GetMethodOrigin(LPCWSTR, BSTR*) override { return WBEM_E_NOT_SUPPORTED; }

 private:
  ~ClassObject() = default;

  sim::wmi::ClassDefinition definition_;
  Genus genus_;
  sim::wmi::Properties values_;
  RefCount refs_;
};

// An instance of a class with the values a provider gave (every property of the class; those
// without a value NULL).
ClassObject* NewInstance(const sim::wmi::ClassDefinition& definition,
                         const sim::wmi::Properties& values);

// A namespace's services for this process's clients and providers.
IWbemServices* NewServices(const std::string& name_space);

}  // namespace winplat::com
