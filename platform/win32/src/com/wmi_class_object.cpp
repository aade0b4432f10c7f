// Class objects: property values read and written as VARIANTs with WMI's conventions (uint8 as
// VT_UI1, sint8 and sint16 as VT_I2, other integers up to 32 bits as VT_I4, 64-bit ones as text,
// strings as BSTR), instances spawned from classes, and methods' parameter objects.
#include "com/wmi_class_object.h"

#include <climits>
#include <cstring>

#include "sim/machine/ini.h"
#include "winplat/strings.h"

// Implements a WMI class object that stands for either a class or an instance, depending on its
// genus. A definition supplies the name, properties and methods, while a separate list holds the
// current values. Get converts a stored value to a VARIANT and Put converts one back after
// checking its type and range. SpawnInstance turns a class into an instance with null values, and
// GetMethod presents a method's parameters as a class that can be spawned in turn. NewInstance
// builds an instance directly from a definition and known values.
extern "C" const IID IID_IWbemClassObject = {
    0xDC12A681, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

namespace winplat::com {
namespace wmi = sim::wmi;
namespace {

// Answers a pointer into the list itself so that Put can write through it; adding to the list may
// move its elements and invalidate the pointer.
sim::wmi::Property* FindProperty(wmi::Properties& properties, const std::string& name) {
  for (wmi::Property& property : properties) {
    if (sim::EqualsNoCase(property.name, name)) return &property;
  }
  return nullptr;
}

bool IsInteger(uint32_t type) {
  return type == wmi::kCimSint32 || type == wmi::kCimUint32 || type == wmi::kCimUint8 ||
         type == wmi::kCimUint16 || type == wmi::kCimSint64 || type == wmi::kCimUint64 ||
         type == CIM_SINT8 || type == CIM_SINT16;
}

// Checks that a number fits its declared CIM type before it is stored, as storage is a signed
// 64-bit integer for every integer type. For uint8, 255 passes and 256 does not. The default case
// covers sint64, where nothing is out of range, and uint64 can only fail by being negative.
bool Range(uint32_t type, int64_t value) {
  switch (type) {
    case wmi::kCimUint8:
      return value >= 0 && value <= 0xFF;
    case CIM_SINT8:
      return value >= INT8_MIN && value <= INT8_MAX;
    case CIM_SINT16:
      return value >= INT16_MIN && value <= INT16_MAX;
    case wmi::kCimUint16:
      return value >= 0 && value <= 0xFFFF;
    case wmi::kCimUint32:
      return value >= 0 && value <= 0xFFFFFFFFll;
    case wmi::kCimSint32:
      return value >= INT32_MIN && value <= INT32_MAX;
    case wmi::kCimUint64:
      return value >= 0;
    default:
      return true;
  }
}

// Chooses the VARIANT's type from the kind of value stored, and for numbers from the declared CIM
// type. The result may own a string or an array, which the caller frees with VariantClear.
HRESULT ToVariant(const wmi::Property& property, VARIANT* out) {
  VariantInit(out);
  if (std::holds_alternative<std::monostate>(property.value)) {
    out->vt = VT_NULL;
  } else if (const bool* truth = std::get_if<bool>(&property.value)) {
    out->vt = VT_BOOL;
    out->boolVal = *truth ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (const std::string* text = std::get_if<std::string>(&property.value)) {
    // The VARIANT gets its type only after the allocation has succeeded, so on failure it is still
    // VT_EMPTY and can be cleared without harm.
    out->bstrVal = SysAllocString(winplat::ToUtf16(*text).c_str());
    if (out->bstrVal == nullptr) return WBEM_E_FAILED;
    out->vt = VT_BSTR;
  } else if (const wmi::Bytes* bytes = std::get_if<wmi::Bytes>(&property.value)) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes->size()));
    if (array == nullptr) return WBEM_E_FAILED;
    // An empty byte list yields an array of zero elements rather than VT_NULL, which keeps "empty"
    // distinct from "no value".
    if (!bytes->empty()) std::memcpy(array->pvData, bytes->data(), bytes->size());
    out->parray = array;
    out->vt = VT_ARRAY | VT_UI1;
  } else {
    const int64_t number = std::get<int64_t>(property.value);
    // A 64-bit value such as 5000000000 leaves as the text "5000000000"; FromVariant accepts that
    // text on the way back.
    if (property.type == wmi::kCimSint64 || property.type == wmi::kCimUint64) {
      out->bstrVal = SysAllocString(winplat::ToUtf16(std::to_string(number)).c_str());
      if (out->bstrVal == nullptr) return WBEM_E_FAILED;
      out->vt = VT_BSTR;
    } else if (property.type == wmi::kCimUint8) {
      out->vt = VT_UI1;
      out->bVal = static_cast<BYTE>(number);
    } else if (property.type == CIM_SINT8 || property.type == CIM_SINT16) {
      out->vt = VT_I2;
      out->iVal = static_cast<SHORT>(number);
    } else {
      out->vt = VT_I4;  // uint16, sint32 and uint32 (above 0x7FFFFFFF as a negative number)
      // Going through uint32_t keeps the low 32 bits, so 4294967295 arrives as -1 and the caller
      // has to read lVal as unsigned for a uint32 property.
      out->lVal = static_cast<LONG>(static_cast<uint32_t>(number));
    }
  }
  return WBEM_S_NO_ERROR;
}

HRESULT FromVariant(uint32_t type, const VARIANT& in, wmi::Value* out) {
  // Null and empty variants clear a property of whatever type, so this comes before the type
  // checks.
  if (in.vt == VT_NULL || in.vt == VT_EMPTY) {
    *out = std::monostate{};
    return WBEM_S_NO_ERROR;
  }
  if (type == wmi::kCimString) {
    if (in.vt != VT_BSTR) return WBEM_E_TYPE_MISMATCH;
    *out = winplat::ToUtf8(in.bstrVal != nullptr ? in.bstrVal : u"");
    return WBEM_S_NO_ERROR;
  }
  if (type == wmi::kCimUint8Array) {
    // With exactly one dimension, rgsabound[0].cElements is the full byte count, which the copy
    // below relies on.
    if (in.vt != (VT_ARRAY | VT_UI1) || in.parray == nullptr || in.parray->cDims != 1)
      return WBEM_E_TYPE_MISMATCH;
    const auto* data = static_cast<const uint8_t*>(in.parray->pvData);
    *out = wmi::Bytes(data, data + in.parray->rgsabound[0].cElements);
    return WBEM_S_NO_ERROR;
  }
  if (type == wmi::kCimBoolean) {
    if (in.vt != VT_BOOL) return WBEM_E_TYPE_MISMATCH;
    *out = in.boolVal != VARIANT_FALSE;
    return WBEM_S_NO_ERROR;
  }
  if (!IsInteger(type)) return WBEM_E_TYPE_MISMATCH;
  // Integers come as any integer VARIANT or as decimal text.
  VARIANT number;
  VariantInit(&number);
  // Conversion to VT_I8 lets "42" and a VT_I4 of 42 both store 42, while text that is no number is
  // a type mismatch. The result holds no memory, so it needs no VariantClear.
  if (FAILED(VariantChangeType(&number, &in, 0, VT_I8))) return WBEM_E_TYPE_MISMATCH;
  if (!Range(type, number.llVal)) return WBEM_E_TYPE_MISMATCH;
  *out = static_cast<int64_t>(number.llVal);
  return WBEM_S_NO_ERROR;
}

}  // namespace

