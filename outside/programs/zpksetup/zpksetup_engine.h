// The setup engine's plug-in runner: loads a component plug-in from the extraction folder (the
// engine's current folder), drives it through its seven exports in the engine's order, hands it
// the engine's setup log and answers the engine's completion code.
//
// The order: GetInterfaceVersion (100 expected), GetProperty 9 (the engine's log), IsOSSupported,
// GetProperty 1 to 8, IsInstalled, GetVersionStatus, GetCurrentVersion, then Install unless the
// install status says there is nothing to do. Completion codes: Install's 0, 1 or 2; 3 when the
// system is not supported or the status is 1 (current), 3 (newer), 4 or 6 (no hardware, not
// applicable); 0 for status 7 (cannot install) and when the plug-in cannot be loaded.
//
// Command line: the plug-in's file name is the first argument ending in ".dll" (a bare name, no
// folder); "/verbose_log" makes the engine's log verbose; "/lang:xx" chooses the language
// ("en" otherwise).
#pragma once
#include <string>

namespace zpksetup {

// The plug-in library that the command line names, or the empty text when it names none.
std::u16string PluginNameFromCommandLine(const std::u16string& command_line);

// Runs the plug-in; the result is the completion code.
int RunPlugin(const std::u16string& plugin_name, const std::u16string& command_line);

}  // namespace zpksetup
