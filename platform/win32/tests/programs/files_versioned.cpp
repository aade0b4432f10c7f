// A Windows program with a string table and version information, for the module tests.
//
//   files_versioned <report path> [/exit N] [arguments...]
//
// Writes (UTF-8, one per line) its module file name, string 101, its arguments and its current
// directory to the report file on the machine, then exits with N (default 0).
#include <windows.h>
#include <winplat/resources.h>

#include <string>

WINPLAT_STRING_TABLE(versioned_strings,
                     {101, u"Orvik\u00AE Ethernet Thermal Sensor Monitor Service"},
                     {102, u"Second string"});

WINPLAT_VERSION_INFO(versioned_version, .file_version = {2, 7, 1, 42},
                     .product_version = {2, 7, 0, 0}, .file_type = VFT_APP,
                     .strings = {{u"CompanyName", u"Orvik"},
                                 {u"FileDescription", u"Version test program"},
                                 {u"FileVersion", u"2.7.1.42"},
                                 {u"ProductName", u"Orvik platform tests"}});

namespace {

void Line(std::u16string* report, const std::u16string& key, const std::u16string& value) {
  *report += key + u"=" + value + u"\n";
}

}  // namespace

int wmain(int argc, WCHAR** argv) {
  if (argc < 2) return 2;
  std::u16string report;
  WCHAR buffer[1024];
  DWORD n = GetModuleFileNameW(nullptr, buffer, 1024);
  Line(&report, u"module", std::u16string(buffer, n));
  int length = LoadStringW(GetModuleHandleW(nullptr), 101, buffer, 1024);
  Line(&report, u"string101", std::u16string(buffer, static_cast<size_t>(length)));
  Line(&report, u"argc", std::u16string(1, static_cast<char16_t>(u'0' + argc)));
  for (int i = 0; i < argc; ++i) Line(&report, u"arg", argv[i]);
  n = GetCurrentDirectoryW(1024, buffer);
  Line(&report, u"cwd", std::u16string(buffer, n));

  int exit_code = 0;
  for (int i = 2; i + 1 < argc; ++i)
    if (lstrcmpiW(argv[i], u"/exit") == 0) exit_code = _wtoi(argv[i + 1]);

  char utf8[8192];
  int bytes = WideCharToMultiByte(CP_UTF8, 0, report.c_str(), static_cast<int>(report.size()), utf8,
                                  sizeof(utf8), nullptr, nullptr);
  HANDLE file = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(file, utf8, static_cast<DWORD>(bytes), &written, nullptr);
  CloseHandle(file);
  return exit_code;
}
