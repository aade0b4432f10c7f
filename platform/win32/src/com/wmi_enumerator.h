// The result set of a WMI query: class objects handed out one after another.
#pragma once
#include <vector>

#include "com/wmi_class_object.h"

namespace winplat::com {

class ObjectEnumerator final : public IEnumWbemClassObject {
 public:
  // Takes one reference of each object.
  explicit ObjectEnumerator(std::vector<IWbemClassObject*> objects);

  HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override;

  HRESULT Reset() override;
  HRESULT Next(LONG lTimeout, ULONG uCount, IWbemClassObject** apObjects,
               ULONG* puReturned) override;
  HRESULT NextAsync(ULONG, IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT Clone(IEnumWbemClassObject** ppEnum) override;
  HRESULT Skip(LONG lTimeout, ULONG nCount) override;

 private:
  ~ObjectEnumerator();
  std::vector<IWbemClassObject*> objects_;
  size_t next_ = 0;
  RefCount refs_;
};

}  // namespace winplat::com
