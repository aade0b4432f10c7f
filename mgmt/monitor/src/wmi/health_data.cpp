// The instance class framework: the class object's lifetime and the property setters.
#include "health_data.h"

#include <cstdarg>

// The name is copied into a BSTR that this object owns and frees in its destructor.
CHealthData::CHealthData(const WCHAR* className) : m_className(SysAllocString(className)) {}

// The definition is still null when LoadClassDefinition was not called or failed, hence the check.
CHealthData::~CHealthData() {
  if (m_classDefinition != nullptr) m_classDefinition->Release();
  SysFreeString(m_className);
}

// The reference GetObject hands out is kept in m_classDefinition until destruction. Success codes
// other than S_OK are flattened to S_OK.
HRESULT CHealthData::LoadClassDefinition(IWbemServices* services, IWbemContext* context) {
  HRESULT hr = services->GetObject(m_className, 0, context, &m_classDefinition, nullptr);
  return hr < 0 ? hr : S_OK;
}

namespace {

// Takes over the VARIANT's content: the BSTR or array inside is freed whether or not the put
// succeeded, so callers must not touch it afterwards.
HRESULT PutVariant(IWbemClassObject* object, const WCHAR* name, VARIANT* value) {
  HRESULT hr = object->Put(name, 0, value, 0);
  VariantClear(value);
  return hr;
}

}  // namespace

// The type is set only once the string exists. SysAllocString also answers null for a null text,
// so a null `value` ends as WBEM_E_OUT_OF_MEMORY and nothing is put.
HRESULT PutStringProperty(IWbemClassObject* object, const WCHAR* name, const WCHAR* value) {
  VARIANT v;
  VariantInit(&v);
  v.bstrVal = SysAllocString(value);
  if (v.bstrVal == nullptr) return WBEM_E_OUT_OF_MEMORY;
  v.vt = VT_BSTR;
  return PutVariant(object, name, &v);
}

// The string is emptied even when the put fails, so a record can fill only one instance.
HRESULT PutStringProperty(IWbemClassObject* object, const WCHAR* name, WideString* value) {
  HRESULT hr = PutStringProperty(object, name, value->c_str());
  value->clear();
  return hr;
}

HRESULT PutBoolProperty(IWbemClassObject* object, const WCHAR* name, BYTE value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so a nonzero byte such as 4 has to be translated rather than
  // copied.
  v.boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return PutVariant(object, name, &v);
}

HRESULT PutUint8Property(IWbemClassObject* object, const WCHAR* name, BYTE value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UI1;
  v.bVal = value;
  return PutVariant(object, name, &v);
}

// WMI carries a uint16 property in a VT_I4 VARIANT, hence the wider type.
HRESULT PutUint16Property(IWbemClassObject* object, const WCHAR* name, uint16_t value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = static_cast<LONG>(value);  // zero-extended: 0xFFFF is 65535
  return PutVariant(object, name, &v);
}

// WMI carries uint32 as VT_I4 too, so 0xFFFFFFFF travels as -1 and the property's CIM type
// restores the unsigned reading.
HRESULT PutUint32Property(IWbemClassObject* object, const WCHAR* name, uint32_t value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = static_cast<LONG>(value);  // the 32 bits unchanged
  return PutVariant(object, name, &v);
}

// An empty vector gives an array of length zero, not a null property. PutVariant destroys the
// array after the put.
HRESULT PutByteArrayProperty(IWbemClassObject* object, const WCHAR* name,
                             const std::vector<BYTE>& value) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(value.size()));
  if (array == nullptr) return WBEM_E_OUT_OF_MEMORY;  // nothing put
  for (size_t i = 0; i < value.size(); ++i) static_cast<BYTE*>(array->pvData)[i] = value[i];
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = array;
  return PutVariant(object, name, &v);
}

// Index 3 with the FanInfo format gives "KvtHealthWMI:FanInfo:3". The value 3 or-ed into the flags
// is bits 0 and 1, the key and Active; a class that assigns its own mask afterwards has to include
// them again.
void SetRecordKey(HealthRecord* record, const WCHAR* format, ...) {
  WCHAR key[kHealthKeyChars] = {};
  va_list args;
  va_start(args, format);
  vswprintf(key, kHealthKeyChars, format, args);
  va_end(args);
  record->InstanceName = key;
  record->Active = 1;
  record->flags |= 3;
}

// Empties the record's InstanceName, so anything that compares the key, as GetInstance does, must
// do so before the properties are put.
void PropertyPutter::Common(HealthRecord* record) {
  String(0, WSTR("InstanceName"), &record->InstanceName);
  Bool(1, WSTR("Active"), record->Active);
}

// This and the setters below do nothing when the bit is not flagged or an earlier put failed,
// which lets callers list their properties without checking each result.
void PropertyPutter::String(int bit, const WCHAR* name, WideString* value) {
  if (Wanted(bit)) Note(PutStringProperty(m_instance, name, value));
}

void PropertyPutter::Bool(int bit, const WCHAR* name, BYTE value) {
  if (Wanted(bit)) Note(PutBoolProperty(m_instance, name, value));
}

void PropertyPutter::Uint8(int bit, const WCHAR* name, BYTE value) {
  if (Wanted(bit)) Note(PutUint8Property(m_instance, name, value));
}

void PropertyPutter::Uint16(int bit, const WCHAR* name, uint16_t value) {
  if (Wanted(bit)) Note(PutUint16Property(m_instance, name, value));
}

void PropertyPutter::Uint32(int bit, const WCHAR* name, uint32_t value) {
  if (Wanted(bit)) Note(PutUint32Property(m_instance, name, value));
}

void PropertyPutter::Bytes(int bit, const WCHAR* name, const std::vector<BYTE>& value) {
  if (Wanted(bit)) Note(PutByteArrayProperty(m_instance, name, value));
}
