/*
 * Turns the command line into a StubOptions record and a run's result into an exit code.
 * ParseCommandLine clears the record, splits the text by the platform's quoting rules and checks
 * each argument against the known forms, ignoring those it does not know. Whole-word options only
 * set flags or take the next argument, while "/extract:" and "/instpath:" carry their value after
 * the colon. FinalExitCode then reads the parsed record and, if needed, the process list.
 */
#include "stub_options.h"
#include "wide_literal.h"

#include <shellapi.h>
#include <tlhelp32.h>

namespace {

// The list of forms must end with a null pointer, which is what stops the loop. Case is ignored.
bool IsAny(const WCHAR* argument, const WCHAR* const* forms) {
  for (; *forms != nullptr; ++forms)
    if (lstrcmpiW(argument, *forms) == 0) return true;
  return false;
}

// The text after a case-insensitive prefix, or null.
const WCHAR* AfterPrefix(const WCHAR* argument, const WCHAR* prefix) {
  // The length test keeps the loop inside the argument. For "/Extract:C:\out" and the prefix
  // "/extract:", n is 9 and the result points at "C:\out".
  int n = lstrlenW(prefix);
  if (lstrlenW(argument) < n) return nullptr;
  for (int i = 0; i < n; ++i) {
    WCHAR a[2] = {argument[i], 0}, b[2] = {prefix[i], 0};
    if (lstrcmpiW(a, b) != 0) return nullptr;
  }
  return argument + n;
}

// Copies a value that fits; a longer one is refused as a usage error (never cut to another
// path).
void TakeValue(const WCHAR* value, WCHAR* target, int capacity, StubOptions* options, BYTE* flag) {
  // The capacity leaves out the terminator: 260 characters fit a 261-character buffer, and 261 are
  // refused with the flag left unset. An empty value is accepted and sets the flag.
  if (lstrlenW(value) > capacity) {
    options->usage_error = 1;
    return;
  }
  lstrcpynW(target, value, capacity + 1);
  *flag = 1;
}

}  // namespace

