// WMI client interfaces: the locator, a namespace's services and class objects, over the
// machine's WMI service (namespaces, classes and instances that providers serve).
//
// What works: IWbemLocator::ConnectServer to a namespace of this machine ("root\wmi",
// "\\.\root\cimv2", ...; no user or password for the local machine); IWbemServices::GetObject
// of a class ("Class") or an instance ("Class.Key=\"value\""), and ExecMethod on an instance;
// IWbemClassObject::Get, Put, SpawnInstance, GetMethod, Clone and InheritsFrom;
// IWbemServices::ExecQuery of WQL "SELECT * FROM <class>" (every instance, in the provider's
// order) with its IEnumWbemClassObject (Reset, Next, Skip, Clone). Byte arrays (CIM_UINT8 |
// CIM_FLAG_ARRAY) come as VT_ARRAY | VT_UI1 safe arrays. IWbemClassObject::Get also reads
// __CLASS, __GENUS and __RELPATH ("Class.Key=\"value\""). IWbemServices::DeleteInstance and
// DeleteClass remove what a MOF compile stored in the repository (a class with its subclasses
// and their instances); classes that a provider serves answer WBEM_E_PROVIDER_NOT_CAPABLE. The
// remaining operations answer WBEM_E_NOT_SUPPORTED.
//
// IWbemServices::ExecNotificationQueryAsync subscribes a sink to "SELECT * FROM <event class>"
// (the class or classes derived from it), raised by providers of any process: each event is
// indicated on a thread of the service; CancelAsyncCall with the same sink ends the subscription
// (its sink gets SetStatus with WBEM_E_CALL_CANCELLED).
//
// While the WMI service ("Winmgmt") is not running, ConnectServer and the MOF compiler's compile
// answer HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE).
//
// The MOF compiler (CLSID_MofCompiler, IMofCompiler::CompileFile) compiles a MOF file into the
// repository (sim/standins/mof_compiler.h says what it reads): S_OK, or WBEM_S_FALSE with the
// status record filled (phase 1 arguments or file, 2 the text with its first line, 3 the store).
// Without WBEM_FLAG_DONT_ADD_TO_LIST a compiled file's full path joins the repository's
// automatic recovery list, the value "Autorecover MOFs" (REG_MULTI_SZ) of
// HKLM\SOFTWARE\Microsoft\Wbem\CIMOM.
#pragma once
#include "objbase.h"
#include "oleauto.h"

typedef LONG CIMTYPE;
enum CIMTYPE_ENUMERATION {
  CIM_ILLEGAL = 0xFFF,
  CIM_EMPTY = 0,
  CIM_SINT8 = 16,
  CIM_UINT8 = 17,
  CIM_SINT16 = 2,
  CIM_UINT16 = 18,
  CIM_SINT32 = 3,
  CIM_UINT32 = 19,
  CIM_SINT64 = 20,
  CIM_UINT64 = 21,
  CIM_STRING = 8,
  CIM_BOOLEAN = 11,
  CIM_REAL32 = 4,
  CIM_REAL64 = 5,
  CIM_DATETIME = 101,
  CIM_REFERENCE = 102,
  CIM_CHAR16 = 103,
  CIM_OBJECT = 13,
  CIM_FLAG_ARRAY = 0x2000,
};

enum WBEM_GENERIC_FLAG_TYPE {
  WBEM_FLAG_RETURN_WBEM_COMPLETE = 0,
  WBEM_FLAG_RETURN_IMMEDIATELY = 0x10,
  WBEM_FLAG_FORWARD_ONLY = 0x20,
};
enum WBEM_CONNECT_OPTIONS {
  WBEM_FLAG_CONNECT_REPOSITORY_ONLY = 0x40,
  WBEM_FLAG_CONNECT_USE_MAX_WAIT = 0x80
};

enum WBEM_TIMEOUT_TYPE { WBEM_NO_WAIT = 0, WBEM_INFINITE = (LONG)0xFFFFFFFF };

