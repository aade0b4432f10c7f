// The WMI object path parser (wmiutils.h): a path's class and keys.
#include <cwctype>
#include <string>
#include <vector>

#include "com/com_internal.h"
#include "wmiutils.h"
#include "winplat/strings.h"

// Splits a WMI object path into a class name and typed keys and serves them through COM. SetText
// must succeed first: it runs ParsePath and stores the result, which GetClassName and GetKeyList
// then read. GetKeyList copies the keys into a separate object, so a list already given out is
// unaffected by a later SetText. Names are returned by the usual two calls, one for the size and
// one for the text.
extern "C" const CLSID CLSID_WbemDefPath = {
    0xCF4CC405, 0xE2C5, 0x4DDD, {0xB3, 0xCE, 0x5E, 0x75, 0x82, 0xD8, 0xC9, 0xFA}};
extern "C" const IID IID_IWbemPath = {
    0x3BC15AF2, 0x736C, 0x477E, {0x9E, 0x51, 0x23, 0x8A, 0xF8, 0x66, 0x7D, 0xCC}};
extern "C" const IID IID_IWbemPathKeyList = {
    0x9AE62877, 0x7544, 0x4BB0, {0xAA, 0x26, 0xA1, 0x38, 0x24, 0x65, 0x9E, 0xD6}};