void ParseCommandLine(const WCHAR* arguments, StubOptions* options) {
  static const WCHAR* const kSilent[] = {WSTR("/s"), WSTR("/silent"), nullptr};
  static const WCHAR* const kHelp[] = {WSTR("/?"),    WSTR("-?"),    WSTR("/h"),     WSTR("-h"),
                                       WSTR("/help"), WSTR("-help"), WSTR("--help"), nullptr};
  static const WCHAR* const kDryRun[] = {WSTR("/dryrun"), WSTR("-dryrun"), WSTR("--dryrun"), nullptr};
  static const WCHAR* const kTpm[] = {WSTR("/tpmbypass"), WSTR("/ignore_tpm"), nullptr};
  static const WCHAR* const kReboot[] = {WSTR("/reboot"), WSTR("-reboot"), WSTR("--reboot"),
                                         WSTR("/r"),      WSTR("-r"),      nullptr};
  static const WCHAR* const kConfig[] = {WSTR("/config_file"), WSTR("-config_file"), nullptr};
  static const WCHAR* const kNoPrompt[] = {WSTR("/noprompt"), nullptr};
  static const WCHAR* const kDos[] = {WSTR("/dosretcode"), nullptr};
  static const WCHAR* const kVerbose[] = {WSTR("/verbose_log"), nullptr};
  static const WCHAR* const kMessage[] = {WSTR("/reboot_message"), nullptr};
  static const WCHAR* const kDelay[] = {WSTR("/t"), nullptr};

  *options = StubOptions{};
  if (arguments == nullptr || arguments[0] == WSTR('\0')) return;
  // The platform's rules need a program name in front.
  int length = lstrlenW(arguments);
  // Room for "x", a space, the text and the terminator: "/s" has length 2 and becomes "x /s" in 5
  // characters. The loop below starts at 1 to skip the "x".
  WCHAR* line = new WCHAR[length + 3];
  line[0] = WSTR('x');
  line[1] = WSTR(' ');
  lstrcpynW(line + 2, arguments, length + 1);
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line, &count);
  delete[] line;
  if (argv == nullptr) return;
  for (int i = 1; i < count; ++i) {
    const WCHAR* a = argv[i];
    const WCHAR* next = i + 1 < count ? argv[i + 1] : nullptr;
    const WCHAR* value;
    if (IsAny(a, kSilent)) options->silent = 1;
    if (IsAny(a, kHelp)) options->help = 1;
    if ((value = AfterPrefix(a, WSTR("/extract:"))) != nullptr)
      TakeValue(value, options->extract_folder, kOptionPathChars, options, &options->extract);
    if ((value = AfterPrefix(a, WSTR("/instpath:"))) != nullptr)
      TakeValue(value, options->install_path, kOptionPathChars, options, &options->install_folder);
    if (IsAny(a, kNoPrompt)) options->no_prompt = 1;
    if (IsAny(a, kDos)) options->dos_exit_code = 1;
    if (IsAny(a, kDryRun)) options->dry_run = 1;
    if (IsAny(a, kTpm)) options->tpm_bypass = 1;
    if (IsAny(a, kVerbose)) options->verbose_log = 1;
    if (IsAny(a, kReboot)) options->reboot = 1;
    // Unlike a path, a long message is cut to 512 characters, not refused.
    if (IsAny(a, kMessage) && next != nullptr)
      lstrcpynW(options->reboot_message, next, kRebootMessageChars + 1);
    if (IsAny(a, kDelay) && next != nullptr) {
      DWORD delay = 0;
      // Reading stops at the first non-digit, so "30s" gives 30 and "abc" gives 0. The limit
      // prevents overflow: the last step starts below 100000000, so the result is at most
      // 999999999, which fits a DWORD.
      for (const WCHAR* p = next; *p >= WSTR('0') && *p <= WSTR('9') && delay < 100000000; ++p)
        delay = delay * 10 + (*p - WSTR('0'));
      options->reboot_delay = delay;
    }
    if (IsAny(a, kConfig) && next != nullptr) {
      // The configuration file has no flag of its own, so this one is thrown away. A value that is
      // too long still sets usage_error.
      BYTE taken = 0;
      TakeValue(next, options->config_file, kOptionPathChars, options, &taken);
    }
  }
  LocalFree(argv);
}

// LOCALE_SENGLANGUAGE gives the language's English name on any system, so "German" matches and
// yields "de". An unlisted language or a failed query yields "en". The results are literals and
// must not be freed.
const WCHAR* GetUiLanguage() {
  static const struct {
    const WCHAR* name;
    const WCHAR* code;
  } kLanguages[] = {{WSTR("french"), WSTR("fr")},  {WSTR("spanish"), WSTR("es")},  {WSTR("german"), WSTR("de")},
                    {WSTR("italian"), WSTR("it")}, {WSTR("japanese"), WSTR("ja")}, {WSTR("chinese"), WSTR("zh")}};
  WCHAR name[128];
  if (GetLocaleInfoW(GetSystemDefaultLCID(), LOCALE_SENGLANGUAGE, name, 128) > 0)
    for (const auto& l : kLanguages)
      if (lstrcmpiW(name, l.name) == 0) return l.code;
  return WSTR("en");
}

int IsParentDeploymentAgent() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  bool found_self = false;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof(entry);
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      found_self = true;
      break;
    }
  int answer = 0;
  if (found_self) {
    // The parent may be listed before or after this process, so the search starts again from the
    // first entry. If the parent has already ended, there may be no match and the answer stays 0.
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry))
      if (entry.th32ProcessID == parent) {
        answer = lstrcmpiW(entry.szExeFile, WSTR("dremagent.exe")) == 0;
        break;
      }
  }
  CloseHandle(snapshot);
  return answer;
}

int FinalExitCode(int result, const StubOptions& options) {
  // The option is tested first, which spares the process snapshot when it is set. Inverted, 0
  // becomes 1, while 1 and 3 both become 0.
  if (options.dos_exit_code || IsParentDeploymentAgent()) return result == 0 ? 1 : 0;
  return result;
}
