// Environment variables, the command line and the current directory of the process.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "core/platform_internal.h"
#include "files/paths.h"
#include "modules/module_names.h"
#include "shellapi.h"
#include "text/ansi.h"
#include "text/command_line.h"
#include "text/environment.h"
#include "winplat/strings.h"

namespace {

// The host environment ends a name at the first '=', so a name containing one could not be found
// again.
bool ValidName(const WCHAR* name) {
  if (!name || !*name) return false;
  for (const WCHAR* p = name; *p; ++p)
    if (*p == u'=') return false;
  return true;
}

// The expanded text with its terminator when the buffer holds it; the characters it needs,
// terminator included, in any case.
template <class Ch>
DWORD CopyExpanded(const std::basic_string<Ch>& expanded, Ch* buffer, DWORD size) {
  DWORD needed = static_cast<DWORD>(expanded.size() + 1);
  if (buffer && size >= needed) {
    // copy() writes no terminator, hence the separate store after it. A buffer that is too small
    // is left untouched.
    expanded.copy(buffer, expanded.size());
    buffer[expanded.size()] = 0;
  }
  return needed;
}

}  // namespace

DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  WINPLAT_FAULT_POINT("GetEnvironmentVariableW", 0);
  // A null name is reported as a variable that was not found, not as an invalid parameter.
  auto value = lpName ? winplat::GetEnvironmentValue(lpName) : std::nullopt;
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  // Clears an older error, so that a leftover ERROR_ENVVAR_NOT_FOUND cannot make an empty value
  // look like a missing variable.
  SetLastError(ERROR_SUCCESS);
  return winplat::CopyOut(*value, lpBuffer, nSize);
}

DWORD GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize) {
  WINPLAT_FAULT_POINT("GetEnvironmentVariableA", 0);
  auto value = lpName ? winplat::GetEnvironmentValue(winplat::FromAnsi(lpName)) : std::nullopt;
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);
  return winplat::CopyOutAnsi(*value, lpBuffer, nSize);
}

BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
  WINPLAT_FAULT_POINT("SetEnvironmentVariableW", FALSE);
  if (!ValidName(lpName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A null value removes the variable, while an empty string defines it with empty text.
  winplat::SetEnvironmentValue(lpName,
                               lpValue ? std::optional<std::u16string>(lpValue) : std::nullopt);
  return TRUE;
}

BOOL SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue) {
  WINPLAT_FAULT_POINT("SetEnvironmentVariableA", FALSE);
  std::u16string name = winplat::FromAnsi(lpName);
  if (!lpName || !ValidName(name.c_str())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  winplat::SetEnvironmentValue(
      name, lpValue ? std::optional<std::u16string>(winplat::FromAnsi(lpValue)) : std::nullopt);
  return TRUE;
}

DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize) {
  WINPLAT_FAULT_POINT("ExpandEnvironmentStringsW", 0);
  if (!lpSrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return CopyExpanded(winplat::ExpandEnvironment(lpSrc), lpDst, nSize);
}

DWORD ExpandEnvironmentStringsA(LPCSTR lpSrc, LPSTR lpDst, DWORD nSize) {
  WINPLAT_FAULT_POINT("ExpandEnvironmentStringsA", 0);
  if (!lpSrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The size is counted after the conversion to ANSI, so it can differ from what the wide function
  // returns for the same text.
  return CopyExpanded(winplat::ToAnsi(winplat::ExpandEnvironment(winplat::FromAnsi(lpSrc))), lpDst,
                      nSize);
}

// Builds one block of NAME=value texts, each with its terminator, and a further null to end the
// list. A=1 and B=2 take 4 + 4 + 1 = 9 characters.
LPWSTR GetEnvironmentStringsW() {
  std::u16string block;
  for (const auto& [name, value] : winplat::EnvironmentVariables()) {
    block += name + u"=" + value;
    block += u'\0';
  }
  block += u'\0';
  auto* out = static_cast<WCHAR*>(std::malloc(block.size() * sizeof(WCHAR)));
  if (!out) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The block has nulls inside it, so it is copied by size; a string copy would stop after the
  // first variable.
  std::memcpy(out, block.data(), block.size() * sizeof(WCHAR));
  return out;
}

// Matches the malloc in GetEnvironmentStringsW, so only blocks from there may be passed. A null
// pointer does nothing.
BOOL FreeEnvironmentStringsW(LPWSTR penv) {
  std::free(penv);
  return TRUE;
}

namespace {

// Both forms are filled once and not reassigned here afterwards, because callers keep pointers
// into them.
struct CommandLines {
  std::once_flag once;
  std::u16string wide;
  std::string narrow;
};

CommandLines& Lines() {
  // Never deleted, so the pointers handed out last until the process ends.
  static CommandLines* lines = new CommandLines;
  return *lines;
}

std::u16string BuildCommandLine() {
  // A non-empty SIM_COMMAND_LINE is taken as the complete line, without splitting or quoting it
  // again.
  if (const char* line = std::getenv("SIM_COMMAND_LINE"); line && *line)
    return winplat::ToUtf16(line);
  // Started outside the machine: the program's Windows path and the host arguments.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::u16string> args;
  size_t start = 0;
  while (start < raw.size()) {
    // Each argument in the raw text ends with a null. "a", null, "b c", null gives two arguments;
    // the final null adds no third, but two nulls in a row give an empty argument.
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.push_back(winplat::ToUtf16(raw.substr(start, end - start)));
    start = end + 1;
  }
  // Nothing was read, for instance because the file could not be opened; the next line needs an
  // element 0 to assign to.
  if (args.empty()) args.emplace_back();
  args[0] = winplat::ProgramWindowsPath();
  return winplat::JoinCommandLine(args);
}

void InitialiseCommandLines() {
  auto& lines = Lines();
  std::call_once(lines.once, [&] {
    // The wide form comes first, since the narrow one is converted from it.
    lines.wide = BuildCommandLine();
    lines.narrow = winplat::ToAnsi(lines.wide);
  });
}

}  // namespace

LPWSTR GetCommandLineW() {
  InitialiseCommandLines();
  // Points into the shared string: repeated calls give the same address, and the caller must not
  // free it.
  return Lines().wide.data();
}

LPSTR GetCommandLineA() {
  InitialiseCommandLines();
  return Lines().narrow.data();
}

LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
  WINPLAT_FAULT_POINT("CommandLineToArgvW", nullptr);
  if (!lpCmdLine || !pNumArgs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // An empty line yields the program's own path as the only argument; a line that merely starts
  // with a blank is split and gives an empty first argument.
  std::vector<std::u16string> args =
      *lpCmdLine ? winplat::SplitCommandLine(lpCmdLine)
                 : std::vector<std::u16string>{winplat::ProgramWindowsPath()};
  // One LocalAlloc block: the pointer array, then the texts.
  size_t pointers = (args.size() + 1) * sizeof(LPWSTR);
  size_t chars = 0;
  for (const auto& a : args) chars += a.size() + 1;
  // With 8-byte pointers, "a" and "bc" need 3 * 8 = 24 bytes of pointers and 5 * 2 = 10 bytes of
  // text. Pointers come first so that they stay aligned, and a single LocalFree releases
  // everything.
  auto* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, pointers + chars * sizeof(WCHAR)));
  if (!block) return nullptr;
  auto** argv = reinterpret_cast<LPWSTR*>(block);
  auto* text = reinterpret_cast<WCHAR*>(block + pointers);
  for (size_t i = 0; i < args.size(); ++i) {
    argv[i] = text;
    args[i].copy(text, args[i].size());
    text[args[i].size()] = 0;
    text += args[i].size() + 1;
  }
  // The closing null pointer is not included in the count given to the caller.
  argv[args.size()] = nullptr;
  *pNumArgs = static_cast<int>(args.size());
  return argv;
}

DWORD GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer) {
  WINPLAT_FAULT_POINT("GetCurrentDirectoryW", 0);
  return winplat::CopyOut(winplat::CurrentDirectory(), lpBuffer, nBufferLength);
}

DWORD GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  WINPLAT_FAULT_POINT("GetCurrentDirectoryA", 0);
  return winplat::CopyOutAnsi(winplat::CurrentDirectory(), lpBuffer, nBufferLength);
}

namespace {

// Resolves the name, then checks that it exists and is a directory. The stored directory changes
// only after all checks pass, so a failed call leaves the old one in force.
BOOL SetCurrentDirectoryImpl(const std::u16string& name) {
  winplat::ResolvedPath path;
  if (DWORD error = winplat::ResolvePath(name, &path)) {
    SetLastError(error);
    return FALSE;
  }
  struct stat st;
  // stat follows symbolic links, so a link to a directory is accepted.
  if (::stat(path.host.c_str(), &st) != 0) {
    SetLastError(winplat::MissingError(path.host));
    return FALSE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  // The checks use the host path, but the Windows form is what gets stored.
  winplat::SetCurrentDirectoryValue(path.windows);
  return TRUE;
}

}  // namespace

BOOL SetCurrentDirectoryW(LPCWSTR lpPathName) {
  WINPLAT_FAULT_POINT("SetCurrentDirectoryW", FALSE);
  return SetCurrentDirectoryImpl(winplat::WideString(lpPathName));
}

BOOL SetCurrentDirectoryA(LPCSTR lpPathName) {
  WINPLAT_FAULT_POINT("SetCurrentDirectoryA", FALSE);
  return SetCurrentDirectoryImpl(winplat::FromAnsi(lpPathName));
}