typedef enum tag_WBEMSTATUS {
  WBEM_NO_ERROR = 0,
  WBEM_S_NO_ERROR = 0,
  WBEM_S_FALSE = 1,
  WBEM_S_TIMEDOUT = 0x40004,
  WBEM_E_FAILED = (LONG)0x80041001,
  WBEM_E_NOT_FOUND = (LONG)0x80041002,
  WBEM_E_TYPE_MISMATCH = (LONG)0x80041005,
  WBEM_E_INVALID_PARAMETER = (LONG)0x80041008,
  WBEM_E_NOT_SUPPORTED = (LONG)0x8004100C,
  WBEM_E_INVALID_NAMESPACE = (LONG)0x8004100E,
  WBEM_E_INVALID_CLASS = (LONG)0x80041010,
  WBEM_E_INVALID_OPERATION = (LONG)0x80041016,
  WBEM_E_ILLEGAL_OPERATION = (LONG)0x80041035,
  WBEM_E_LOCAL_CREDENTIALS = (LONG)0x80041064,
  WBEM_E_INVALID_METHOD = (LONG)0x8004102E,
  WBEM_E_INVALID_METHOD_PARAMETERS = (LONG)0x8004102F,
  WBEM_E_INVALID_OBJECT_PATH = (LONG)0x8004103A,
  WBEM_E_INVALID_QUERY = (LONG)0x80041017,
  WBEM_E_INVALID_QUERY_TYPE = (LONG)0x80041018,
  WBEM_E_PROVIDER_NOT_CAPABLE = (LONG)0x80041024,
  WBEM_E_OUT_OF_MEMORY = (LONG)0x80041006,
  WBEM_E_NOT_AVAILABLE = (LONG)0x80041009,
  WBEM_E_PROVIDER_LOAD_FAILURE = (LONG)0x80041013,
  WBEM_E_ALREADY_EXISTS = (LONG)0x80041019,
  WBEM_E_CALL_CANCELLED = (LONG)0x80041032,
  WBEM_E_BUFFER_TOO_SMALL = (LONG)0x8004103C,
} WBEMSTATUS;

enum WBEM_STATUS_TYPE {
  WBEM_STATUS_COMPLETE = 0,
  WBEM_STATUS_REQUIREMENTS = 1,
  WBEM_STATUS_PROGRESS = 2,
};

struct IWbemContext;
struct IWbemCallResult;
struct IWbemClassObject;
struct IWbemQualifierSet;
struct IEnumWbemClassObject;

extern "C" const CLSID CLSID_WbemLocator;
extern "C" const IID IID_IWbemLocator;
extern "C" const IID IID_IWbemServices;
extern "C" const IID IID_IWbemClassObject;
extern "C" const IID IID_IEnumWbemClassObject;

extern "C" const IID IID_IWbemObjectSink;

// A class object's status and results, handed by asynchronous calls and event subscriptions.
struct IWbemObjectSink : public IUnknown {
  STDMETHOD(Indicate)(LONG lObjectCount, IWbemClassObject** apObjArray) = 0;
  STDMETHOD(SetStatus)
  (LONG lFlags, HRESULT hResult, BSTR strParam, IWbemClassObject* pObjParam) = 0;

 protected:
  ~IWbemObjectSink() = default;
};

struct IWbemClassObject : public IUnknown {
  STDMETHOD(GetQualifierSet)(IWbemQualifierSet** ppQualSet) = 0;
  STDMETHOD(Get)(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE* pType, LONG* plFlavor) = 0;
  STDMETHOD(Put)(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE Type) = 0;
  STDMETHOD(Delete)(LPCWSTR wszName) = 0;
  STDMETHOD(GetNames)
  (LPCWSTR wszQualifierName, LONG lFlags, VARIANT* pQualifierVal, SAFEARRAY** pNames) = 0;
  STDMETHOD(BeginEnumeration)(LONG lEnumFlags) = 0;
  STDMETHOD(Next)(LONG lFlags, BSTR* strName, VARIANT* pVal, CIMTYPE* pType, LONG* plFlavor) = 0;
  STDMETHOD(EndEnumeration)() = 0;
  STDMETHOD(GetPropertyQualifierSet)(LPCWSTR wszProperty, IWbemQualifierSet** ppQualSet) = 0;
  STDMETHOD(Clone)(IWbemClassObject** ppCopy) = 0;
  STDMETHOD(GetObjectText)(LONG lFlags, BSTR* pstrObjectText) = 0;
  STDMETHOD(SpawnDerivedClass)(LONG lFlags, IWbemClassObject** ppNewClass) = 0;
  STDMETHOD(SpawnInstance)(LONG lFlags, IWbemClassObject** ppNewInstance) = 0;
  STDMETHOD(CompareTo)(LONG lFlags, IWbemClassObject* pCompareTo) = 0;
  STDMETHOD(GetPropertyOrigin)(LPCWSTR wszName, BSTR* pstrClassName) = 0;
  STDMETHOD(InheritsFrom)(LPCWSTR strAncestor) = 0;
  STDMETHOD(GetMethod)
  (LPCWSTR wszName, LONG lFlags, IWbemClassObject** ppInSignature,
   IWbemClassObject** ppOutSignature) = 0;
  STDMETHOD(PutMethod)
  (LPCWSTR wszName, LONG lFlags, IWbemClassObject* pInSignature,
   IWbemClassObject* pOutSignature) = 0;
  STDMETHOD(DeleteMethod)(LPCWSTR wszName) = 0;
  STDMETHOD(BeginMethodEnumeration)(LONG lEnumFlags) = 0;
  STDMETHOD(NextMethod)
  (LONG lFlags, BSTR* pstrName, IWbemClassObject** ppInSignature,
   IWbemClassObject** ppOutSignature) = 0;
  STDMETHOD(EndMethodEnumeration)() = 0;
  STDMETHOD(GetMethodQualifierSet)(LPCWSTR wszMethod, IWbemQualifierSet** ppQualSet) = 0;
  STDMETHOD(GetMethodOrigin)(LPCWSTR wszMethodName, BSTR* pstrClassName) = 0;

