// Running programs of the simulated machine as real processes.
//
// A program file in the machine's file system is one of this system's own built programs or a
// stand-in, copied there (an ELF executable). Started programs inherit the machine through
// SIM_MACHINE and learn their Windows identity through SIM_IMAGE_PATH (their own Windows path)
// and SIM_COMMAND_LINE (the Windows command line they were given).
#pragma once
#include <sys/types.h>

#include <map>
#include <vector>
#include <string>

namespace sim {

struct ProgramStart {
  std::string host_path;          // the program file to run
  std::string windows_path;       // what the program sees as its own path
  std::string command_line;       // the Windows command line, program name included (UTF-8)
  std::string current_directory;  // host folder; empty keeps the caller's
  std::map<std::string, std::string> environment;  // added to the caller's environment
  // When not -1: the write end of a pipe the program gets as descriptor kProgramLoadedFd (named by
  // SIM_PROGRAM_LOADED_FD); it writes one byte there and closes it once its libraries have loaded.
  int loaded_fd = -1;
  // When not empty: the program keeps none of the caller's standard handles (a service, which
  // outlives whoever started it, must not hold the caller's terminal or pipe): standard input
  // and output are /dev/null and standard error appends to this host file (or is /dev/null
  // when the file cannot be opened).
  std::string detached_error_log;
};

// The descriptor number a started program finds ProgramStart::loaded_fd under.
constexpr int kProgramLoadedFd = 199;
constexpr const char* kProgramLoadedVariable = "SIM_PROGRAM_LOADED_FD";

// Starts the program; returns its pid, or -1 with errno set.
pid_t StartProgram(const ProgramStart& start);

// Splits a Windows command line into arguments as the C runtime does (quotes, backslashes).
std::vector<std::string> SplitCommandLine(const std::string& command_line);

// Copies one of the built programs (or any host file) into the machine's file system at a
// Windows path, creating folders; returns the host path.
std::string InstallFile(const std::string& source_host_path, const std::string& windows_path);

}  // namespace sim
