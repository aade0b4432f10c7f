// A method's number input as WMI hands it: the class's type decides the VARIANT's (uint8 as
// VT_UI1, uint16 and uint32 as VT_I4), and a caller may put a narrower or wider one.
#include "method_input.h"

HRESULT ReadNumberInput(IWbemClassObject* in, const WCHAR* name, uint32_t* value) {
  VARIANT v;
  VariantInit(&v);
  HRESULT hr = in->Get(name, 0, &v, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  hr = S_OK;
  switch (v.vt) {
    case VT_UI1:
      *value = v.bVal;
      break;
    case VT_I1:
      *value = static_cast<BYTE>(v.cVal);
      break;
    case VT_I2:
    case VT_UI2:
      *value = v.uiVal;
      break;
    case VT_I4:
    case VT_UI4:
      *value = v.ulVal;
      break;
    default:  // NULL, text, arrays ...
      hr = WBEM_E_INVALID_PARAMETER;
      break;
  }
  VariantClear(&v);
  return hr;
}
