// Compilation of the health provider's MOF file, whose path the package passes in "MOFFILE".
#include "custom_actions.h"
#include "wide_literal.h"

extern "C" UINT CompileMOF(MSIHANDLE session) {
  WCHAR empty[1] = {0};
  DWORD length = 0;
  UINT read = MsiGetPropertyW(session, WSTR("MOFFILE"), empty, &length);
  if (read != ERROR_MORE_DATA && read != ERROR_SUCCESS) return 1;
  WCHAR* file = new WCHAR[length + 1];
  file[0] = 0;
  if (read == ERROR_MORE_DATA) {
    DWORD capacity = length + 1;
    if (MsiGetPropertyW(session, WSTR("MOFFILE"), file, &capacity) != ERROR_SUCCESS) {
      delete[] file;
      return 1;
    }
  }
  const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  // The default authentication level: calls to the WMI service stay authenticated.
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                       RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  IMofCompiler* compiler = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_MofCompiler, nullptr, CLSCTX_INPROC_SERVER, IID_IMofCompiler,
                                 reinterpret_cast<void**>(&compiler)))) {
    // The file's own pragmas choose the namespace; a failed compile does not fail the install.
    compiler->CompileFile(file, nullptr, nullptr, nullptr, nullptr, WBEM_FLAG_DONT_ADD_TO_LIST, 0,
                          0, nullptr);
    compiler->Release();
  }
  delete[] file;
  if (com) CoUninitialize();
  return ERROR_SUCCESS;
}

// Steps of the package's sequence that have nothing to do.
extern "C" UINT PreInstall(MSIHANDLE) {
  return ERROR_SUCCESS;
}
extern "C" UINT PostInstall(MSIHANDLE) {
  return ERROR_SUCCESS;
}
extern "C" UINT PreUninstall(MSIHANDLE) {
  return ERROR_SUCCESS;
}
extern "C" UINT PostUninstall(MSIHANDLE) {
  return ERROR_SUCCESS;
}