 protected:
  ~IWbemClassObject() = default;
};

struct IEnumWbemClassObject : public IUnknown {
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Next)
  (LONG lTimeout, ULONG uCount, IWbemClassObject** apObjects, ULONG* puReturned) = 0;
  STDMETHOD(NextAsync)(ULONG uCount, IWbemObjectSink* pSink) = 0;
  STDMETHOD(Clone)(IEnumWbemClassObject** ppEnum) = 0;
  STDMETHOD(Skip)(LONG lTimeout, ULONG nCount) = 0;

 protected:
  ~IEnumWbemClassObject() = default;
};

struct IWbemServices : public IUnknown {
  STDMETHOD(OpenNamespace)
  (const BSTR strNamespace, LONG lFlags, IWbemContext* pCtx, IWbemServices** ppWorkingNamespace,
   IWbemCallResult** ppResult) = 0;
  STDMETHOD(CancelAsyncCall)(IWbemObjectSink* pSink) = 0;
  STDMETHOD(QueryObjectSink)(LONG lFlags, IWbemObjectSink** ppResponseHandler) = 0;
  STDMETHOD(GetObject)
  (const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx, IWbemClassObject** ppObject,
   IWbemCallResult** ppCallResult) = 0;
  STDMETHOD(GetObjectAsync)
  (const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
   IWbemObjectSink* pResponseHandler) = 0;
  STDMETHOD(PutClass)
  (IWbemClassObject* pObject, LONG lFlags, IWbemContext* pCtx, IWbemCallResult** ppCallResult) = 0;
  STDMETHOD(PutClassAsync)
  (IWbemClassObject* pObject, LONG lFlags, IWbemContext* pCtx,
   IWbemObjectSink* pResponseHandler) = 0;
  STDMETHOD(DeleteClass)
  (const BSTR strClass, LONG lFlags, IWbemContext* pCtx, IWbemCallResult** ppCallResult) = 0;
  STDMETHOD(DeleteClassAsync)
  (const BSTR strClass, LONG lFlags, IWbemContext* pCtx, IWbemObjectSink* pResponseHandler) = 0;
  STDMETHOD(CreateClassEnum)
  (const BSTR strSuperclass, LONG lFlags, IWbemContext* pCtx, IEnumWbemClassObject** ppEnum) = 0;
  STDMETHOD(CreateClassEnumAsync)
  (const BSTR strSuperclass, LONG lFlags, IWbemContext* pCtx,
   IWbemObjectSink* pResponseHandler) = 0;
  STDMETHOD(PutInstance)
  (IWbemClassObject* pInst, LONG lFlags, IWbemContext* pCtx, IWbemCallResult** ppCallResult) = 0;
  STDMETHOD(PutInstanceAsync)
  (IWbemClassObject* pInst, LONG lFlags, IWbemContext* pCtx, IWbemObjectSink* pResponseHandler) = 0;
  STDMETHOD(DeleteInstance)
  (const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx, IWbemCallResult** ppCallResult) = 0;
  STDMETHOD(DeleteInstanceAsync)
  (const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
   IWbemObjectSink* pResponseHandler) = 0;
  STDMETHOD(CreateInstanceEnum)
  (const BSTR strFilter, LONG lFlags, IWbemContext* pCtx, IEnumWbemClassObject** ppEnum) = 0;
  STDMETHOD(CreateInstanceEnumAsync)
  (const BSTR strFilter, LONG lFlags, IWbemContext* pCtx, IWbemObjectSink* pResponseHandler) = 0;
  STDMETHOD(ExecQuery)
  (const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags, IWbemContext* pCtx,
   IEnumWbemClassObject** ppEnum) = 0;
  STDMETHOD(ExecQueryAsync)
  (const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags, IWbemContext* pCtx,
   IWbemObjectSink* pResponseHandler) = 0;
  STDMETHOD(ExecNotificationQuery)
  (const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags, IWbemContext* pCtx,
   IEnumWbemClassObject** ppEnum) = 0;
  STDMETHOD(ExecNotificationQueryAsync)
  (const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags, IWbemContext* pCtx,
   IWbemObjectSink* pResponseHandler) = 0;
  STDMETHOD(ExecMethod)
  (const BSTR strObjectPath, const BSTR strMethodName, LONG lFlags, IWbemContext* pCtx,
   IWbemClassObject* pInParams, IWbemClassObject** ppOutParams, IWbemCallResult** ppCallResult) = 0;
  STDMETHOD(ExecMethodAsync)
  (const BSTR strObjectPath, const BSTR strMethodName, LONG lFlags, IWbemContext* pCtx,
   IWbemClassObject* pInParams, IWbemObjectSink* pResponseHandler) = 0;

