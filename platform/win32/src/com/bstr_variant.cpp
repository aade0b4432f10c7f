// BSTR texts and VARIANT values with the conversions that automation clients use.
#include <cstdlib>
#include <cstring>
#include <string>

#include "oleauto.h"

namespace {

constexpr uint32_t kBstrMarker = 0;  // the length prefix sits right before the text

// The length prefix is also the first word of the malloc block, so this pointer serves both to
// read the length and to free the block. The text must come from SysAllocStringLen.
uint32_t* Prefix(BSTR text) {
  return reinterpret_cast<uint32_t*>(text) - 1;
}

// Counts up to the first zero, for plain strings that carry no length prefix.
size_t BstrTextLength(const OLECHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// A value on its way between types: nothing, a number, a truth value or a text.
struct Scalar {
  enum Kind { kEmpty, kNull, kNumber, kBool, kText } kind = kEmpty;
  // 128 bits hold the full signed and unsigned 64-bit ranges together, so one field serves VT_I8
  // and VT_UI8 alike.
  __int128 number = 0;
  bool truth = false;
  std::u16string text;
};

// Copies the value out, text included, so the Scalar shares no memory with the VARIANT. False
// means a type outside this list, such as an array or an object, which VariantChangeType answers
// with DISP_E_BADVARTYPE.
bool Read(const VARIANT& v, Scalar* out) {
  switch (v.vt) {
    case VT_EMPTY:
      out->kind = Scalar::kEmpty;
      return true;
    case VT_NULL:
      out->kind = Scalar::kNull;
      return true;
    case VT_I1:
      out->kind = Scalar::kNumber;
      out->number = v.cVal;
      return true;
    case VT_UI1:
      out->kind = Scalar::kNumber;
      out->number = v.bVal;
      return true;
    case VT_I2:
      out->kind = Scalar::kNumber;
      out->number = v.iVal;
      return true;
    case VT_UI2:
      out->kind = Scalar::kNumber;
      out->number = v.uiVal;
      return true;
    case VT_I4:
      out->kind = Scalar::kNumber;
      out->number = v.lVal;
      return true;
    case VT_UI4:
      out->kind = Scalar::kNumber;
      out->number = v.ulVal;
      return true;
    case VT_INT:
      out->kind = Scalar::kNumber;
      out->number = v.intVal;
      return true;
    case VT_UINT:
      out->kind = Scalar::kNumber;
      out->number = v.uintVal;
      return true;
    case VT_I8:
      out->kind = Scalar::kNumber;
      out->number = v.llVal;
      return true;
    case VT_UI8:
      out->kind = Scalar::kNumber;
      out->number = v.ullVal;
      return true;
    case VT_BOOL:
      out->kind = Scalar::kBool;
      out->truth = v.boolVal != VARIANT_FALSE;
      return true;
    case VT_BSTR:
      out->kind = Scalar::kText;
      // A null BSTR counts as an empty text. Passing the stored length keeps zeros embedded in the
      // text.
      out->text = v.bstrVal != nullptr ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : u"";
      return true;
    default:
      return false;
  }
}

// Accepts blanks, one optional sign, decimal digits and trailing blanks, and nothing else: " -42 "
// gives -42, while "1.5" and "12x" fail. On failure *out is left untouched.
bool ParseNumber(const std::u16string& text, __int128* out) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  size_t digits = 0;
  __int128 value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
    value = value * 10 + (text[i] - u'0');
    // Stops long digit strings before the accumulator can overflow. The bound lies far above
    // UINT64_MAX, so it turns away no value that a target type could hold.
    if (value > (static_cast<__int128>(1) << 80)) return false;
  }
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  // Without a digit, texts such as "" or "-" would pass as 0.
  if (digits == 0 || i != text.size()) return false;
  *out = negative ? -value : value;
  return true;
}