ClassObject::ClassObject(wmi::ClassDefinition definition, Genus genus, wmi::Properties values)
    : definition_(std::move(definition)), genus_(genus), values_(std::move(values)) {
  // An empty value list means "not given": the definition's properties are taken over with null
  // values. SpawnInstance and GetMethod pass {} to get this.
  if (values_.empty()) {
    values_ = definition_.properties;
    for (wmi::Property& property : values_) property.value = std::monostate{};
  }
}

HRESULT ClassObject::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  *ppvObject = nullptr;
  if (riid == IID_IUnknown || riid == IID_IWbemClassObject) {
    AddRef();
    *ppvObject = static_cast<IWbemClassObject*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG ClassObject::Release() {
  ULONG left = refs_.Release();
  if (left == 0) delete this;
  return left;
}

HRESULT ClassObject::Get(LPCWSTR wszName, LONG, VARIANT* pVal, CIMTYPE* pType, LONG* plFlavor) {
  if (wszName == nullptr) return WBEM_E_INVALID_PARAMETER;
  const std::string name = winplat::ToUtf8(wszName);
  // Holds a made-up system property; it is declared out here because the pointer below may refer
  // to it until the end of the call.
  wmi::Property system;
  const wmi::Property* property = nullptr;
  // The system names are tested before the stored properties and are built on request, so they
  // never appear in values_ and Put cannot find them there.
  if (sim::EqualsNoCase(name, "__CLASS")) {
    system = {name, wmi::kCimString, definition_.name};
    property = &system;
  } else if (sim::EqualsNoCase(name, "__RELPATH")) {
    // A class's is its name; an instance's names its key (null without one).
    std::string path =
        genus_ == Genus::kClass ? definition_.name : wmi::RelativePath(definition_, values_);
    system = {name, wmi::kCimString,
              path.empty() ? wmi::Value(std::monostate{}) : wmi::Value(path)};
    property = &system;
  } else if (sim::EqualsNoCase(name, "__GENUS")) {
    // WMI's __GENUS is 1 for a class and 2 for an instance.
    system = {name, wmi::kCimSint32, static_cast<int64_t>(genus_ == Genus::kClass ? 1 : 2)};
    property = &system;
  } else {
    property = FindProperty(values_, name);
  }
  // Type and flavor are filled in even without pVal, so a caller can ask for a property's type
  // alone.
  if (property == nullptr) return WBEM_E_NOT_FOUND;
  if (pType != nullptr) *pType = static_cast<CIMTYPE>(property->type);
  if (plFlavor != nullptr) *plFlavor = 0;
  return pVal != nullptr ? ToVariant(*property, pVal) : WBEM_S_NO_ERROR;
}

HRESULT ClassObject::Put(LPCWSTR wszName, LONG, VARIANT* pVal, CIMTYPE Type) {
  if (wszName == nullptr || pVal == nullptr) return WBEM_E_INVALID_PARAMETER;
  const std::string name = winplat::ToUtf8(wszName);
  wmi::Property* property = FindProperty(values_, name);
  if (property == nullptr) {
    // A class may gain a property; an instance has those of its class.
    if (genus_ != Genus::kClass || Type == 0) return WBEM_E_NOT_FOUND;
    // A class needs an explicit CIM type here, since the VARIANT alone does not decide one: VT_I4
    // could be uint16, sint32 or uint32. The pointer is then taken from the grown list.
    values_.push_back({name, static_cast<uint32_t>(Type), std::monostate{}});
    property = &values_.back();
  } else if (Type != 0 && static_cast<uint32_t>(Type) != property->type) {
    return WBEM_E_TYPE_MISMATCH;
  }
  // Converted into a local first, so a mismatch leaves an existing property's old value in place.
  wmi::Value value;
  HRESULT hr = FromVariant(property->type, *pVal, &value);
  if (FAILED(hr)) return hr;
  property->value = std::move(value);
  return WBEM_S_NO_ERROR;
}

// The copy gets its own definition and values, so a later Put on either object does not show in
// the other.
HRESULT ClassObject::Clone(IWbemClassObject** ppCopy) {
  if (ppCopy == nullptr) return WBEM_E_INVALID_PARAMETER;
  *ppCopy = new ClassObject(definition_, genus_, values_);
  return WBEM_S_NO_ERROR;
}

HRESULT ClassObject::SpawnInstance(LONG, IWbemClassObject** ppNewInstance) {
  if (ppNewInstance == nullptr) return WBEM_E_INVALID_PARAMETER;
  *ppNewInstance = nullptr;
  if (genus_ != Genus::kClass) return WBEM_E_INVALID_OPERATION;
  // Works on a copy because the class's own definition must stay as it is. The instance takes the
  // names and types from values_, but its values start out null, even those that were set on the
  // class.
  wmi::ClassDefinition definition = definition_;
  definition.properties = values_;  // including properties put on the class
  *ppNewInstance = new ClassObject(std::move(definition), Genus::kInstance, {});
  return WBEM_S_NO_ERROR;
}

HRESULT ClassObject::GetMethod(LPCWSTR wszName, LONG, IWbemClassObject** ppInSignature,
                               IWbemClassObject** ppOutSignature) {
  // Both outputs are cleared before the checks, so a caller never sees stale pointers after a
  // failure.
  if (ppInSignature != nullptr) *ppInSignature = nullptr;
  if (ppOutSignature != nullptr) *ppOutSignature = nullptr;
  if (wszName == nullptr) return WBEM_E_INVALID_PARAMETER;
  if (genus_ != Genus::kClass) return WBEM_E_ILLEGAL_OPERATION;
  const std::string name = winplat::ToUtf8(wszName);
  for (const wmi::Method& method : definition_.methods) {
    if (!sim::EqualsNoCase(method.name, name)) continue;
    // The signatures are classes named __PARAMETERS; a method without parameters has none.
    auto signature = [](const wmi::Properties& parameters) -> IWbemClassObject* {
      // A null signature comes with a successful result, so callers have to test the pointer
      // before spawning from it.
      if (parameters.empty()) return nullptr;
      wmi::ClassDefinition definition;
      definition.name = "__PARAMETERS";
      definition.properties = parameters;
      return new ClassObject(std::move(definition), Genus::kClass, {});
    };
    if (ppInSignature != nullptr) *ppInSignature = signature(method.in);
    if (ppOutSignature != nullptr) *ppOutSignature = signature(method.out);
    return WBEM_S_NO_ERROR;
  }
  return WBEM_E_NOT_FOUND;
}

}  // namespace winplat::com

namespace winplat::com {

// The definition decides which properties exist: with A and B defined and only B given, A is null
// and B has its value. Values whose names the definition lacks are dropped. Defaults held in the
// definition are cleared as well, so they do not pass for real data.
ClassObject* NewInstance(const wmi::ClassDefinition& definition, const wmi::Properties& values) {
  wmi::Properties all = definition.properties;
  for (wmi::Property& property : all) {
    property.value = std::monostate{};
    if (const wmi::Property* value = wmi::FindProperty(values, property.name))
      property.value = value->value;
  }
  return new ClassObject(definition, ClassObject::Genus::kInstance, std::move(all));
}

}  // namespace winplat::com