 protected:
  ~IWbemServices() = default;
};

// MOF compiler option flags.
enum WBEM_COMPILER_OPTIONS {
  WBEM_FLAG_CHECK_ONLY = 0x1,
  WBEM_FLAG_AUTORECOVER = 0x2,
  WBEM_FLAG_WMI_CHECK = 0x4,
  WBEM_FLAG_CONSOLE_PRINT = 0x8,
  WBEM_FLAG_DONT_ADD_TO_LIST = 0x10,
  WBEM_FLAG_SPLIT_FILES = 0x20,
  WBEM_FLAG_STORE_FILE = 0x100
};

typedef struct tag_CompileStatusInfo {
  LONG lPhaseError;
  HRESULT hRes;
  LONG ObjectNum;
  LONG FirstLine;
  LONG LastLine;
  DWORD dwOutFlags;
} WBEM_COMPILE_STATUS_INFO;

extern "C" const CLSID CLSID_MofCompiler;
extern "C" const IID IID_IMofCompiler;

struct IMofCompiler : public IUnknown {
  STDMETHOD(CompileFile)
  (LPWSTR FileName, LPWSTR ServerAndNamespace, LPWSTR User, LPWSTR Authority, LPWSTR Password,
   LONG lOptionFlags, LONG lClassFlags, LONG lInstanceFlags, WBEM_COMPILE_STATUS_INFO* pInfo) = 0;
  STDMETHOD(CompileBuffer)
  (LONG BuffSize, BYTE* pBuffer, LPWSTR ServerAndNamespace, LPWSTR User, LPWSTR Authority,
   LPWSTR Password, LONG lOptionFlags, LONG lClassFlags, LONG lInstanceFlags,
   WBEM_COMPILE_STATUS_INFO* pInfo) = 0;
  STDMETHOD(CreateBMOF)
  (LPWSTR TextFileName, LPWSTR BMOFFileName, LPWSTR ServerAndNamespace, LONG lOptionFlags,
   LONG lClassFlags, LONG lInstanceFlags, WBEM_COMPILE_STATUS_INFO* pInfo) = 0;

 protected:
  ~IMofCompiler() = default;
};

struct IWbemLocator : public IUnknown {
  STDMETHOD(ConnectServer)
  (const BSTR strNetworkResource, const BSTR strUser, const BSTR strPassword, const BSTR strLocale,
   LONG lSecurityFlags, const BSTR strAuthority, IWbemContext* pCtx,
   IWbemServices** ppNamespace) = 0;

 protected:
  ~IWbemLocator() = default;
};
