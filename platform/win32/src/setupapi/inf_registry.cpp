// The registry parts of INF install sections (AddReg, DelReg) and SetupInstallFromInfSectionW.
#include "core/platform_internal.h"
#include "setupapi.h"
#include "setupapi/inf_file.h"
#include "winplat/strings.h"

namespace winplat {

namespace {

// Applies the registry lines of an INF install section. SetupInstallFromInfSectionW finds the
// section and RunRegistryDirectives makes two passes over it, DelReg before AddReg. In each pass
// RunListed looks up the sections that the directive names and hands their lines to DelRegLine or
// AddRegLine. A failing line does not stop the others; the first error is kept and reported at the
// end, and changes already made stay in place.
constexpr REGSAM kKeyAccess = KEY_READ | KEY_WRITE;

// The root a line's first field names; null for an unknown one (or HKR without a relative root).
HKEY RootOf(const std::u16string& name, HKEY relative_root) {
  // A null relative root is passed on as it is, so HKR lines then fail with ERROR_INVALID_DATA
  // like lines with an unknown root.
  if (EqualsNoCase(name, u"HKR")) return relative_root;
  if (EqualsNoCase(name, u"HKLM") || EqualsNoCase(name, u"HKEY_LOCAL_MACHINE"))
    return HKEY_LOCAL_MACHINE;
  if (EqualsNoCase(name, u"HKCU") || EqualsNoCase(name, u"HKEY_CURRENT_USER"))
    return HKEY_CURRENT_USER;
  if (EqualsNoCase(name, u"HKCR") || EqualsNoCase(name, u"HKEY_CLASSES_ROOT"))
    return HKEY_CLASSES_ROOT;
  if (EqualsNoCase(name, u"HKU") || EqualsNoCase(name, u"HKEY_USERS")) return HKEY_USERS;
  return nullptr;
}

}  // namespace

// Takes no sign and no "h" suffix, unlike SetupGetIntField. On failure *value is left untouched.
bool ParseInfNumber(const std::u16string& field, uint32_t* value) {
  std::string text = ToUtf8(TrimBlanks(field));
  if (text.empty()) return false;
  int base = 10;
  // A bare "0x" is too short for this test, stays decimal and is rejected at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.erase(0, 2);
  }
  uint64_t n = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : 99;
    if (d >= base) return false;
    n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // Tested per digit, so `n` never outgrows its 64 bits.
    if (n > 0xFFFFFFFFull) return false;
  }
  *value = static_cast<uint32_t>(n);
  return true;
}

namespace {

// A field past the end reads as empty, so callers can ask for optional fields without checking the
// count.
std::u16string Field(const InfLine& line, size_t index) {
  return index < line.fields.size() ? SubstituteDirIds(line.fields[index], u"") : u"";
}

// Encodes text as little-endian UTF-16 with its terminating zero, the form the registry stores:
// "A" becomes the bytes 41 00 00 00.
std::vector<BYTE> TextData(const std::u16string& text) {
  std::vector<BYTE> data((text.size() + 1) * 2, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    data[2 * i] = static_cast<BYTE>(text[i] & 0xFF);
    data[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
  return data;
}

// Each text brings its own zero and two more zero bytes close the list, so an empty list is just
// those two bytes.
std::vector<BYTE> MultiTextData(const std::vector<std::u16string>& texts) {
  std::vector<BYTE> data;
  for (const auto& t : texts) {
    std::vector<BYTE> one = TextData(t);
    data.insert(data.end(), one.begin(), one.end());
  }
  data.push_back(0);
  data.push_back(0);
  return data;
}

// Asks for the size first, then for the data. A value that is missing, of another type or
// unreadable gives an empty list, so appending to it starts afresh.
std::vector<std::u16string> ReadMultiText(HKEY key, const std::u16string& name) {
  DWORD type = 0, size = 0;
  std::vector<std::u16string> out;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_MULTI_SZ)
    return out;
  // `size` is in bytes. The two spare zero elements guarantee that the last string is terminated
  // even if the stored data is not.
  std::vector<WCHAR> buffer(size / 2 + 2, 0);
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                       &size) != ERROR_SUCCESS)
    return out;
  // An empty string marks the end of the list.
  for (size_t i = 0; i < buffer.size() && buffer[i];) {
    std::u16string one(&buffer[i]);
    out.push_back(one);
    i += one.size() + 1;
  }
  return out;
}

