// ShellExecuteW: opening a program file starts it as a process of the machine.
#include "core/platform_internal.h"
#include "files/paths.h"
#include "shellapi.h"
#include "text/ansi.h"
#include "winplat/strings.h"

namespace {

// Starts an .exe file through CreateProcessW and packs the outcome into an HINSTANCE, where by the
// ShellExecute convention values above 32 mean success and lower ones are SE_ERR codes. The path
// is made full and checked for existence first, then the verb and file type are checked, and only
// then is a command line built and the process started. Failures are told through the return
// value, with the last error translated into the nearest code.
HINSTANCE Result(uintptr_t code) {
  return reinterpret_cast<HINSTANCE>(code);
}

bool EndsWithNoCase(const std::u16string& text, const std::u16string& suffix) {
  // The size test must come first, since the subtraction would wrap around for a text shorter than
  // the suffix.
  return text.size() >= suffix.size() &&
         winplat::EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters,
                        LPCWSTR lpDirectory, INT nShowCmd) {
  WINPLAT_FAULT_POINT("ShellExecuteW", Result(SE_ERR_OOM));
  if (!lpFile || !*lpFile) return Result(SE_ERR_FNF);
  std::u16string verb = winplat::WideString(lpOperation);
  std::u16string path = winplat::FullPathName(lpFile);
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return Result(GetLastError() == ERROR_PATH_NOT_FOUND ? SE_ERR_PNF : SE_ERR_FNF);
  if ((!verb.empty() && !winplat::EqualsNoCase(verb, u"open")) ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) || !EndsWithNoCase(path, u".exe"))
    return Result(SE_ERR_NOASSOC);
  // The quotes keep a path with spaces together as the first argument.
  std::u16string command = u"\"" + path + u"\"";
  if (lpParameters && *lpParameters) command += u" " + std::u16string(lpParameters);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(nShowCmd);
  PROCESS_INFORMATION process = {};
  // CreateProcessW takes a writable command line, hence data() on a local string.
  if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      lpDirectory && *lpDirectory ? lpDirectory : nullptr, &startup, &process)) {
    DWORD error = GetLastError();
    return Result(error == ERROR_ACCESS_DENIED    ? SE_ERR_ACCESSDENIED
                  : error == ERROR_PATH_NOT_FOUND ? SE_ERR_PNF
                                                  : SE_ERR_FNF);
  }
  // The caller receives no handles, so both are closed here; the started process runs on
  // regardless.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return Result(42);
}