namespace winplat::com {
namespace {

// is_text says which of text and number holds the value; the other keeps its default.
struct PathKey {
  std::u16string name;
  std::u16string text;  // a text key's value
  LONG number = 0;      // a number key's value
  bool is_text = true;
};

// ASCII only, so any other character ends a name, and ParsePath then fails unless it is the
// separator expected there.
bool IsNameChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'_';
}

// "[\\server\namespace:]Class[.Key=value[,Key=value...]]"; false for anything else.
bool ParsePath(const std::u16string& path, std::u16string* class_name, std::vector<PathKey>* keys) {
  size_t i = 0;
  // Everything up to the first colon is skipped without a check of server or namespace. The prefix
  // counts only after two slashes: "root\cimv2:Foo" fails, because "root" is read as the class and
  // a backslash follows it.
  if (path.rfind(u"\\\\", 0) == 0 || path.rfind(u"//", 0) == 0) {
    size_t colon = path.find(u':');
    if (colon == std::u16string::npos) return false;
    i = colon + 1;
  }
  size_t start = i;
  while (i < path.size() && IsNameChar(path[i])) ++i;
  if (i == start) return false;
  *class_name = path.substr(start, i - start);
  // A bare class name is a complete path, and leaves the key list as it was.
  if (i == path.size()) return true;
  if (path[i] != u'.') return false;
  for (;;) {
    PathKey key;
    // Steps over the dot on the first pass and over a comma on later ones. A trailing separator,
    // as in "Foo.Id=1,", leaves no name to read and fails below.
    start = ++i;
    while (i < path.size() && IsNameChar(path[i])) ++i;
    if (i == start || i == path.size() || path[i] != u'=') return false;
    key.name = path.substr(start, i - start);
    if (++i == path.size()) return false;
    if (path[i] == u'"' || path[i] == u'\'') {
      const char16_t quote = path[i++];
      for (; i < path.size() && path[i] != quote; ++i) {
        // A backslash makes the next character literal, so a\"b inside double quotes yields a"b. A
        // backslash that ends the path has nothing to escape and fails.
        if (path[i] == u'\\' && ++i == path.size()) return false;
        key.text += path[i];
      }
      // The loop ran out of text before the closing quote.
      if (i == path.size()) return false;
      ++i;
    } else {
      start = i;
      if (i < path.size() && path[i] == u'-') ++i;
      while (i < path.size() && path[i] >= u'0' && path[i] <= u'9') ++i;
      // Eleven characters are enough for "-2147483648", the longest 32-bit value. The limit also
      // keeps std::stoll from throwing on a huge number, and the test for a lone minus keeps it
      // from throwing on text without digits.
      if (i == start || (i == start + 1 && path[start] == u'-') || i - start > 11) return false;
      const std::string digits = winplat::ToUtf8(path.substr(start, i - start));
      long long value = std::stoll(digits);
      // The length test alone lets 2147483648 through, with its ten digits; it is refused here
      // because it does not fit a LONG.
      if (value < INT32_MIN || value > INT32_MAX) return false;
      key.number = static_cast<LONG>(value);
      key.is_text = false;
    }
    // Keys stay in path order, and a repeated name is kept as a separate key.
    keys->push_back(std::move(key));
    if (i == path.size()) return true;
    if (path[i] != u',') return false;
  }
}

// Copies a text into a caller's buffer of *size characters; *size becomes the length needed.
HRESULT CopyPathText(const std::u16string& text, ULONG* size, LPWSTR out) {
  if (size == nullptr) return WBEM_E_INVALID_PARAMETER;
  // The count includes the terminating null, so "Foo" needs 4. The caller's room is saved before
  // *size is overwritten, and the needed length is stored even when the buffer is too small, so
  // the caller can retry with it.
  const ULONG needed = static_cast<ULONG>(text.size() + 1);
  const ULONG room = *size;
  *size = needed;
  // A null buffer asks only for the length and succeeds.
  if (out == nullptr) return WBEM_S_NO_ERROR;
  if (room < needed) return WBEM_E_BUFFER_TOO_SMALL;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return WBEM_S_NO_ERROR;
}

// A fixed copy of one path's keys, read by index from zero. It holds no link to the Path it came
// from and can outlive it.
class KeyList final : public IWbemPathKeyList {
 public:
  explicit KeyList(std::vector<PathKey> keys) : keys_(std::move(keys)) {}
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
    return QueryOneInterface<IWbemPathKeyList>(this, IID_IWbemPathKeyList, riid, ppvObject);
  }
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override {
    ULONG left = refs_.Release();
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetCount(ULONG* puKeyCount) override {
    if (puKeyCount == nullptr) return WBEM_E_INVALID_PARAMETER;
    *puKeyCount = static_cast<ULONG>(keys_.size());
    return WBEM_S_NO_ERROR;
  }
  HRESULT GetKey2(ULONG uKeyIx, ULONG, ULONG* puNameBufSize, LPWSTR pszKeyName, VARIANT* pKeyValue,
                  ULONG* puApparentCimType) override {
    if (uKeyIx >= keys_.size()) return WBEM_E_INVALID_PARAMETER;
    const PathKey& key = keys_[uKeyIx];
    // The name is skipped entirely when no size is given, even if a buffer is. A name that does
    // not fit ends the call before the value is written.
    if (puNameBufSize != nullptr) {
      HRESULT hr = CopyPathText(key.name, puNameBufSize, pszKeyName);
      if (FAILED(hr)) return hr;
    }
    if (pKeyValue != nullptr) {
      // This overwrites the variant without freeing what it held, so the caller must pass an empty
      // one, and must clear a text result afterwards.
      VariantInit(pKeyValue);
      if (key.is_text) {
        pKeyValue->bstrVal = SysAllocString(key.text.c_str());
        // The type is set only after the allocation succeeds, so on failure the variant stays
        // empty and can still be cleared.
        if (pKeyValue->bstrVal == nullptr) return WBEM_E_OUT_OF_MEMORY;
        pKeyValue->vt = VT_BSTR;
      } else {
        pKeyValue->vt = VT_I4;
        pKeyValue->lVal = key.number;
      }
    }
    if (puApparentCimType != nullptr) *puApparentCimType = key.is_text ? CIM_STRING : CIM_SINT32;
    return WBEM_S_NO_ERROR;
  }
  HRESULT SetKey(LPCWSTR, ULONG, ULONG, LPVOID) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT SetKey2(LPCWSTR, ULONG, ULONG, VARIANT*) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT GetKey(ULONG, ULONG, ULONG*, LPWSTR, ULONG*, LPVOID, ULONG*) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT RemoveKey(LPCWSTR, ULONG) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT RemoveAllKeys(ULONG) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT MakeSingleton(BOOLEAN) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT GetInfo(ULONG, ULONGLONG*) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT GetText(LONG, ULONG*, LPWSTR) override { return WBEM_E_NOT_SUPPORTED; }

 private:
  ~KeyList() = default;
  std::vector<PathKey> keys_;
  RefCount refs_;
};

class Path final : public IWbemPath {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
    return QueryOneInterface<IWbemPath>(this, IID_IWbemPath, riid, ppvObject);
  }
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override {
    ULONG left = refs_.Release();
    if (left == 0) delete this;
    return left;
  }

