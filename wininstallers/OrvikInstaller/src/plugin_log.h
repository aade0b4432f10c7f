// The source names the plug-in's log lines carry, and the NIC component's lines that go to both
// logs.
#pragma once
#include <windows.h>
#include "wide_literal.h"

#include "component_logger.h"

inline constexpr char kBaseComponentSource[] = "basecomp.cpp";
inline constexpr char kNicComponentSource[] = "component.cpp";
inline constexpr char kOsVersionSource[] = "winversion.cpp";

// A line for the shared log and then the same line for the verbose one.
inline void LogSharedAndVerbose(int line, const WCHAR* text) {
  GetComponentLogger()->LogShared(kNicComponentSource, line, WSTR("%s"), text);
  GetComponentLogger()->LogVerbose(kNicComponentSource, line, WSTR("%s"), text);
}
