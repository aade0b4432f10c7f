// The setup engine's plug-in runner: loads a component plug-in from the extraction folder,
// drives it through its seven exports and answers the engine's completion code.
#pragma once
#include <string>

namespace zpksetup {

// The plug-in library that the command line names (its first argument ending in ".dll"), or
// the empty text when it names none.
std::u16string PluginNameFromCommandLine(const std::u16string& command_line);

// Runs the plug-in; the result is the completion code (0 to 4).
int RunPlugin(const std::u16string& plugin_name, const std::u16string& command_line);

}  // namespace zpksetup
