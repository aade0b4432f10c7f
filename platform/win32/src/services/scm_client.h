// Internals of the control manager's client functions shared by the wide and ANSI forms: the
// entry points hand over their text as they got it, the internals work in UTF-8.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "windows.h"

namespace winplat::scm {

// Caller text as UTF-8 (ANSI text as it is); a missing text is empty, or absent for Optional.
std::string Text(LPCSTR text);
std::string Text(LPCWSTR text);
template <class Char>
std::optional<std::string> Optional(const Char* text) {
  return text ? std::optional<std::string>(Text(text)) : std::nullopt;
}
// A list of strings, each ended by a terminator, the list by an empty string.
std::vector<std::string> MultiString(LPCSTR list);
std::vector<std::string> MultiString(LPCWSTR list);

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

SC_HANDLE OpenManager(const std::optional<std::string>& machine,
                      const std::optional<std::string>& database, DWORD desired);
SC_HANDLE CreateServiceCommon(SC_HANDLE manager, const ServiceCreation& creation);
SC_HANDLE OpenServiceCommon(SC_HANDLE manager, const std::optional<std::string>& name,
                            DWORD desired);
BOOL StartCommon(SC_HANDLE service, const std::vector<std::string>& args);
// An absent description leaves the service's as it is.
BOOL SetDescription(SC_HANDLE service, const std::optional<std::string>& description);

template <class Char>
SC_HANDLE CreateServiceOf(SC_HANDLE manager, const Char* name, const Char* display_name,
                          DWORD access, DWORD type, DWORD start, DWORD error_control,
                          const Char* image_path, const Char* group, LPDWORD tag,
                          const Char* dependencies, const Char* account) {
  if (tag) *tag = 0;
  return CreateServiceCommon(
      manager,
      ServiceCreation{Text(name), Text(display_name), access, type, start, error_control,
                      Text(image_path), Text(group), MultiString(dependencies), Text(account)});
}

template <class Char>
BOOL StartOf(SC_HANDLE service, DWORD count, const Char* const* vectors) {
  std::vector<std::string> args;
  for (DWORD i = 0; vectors && i < count; ++i) args.push_back(Text(vectors[i]));
  return StartCommon(service, args);
}

// `Description` is SERVICE_DESCRIPTIONA or SERVICE_DESCRIPTIONW.
template <class Description>
BOOL ChangeConfig2Of(SC_HANDLE service, DWORD level, LPVOID info) {
  if (DWORD error = level != SERVICE_CONFIG_DESCRIPTION ? ERROR_INVALID_LEVEL
                    : !info                             ? ERROR_INVALID_PARAMETER
                                                        : 0) {
    SetLastError(error);
    return FALSE;
  }
  return SetDescription(service, Optional(static_cast<Description*>(info)->lpDescription));
}

}  // namespace winplat::scm
