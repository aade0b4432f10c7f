// A co-installer for the class installer's tests: records every call (request, pre- or
// post-processing, the install result it was given) and answers what the test asks for.
#include <cfgmgr32.h>
#include <setupapi.h>
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

std::map<DI_FUNCTION, DWORD>& PreAnswers() {
  static std::map<DI_FUNCTION, DWORD> answers;
  return answers;
}

}  // namespace

// "pre 0x05", "post 0x05 result 0x0 status 0x..." (the node status, or "gone").
extern "C" DWORD CoInstallerEntry(DI_FUNCTION dif, HDEVINFO, PSP_DEVINFO_DATA data,
                                  PCOINSTALLER_CONTEXT_DATA context) {
  char line[128];
  if (!context->PostProcessing) {
    std::snprintf(line, sizeof line, "pre 0x%02X", dif);
    Calls().push_back(line);
    auto it = PreAnswers().find(dif);
    return it == PreAnswers().end() ? NO_ERROR : it->second;
  }
  ULONG status = 0, problem = 0;
  std::string node = "none";
  if (data) {
    node = CM_Get_DevNode_Status(&status, &problem, data->DevInst, 0) == CR_SUCCESS
               ? "status 0x" + std::to_string(status)
               : std::string("gone");
  }
  std::snprintf(line, sizeof line, "post 0x%02X result 0x%X %s", dif,
                static_cast<unsigned>(context->InstallResult), node.c_str());
  Calls().push_back(line);
  return context->InstallResult;
}

extern "C" std::vector<std::string>* TestCoInstallerCalls() {
  return &Calls();
}

extern "C" void TestCoInstallerAnswer(DI_FUNCTION dif, DWORD answer) {
  PreAnswers()[dif] = answer;
}