  HRESULT SetText(ULONG, LPCWSTR pszPath) override {
    // The old path is dropped first, so after a failed SetText the object has no path rather than
    // the previous one.
    class_name_.clear();
    keys_.clear();
    if (pszPath == nullptr) return WBEM_E_INVALID_PARAMETER;
    // ParsePath may fill in the class and some keys before it fails, as with "Foo.Id=1,", so it
    // works on locals and only a complete result is stored.
    std::u16string class_name;
    std::vector<PathKey> keys;
    if (!ParsePath(pszPath, &class_name, &keys)) return WBEM_E_INVALID_PARAMETER;
    class_name_ = std::move(class_name);
    keys_ = std::move(keys);
    return WBEM_S_NO_ERROR;
  }
  HRESULT GetClassName(ULONG* puBuffLength, LPWSTR pszName) override {
    // An empty class name means no path is set, since ParsePath accepts no path without one.
    if (class_name_.empty()) return WBEM_E_INVALID_PARAMETER;
    return CopyPathText(class_name_, puBuffLength, pszName);
  }
  HRESULT GetKeyList(IWbemPathKeyList** pOut) override {
    if (pOut == nullptr) return WBEM_E_INVALID_PARAMETER;
    *pOut = nullptr;
    // A path to a class without keys is valid here and gives a list whose count is 0.
    if (class_name_.empty()) return WBEM_E_INVALID_PARAMETER;
    *pOut = new KeyList(keys_);
    return WBEM_S_NO_ERROR;
  }

  // Not offered.
  HRESULT GetText(LONG, ULONG*, LPWSTR) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT GetInfo(ULONG, ULONGLONG*) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT SetServer(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT GetServer(ULONG*, LPWSTR) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT GetNamespaceCount(ULONG*) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT SetNamespaceAt(ULONG, LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT GetNamespaceAt(ULONG, ULONG*, LPWSTR) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT RemoveNamespaceAt(ULONG) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT RemoveAllNamespaces() override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT GetScopeCount(ULONG*) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT SetScope(ULONG, LPWSTR) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT SetScopeFromText(ULONG, LPWSTR) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT GetScope(ULONG, ULONG*, LPWSTR, IWbemPathKeyList**) override {
    return WBEM_E_NOT_SUPPORTED;
  }
  HRESULT GetScopeAsText(ULONG, ULONG*, LPWSTR) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT RemoveScope(ULONG) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT RemoveAllScopes() override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT SetClassName(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT CreateClassPart(LONG, LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT DeleteClassPart(LONG) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT IsRelative(LPWSTR, LPWSTR) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT IsRelativeOrChild(LPWSTR, LPWSTR, LONG) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT IsLocal(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
  HRESULT IsSameClassName(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }

 private:
  ~Path() = default;
  std::u16string class_name_;
  std::vector<PathKey> keys_;
  RefCount refs_;
};

// Registers the path parser's factory during static initialization; the constant itself is not
// read here.
const bool kPathRegistered =
    RegisterClass(CLSID_WbemDefPath, []() -> IUnknown* { return new Path; });

}  // namespace
}  // namespace winplat::com
