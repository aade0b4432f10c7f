// Safe arrays: the header, its bounds and the data in one allocation per part; the element type
// lies in the four bytes before the header, as Windows keeps it (FADF_HAVEVARTYPE).
#include <cstdlib>
#include <cstring>
#include <new>

#include "oleauto.h"

namespace {

// Creates, copies, indexes and destroys safe arrays whose element size and cleanup follow from the
// VARTYPE stored ahead of the header. SafeArrayCreate lays out the block, and the other functions
// recover the type from it with TypeOf, so they work only on arrays made here. Callers give bounds
// with the first dimension first, while the header holds them reversed; code that crosses between
// the two has to flip the index. Strings and VARIANTs are copied on the way in and out, so the
// array owns its own. The lock count guards only against destruction.
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR:
      return 4;
    case VT_I8:
    case VT_UI8:
      return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return sizeof(void*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    default:
      // Zero marks a type that arrays cannot hold; SafeArrayCreate turns it into a null result.
      return 0;
  }
}

constexpr size_t kPrefix = 16;  // keeps the header 16-byte aligned after the element type

// The product of all dimensions, so a single dimension with no elements makes the whole array
// empty.
ULONG64 Count(const SAFEARRAY* psa) {
  ULONG64 count = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) count *= psa->rgsabound[d].cElements;
  return count;
}

VARTYPE TypeOf(const SAFEARRAY* psa) {
  VARTYPE vt;
  std::memcpy(&vt, reinterpret_cast<const char*>(psa) - 4, sizeof(vt));
  return vt;
}

