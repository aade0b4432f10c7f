// The process-wide logging wrapper of the NIC-specific code: it writes through the component's
// current setup log with a prefix.
#pragma once
#include <windows.h>
#include "wide_literal.h"

#include "cmplog.h"

#define COMPONENT_LOGGER_PREFIX_CHARS 64
#define COMPONENT_LOGGER_TEXT_CHARS 1024

struct ComponentLogger {
  CCmpLog* log;  // not owned
  WCHAR prefix[COMPONENT_LOGGER_PREFIX_CHARS];

  // Points the wrapper at the log and copies the prefix (at most 63 characters).
  void Attach(CCmpLog* new_log, const WCHAR* new_prefix);
  // Shared log only, untagged.
  void LogShared(const char* source, int line, const WCHAR* format, ...);
  // Verbose log, tagged, with the prefix and a blank in front of the text.
  void LogVerbose(const char* source, int line, const WCHAR* format, ...);
};

// The one wrapper of the process (created on first use, never freed).
ComponentLogger* GetComponentLogger();
// The prefix every CComponent operation attaches with.
#define COMPONENT_LOG_PREFIX WSTR("[OrvikInstaller]")
