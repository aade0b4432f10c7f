// CInf: copying, deleting and renaming the files of one file list, deferring what meets a file in
// use to the next restart.
#include "base_component.h"
#include "inf.h"
#include "wide_literal.h"

namespace {

// Both limits count characters including the closing zero. SetupGetStringFieldW refuses a longer
// field and FieldText then gives empty text, which SafeName turns into a failure of the list when
// field 1 is concerned.
const DWORD kTargetNameChars = 256;
const DWORD kFieldChars = 512;

// Field `index` of the line; the empty text when it is absent.
CStr FieldText(INFCONTEXT* context, DWORD index, DWORD capacity) {
  CStr text;
  if (index > SetupGetFieldCount(context)) return text;
  WCHAR* buffer = text.GetBuffer(capacity);
  buffer[0] = 0;
  if (!SetupGetStringFieldW(context, index, buffer, capacity, nullptr)) buffer[0] = 0;
  text.ReleaseBuffer(0);
  return text;
}

// Whether field 4 (the line's flags) is present and one of two values.
int FlagsFieldIs(INFCONTEXT* context, INT first, INT second) {
  INT flags = 0;
  if (SetupGetFieldCount(context) < 4 || !SetupGetIntField(context, 4, &flags)) return 0;
  // The whole value is compared, not single bits: with the pair 16 and 65536 a field of 16 gives
  // 1, while 17 gives 0.
  return flags == first || flags == second ? 1 : 0;
}

// Access denied is included because Windows reports it when the file of a running program is to be
// replaced or deleted. A plain refusal of rights therefore takes the delayed route too.
int InUseError(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION;
}

// Names from the INF name files inside their folder only.
int SafeName(const CStr& name) {
  return !name.empty() && IsContainedName(name.c_str());
}

}  // namespace

// A closed INF or an empty list gives 1, as there is nothing to copy. Otherwise the first hard
// failure ends the list with 0, and files copied before it stay in place.
int CInf::CopyFileSection(const WCHAR* list) {
  INFCONTEXT context;
  if (!IsOpen() || !SetupFindFirstLineW(inf_, list, nullptr, &context)) return 1;
  do {
    CStr target_name = FieldText(&context, 1, kTargetNameChars);
    CStr folder;
    if (!GetDestinationDir(list, &folder)) return 0;
    if (!SafeName(target_name)) return 0;
    CStr target = JoinPath(folder, target_name);
    if (!CreateFolderForFile(target.c_str())) return 0;

    CStr source_name = FieldText(&context, 2, kFieldChars);
    if (source_name.empty()) source_name = target_name;
    if (!SafeName(source_name)) return 0;
    CStr source = JoinPath(source_folder_, source_name);
    // Serves as the fail-if-exists argument of CopyFileW: with flags 16 or 65536 an existing
    // target is kept, and ERROR_FILE_EXISTS then counts as success.
    const BOOL keep_existing = FlagsFieldIs(&context, 16, 65536);

    if (CopyFileW(source.c_str(), target.c_str(), keep_existing)) continue;
    DWORD error = GetLastError();
    if (InUseError(error) || error == ERROR_USER_MAPPED_FILE) {
      CStr temporary;
      // The new content waits in the target's own folder, hence on the same volume, because a move
      // delayed to the restart cannot copy across volumes.
      if (!CopyToTempFile(source.c_str(), target.c_str(), &temporary)) return 0;
      if (!MoveFileExW(temporary.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT)) {
        // No pending move refers to the temporary file here, so it would be left behind.
        DeleteFileW(temporary.c_str());
        return 0;
      }
      reboot_flag_ = 1;
    } else if (error != ERROR_FILE_EXISTS || !keep_existing) {
      return 0;
    }
  } while (SetupFindNextLine(&context, &context));
  return 1;
}

