// Exit codes of the machine's processes.
//
// Linux passes on 8 bits of a process's exit status, Windows 32. A parent that starts a program
// names a file in the child's environment (SIM_EXIT_CODE_FILE); the child writes its full exit code
// there just before it exits (ExitProcess does, and so should a program's entry after main
// returns), and the parent reads it when it reaps the child. The child takes the variable out of
// its environment when it loads, so its own children never see it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

constexpr const char* kExitCodeFileVariable = "SIM_EXIT_CODE_FILE";

// In a program: records the exit code it is about to exit with. Without a parent that asked for
// it, does nothing.
void RecordExitCode(uint32_t code);

// In a parent: a new file name for one child's exit code (in the machine's state folder), and the
// code the child recorded there (the file is removed), or nullopt when it recorded none.
std::string NewExitCodeFile();
std::optional<uint32_t> TakeExitCode(const std::string& path);

// The Win32 error that a failed program start gives for the host's errno (both the platform's
// process creation and the service starter use it).
uint32_t Win32ErrorFromErrno(int error);

}  // namespace sim
