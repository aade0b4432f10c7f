// The package stub's run: options, its own archive, the package, and what the options ask for.
#pragma once
#include <windows.h>

#include "stub_context.h"

class CPackageStub {
 public:
  CPackageStub(HINSTANCE instance, const WCHAR* arguments);
  virtual ~CPackageStub();

  // The program's exit code.
  virtual int Run();

 protected:
  // What the dialogs would do; without them the main dialog counts as closed (3) and the usage
  // is not shown.
  virtual int ShowMainDialog();
  virtual void ShowUsage();
  virtual int InstallNow(bool silent);

  StubContext stub_;
};
