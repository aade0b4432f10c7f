// zpkstub: the self-extracting package program.
#include <windows.h>

#include "package_stub.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR arguments, int) {
  CPackageStub stub(instance, arguments);
  return stub.Run();
}
