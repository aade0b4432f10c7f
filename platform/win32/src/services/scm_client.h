// Internals of the control manager's client functions shared by the wide and ANSI forms (UTF-8 text).
#pragma once
#include <string>
#include <vector>

#include "windows.h"

namespace winplat::scm {

struct ServiceCreation {
  std::string name;
  std::string display_name;
  DWORD access;
  DWORD type;
  DWORD start;
  DWORD error_control;
  std::string image_path;
  std::string group;
  std::vector<std::string> dependencies;
  std::string account;
};

SC_HANDLE OpenManager(const std::string* machine, const std::string* database, DWORD desired);
SC_HANDLE CreateServiceCommon(SC_HANDLE manager, const ServiceCreation& creation);
SC_HANDLE OpenServiceCommon(SC_HANDLE manager, const std::string* name, DWORD desired);
BOOL StartCommon(SC_HANDLE service, const std::vector<std::string>& args);
BOOL SetDescription(SC_HANDLE service, const std::string* description);
// A list of strings, each ended by a terminator, the list by an empty string.
std::vector<std::string> MultiString(const WCHAR* list);

}  // namespace winplat::scm