std::u16string Decimal(__int128 value) {
  // The loop below produces no digits for zero.
  if (value == 0) return u"0";
  const bool negative = value < 0;
  std::u16string digits;
  // Takes digits from the lowest up and puts each in front: 120 builds "0", "20", "120".
  for (__int128 v = negative ? -value : value; v > 0; v /= 10) {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + static_cast<int>(v % 10)));
  }
  return negative ? u"-" + digits : digits;
}

HRESULT InRange(__int128 value, __int128 low, __int128 high) {
  return value < low || value > high ? DISP_E_OVERFLOW : S_OK;
}

// Starts by overwriting the target without freeing it, so it must own nothing on entry. The type
// is set only once the value is in place, so every failure leaves the target VT_EMPTY.
HRESULT ConvertScalar(const Scalar& from, USHORT flags, VARTYPE vt, VARIANT* to) {
  VariantInit(to);
  // These two targets accept any source, even a null one, so they are handled before null is
  // rejected.
  if (vt == VT_EMPTY) return S_OK;
  if (vt == VT_NULL) {
    to->vt = VT_NULL;
    return S_OK;
  }
  if (from.kind == Scalar::kNull) return DISP_E_TYPEMISMATCH;
  if (vt == VT_BSTR) {
    // Stays empty for a kEmpty source, which therefore becomes a zero-length BSTR.
    std::u16string text;
    if (from.kind == Scalar::kNumber) text = Decimal(from.number);
    if (from.kind == Scalar::kBool) {
      text = (flags & VARIANT_ALPHABOOL) ? (from.truth ? u"True" : u"False")
                                         : (from.truth ? u"-1" : u"0");
    }
    if (from.kind == Scalar::kText) text = from.text;
    to->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (to->bstrVal == nullptr) return E_OUTOFMEMORY;
    to->vt = VT_BSTR;
    return S_OK;
  }
  // Numbers and truth values.
  __int128 number = 0;
  switch (from.kind) {
    case Scalar::kEmpty:
      break;
    case Scalar::kNumber:
      number = from.number;
      break;
    case Scalar::kBool:
      // Truth is -1 as a number, matching VARIANT_TRUE and the "-1" text above.
      number = from.truth ? -1 : 0;
      break;
    case Scalar::kText:
      // Lets the words written under VARIANT_ALPHABOOL convert back; other texts must parse as
      // numbers.
      if (from.text == u"True" || from.text == u"False") {
        number = from.text == u"True" ? -1 : 0;
      } else if (!ParseNumber(from.text, &number)) {
        return DISP_E_TYPEMISMATCH;
      }
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_BOOL:
      to->boolVal = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_I1:
      // Here and below, the cast value is stored even when out of range; the FAILED check after
      // the switch wipes it. For example, 300 to VT_UI1 stores 44, then ends empty with
      // DISP_E_OVERFLOW.
      hr = InRange(number, INT8_MIN, INT8_MAX);
      to->cVal = static_cast<CHAR>(number);
      break;
    case VT_UI1:
      hr = InRange(number, 0, UINT8_MAX);
      to->bVal = static_cast<BYTE>(number);
      break;
    case VT_I2:
      hr = InRange(number, INT16_MIN, INT16_MAX);
      to->iVal = static_cast<SHORT>(number);
      break;
    case VT_UI2:
      hr = InRange(number, 0, UINT16_MAX);
      to->uiVal = static_cast<USHORT>(number);
      break;
    case VT_I4:
    case VT_INT:
      hr = InRange(number, INT32_MIN, INT32_MAX);
      to->lVal = static_cast<LONG>(number);
      break;
    case VT_UI4:
    case VT_UINT:
      hr = InRange(number, 0, UINT32_MAX);
      to->ulVal = static_cast<ULONG>(number);
      break;
    case VT_I8:
      hr = InRange(number, INT64_MIN, INT64_MAX);
      to->llVal = static_cast<LONGLONG>(number);
      break;
    case VT_UI8:
      hr = InRange(number, 0, UINT64_MAX);
      to->ullVal = static_cast<ULONGLONG>(number);
      break;
    default:
      return DISP_E_BADVARTYPE;
  }
  if (FAILED(hr)) {
    VariantInit(to);
    return hr;
  }
  to->vt = vt;
  return S_OK;
}

}  // namespace