int CInf::DeleteFileSection(const WCHAR* list) {
  INFCONTEXT context;
  if (!IsOpen() || !SetupFindFirstLineW(inf_, list, nullptr, &context)) return 1;
  CStr folder;
  if (!GetDestinationDir(list, &folder)) return 0;
  do {
    if (SetupGetFieldCount(&context) < 1) return 0;
    CStr name = FieldText(&context, 1, kFieldChars);
    if (!SafeName(name)) return 0;
    CStr path = JoinPath(folder, name);
    // Flags 1 or 65536 postpone the deletion without trying it now; a delayed move with no target
    // removes the file at the restart.
    if (FlagsFieldIs(&context, 1, 65536)) {
      if (!MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return 0;
      reboot_flag_ = 1;
      continue;
    }
    if (DeleteFileW(path.c_str())) continue;
    DWORD error = GetLastError();
    // A missing file is already the wanted result, so the same list can run twice.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
    if (!InUseError(error) || !MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
      return 0;
    reboot_flag_ = 1;
  } while (SetupFindNextLine(&context, &context));
  return 1;
}

// Field 1 is the new name and field 2 the old one, both in the list's folder. Unlike in
// DeleteFileSection, a missing old file fails the list.
int CInf::RenameFileSection(const WCHAR* list) {
  INFCONTEXT context;
  if (!IsOpen() || !SetupFindFirstLineW(inf_, list, nullptr, &context)) return 1;
  CStr folder;
  if (!GetDestinationDir(list, &folder)) return 0;
  do {
    if (SetupGetFieldCount(&context) != 2) return 0;
    CStr new_name = FieldText(&context, 1, kFieldChars);
    CStr old_name = FieldText(&context, 2, kFieldChars);
    if (!SafeName(new_name) || !SafeName(old_name)) return 0;
    CStr new_path = JoinPath(folder, new_name);
    CStr old_path = JoinPath(folder, old_name);
    // Without flags an existing file of the new name makes this move fail with an error outside
    // InUseError, which ends the list. Only the delayed move may replace a file.
    if (MoveFileExW(old_path.c_str(), new_path.c_str(), 0)) continue;
    if (!InUseError(GetLastError()) ||
        !MoveFileExW(old_path.c_str(), new_path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT))
      return 0;
    reboot_flag_ = 1;
  } while (SetupFindNextLine(&context, &context));
  return 1;
}

int CInf::CreateFolderForFile(const WCHAR* file_path) {
  CStr path(file_path);
  size_t slash = path.find_last_of(WSTR('\\'));
  if (slash == CStr::npos) return 1;
  return CreateFolderPath(path.substr(0, slash + 1).c_str());
}

int CInf::CreateFolderPath(const WCHAR* folder) {
  if (CreateDirectoryW(folder, nullptr)) return 1;
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) return 1;
  if (error != ERROR_PATH_NOT_FOUND) return 0;
  CStr path(folder);
  if (!path.empty() && path.back() == WSTR('\\')) path.pop_back();
  size_t slash = path.find_last_of(WSTR('\\'));
  if (slash == CStr::npos) return 1;
  if (!CreateFolderPath(path.substr(0, slash).c_str())) return 0;
  if (CreateDirectoryW(path.c_str(), nullptr)) return 1;
  // Another process may have created the folder since the first attempt.
  return GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
}

// Takes the folder from the target and the name from the source: foo.sys for a target in C:\t
// becomes foo, a hexadecimal number and .sys in C:\t. The caller owns the file once 1 is returned.
int CInf::CopyToTempFile(const WCHAR* file, const WCHAR* target, CStr* temporary) {
  CStr source(file), destination(target);
  size_t slash = source.find_last_of(WSTR('\\'));
  CStr name = slash == CStr::npos ? source : CStr(source.substr(slash + 1).c_str());
  size_t dot = name.find_last_of(WSTR('.'));
  CStr base = dot == CStr::npos ? name : CStr(name.substr(0, dot).c_str());
  CStr extension = dot == CStr::npos ? CStr() : CStr(name.substr(dot).c_str());
  size_t target_slash = destination.find_last_of(WSTR('\\'));
  CStr folder =
      target_slash == CStr::npos ? CStr() : CStr(destination.substr(0, target_slash).c_str());

  HANDLE in = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return 0;
  // A new name, created exclusively: an existing file of that name is never reused.
  HANDLE out = INVALID_HANDLE_VALUE;
  DWORD seed = GetTickCount();
  for (DWORD attempt = 0; attempt < 1000 && out == INVALID_HANDLE_VALUE; ++attempt) {
    WCHAR unique[16];
    // The mask keeps at most five hexadecimal digits, well within the buffer.
    swprintf(unique, 16, WSTR("%x"), (seed + attempt) & 0xFFFFF);
    CStr candidate = JoinPath(folder, base);
    candidate += unique;
    candidate += extension;
    out = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
      *temporary = candidate;
    } else if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  if (out == INVALID_HANDLE_VALUE) {
    CloseHandle(in);
    return 0;
  }
  char buffer[65536];
  DWORD done = 0, written = 0;
  int ok = 1;
  while (ok && ReadFile(in, buffer, sizeof(buffer), &done, nullptr) && done)
    ok = WriteFile(out, buffer, done, &written, nullptr) && written == done;
  CloseHandle(in);
  CloseHandle(out);
  // Has to follow CloseHandle, because the file was opened without sharing and could not be
  // deleted before.
  if (!ok) DeleteFileW(temporary->c_str());
  return ok;
}