// The element's offset for an index list given in Windows' order (rightmost dimension first).
bool Offset(SAFEARRAY* psa, const LONG* indices, ULONG64* offset) {
  ULONG64 position = 0;
  for (USHORT d = 0; d < psa->cDims; ++d) {
    // rgsabound is stored with the last dimension first.
    const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - 1 - d];
    // Indexes are relative to the lower bound: with bound 5 and 3 elements, 5 to 7 become 0 to 2
    // and others are refused.
    LONG index = indices[d] - bound.lLbound;
    if (index < 0 || static_cast<ULONG>(index) >= bound.cElements) return false;
    // With dimensions of 2 and 3 elements, zero-based indexes 1 and 2 give 0 * 2 + 1 = 1, then 1 *
    // 3 + 2 = 5, the last of six elements.
    position = position * bound.cElements + static_cast<ULONG>(index);
  }
  *offset = position * psa->cbElements;
  return true;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  ULONG size = ElementSize(vt);
  if (size == 0 || cDims == 0 || rgsabound == nullptr) return nullptr;
  // SAFEARRAY already contains one bound, so only the further dimensions need extra room.
  size_t header = sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
  char* block = static_cast<char*>(std::calloc(1, kPrefix + header));
  if (block == nullptr) return nullptr;
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kPrefix);
  std::memcpy(block + kPrefix - 4, &vt, sizeof(vt));
  psa->cDims = static_cast<USHORT>(cDims);
  psa->fFeatures = FADF_HAVEVARTYPE | (vt == VT_BSTR ? FADF_BSTR : 0);
  psa->cbElements = size;
  // Bounds given as {2, 3} are stored as {3, 2}; Offset, SafeArrayCopy and the bound getters rely
  // on this reversal.
  for (UINT d = 0; d < cDims; ++d) psa->rgsabound[d] = rgsabound[cDims - 1 - d];
  ULONG64 bytes = Count(psa) * size;
  if (bytes > 0x7FFFFFFF) {
    std::free(block);
    return nullptr;
  }
  // Zeroed memory makes untouched elements valid: null strings and pointers, and VT_EMPTY
  // variants, which SafeArrayDestroy can release. An empty array still gets one byte, so null here
  // can only mean that allocation failed.
  psa->pvData = std::calloc(1, bytes ? bytes : 1);
  if (psa->pvData == nullptr) {
    std::free(block);
    return nullptr;
  }
  return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound = {cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (psa == nullptr) return S_OK;
  // Refusing while locked keeps pointers handed out by SafeArrayAccessData valid; nothing has been
  // freed at this point.
  if (psa->cLocks != 0) return DISP_E_ARRAYISLOCKED;
  VARTYPE vt = TypeOf(psa);
  ULONG64 count = Count(psa);
  if (vt == VT_BSTR) {
    for (ULONG64 i = 0; i < count; ++i) SysFreeString(static_cast<BSTR*>(psa->pvData)[i]);
  } else if (vt == VT_VARIANT) {
    for (ULONG64 i = 0; i < count; ++i) VariantClear(&static_cast<VARIANT*>(psa->pvData)[i]);
  } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    for (ULONG64 i = 0; i < count; ++i) {
      IUnknown* unknown = static_cast<IUnknown**>(psa->pvData)[i];
      if (unknown != nullptr) unknown->Release();
    }
  }
  std::free(psa->pvData);
  // The allocation begins kPrefix bytes before the header, and free needs that original address.
  std::free(reinterpret_cast<char*>(psa) - kPrefix);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (psa == nullptr) return S_OK;
  SAFEARRAYBOUND bounds[8];
  if (psa->cDims > 8) return E_INVALIDARG;
  // Flips the stored bounds back to the caller's order, because SafeArrayCreate will reverse them
  // again.
  for (USHORT d = 0; d < psa->cDims; ++d) bounds[d] = psa->rgsabound[psa->cDims - 1 - d];
  VARTYPE vt = TypeOf(psa);
  SAFEARRAY* copy = SafeArrayCreate(vt, psa->cDims, bounds);
  if (copy == nullptr) return E_OUTOFMEMORY;
  ULONG64 count = Count(psa);
  for (ULONG64 i = 0; i < count; ++i) {
    if (vt == VT_BSTR) {
      BSTR text = static_cast<BSTR*>(psa->pvData)[i];
      if (text != nullptr) {
        static_cast<BSTR*>(copy->pvData)[i] = SysAllocStringLen(text, SysStringLen(text));
      }
    } else if (vt == VT_VARIANT) {
      VariantCopy(&static_cast<VARIANT*>(copy->pvData)[i], &static_cast<VARIANT*>(psa->pvData)[i]);
    } else {
      std::memcpy(static_cast<char*>(copy->pvData) + i * psa->cbElements,
                  static_cast<char*>(psa->pvData) + i * psa->cbElements, psa->cbElements);
      // The pointer was copied bit by bit, so the copy takes a reference of its own;
      // SafeArrayDestroy releases one for each array.
      if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        IUnknown* unknown = static_cast<IUnknown**>(copy->pvData)[i];
        if (unknown != nullptr) unknown->AddRef();
      }
    }
  }
  *ppsaOut = copy;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) {
  return psa != nullptr ? psa->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
  return psa != nullptr ? psa->cbElements : 0;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
  *pvt = TypeOf(psa);
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
  // Dimensions count from 1. In a three-dimensional array, dimension 1 lies at index 3 - 1 = 2 of
  // the reversed bounds.
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

// The upper bound is inclusive: lower bound -1 with 3 elements gives 1. An empty dimension gives
// one less than its lower bound.
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - nDim];
  *plUbound = bound.lLbound + static_cast<LONG>(bound.cElements) - 1;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr || pv == nullptr) return E_INVALIDARG;
  ULONG64 offset;
  if (!Offset(psa, rgIndices, &offset)) return DISP_E_BADINDEX;
  const char* element = static_cast<const char*>(psa->pvData) + offset;
  VARTYPE vt = TypeOf(psa);
  if (vt == VT_BSTR) {
    BSTR text = *reinterpret_cast<const BSTR*>(element);
    *static_cast<BSTR*>(pv) =
        text != nullptr ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
  } else if (vt == VT_VARIANT) {
    // VariantCopy clears its destination first, so the caller's possibly uninitialised VARIANT has
    // to be made empty before it.
    VariantInit(static_cast<VARIANT*>(pv));
    return VariantCopy(static_cast<VARIANT*>(pv), reinterpret_cast<const VARIANT*>(element));
  } else {
    std::memcpy(pv, element, psa->cbElements);
  }
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr) return E_INVALIDARG;
  ULONG64 offset;
  if (!Offset(psa, rgIndices, &offset)) return DISP_E_BADINDEX;
  char* element = static_cast<char*>(psa->pvData) + offset;
  VARTYPE vt = TypeOf(psa);
  if (vt == VT_BSTR) {
    BSTR* slot = reinterpret_cast<BSTR*>(element);
    // For strings pv is the BSTR itself, not the address of one; for a VARIANT or a number it
    // points to the value.
    BSTR text = static_cast<BSTR>(pv);
    // The copy is made before the old string is freed, so running out of memory leaves the element
    // unchanged and storing an element's own string back works.
    BSTR copy = text != nullptr ? SysAllocStringLen(text, SysStringLen(text)) : nullptr;
    if (text != nullptr && copy == nullptr) return E_OUTOFMEMORY;
    SysFreeString(*slot);
    *slot = copy;
  } else if (vt == VT_VARIANT) {
    return VariantCopy(reinterpret_cast<VARIANT*>(element), static_cast<const VARIANT*>(pv));
  } else {
    if (pv == nullptr) return E_INVALIDARG;
    std::memcpy(element, pv, psa->cbElements);
  }
  return S_OK;
}

// Locks nest: two locks need two unlocks before SafeArrayDestroy accepts the array.
HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

// Each successful call takes a lock that SafeArrayUnaccessData has to give back, or the array can
// no longer be destroyed.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
  SafeArrayLock(psa);
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
  return SafeArrayUnlock(psa);
}
