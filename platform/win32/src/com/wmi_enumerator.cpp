// The result set of a WMI query.
#include "com/wmi_enumerator.h"

// Walks a fixed list of class objects with a cursor, next_, which Next and Skip move forward,
// Reset returns to the start and Clone copies. The list owns one reference to each object and
// gives it up when the enumerator's own count reaches zero. An object handed to a caller carries a
// further reference, so it can outlive the enumerator.
extern "C" const IID IID_IEnumWbemClassObject = {
    0x027947E1, 0xD731, 0x11CE, {0xA3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

namespace winplat::com {

ObjectEnumerator::ObjectEnumerator(std::vector<IWbemClassObject*> objects)
    : objects_(std::move(objects)) {}

ObjectEnumerator::~ObjectEnumerator() {
  for (IWbemClassObject* object : objects_) object->Release();
}

HRESULT ObjectEnumerator::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  *ppvObject = nullptr;
  if (riid == IID_IUnknown || riid == IID_IEnumWbemClassObject) {
    AddRef();
    *ppvObject = static_cast<IEnumWbemClassObject*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG ObjectEnumerator::Release() {
  ULONG left = refs_.Release();
  if (left == 0) delete this;
  return left;
}

HRESULT ObjectEnumerator::Reset() {
  next_ = 0;
  return WBEM_S_NO_ERROR;
}

HRESULT ObjectEnumerator::Next(LONG, ULONG uCount, IWbemClassObject** apObjects,
                               ULONG* puReturned) {
  if (apObjects == nullptr || puReturned == nullptr) return WBEM_E_INVALID_PARAMETER;
  if (auto fault = Fault("IEnumWbemClassObject::Next")) return *fault;
  ULONG returned = 0;
  while (returned < uCount && next_ < objects_.size()) {
    IWbemClassObject* object = objects_[next_++];
    object->AddRef();
    apObjects[returned++] = object;
  }
  *puReturned = returned;
  // With three objects left, a request for five returns three and WBEM_S_FALSE.
  return returned == uCount ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
}

HRESULT ObjectEnumerator::Clone(IEnumWbemClassObject** ppEnum) {
  if (ppEnum == nullptr) return WBEM_E_INVALID_PARAMETER;
  // The copy's destructor releases these objects too, so each needs a second reference.
  for (IWbemClassObject* object : objects_) object->AddRef();
  auto* copy = new ObjectEnumerator(objects_);
  copy->next_ = next_;
  *ppEnum = copy;
  return WBEM_S_NO_ERROR;
}

HRESULT ObjectEnumerator::Skip(LONG, ULONG nCount) {
  size_t left = objects_.size() - next_;
  // Comparing with what is left avoids overflow in next_ + nCount. Skipping exactly what is left
  // still succeeds.
  if (nCount > left) {
    next_ = objects_.size();
    return WBEM_S_FALSE;
  }
  next_ += nCount;
  return WBEM_S_NO_ERROR;
}

}  // namespace winplat::com
