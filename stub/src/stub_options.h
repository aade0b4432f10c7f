// The package stub's command line: its options, read once at start.
#pragma once
#include <windows.h>

// Longest folder or path value of "/extract:", "/instpath:" and "/config_file" (characters).
constexpr int kOptionPathChars = 260;
constexpr int kRebootMessageChars = 512;

struct StubOptions {
  BYTE silent;
  BYTE help;
  BYTE extract;
  BYTE install_folder;
  BYTE no_prompt;
  BYTE dos_exit_code;
  BYTE dry_run;
  BYTE tpm_bypass;
  BYTE verbose_log;
  BYTE reboot;
  BYTE usage_error;  // an option value too long for its buffer: refused, the usage applies
  WCHAR extract_folder[kOptionPathChars + 1];
  WCHAR install_path[kOptionPathChars + 1];
  WCHAR config_file[kOptionPathChars + 1];
  WCHAR reboot_message[kRebootMessageChars + 1];
  DWORD reboot_delay;
};

// Fills `options` from the arguments after the program name.
void ParseCommandLine(const WCHAR* arguments, StubOptions* options);

// "fr", "es", "de", "it", "ja", "zh" or "en" from the system default locale's language.
const WCHAR* GetUiLanguage();

// 1 when this process's parent is the deployment agent "dremagent.exe".
int IsParentDeploymentAgent();

// The exit code for a result: inverted (1 for 0, else 0) with "/dosretcode" or under the
// deployment agent.
int FinalExitCode(int result, const StubOptions& options);
