// SetupOpenInfFileW and the calls that walk an open INF's sections, lines and fields.
#include <mutex>
#include <unordered_map>

#include "core/platform_internal.h"
#include "files/paths.h"
#include "setupapi.h"
#include "setupapi/inf_file.h"
#include "setupapi/setupapi_helpers.h"
#include "text/ansi.h"
#include "winplat/strings.h"

namespace winplat {

namespace {

// Opens INF files, parses them into memory and lets callers walk the result through handles.
// SetupOpenInfFileW reads, parses and checks a file before it enters the table under a new handle.
// The find calls turn a handle and section name into an INFCONTEXT, which holds only the handle
// and two indices; the field calls resolve those again through ContextLine on each use. The mutex
// guards the table alone: nothing here changes a parsed file once it is registered, and readers
// hold a shared_ptr to it outside the lock.
struct InfTable {
  std::mutex mutex;
  std::unordered_map<HINF, std::shared_ptr<InfFile>> open;
};

InfTable& Infs() {
  static InfTable* table = new InfTable;  // handles may be closed from static destructors
  return *table;
}

// The line a context names, or null with the last error set.
const InfLine* ContextLine(const INFCONTEXT* context, std::shared_ptr<InfFile>* keep) {
  if (!context) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto inf = LookupInf(context->CurrentInf);
  if (!inf) return nullptr;
  // The indices come from the caller's struct, so both are checked against this file. The section
  // test must come first, since the line test indexes with it.
  if (context->Section >= inf->sections.size() ||
      context->Line >= inf->sections[context->Section].lines.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *keep = inf;
  // The result points into the file that *keep holds, so the caller must let `keep` live as long
  // as it uses the line. The handle may be closed meanwhile.
  return &inf->sections[context->Section].lines[context->Line];
}

// Both handle members get the same value, but the lookups here read CurrentInf only.
void SetContext(HINF handle, size_t section, size_t line, PINFCONTEXT context) {
  context->Inf = handle;
  context->CurrentInf = handle;
  context->Section = static_cast<UINT>(section);
  context->Line = static_cast<UINT>(line);
}

// The first line at or after `from` in the context's section whose key matches (any line without
// a key).
BOOL FindFrom(HINF handle, const InfFile& inf, size_t section, size_t from, const WCHAR* key,
              PINFCONTEXT out) {
  const auto& lines = inf.sections[section].lines;
  // A `from` past the end skips the loop and reports ERROR_LINE_NOT_FOUND, which is how a walk
  // over a section ends. `section` must already be in range.
  for (size_t i = from; i < lines.size(); ++i) {
    if (key && !(lines[i].has_key && EqualsNoCase(lines[i].key, key))) continue;
    SetContext(handle, section, i, out);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  return setupapi::Fail(ERROR_LINE_NOT_FOUND);
}

// A field's value as the caller reads it (field 0: the key).
bool FieldValue(const InfLine& line, DWORD index, std::u16string* value) {
  if (index == 0) {
    *value = line.key;
    return true;
  }
  // Fields count from 1 for the caller, so the index may equal the size: with three fields, 3
  // reads fields[2] and 4 fails.
  if (index > line.fields.size()) return false;
  *value = SubstituteDirIds(line.fields[index - 1], u"");
  return true;
}

// Hands out text with its terminating zero, all or nothing. For "abc" *required becomes 4, and a
// size of 3 fails with nothing written to the buffer. *required is set before any check, so a
// caller can retry with the right size.
BOOL CopyInfText(const std::u16string& text, PWSTR buffer, DWORD size, PDWORD required) {
  DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (required) *required = needed;
  if (!buffer) {
    if (size) return setupapi::Fail(ERROR_INVALID_PARAMETER);
    SetLastError(ERROR_SUCCESS);
    return TRUE;  // the size alone was asked for
  }
  if (size < needed) return setupapi::Fail(ERROR_INSUFFICIENT_BUFFER);
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace

// Returns its own reference to the file, so a SetupCloseInfFile on another thread cannot free it
// while the caller still works with it.
std::shared_ptr<InfFile> LookupInf(HINF handle) {
  auto& t = Infs();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.open.find(handle);
  if (it == t.open.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

}  // namespace winplat

using winplat::LookupInf;
using winplat::setupapi::Fail;

HINF SetupOpenInfFileW(PCWSTR FileName, PCWSTR InfClass, DWORD InfStyle, PUINT ErrorLine) {
  WINPLAT_FAULT_POINT("SetupOpenInfFileW", INVALID_HANDLE_VALUE);
  // Cleared up front so that failures other than a syntax error leave 0 rather than a stale line
  // number.
  if (ErrorLine) *ErrorLine = 0;
  if (!FileName || !*FileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string name = FileName;
  // A bare name is looked for in the Windows folder's "inf" folder.
  if (name.find_first_of(u"\\/:") == std::u16string::npos) {
    WCHAR windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    name = std::u16string(windows) + u"\\inf\\" + name;
  }
  auto inf = std::make_shared<winplat::InfFile>();
  inf->path = winplat::FullPathName(name);
  std::u16string text;
  if (DWORD error = winplat::ReadMachineTextFile(inf->path, &text)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  if (DWORD error = winplat::ParseInf(text, inf.get(), ErrorLine)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // ParseInf has already substituted %strings%, so the values compared below are the final ones.
  // For either key the first line with a non-empty value wins.
  int version = inf->FindSection(u"Version");
  std::u16string signature, klass;
  if (version >= 0) {
    for (const auto& line : inf->sections[static_cast<size_t>(version)].lines) {
      if (line.fields.empty()) continue;
      if (winplat::EqualsNoCase(line.key, u"Signature") && signature.empty())
        signature = line.fields[0];
      if (winplat::EqualsNoCase(line.key, u"Class") && klass.empty()) klass = line.fields[0];
    }
  }
  bool win4 = winplat::EqualsNoCase(signature, u"$Windows NT$") ||
              winplat::EqualsNoCase(signature, u"$Chicago$") ||
              winplat::EqualsNoCase(signature, u"$Windows 95$");
  // The signature matters only when the caller asks for the Win4 style alone. With INF_STYLE_OLDNT
  // also set, or without INF_STYLE_WIN4, any signature passes.
  if ((InfStyle & INF_STYLE_WIN4) && !win4 && !(InfStyle & INF_STYLE_OLDNT)) {
    SetLastError(ERROR_WRONG_INF_STYLE);
    return INVALID_HANDLE_VALUE;
  }
  // A file without a Class value has an empty `klass` and so fails for any non-empty InfClass.
  if (InfClass && *InfClass && !winplat::EqualsNoCase(klass, InfClass)) {
    SetLastError(ERROR_CLASS_MISMATCH);
    return INVALID_HANDLE_VALUE;
  }
  HINF handle = new char;  // a unique address per open file; its bytes are never read
  auto& t = winplat::Infs();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Registration comes last, so the failure returns above have no handle or table entry to undo.
  t.open[handle] = inf;
  SetLastError(ERROR_SUCCESS);
  return handle;
}

// Unknown handles are ignored, so closing a handle twice in a row does not delete it twice.
void SetupCloseInfFile(HINF InfHandle) {
  auto& t = winplat::Infs();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.open.find(InfHandle);
  if (it == t.open.end()) return;
  // Drops only the table's reference; a call still running on this file keeps it alive through its
  // own shared_ptr.
  t.open.erase(it);
  // The cast gives delete the type that SetupOpenInfFileW allocated.
  delete static_cast<char*>(InfHandle);
}

BOOL SetupFindFirstLineW(HINF InfHandle, PCWSTR Section, PCWSTR Key, PINFCONTEXT Context) {
  WINPLAT_FAULT_POINT("SetupFindFirstLineW", FALSE);
  auto inf = LookupInf(InfHandle);
  if (!inf) return FALSE;
  if (!Section || !Context) return Fail(ERROR_INVALID_PARAMETER);
  int section = inf->FindSection(Section);
  // A missing section is reported as a missing line here, unlike in SetupGetLineCountW and
  // SetupGetLineByIndexW.
  if (section < 0) return Fail(ERROR_LINE_NOT_FOUND);
  return winplat::FindFrom(InfHandle, *inf, static_cast<size_t>(section), 0, Key, Context);
}

// A null key matches any line, so this steps to the very next one.
BOOL SetupFindNextLine(PINFCONTEXT ContextIn, PINFCONTEXT ContextOut) {
  return SetupFindNextMatchLineW(ContextIn, nullptr, ContextOut);
}

BOOL SetupFindNextMatchLineW(PINFCONTEXT ContextIn, PCWSTR Key, PINFCONTEXT ContextOut) {
  WINPLAT_FAULT_POINT("SetupFindNextMatchLineW", FALSE);
  if (!ContextIn || !ContextOut) return Fail(ERROR_INVALID_PARAMETER);
  auto inf = LookupInf(ContextIn->CurrentInf);
  if (!inf) return FALSE;
  if (ContextIn->Section >= inf->sections.size()) return Fail(ERROR_INVALID_PARAMETER);
  // The section and line are passed by value before the output is written, so ContextIn and
  // ContextOut may be the same struct. When nothing matches, ContextOut stays unchanged.
  return winplat::FindFrom(ContextIn->CurrentInf, *inf, ContextIn->Section,
                           static_cast<size_t>(ContextIn->Line) + 1, Key, ContextOut);
}

// Failure is -1 because 0 is the valid count of an empty section. A null Section is treated as one
// that is not found.
LONG SetupGetLineCountW(HINF InfHandle, PCWSTR Section) {
  auto inf = LookupInf(InfHandle);
  if (!inf) return -1;
  int section = Section ? inf->FindSection(Section) : -1;
  if (section < 0) {
    SetLastError(ERROR_SECTION_NOT_FOUND);
    return -1;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<LONG>(inf->sections[static_cast<size_t>(section)].lines.size());
}

BOOL SetupGetLineByIndexW(HINF InfHandle, PCWSTR Section, DWORD Index, PINFCONTEXT Context) {
  auto inf = LookupInf(InfHandle);
  if (!inf) return FALSE;
  if (!Section || !Context) return Fail(ERROR_INVALID_PARAMETER);
  int section = inf->FindSection(Section);
  if (section < 0) return Fail(ERROR_SECTION_NOT_FOUND);
  // Index counts from 0, unlike field numbers.
  if (Index >= inf->sections[static_cast<size_t>(section)].lines.size())
    return Fail(ERROR_LINE_NOT_FOUND);
  winplat::SetContext(InfHandle, static_cast<size_t>(section), Index, Context);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// The key is not counted: "a = b,c" gives 2. The parser gives even "a =" one empty field, so 0
// means failure.
DWORD SetupGetFieldCount(PINFCONTEXT Context) {
  std::shared_ptr<winplat::InfFile> keep;
  const winplat::InfLine* line = winplat::ContextLine(Context, &keep);
  if (!line) return 0;
  SetLastError(ERROR_SUCCESS);
  // A key-only line (one field, taken as its key) still has that field.
  return static_cast<DWORD>(line->fields.size());
}

BOOL SetupGetStringFieldW(PINFCONTEXT Context, DWORD FieldIndex, PWSTR ReturnBuffer,
                          DWORD ReturnBufferSize, PDWORD RequiredSize) {
  WINPLAT_FAULT_POINT("SetupGetStringFieldW", FALSE);
  std::shared_ptr<winplat::InfFile> keep;
  const winplat::InfLine* line = winplat::ContextLine(Context, &keep);
  if (!line) return FALSE;
  std::u16string value;
  if (!winplat::FieldValue(*line, FieldIndex, &value)) return Fail(ERROR_INVALID_PARAMETER);
  return winplat::CopyInfText(value, ReturnBuffer, ReturnBufferSize, RequiredSize);
}

BOOL SetupGetIntField(PINFCONTEXT Context, DWORD FieldIndex, PINT IntegerValue) {
  std::shared_ptr<winplat::InfFile> keep;
  const winplat::InfLine* line = winplat::ContextLine(Context, &keep);
  if (!line) return FALSE;
  std::u16string value;
  // Field 0 is allowed and reads the key as a number.
  if (!winplat::FieldValue(*line, FieldIndex, &value) || !IntegerValue)
    return Fail(ERROR_INVALID_PARAMETER);
  std::string text = winplat::ToUtf8(winplat::TrimBlanks(value));
  int base = 10;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.erase(0, 1);
  }
  // Hexadecimal is written with "0x" in front or "h" behind: "0x1F" and "1Fh" both give 31. The
  // size tests leave a bare "0x" or "h" in base 10, where the letter is then rejected.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.erase(0, 2);
  } else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H')) {
    base = 16;
    text.pop_back();
  }
  if (text.empty()) return Fail(ERROR_INVALID_DATA);
  uint64_t number = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : 99;
    if (digit >= base) return Fail(ERROR_INVALID_DATA);
    number = number * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Checking after each digit keeps `number` within 32 bits before the next multiplication, so
    // the 64-bit arithmetic cannot overflow.
    if (number > 0xFFFFFFFFull) return Fail(ERROR_INVALID_DATA);
  }
  // The full 32-bit range is accepted and reinterpreted as signed: "0xFFFFFFFF" gives -1, and "-5"
  // becomes 0xFFFFFFFB, which is -5.
  uint32_t bits = static_cast<uint32_t>(number);
  *IntegerValue = static_cast<INT>(negative ? 0u - bits : bits);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL SetupGetLineTextW(PINFCONTEXT Context, HINF InfHandle, PCWSTR Section, PCWSTR Key,
                       PWSTR ReturnBuffer, DWORD ReturnBufferSize, PDWORD RequiredSize) {
  INFCONTEXT found;
  // A given context takes precedence, and the handle, section and key are then not looked at.
  if (!Context) {
    if (!SetupFindFirstLineW(InfHandle, Section, Key, &found)) return FALSE;
    Context = &found;
  }
  std::shared_ptr<winplat::InfFile> keep;
  const winplat::InfLine* line = winplat::ContextLine(Context, &keep);
  if (!line) return FALSE;
  std::u16string text;
  // The text is rebuilt from the parsed fields, so the key, the quotes and the blanks around
  // commas are gone.
  for (size_t i = 0; i < line->fields.size(); ++i) {
    if (i) text += u',';
    text += winplat::SubstituteDirIds(line->fields[i], u"");
  }
  return winplat::CopyInfText(text, ReturnBuffer, ReturnBufferSize, RequiredSize);
}