// The block holds a 4-byte length, the text and a terminating zero. For "abc", ui is 3, the block
// takes 12 bytes, the prefix is 6, and the returned pointer lies 4 bytes into the block.
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  auto* block =
      static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) + (static_cast<size_t>(ui) + 1) * 2));
  if (block == nullptr) return nullptr;
  // The prefix counts bytes, not characters, and leaves out the terminator.
  block[0] = ui * 2 + kBstrMarker;
  auto* text = reinterpret_cast<OLECHAR*>(block + 1);
  if (strIn != nullptr) {
    std::memcpy(text, strIn, static_cast<size_t>(ui) * 2);
  } else {
    // A null source yields a zero-filled text of the requested length for the caller to fill.
    std::memset(text, 0, static_cast<size_t>(ui) * 2);
  }
  text[ui] = 0;
  return text;
}

// Null stays null, whereas an empty string gives an allocated BSTR of length 0.
BSTR SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  return SysAllocStringLen(psz, static_cast<UINT>(BstrTextLength(psz)));
}

void SysFreeString(BSTR bstrString) {
  if (bstrString != nullptr) std::free(Prefix(bstrString));
}

UINT SysStringLen(BSTR pbstr) {
  return pbstr != nullptr ? *Prefix(pbstr) / 2 : 0;
}

// Frees nothing, so it suits only variants that own nothing; VariantClear releases contents first.
void VariantInit(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return;
  std::memset(pvarg, 0, sizeof(*pvarg));
  pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  if (pvarg->vt == VT_BSTR) SysFreeString(pvarg->bstrVal);
  // VT_ARRAY is a bit combined with the element type, hence the mask test. A by-reference array is
  // not owned by the variant and is left alone.
  if ((pvarg->vt & VT_ARRAY) && !(pvarg->vt & VT_BYREF)) SafeArrayDestroy(pvarg->parray);
  if ((pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) && pvarg->punkVal != nullptr) {
    pvarg->punkVal->Release();
  }
  // Resetting the type keeps a second clear from releasing the same contents again.
  VariantInit(pvarg);
  return S_OK;
}

// Builds the whole copy before clearing the destination, so a failed allocation leaves the old
// value there intact.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  // Clearing the destination would otherwise free the source's own contents.
  if (pvargDest == pvargSrc) return S_OK;
  // The bitwise copy is enough for numbers; the steps below replace or add a reference to what the
  // variant owns.
  VARIANT copy = *pvargSrc;
  if (copy.vt == VT_BSTR && copy.bstrVal != nullptr) {
    copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  }
  if ((copy.vt == VT_UNKNOWN || copy.vt == VT_DISPATCH) && copy.punkVal != nullptr) {
    copy.punkVal->AddRef();
  }
  if ((copy.vt & VT_ARRAY) && !(copy.vt & VT_BYREF)) {
    HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
    if (FAILED(hr)) return hr;
  }
  VariantClear(pvargDest);
  *pvargDest = copy;
  return S_OK;
}

// Reads the source into a Scalar, converts that into a local VARIANT and then moves it into the
// destination, which keeps its old value on any failure. A BSTR "42" changed to VT_I4 ends with
// lVal 42.
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt) {
  if (pvargDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
  Scalar from;
  if (!Read(*pvarSrc, &from)) return DISP_E_BADVARTYPE;
  VARIANT result;
  HRESULT hr = ConvertScalar(from, wFlags, vt, &result);
  if (FAILED(hr)) return hr;
  // The source may be the destination: it is read completely before the destination changes.
  VariantClear(pvargDest);
  *pvargDest = result;
  return S_OK;
}