// One AddReg line: root, subkey, value name, flags, value...
DWORD AddRegLine(const InfLine& line, HKEY relative_root) {
  if (line.fields.empty()) return ERROR_INVALID_DATA;
  HKEY root = RootOf(Field(line, 0), relative_root);
  if (!root) return ERROR_INVALID_DATA;
  const std::u16string subkey = Field(line, 1);
  const bool has_name = line.fields.size() > 2;
  const std::u16string name = Field(line, 2);
  uint32_t flags = 0;
  // A blank flags field counts as 0, which selects a plain string value.
  if (line.fields.size() > 3 && !TrimBlanks(line.fields[3]).empty() &&
      !ParseInfNumber(line.fields[3], &flags))
    return ERROR_INVALID_DATA;

  HKEY key = nullptr;
  // With this flag the key is opened, not created, so a missing key stays missing and the line
  // counts as done.
  if (flags & FLG_ADDREG_OVERWRITEONLY) {
    if (RegOpenKeyExW(root, subkey.c_str(), 0, kKeyAccess, &key) != ERROR_SUCCESS)
      return ERROR_SUCCESS;  // nothing to overwrite
  } else if (LSTATUS rc = RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, kKeyAccess, nullptr,
                                          &key, nullptr)) {
    return static_cast<DWORD>(rc);
  }
  DWORD result = ERROR_SUCCESS;
  const bool exists =
      RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  // The order of these branches decides when flags are combined: deletion comes before key-only,
  // and both come before the tests on an existing value.
  if (flags & FLG_ADDREG_DELVAL) {
    if (exists) RegDeleteValueW(key, name.c_str());
  } else if ((flags & FLG_ADDREG_KEYONLY) || (!has_name && line.fields.size() <= 4)) {
    // The key alone.
  } else if ((flags & FLG_ADDREG_NOCLOBBER) && exists) {
    // Kept as it is.
  } else if ((flags & FLG_ADDREG_OVERWRITEONLY) && !exists) {
    // Only an existing value is overwritten.
  } else {
    const uint32_t type_flags = flags & FLG_ADDREG_TYPE_MASK;
    std::vector<BYTE> data;
    DWORD type = REG_SZ;
    if (type_flags == FLG_ADDREG_TYPE_SZ) {
      data = TextData(Field(line, 4));
    } else if (type_flags == FLG_ADDREG_TYPE_EXPAND_SZ) {
      type = REG_EXPAND_SZ;
      data = TextData(Field(line, 4));
    } else if (type_flags == FLG_ADDREG_TYPE_MULTI_SZ) {
      type = REG_MULTI_SZ;
      std::vector<std::u16string> texts;
      // Appending starts from the stored strings and skips those already there, ignoring case:
      // "a", "b" plus "B", "c" gives "a", "b", "c". Without the flag the line's strings replace
      // the value, duplicates included.
      if (flags & FLG_ADDREG_APPEND) texts = ReadMultiText(key, name);
      for (size_t i = 4; i < line.fields.size(); ++i) {
        std::u16string t = Field(line, i);
        bool present = false;
        for (const auto& have : texts) present = present || EqualsNoCase(have, t);
        if (!((flags & FLG_ADDREG_APPEND) && present)) texts.push_back(t);
      }
      data = MultiTextData(texts);
    } else if (type_flags == FLG_ADDREG_TYPE_DWORD && line.fields.size() <= 5) {
      type = REG_DWORD;
      uint32_t value = 0;
      // A line that stops before the data field stores 0, but a data field that is present and
      // blank is an error.
      if (line.fields.size() == 5 && !ParseInfNumber(line.fields[4], &value)) {
        RegCloseKey(key);
        return ERROR_INVALID_DATA;
      }
      // Lowest byte first, as REG_DWORD is stored: 0x12345678 becomes 78 56 34 12.
      data = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
              static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    } else if (flags & FLG_ADDREG_BINVALUETYPE) {
      // Bytes in hexadecimal; the value type is the flags' high word (0: binary).
      type = (type_flags >> 16) == 0 ? REG_BINARY : (type_flags >> 16);
      // The high words of these two flags are not their registry types: FLG_ADDREG_TYPE_DWORD has
      // 1 there, which is REG_SZ, and FLG_ADDREG_TYPE_NONE has 2, which is REG_EXPAND_SZ. Both are
      // therefore set by hand.
      if (type_flags == FLG_ADDREG_TYPE_DWORD) type = REG_DWORD;
      if (type_flags == FLG_ADDREG_TYPE_NONE) type = REG_NONE;
      for (size_t i = 4; i < line.fields.size(); ++i) {
        uint32_t byte = 0;
        std::u16string f = TrimBlanks(line.fields[i]);
        // The prefix makes the parser read hexadecimal: "1F" gives 31 and "100" gives 256, which
        // is too large for a byte. A blank field leaves a bare "0x" and fails, as does one that
        // already has the prefix.
        if (!ParseInfNumber(u"0x" + f, &byte) || byte > 0xFF) {
          RegCloseKey(key);
          return ERROR_INVALID_DATA;
        }
        data.push_back(static_cast<BYTE>(byte));
      }
    } else {
      RegCloseKey(key);
      return ERROR_INVALID_DATA;
    }
    result = static_cast<DWORD>(
        RegSetValueExW(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())));
  }
  RegCloseKey(key);
  return result;
}

