// WMI provider interfaces: initialisation, event delivery, shutdown, and the decoupled registrar
// through which a process publishes a provider object it holds.
//
// CLSID_WbemDecoupledRegistrar's Register(flags, context, user, locale, scope, registration,
// unknown) publishes the object as the provider named by `registration` in the namespace `scope`:
// the machine's WMI service reaches it from any process for the dynamic classes whose provider
// qualifier names it. On the first request the service calls IWbemProviderInit::Initialize (with
// the namespace's services and an init sink), and IWbemEventProvider::ProvideEvents when the
// object has that interface; requests (CreateInstanceEnumAsync, GetObjectAsync, ExecMethodAsync)
// then arrive on the service's threads with a sink that takes Indicate and SetStatus. Objects
// indicated on the events sink go to the subscribers of their class. Register answers
// HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) while the WMI service does not run and
// WBEM_E_ALREADY_EXISTS when the name is registered; UnRegister ends it (IWbemShutdown::Shutdown
// is called when the object has that interface), as does the end of the process.
#pragma once
#include "wbemcli.h"

extern "C" const IID IID_IWbemProviderInitSink;
extern "C" const IID IID_IWbemProviderInit;
extern "C" const IID IID_IWbemEventProvider;
extern "C" const IID IID_IWbemShutdown;
extern "C" const IID IID_IWbemDecoupledRegistrar;
extern "C" const CLSID CLSID_WbemDecoupledRegistrar;

enum WBEM_EXTRA_RETURN_CODES { WBEM_S_INITIALIZED = 0 };

struct IWbemProviderInitSink : public IUnknown {
  STDMETHOD(SetStatus)(LONG lStatus, LONG lFlags) = 0;

 protected:
  ~IWbemProviderInitSink() = default;
};

struct IWbemProviderInit : public IUnknown {
  STDMETHOD(Initialize)
  (LPWSTR wszUser, LONG lFlags, LPWSTR wszNamespace, LPWSTR wszLocale, IWbemServices* pNamespace,
   IWbemContext* pCtx, IWbemProviderInitSink* pInitSink) = 0;

 protected:
  ~IWbemProviderInit() = default;
};

struct IWbemEventProvider : public IUnknown {
  STDMETHOD(ProvideEvents)(IWbemObjectSink* pSink, LONG lFlags) = 0;

 protected:
  ~IWbemEventProvider() = default;
};

struct IWbemShutdown : public IUnknown {
  STDMETHOD(Shutdown)(LONG uReason, ULONG uMaxMilliseconds, IWbemContext* pCtx) = 0;

 protected:
  ~IWbemShutdown() = default;
};

struct IWbemDecoupledRegistrar : public IUnknown {
  STDMETHOD(Register)
  (LONG a_Flags, IWbemContext* a_Context, LPCWSTR a_User, LPCWSTR a_Locale, LPCWSTR a_Scope,
   LPCWSTR a_Registration, IUnknown* pIUnknown) = 0;
  STDMETHOD(UnRegister)() = 0;

 protected:
  ~IWbemDecoupledRegistrar() = default;
};
