// The WMI object path parser (CLSID_WbemDefPath): SetText takes a path "[\\server\namespace:]
// Class[.Key=value[,Key=value...]]" (a value quoted with " or ', a backslash escaping the next
// character, or a number); GetClassName and GetKeyList read it back, the key list giving each
// key's name, value (VT_BSTR text or VT_I4 number) and CIM type (CIM_STRING or CIM_SINT32).
// A malformed path answers WBEM_E_INVALID_PARAMETER from SetText and leaves the parser empty.
#pragma once
#include "wbemcli.h"

extern "C" const CLSID CLSID_WbemDefPath;
extern "C" const IID IID_IWbemPath;
extern "C" const IID IID_IWbemPathKeyList;

enum tag_WBEM_PATH_CREATE_FLAG {
  WBEMPATH_CREATE_ACCEPT_RELATIVE = 0x1,
  WBEMPATH_CREATE_ACCEPT_ABSOLUTE = 0x2,
  WBEMPATH_CREATE_ACCEPT_ALL = 0x4,
  WBEMPATH_TREAT_SINGLE_IDENT_AS_NS = 0x8,
};

struct IWbemPathKeyList : public IUnknown {
  STDMETHOD(GetCount)(ULONG* puKeyCount) = 0;
  STDMETHOD(SetKey)(LPCWSTR wszName, ULONG uFlags, ULONG uCimType, LPVOID pKeyVal) = 0;
  STDMETHOD(SetKey2)(LPCWSTR wszName, ULONG uFlags, ULONG uCimType, VARIANT* pKeyVal) = 0;
  STDMETHOD(GetKey)
  (ULONG uKeyIx, ULONG uFlags, ULONG* puNameBufSize, LPWSTR pszKeyName, ULONG* puKeyValBufSize,
   LPVOID pKeyVal, ULONG* puApparentCimType) = 0;
  STDMETHOD(GetKey2)
  (ULONG uKeyIx, ULONG uFlags, ULONG* puNameBufSize, LPWSTR pszKeyName, VARIANT* pKeyValue,
   ULONG* puApparentCimType) = 0;
  STDMETHOD(RemoveKey)(LPCWSTR wszName, ULONG uFlags) = 0;
  STDMETHOD(RemoveAllKeys)(ULONG uFlags) = 0;
  STDMETHOD(MakeSingleton)(BOOLEAN bSet) = 0;
  STDMETHOD(GetInfo)(ULONG uRequestedInfo, ULONGLONG* puResponse) = 0;
  STDMETHOD(GetText)(LONG lFlags, ULONG* puBuffLength, LPWSTR pszText) = 0;

 protected:
  ~IWbemPathKeyList() = default;
};

struct IWbemPath : public IUnknown {
  STDMETHOD(SetText)(ULONG uMode, LPCWSTR pszPath) = 0;
  STDMETHOD(GetText)(LONG lFlags, ULONG* puBuffLength, LPWSTR pszText) = 0;
  STDMETHOD(GetInfo)(ULONG uRequestedInfo, ULONGLONG* puResponse) = 0;
  STDMETHOD(SetServer)(LPCWSTR Name) = 0;
  STDMETHOD(GetServer)(ULONG* puNameBufLength, LPWSTR pName) = 0;
  STDMETHOD(GetNamespaceCount)(ULONG* puCount) = 0;
  STDMETHOD(SetNamespaceAt)(ULONG uIndex, LPCWSTR pszName) = 0;
  STDMETHOD(GetNamespaceAt)(ULONG uIndex, ULONG* puNameBufLength, LPWSTR pName) = 0;
  STDMETHOD(RemoveNamespaceAt)(ULONG uIndex) = 0;
  STDMETHOD(RemoveAllNamespaces)() = 0;
  STDMETHOD(GetScopeCount)(ULONG* puCount) = 0;
  STDMETHOD(SetScope)(ULONG uIndex, LPWSTR pszClass) = 0;
  STDMETHOD(SetScopeFromText)(ULONG uIndex, LPWSTR pszText) = 0;
  STDMETHOD(GetScope)
  (ULONG uIndex, ULONG* puClassNameBufSize, LPWSTR pszClass, IWbemPathKeyList** pKeyList) = 0;
  STDMETHOD(GetScopeAsText)(ULONG uIndex, ULONG* puTextBufSize, LPWSTR pszText) = 0;
  STDMETHOD(RemoveScope)(ULONG uIndex) = 0;
  STDMETHOD(RemoveAllScopes)() = 0;
  STDMETHOD(SetClassName)(LPCWSTR Name) = 0;
  STDMETHOD(GetClassName)(ULONG* puBuffLength, LPWSTR pszName) = 0;
  STDMETHOD(GetKeyList)(IWbemPathKeyList** pOut) = 0;
  STDMETHOD(CreateClassPart)(LONG lFlags, LPCWSTR Name) = 0;
  STDMETHOD(DeleteClassPart)(LONG lFlags) = 0;
  STDMETHOD(IsRelative)(LPWSTR wszMachine, LPWSTR wszNamespace) = 0;
  STDMETHOD(IsRelativeOrChild)(LPWSTR wszMachine, LPWSTR wszNamespace, LONG lFlags) = 0;
  STDMETHOD(IsLocal)(LPCWSTR wszMachine) = 0;
  STDMETHOD(IsSameClassName)(LPCWSTR wszClass) = 0;

 protected:
  ~IWbemPath() = default;
};