// One DelReg line: root, subkey[, value name[, flags]]; without a value name the key goes with
// everything below it.
DWORD DelRegLine(const InfLine& line, HKEY relative_root) {
  if (line.fields.empty()) return ERROR_INVALID_DATA;
  HKEY root = RootOf(Field(line, 0), relative_root);
  if (!root) return ERROR_INVALID_DATA;
  const std::u16string subkey = Field(line, 1);
  // The count of fields decides, not their content: "HKLM,Software\X" removes the whole key, while
  // a trailing comma adds an empty value name and removes only the default value.
  if (line.fields.size() <= 2) {
    if (subkey.empty()) return ERROR_INVALID_DATA;  // never a whole root
    LSTATUS rc = RegDeleteTreeW(root, subkey.c_str());
    // A key that is already gone is what the line wanted, so it counts as success.
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : static_cast<DWORD>(rc);
  }
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, kKeyAccess, &key) != ERROR_SUCCESS)
    return ERROR_SUCCESS;
  RegDeleteValueW(key, Field(line, 2).c_str());
  RegCloseKey(key);
  return ERROR_SUCCESS;
}

// Runs the entries of each section that the directive's lines list, in the order they are listed.
// The directive may occur on several lines.
DWORD RunListed(const InfFile& inf, const InfSection& section, const char16_t* directive,
                HKEY relative_root, DWORD (*run)(const InfLine&, HKEY)) {
  DWORD first_error = ERROR_SUCCESS;
  for (const InfLine& line : section.lines) {
    if (!line.has_key || !EqualsNoCase(line.key, directive)) continue;
    for (const auto& listed : line.fields) {
      int index = inf.FindSection(TrimBlanks(listed));
      if (index < 0) continue;  // a list that names no section adds nothing
      for (const InfLine& entry : inf.sections[static_cast<size_t>(index)].lines) {
        DWORD rc = run(entry, relative_root);
        // Later errors do not replace the first, and the loop goes on.
        if (rc && !first_error) first_error = rc;
      }
    }
  }
  return first_error;
}

bool HasDirective(const InfSection& section, const char16_t* directive) {
  for (const InfLine& line : section.lines)
    if (line.has_key && EqualsNoCase(line.key, directive)) return true;
  return false;
}

}  // namespace

// Deletions run first, so a key that is both deleted and added ends up with the new values. If
// both passes fail, the deletion error is returned.
DWORD RunRegistryDirectives(const InfFile& inf, const InfSection& section, HKEY relative_root) {
  DWORD del = RunListed(inf, section, u"DelReg", relative_root, DelRegLine);
  DWORD add = RunListed(inf, section, u"AddReg", relative_root, AddRegLine);
  return del ? del : add;
}

}  // namespace winplat

BOOL SetupInstallFromInfSectionW(HWND, HINF InfHandle, PCWSTR SectionName, UINT Flags,
                                 HKEY RelativeKeyRoot, PCWSTR, UINT, PSP_FILE_CALLBACK_W, PVOID,
                                 HDEVINFO, PSP_DEVINFO_DATA) {
  WINPLAT_FAULT_POINT("SetupInstallFromInfSectionW", FALSE);
  auto inf = winplat::LookupInf(InfHandle);
  if (!inf) return FALSE;
  if (!SectionName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int index = inf->FindSection(SectionName);
  if (index < 0) {
    SetLastError(ERROR_SECTION_NOT_FOUND);
    return FALSE;
  }
  const winplat::InfSection& section = inf->sections[static_cast<size_t>(index)];
  // File operations are refused before the registry is touched, so this failure leaves nothing
  // half done. Without SPINST_FILES these directives are ignored.
  if ((Flags & SPINST_FILES) && (winplat::HasDirective(section, u"CopyFiles") ||
                                 winplat::HasDirective(section, u"DelFiles") ||
                                 winplat::HasDirective(section, u"RenFiles"))) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // Without SPINST_REGISTRY the call succeeds and changes nothing.
  if (Flags & SPINST_REGISTRY) {
    if (DWORD rc = winplat::RunRegistryDirectives(*inf, section, RelativeKeyRoot)) {
      SetLastError(rc);
      return FALSE;
    }
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}
